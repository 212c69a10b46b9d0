// The text parameter reader of the description files: a small tokenizer and keyed readers on it.
// Texts are NUL-terminated; nothing is read past the NUL. Keys compare without regard to case and
// only as whole tokens; "//" starts a comment that runs to the end of the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Vector3.h"

class CTokenizer {
public:
    // Copies both strings (null stays empty); tokens hold at most tokenSize - 1 characters.
    CTokenizer(const char* text, const char* delimiters, const char* comment, uint32_t tokenSize);
    CTokenizer(const CTokenizer&) = delete;
    CTokenizer& operator=(const CTokenizer&) = delete;

    // The next token (each delimiter character is one by itself); empty at the end of the text.
    const char* NextToken();
    // Skips whitespace; true when the comment marker follows, and then moves to the line feed
    // that ends the line (or the end of the text).
    bool SkipCommentLine();

    const char* GetToken() const { return m_token.data(); }
    // Where the next token starts (just after the current one).
    const char* GetPosition() const { return m_position; }
    const char* GetText() const { return m_text; }
    bool WasDelimiter() const { return m_wasDelimiter; }
    bool AtEnd() const { return *m_position == '\0'; }

private:
    bool IsDelimiter(char c) const;
    bool StartsWithComment(const char* p) const;

    const char* m_text;
    std::string m_delimiters;
    const char* m_position;
    std::vector<char> m_token;
    std::string m_comment;
    uint32_t m_tokenSize;
    bool m_wasDelimiter = false;
};

// True when some token equals the key.
bool HasTextKey(const char* text, const char* key);
// Number of tokens equal to the key; for each, the position just after it is appended
// (the token itself starts strlen(key) characters earlier).
int FindAllTextKeys(const char* text, const char* key, std::vector<const char*>* positions = nullptr);
// The number after key and a delimiter; 0.0 when missing.
float ReadTextFloat(const char* text, const char* key);
// True when the token after the first key and its delimiter begins with "true" (any case).
bool ReadTextBool(const char* text, const char* key);
// Up to three numbers after the first key, each behind a delimiter; missing components repeat
// the last one read; (0, 0, 0) when missing.
CVector3 ReadTextVector(const char* text, const char* key);
// Up to four integers red, green, blue, alpha (low 8 bits each); 255 where missing.
CColor ReadTextColor(const char* text, const char* key);
// The token after key and a delimiter in one buffer shared by all calls; null when missing.
const char* ReadTextString(const char* text, const char* key);
// Appends the text between the double quotes that follow key and a delimiter; a backslash before
// CR LF continues the line. False when the key is missing.
bool ReadTextQuotedString(const char* text, const char* key, std::string& out);
// Appends the body of the occurrence-th "name = { ... }" (counted from 0) after its opening brace,
// nested braces included, through the brace that closes it. False when not found.
bool ReadTextBlock(const char* text, const char* name, std::string& out, int occurrence = 0);
