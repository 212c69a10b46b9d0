/*
 * Sends formatted text and fixed file-failure reports to the platform's debug output. The reports
 * pass the path as a plain string, so its length is not bound by DebugPrintf's buffer and a
 * percent sign in it is not read as a format.
 */
#include "engine/core/DebugPrintf.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"

void DebugPrintf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    platform::OutputDebugString(buffer);
}

void ReportMissingFile(std::string_view path) {
    // A string_view need not end in NUL, so a copy supplies the terminated text.
    std::string p(path);
    platform::OutputDebugString("Error Loading File: '");
    platform::OutputDebugString(p.c_str());
    platform::OutputDebugString("' - Check Path and File Exists!\n");
    platform::OutputDebugString("Current Working Directory: ");
    platform::OutputDebugString(platform::GetCurrentDirectory().c_str());
    platform::OutputDebugString("\n");
}

void ReportUncreatableFile(std::string_view path) {
    std::string p(path);
    platform::OutputDebugString("Error Creating File: '");
    platform::OutputDebugString(p.c_str());
    platform::OutputDebugString("' - Check Path and File Attributes!\n");
}
