// Prefix test and substring search with ASCII letters matched without regard to case (bit 0x20
// folded on both sides, so '[' also matches '{' and '@' matches '`').
#pragma once

// 1 when the prefix is not empty and the text begins with it; 0 otherwise, also for an empty text.
int StrPrefixNoCase(const char* text, const char* prefix);

// The first place in text where pattern begins; null for a null or empty text or pattern.
const char* FindSubstringNoCase(const char* text, const char* pattern);

// Whole strings equal with ASCII letters compared without regard to case; null equals nothing.
bool StrEqualNoCase(const char* a, const char* b);
