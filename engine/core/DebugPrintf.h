// The diagnostic channel: printf-style lines to the debugger output (stderr, capturable through
// platform::SetDebugOutputSink), and the two fixed file-failure reports.
#pragma once

#include <string_view>

#if defined(__GNUC__)
#define QUARBY_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUARBY_PRINTF(fmt, args)
#endif

// Formats into 1024 characters (longer output is cut at 1023) and writes the text.
void DebugPrintf(const char* format, ...) QUARBY_PRINTF(1, 2);

// "Error Loading File: '<path>' - Check Path and File Exists!\n" then
// "Current Working Directory: <cwd>\n", as six separate strings.
void ReportMissingFile(std::string_view path);
// "Error Creating File: '<path>' - Check Path and File Attributes!\n" as three strings.
void ReportUncreatableFile(std::string_view path);
