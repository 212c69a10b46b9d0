// Prefix test with ASCII letters matched without regard to case (bit 0x20 folded).
#pragma once

// 1 when the prefix is not empty and the text begins with it; 0 otherwise, also for an empty text.
int StrPrefixNoCase(const char* text, const char* prefix);
