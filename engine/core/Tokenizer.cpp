/*
 * Splits a text into tokens and finds values in it by key. Each reader scans from the start of the
 * text with a tokenizer of its own, so readers keep no place between calls and the order of keys
 * in the text is free. The tokenizer steps over whitespace and comments, then yields either one
 * delimiter character or a run of other characters; WasDelimiter tells the two apart and describes
 * the latest token only. Quoted strings and blocks use tokens just to find their opening mark,
 * then copy the raw text from GetPosition.
 */
#include "engine/core/Tokenizer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Counts the terminating NUL, so a token holds up to 255 characters and a longer key never
// matches.
constexpr uint32_t kReaderTokenSize = 256;
constexpr const char* kComment = "//";

// The C locale's isspace set, independent of the process locale and of the sign of char.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

// A text shorter than the prefix fails at its NUL, before anything behind it is read.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (LowerAscii(*text) != LowerAscii(*prefix)) return false;
    return true;
}

// The end of the text is an empty token, so an empty key never matches.
bool IsKey(const char* token, const char* key) { return *token != '\0' && EqualsNoCase(token, key); }

// Advances to the first token equal to the key that is followed by a delimiter token, leaving the
// delimiter current. A key followed by anything else is passed over and the search goes on with
// that following token.
bool FindKeyWithDelimiter(CTokenizer& tokens, const char* key) {
    const char* token = tokens.NextToken();
    while (*token != '\0') {
        if (IsKey(token, key)) {
            // For key "a" in "a b a=1", the first "a" is followed by "b", so the search resumes at
            // "b" and succeeds at the second "a".
            token = tokens.NextToken();
            if (tokens.WasDelimiter()) return true;
        } else {
            token = tokens.NextToken();
        }
    }
    return false;
}

// Advances to the first token equal to the key; true when its next token is a delimiter.
bool FirstKeyHasDelimiter(CTokenizer& tokens, const char* key) {
    for (const char* token = tokens.NextToken(); *token != '\0'; token = tokens.NextToken()) {
        if (IsKey(token, key)) {
            // The first match decides, unlike in FindKeyWithDelimiter: "a b a=1" gives false for
            // key "a".
            tokens.NextToken();
            return tokens.WasDelimiter();
        }
    }
    return false;
}

// Reads up to count values, each a delimiter token followed by a value token; returns how many.
template <typename Store>
int ReadDelimitedValues(CTokenizer& tokens, int count, Store store) {
    // "=1,2 next" stores 1 and 2, then stops at "next", which is no delimiter, and returns 2.
    int read = 0;
    while (read < count) {
        tokens.NextToken();
        if (!tokens.WasDelimiter()) break;
        const char* value = tokens.NextToken();
        if (*value == '\0') break;
        store(read, value);
        ++read;
    }
    return read;
}

}  // namespace

// The text itself is not copied: it must outlive the tokenizer and any position taken from it.
CTokenizer::CTokenizer(const char* text, const char* delimiters, const char* comment, uint32_t tokenSize)
    : m_text(text ? text : ""),
      m_delimiters(delimiters ? delimiters : ""),
      m_position(m_text),
      m_comment(comment ? comment : ""),
      // Room for one character and the NUL, so every token moves the position on.
      m_tokenSize(tokenSize < 2 ? 2 : tokenSize) {
    m_token.assign(m_tokenSize, '\0');
}

bool CTokenizer::IsDelimiter(char c) const {
    if (c == '\0') return false;
    for (char d : m_delimiters)
        if (d == c) return true;
    return false;
}

bool CTokenizer::StartsWithComment(const char* p) const {
    return !m_comment.empty() && *p == m_comment[0] &&
           std::strncmp(p, m_comment.c_str(), m_comment.size()) == 0;
}

// Leading whitespace is consumed even when the result is false; NextToken relies on that to start
// at a visible character or the NUL.
bool CTokenizer::SkipCommentLine() {
    while (IsSpace(*m_position)) ++m_position;
    if (!StartsWithComment(m_position)) return false;
    while (*m_position != '\0' && *m_position != '\n') ++m_position;
    return true;
}

const char* CTokenizer::NextToken() {
    // Repeats for comment lines in a row. Each true result has moved past at least the marker, so
    // the loop ends.
    while (SkipCommentLine()) {
    }
    m_wasDelimiter = false;
    const char c = *m_position;
    // Without delimiters the end of the text falls through to the run below, which then has length
    // zero and gives the same empty token.
    if (!m_delimiters.empty() && (c == '\0' || IsDelimiter(c))) {
        if (c == '\0') {
            m_token[0] = '\0';
        } else {
            m_token[0] = c;
            m_token[1] = '\0';
            ++m_position;
            m_wasDelimiter = true;
        }
        return m_token.data();
    }
    // A longer run is cut here and its rest becomes the next token.
    const size_t limit = m_tokenSize - 1;
    // Cases that would stop the run at its first character, except the NUL, were handled above, so
    // a token before the end of the text has at least one character. With delimiters ",=" the text
    // "speed=4//fast" gives "speed", "=", "4" and then the empty token.
    size_t n = 0;
    while (n < limit) {
        const char* p = m_position + n;
        if (*p == '\0' || IsSpace(*p) || IsDelimiter(*p) || StartsWithComment(p)) break;
        ++n;
    }
    std::memcpy(m_token.data(), m_position, n);
    m_token[n] = '\0';
    m_position += n;
    return m_token.data();
}

// Position does not matter: in "name=speed" the value "speed" counts as a key too.
bool HasTextKey(const char* text, const char* key) {
    if (!text || !key) return false;
    CTokenizer tokens(text, ",=", kComment, kReaderTokenSize);
    for (const char* token = tokens.NextToken(); *token != '\0'; token = tokens.NextToken())
        if (IsKey(token, key)) return true;
    return false;
}

int FindAllTextKeys(const char* text, const char* key, std::vector<const char*>* positions) {
    if (!text || !key) return 0;
    CTokenizer tokens(text, ",=", kComment, kReaderTokenSize);
    int found = 0;
    for (const char* token = tokens.NextToken(); *token != '\0'; token = tokens.NextToken()) {
        if (!IsKey(token, key)) continue;
        ++found;
        // Points into the caller's text: for key "speed" in "speed=4" it is the address of "=4".
        if (positions) positions->push_back(tokens.GetPosition());
    }
    return found;
}

float ReadTextFloat(const char* text, const char* key) {
    if (!text || !key) return 0.0f;
    CTokenizer tokens(text, ",=", kComment, kReaderTokenSize);
    if (!FindKeyWithDelimiter(tokens, key)) return 0.0f;
    // atof yields 0 for text that is no number, so the result cannot be told from a missing key.
    return float(std::atof(tokens.NextToken()));
}

bool ReadTextBool(const char* text, const char* key) {
    if (!text || !key) return false;
    CTokenizer tokens(text, ",=", kComment, kReaderTokenSize);
    if (!FirstKeyHasDelimiter(tokens, key)) return false;
    return StartsWithNoCase(tokens.NextToken(), "true");
}

CVector3 ReadTextVector(const char* text, const char* key) {
    CVector3 v;
    if (!text || !key) return v;
    CTokenizer tokens(text, ",=", kComment, kReaderTokenSize);
    for (const char* token = tokens.NextToken(); *token != '\0'; token = tokens.NextToken()) {
        if (!IsKey(token, key)) continue;
        const int read = ReadDelimitedValues(tokens, 3, [&](int i, const char* value) { v[i] = float(std::atof(value)); });
        const float last = read > 0 ? v[read - 1] : 0.0f;
        // "=2" gives (2, 2, 2) and "=1,2" gives (1, 2, 2); with no value read, all three are 0.
        for (int i = read; i < 3; ++i) v[i] = last;
        break;
    }
    return v;
}

CColor ReadTextColor(const char* text, const char* key) {
    CColor color(255, 255, 255, 255);
    if (!text || !key) return color;
    CTokenizer tokens(text, ",=", kComment, kReaderTokenSize);
    for (const char* token = tokens.NextToken(); *token != '\0'; token = tokens.NextToken()) {
        if (!IsKey(token, key)) continue;
        // Indexed by the order of the values. "=300,-1" sets red to 44 and green to 255, as only
        // the low 8 bits count, and leaves blue and alpha at 255.
        uint8_t* channels[4] = {&color.red, &color.green, &color.blue, &color.alpha};
        // strtol rather than atoi: the same value for every int, defined beyond.
        ReadDelimitedValues(tokens, 4, [&](int i, const char* value) {
            *channels[i] = uint8_t(std::strtol(value, nullptr, 10) & 0xFF);
        });
        break;
    }
    return color;
}

// The token's storage ends with the local tokenizer, so it is copied to the static buffer. The
// next successful call overwrites it; a caller that needs the text longer must copy it first.
const char* ReadTextString(const char* text, const char* key) {
    static char buffer[kReaderTokenSize];
    if (!text || !key) return nullptr;
    CTokenizer tokens(text, ",=", kComment, kReaderTokenSize);
    if (!FindKeyWithDelimiter(tokens, key)) return nullptr;
    std::strncpy(buffer, tokens.NextToken(), sizeof buffer - 1);
    // strncpy adds no NUL when the source fills its count.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

bool ReadTextQuotedString(const char* text, const char* key, std::string& out) {
    if (!text || !key) return false;
    // With the quote as a delimiter, an opening quote arrives as a token of its own.
    CTokenizer tokens(text, ",=\"", kComment, kReaderTokenSize);
    const char* token = tokens.NextToken();
    while (*token != '\0') {
        if (!IsKey(token, key)) {
            token = tokens.NextToken();
            continue;
        }
        token = tokens.NextToken();
        if (!tokens.WasDelimiter()) continue;
        token = tokens.NextToken();
        // The rejected token is itself tested as a key next, so name=name="x" still yields x.
        if (!tokens.WasDelimiter() || token[0] != '"') continue;
        // Reads raw characters, so spaces, "//" and strings beyond the token size survive. A
        // missing closing quote ends the string at the NUL.
        for (const char* p = tokens.GetPosition(); *p != '\0' && *p != '"'; ++p) {
            // The comparisons stop at the first mismatch, so a NUL ends them; the loop's own step
            // skips the third character.
            if (p[0] == '\\' && p[1] == '\r' && p[2] == '\n') {
                p += 2;
                continue;
            }
            out += *p;
        }
        return true;
    }
    return false;
}

bool ReadTextBlock(const char* text, const char* name, std::string& out, int occurrence) {
    if (!text || !name) return false;
    // The comma is no delimiter here, so "a,b" is a single token.
    CTokenizer tokens(text, "={}", kComment, kReaderTokenSize);
    int count = 0;
    for (const char* token = tokens.NextToken(); *token != '\0'; token = tokens.NextToken()) {
        if (!IsKey(token, name)) continue;
        // Each token equal to the name is counted, even one without a block behind it.
        if (count++ != occurrence) continue;
        tokens.NextToken();
        // Once the wanted occurrence is reached, a missing delimiter or brace fails the call
        // instead of searching on.
        if (!tokens.WasDelimiter()) return false;
        if (std::strcmp(tokens.NextToken(), "{") != 0) return false;
        // The opening brace is already consumed. For "{x{y}z}" the depth goes 1, 2, 1, 0 and
        // "x{y}z}" is appended; an unclosed block runs to the end of the text and still returns
        // true.
        int depth = 1;
        for (const char* p = tokens.GetPosition(); *p != '\0'; ++p) {
            out += *p;
            if (*p == '{') {
                ++depth;
            } else if (*p == '}' && --depth == 0) {
                break;
            }
        }
        return true;
    }
    return false;
}
