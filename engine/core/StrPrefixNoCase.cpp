/*
 * Matches text without regard to ASCII case. The substring search repeats the prefix test at each
 * position, which folds bit 0x20, while whole-string equality lowers just A to Z.
 */
#include "engine/core/StrPrefixNoCase.h"

int StrPrefixNoCase(const char* text, const char* prefix) {
    if (!text || !prefix || !*prefix || !*text) return 0;
    for (; *prefix; ++text, ++prefix) {
        if (!*text) return 0;
        if ((*text | 0x20) != (*prefix | 0x20)) return 0;
    }
    return 1;
}

const char* FindSubstringNoCase(const char* text, const char* pattern) {
    if (!text || !pattern || !*pattern) return nullptr;
    for (; *text; ++text)
        if (StrPrefixNoCase(text, pattern)) return text;
    return nullptr;
}

bool StrEqualNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // True only if both strings ended together: "ab" and "abc" differ here.
    return *a == *b;
}
