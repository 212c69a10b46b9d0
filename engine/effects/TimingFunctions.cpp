/*
 * Compiles a text expression of numbers, operators and function terms into a flat run of bytes and
 * evaluates it at a given x. ParseExpression tokenizes the text, the compiler splits it at its
 * operators into nodes, and each function term is handed to ParseFunctionTerm, which appends its
 * record and any table of points. The evaluator walks these bytes by offset and takes no length,
 * so bytes from elsewhere need MeasureExpression first, which gives 0 for a layout it rejects.
 * Terms without a table of their own use the built-in shapes.
 */
#include "engine/effects/TimingFunctions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/Tokenizer.h"
#include "engine/effects/ParticleBytes.h"
#include "platform/Random.h"
#include "engine/core/StrPrefixNoCase.h"

namespace {


// The points are spread evenly over t from 0 to 1, and only the first count of the nine are used.
struct Shape {
    const char* name;
    int count;
    float points[9];
};

// NOISE takes its points from the table drawn at start.
const Shape kShapes[kFunctionTypeCount] = {
    {"NULL", 1, {0}},
    {"CONSTANT", 1, {1}},
    {"NOISE", 8, {0}},
    {"LINEAR_SPIKE", 3, {0, 1, 0}},
    {"LINEAR_RISE", 2, {0, 1}},
    {"LINEAR_FALL", 2, {1, 0}},
    {"LINEAR_WAVE", 5, {0.5f, 1, 0.5f, 0, 0.5f}},
    {"SMOOTH_SPIKE", 7, {0, 0.3f, 0.7f, 1, 0.7f, 0.3f, 0}},
    {"SMOOTH_RISE", 4, {0, 0.3f, 0.7f, 1}},
    {"SMOOTH_FALL", 4, {1, 0.7f, 0.3f, 0}},
    {"SMOOTH_WAVE", 9, {0.5f, 0.8f, 1, 0.8f, 0.5f, 0.2f, 0, 0.2f, 0.5f}},
    {"FAST_SPIKE", 7, {0, 0.5f, 0.9f, 1, 0.9f, 0.5f, 0}},
    {"FAST_RISE", 4, {0, 0.5f, 0.9f, 1}},
    {"FAST_FALL", 4, {1, 0.9f, 0.5f, 0}},
    {"SLOW_SPIKE", 7, {0, 0.1f, 0.5f, 1, 0.5f, 0.1f, 0}},
    {"SLOW_RISE", 4, {0, 0.1f, 0.5f, 1}},
    {"SLOW_FALL", 4, {1, 0.5f, 0.1f, 0}},
};

// The C runtime's generator as an unseeded program finds it, kept apart from the game's own
// sequence so drawing the points at start moves nothing else.
struct NoisePoints {
    float values[8];
    NoisePoints() {
        // C defines rand without a call to srand as seeded with 1, hence this seed.
        platform::Random15 random(1);
        for (float& v : values) v = float(random.Next()) / 32767.0f;
    }
};
const NoisePoints& Noise() {
    static const NoisePoints points;
    return points;
}
// Drawn before the program's main work, as the table always was.
const NoisePoints& kNoiseAtStart = Noise();

struct Token {
    std::string text;
    size_t offset;  // where it starts in the expression text
    int depth;
};

// A parenthesis gets the depth outside it and its contents one more: in (a+b)*c the + has depth 1
// and the * depth 0. Extra closing parentheses leave the depth at 0, and reading stops at the
// token limit.
std::vector<Token> Tokenize(const std::string& text) {
    std::vector<Token> tokens;
    CTokenizer tokenizer(text.c_str(), "()+-/*", "//", 256);
    int depth = 0;
    for (;;) {
        while (tokenizer.SkipCommentLine()) {
        }
        const size_t offset = size_t(tokenizer.GetPosition() - tokenizer.GetText());
        const char* t = tokenizer.NextToken();
        if (*t == '\0' || tokens.size() >= kMaxExpressionTokens) break;
        Token token{t, offset, depth};
        if (token.text == "(") {
            ++depth;
        } else if (token.text == ")") {
            if (depth > 0) --depth;
            token.depth = depth;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Digits with an optional fraction after any spaces and opening parentheses; 0 when none.
float ReadLeadingNumber(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '(')) ++p;
    double value = 0.0;
    bool any = false;
    while (p < end && *p >= '0' && *p <= '9') value = value * 10.0 + (*p++ - '0'), any = true;
    if (p < end && *p == '.') {
        ++p;
        double scale = 0.1;
        while (p < end && *p >= '0' && *p <= '9') value += (*p++ - '0') * scale, scale *= 0.1, any = true;
    }
    return any ? float(value) : 0.0f;
}

// Twelve bytes: kind at 0, offset of the right operand at 4, number at 8. Leaves carry -1 as the
// offset.
void AppendNode(std::vector<uint8_t>& out, uint32_t kind, int32_t right, float number) {
    pbytes::PutU32(out, kind);
    pbytes::PutI32(out, right);
    pbytes::PutF32(out, number);
}

struct Compiler {
    const std::string& text;
    const std::vector<Token>& tokens;
    std::vector<uint8_t>& out;

    size_t EndOffset(size_t end) const { return end < tokens.size() ? tokens[end].offset : text.size(); }

    void Number(size_t begin, size_t end) {
        const size_t from = begin < tokens.size() ? tokens[begin].offset : text.size();
        const size_t to = begin < end ? EndOffset(end) : from;
        AppendNode(out, ExpressionKind::Number, -1, ReadLeadingNumber(text.c_str() + from, text.c_str() + to));
    }

    // Tokens [begin, end).
    void Compile(size_t begin, size_t end, int nesting) {
        // An empty range counts as 0, which is how a leading minus works: -5 becomes 0 - 5. The
        // same 0 stands in for anything nested past the depth limit, which keeps the result within
        // the depth MeasureAt accepts.
        if (begin >= end || nesting >= kMaxExpressionDepth) {
            AppendNode(out, ExpressionKind::Number, -1, 0.0f);
            return;
        }
        int deepest = 0;
        for (size_t i = begin; i < end; ++i) deepest = tokens[i].depth > deepest ? tokens[i].depth : deepest;
        // Looks for a split at the outermost depth first and goes deeper only when nothing is
        // found, so a range wrapped in parentheses still splits inside them. A function name is
        // met before the operators among its arguments, so the minus in amp=-1 stays with the
        // term.
        for (int level = 0; level <= deepest; ++level) {
            size_t additive = end, multiplicative = end, function = end;
            for (size_t i = begin; i < end; ++i) {
                const Token& t = tokens[i];
                if (t.depth > level) continue;
                // The last operator wins, which makes chains group from the left: 5-2-1 splits at
                // the second minus and gives 2, not 4.
                if (t.text == "+" || t.text == "-") additive = i;
                else if (t.text == "*" || t.text == "/") multiplicative = i;
                else if (function == end && StrEqualNoCase(t.text.c_str(), "function")) function = i;
            }
            // Sums are split before products, so * and / bind tighter: 2+3*4 splits at the plus.
            const size_t split = additive != end ? additive : multiplicative;
            if (split != end) {
                const std::string& op = tokens[split].text;
                const uint32_t kind = op == "+" ? ExpressionKind::Sum
                                      : op == "-" ? ExpressionKind::Difference
                                      : op == "*" ? ExpressionKind::Product
                                                  : ExpressionKind::Quotient;
                const size_t node = out.size();
                AppendNode(out, kind, -1, 0.0f);
                Compile(begin, split, nesting + 1);
                // The right operand's place is known only once the left one is written. It is
                // relative to this node: for 2+3 the nodes start at 0, 12 and 24, and 24 is stored
                // here. Being relative, it stays valid when the bytes are moved as a whole.
                pbytes::PatchU32(out, node + 4, uint32_t(out.size() - node));
                Compile(split + 1, end, nesting + 1);
                return;
            }
            if (function != end) {
                AppendNode(out, ExpressionKind::Function, -1, 0.0f);
                const size_t from = tokens[function].offset;
                ParseFunctionTerm(text.substr(from, EndOffset(end) - from), out);
                return;
            }
        }
        Number(begin, end);
    }
};

struct TermTokens {
    std::vector<std::string> tokens;
    std::vector<bool> delimiter;
};

// Unlike Tokenize, this leaves + and - inside words, so a value such as -0.5 stays one token for
// atof.
TermTokens TokenizeTerm(const std::string& text) {
    TermTokens t;
    CTokenizer tokenizer(text.c_str(), "()=,", "//", 256);
    for (const char* token = tokenizer.NextToken(); *token; token = tokenizer.NextToken()) {
        if (t.tokens.size() >= kMaxExpressionTokens) break;
        t.tokens.emplace_back(token);
        t.delimiter.push_back(tokenizer.WasDelimiter());
    }
    return t;
}

// The token after the first key that is followed by a delimiter; null when none.
const std::string* ValueAfter(const TermTokens& t, const char* key) {
    for (size_t i = 0; i + 1 < t.tokens.size(); ++i) {
        if (t.delimiter[i] || !StrEqualNoCase(t.tokens[i].c_str(), key)) continue;
        if (!t.delimiter[i + 1]) continue;
        if (i + 2 >= t.tokens.size()) return nullptr;
        return &t.tokens[i + 2];
    }
    return nullptr;
}

// Gives the entry as stored, unclamped; callers keep i below the table's count.
float Clamp01Table(const uint8_t* table, uint32_t i) { return pbytes::F32(table, size_t(i) * 4); }

float EvaluateAt(const uint8_t* expr, float x, int depth) {
    // One level deeper than MeasureAt accepts, so a measured expression is never cut short.
    if (depth > kMaxExpressionDepth + 1) return 0.0f;
    switch (pbytes::U32(expr, 0)) {
    case ExpressionKind::Number: return pbytes::F32(expr, 8);
    case ExpressionKind::Function: return EvaluateFunctionTerm(expr + kExpressionNodeSize, x);
    case ExpressionKind::Product:
    case ExpressionKind::Sum:
    case ExpressionKind::Difference:
    case ExpressionKind::Quotient: {
        const float left = EvaluateAt(expr + kExpressionNodeSize, x, depth + 1);
        const float right = EvaluateAt(expr + pbytes::I32(expr, 4), x, depth + 1);
        switch (pbytes::U32(expr, 0)) {
        case ExpressionKind::Product: return left * right;
        case ExpressionKind::Sum: return left + right;
        case ExpressionKind::Difference: return left - right;
        default: return left / right;
        }
    }
    default: return 0.0f;
    }
}

// Returns the bytes the expression takes, or 0 when it is malformed; 0 cannot be a real length
// because the smallest node alone takes twelve.
size_t MeasureAt(const uint8_t* expr, size_t available, int depth) {
    if (depth > kMaxExpressionDepth || available < kExpressionNodeSize) return 0;
    const uint32_t kind = pbytes::U32(expr, 0);
    if (kind == ExpressionKind::Number) return kExpressionNodeSize;
    if (kind == ExpressionKind::Function) {
        const size_t rest = available - kExpressionNodeSize;
        if (rest < kFunctionTermSize) return 0;
        const uint32_t n = pbytes::U32(expr, kExpressionNodeSize + 24);
        if (n > kMaxFunctionTable || rest - kFunctionTermSize < size_t(n) * 4) return 0;
        return kExpressionNodeSize + kFunctionTermSize + size_t(n) * 4;
    }
    if (kind > ExpressionKind::Quotient) return 0;
    const size_t left = MeasureAt(expr + kExpressionNodeSize, available - kExpressionNodeSize, depth + 1);
    if (left == 0) return 0;
    // The right operand follows the left one directly, as the compiler lays it out.
    const int32_t offset = pbytes::I32(expr, 4);
    // An exact match leaves no gaps or overlaps and no offset back to an earlier node. For 2+3 it
    // must be 12 + 12 = 24.
    if (offset < 0 || size_t(offset) != kExpressionNodeSize + left || size_t(offset) > available) return 0;
    const size_t right = MeasureAt(expr + offset, available - size_t(offset), depth + 1);
    return right == 0 ? 0 : size_t(offset) + right;
}

}  // namespace

const char* GetFunctionTypeName(uint32_t type) { return type < kFunctionTypeCount ? kShapes[type].name : nullptr; }

const float* GetNoisePoints() { return Noise().values; }

// Appends to out, leaving earlier bytes alone; empty text gives a single 0.
void ParseExpression(const std::string& text, std::vector<uint8_t>& out) {
    const std::vector<Token> tokens = Tokenize(text);
    Compiler compiler{text, tokens, out};
    compiler.Compile(0, tokens.size(), 0);
}

void ParseFunctionTerm(const std::string& text, std::vector<uint8_t>& out) {
    FunctionTerm term;
    std::vector<float> table;
    const TermTokens t = TokenizeTerm(text);
    for (size_t i = 0; i < t.tokens.size(); ++i) {
        if (t.delimiter[i] || !StrEqualNoCase(t.tokens[i].c_str(), "type")) continue;
        if (i + 2 >= t.tokens.size() || !t.delimiter[i + 1]) break;
        const std::string& value = t.tokens[i + 2];
        // An inline table: type=(0, 0.5, 1) gives three points, read at every second token until
        // no comma follows. It ends the search for type, whereas a named type lets a later one
        // replace it.
        if (value == "(") {
            size_t j = i + 3;
            while (j < t.tokens.size() && table.size() < kMaxFunctionTable) {
                table.push_back(float(std::atof(t.tokens[j].c_str())));
                if (j + 1 >= t.tokens.size() || t.tokens[j + 1] != ",") break;
                j += 2;
            }
            break;
        }
        for (uint16_t type = 0; type < kFunctionTypeCount; ++type)
            if (StrEqualNoCase(value.c_str(), kShapes[type].name)) {
                term.type = type;
                break;
            }
        i += 2;
    }
    for (size_t i = 0; i < t.tokens.size(); ++i)
        if (!t.delimiter[i] && StrEqualNoCase(t.tokens[i].c_str(), "P")) term.flags |= FunctionTermFlags::Repeating;
    if (const std::string* v = ValueAfter(t, "period")) {
        const float period = float(std::atof(v->c_str()));
        // A zero or negative period becomes 1, which keeps zero out of the division below.
        term.period = period > 0.0f ? period : 1.0f;
        term.frequency = 1.0f / term.period;
    }
    if (const std::string* v = ValueAfter(t, "amp")) term.amplitude = float(std::atof(v->c_str()));
    if (const std::string* v = ValueAfter(t, "phase")) term.phase = float(std::atof(v->c_str()));
    // Read after period, which it needs. With period 4 and mask 2 the factor is 2, so the shape is
    // run through in the first 2 units and the other 2 give 0.
    if (const std::string* v = ValueAfter(t, "mask")) {
        const float mask = float(std::atof(v->c_str()));
        if (mask > 0.0f) {
            term.flags |= FunctionTermFlags::Masked;
            term.maskFactor = term.period / mask;
        }
    }
    term.tableCount = uint32_t(table.size());
    // The order and widths here are the offsets that EvaluateFunctionTerm and MeasureAt rely on:
    // type at 20, flags at 22 and, after one filler byte, the table count at 24.
    pbytes::PutF32(out, term.phase);
    pbytes::PutF32(out, term.period);
    pbytes::PutF32(out, term.frequency);
    pbytes::PutF32(out, term.amplitude);
    pbytes::PutF32(out, term.maskFactor);
    out.push_back(uint8_t(term.type));
    out.push_back(uint8_t(term.type >> 8));
    out.push_back(term.flags);
    out.push_back(0);
    pbytes::PutU32(out, term.tableCount);
    for (float v : table) pbytes::PutF32(out, v);
}

float EvaluateExpression(const uint8_t* expr, float x) { return EvaluateAt(expr, x, 0); }

float EvaluateFunctionTerm(const uint8_t* term, float x) {
    const float phase = pbytes::F32(term, 0), frequency = pbytes::F32(term, 8), amplitude = pbytes::F32(term, 12);
    const float maskFactor = pbytes::F32(term, 16);
    const uint32_t type = uint32_t(term[20]) | uint32_t(term[21]) << 8;
    const uint8_t flags = term[22];
    const uint32_t n = pbytes::U32(term, 24);
    // Time in periods since the phase: x 3, phase 1 and period 4 give 0.5. For repeating terms,
    // taking off the floor wraps negative times too, so -0.25 becomes 0.75.
    float t = (x - phase) * frequency;
    if (flags & FunctionTermFlags::Repeating) t = t - std::floor(t);
    if (flags & FunctionTermFlags::Masked) {
        t = t * maskFactor;
        if (t > 1.0f) return 0.0f;
    }
    // Outside its period a term gives 0; the negated test catches NaN as well.
    if (!(t < 1.0f) || t < 0.0f) return 0.0f;
    const uint8_t* table = term + kFunctionTermSize;
    if (n == 0) return EvaluateShape(type, t) * amplitude;
    if (n >= 2 && t > 0.0f) {
        const float u = float(n - 1) * t;
        uint32_t i = uint32_t(u);
        // Rounding can bring u up to n - 1 for t just below 1, and the cap keeps i + 1 inside the
        // table. For points 0, 1, 0 at t 0.75, u is 1.5 and the result is halfway between 1 and 0,
        // times the amplitude.
        if (i > n - 2) i = n - 2;
        const float a = Clamp01Table(table, i), b = Clamp01Table(table, i + 1);
        return (a + (u - float(i)) * (b - a)) * amplitude;
    }
    return Clamp01Table(table, 0) * amplitude;
}

// Types 0 and 1 give a constant 0 and 1. The others hold their end points outside 0 to 1, where
// EvaluateFunctionTerm gives 0 instead. LINEAR_WAVE at 0.375 lies halfway between its second and
// third points, 1 and 0.5, and gives 0.75.
float EvaluateShape(uint32_t type, float t) {
    if (type == 0 || type >= kFunctionTypeCount) return 0.0f;
    if (type == 1) return 1.0f;
    const Shape& shape = kShapes[type];
    const float* points = type == 2 ? Noise().values : shape.points;
    const int k = shape.count;
    if (t >= 1.0f) return points[k - 1];
    if (!(t > 0.0f)) return points[0];
    const float u = float(k - 1) * t;
    int i = int(u);
    if (i > k - 2) i = k - 2;
    return points[i] + (u - float(i)) * (points[i + 1] - points[i]);
}

size_t MeasureExpression(const uint8_t* expr, size_t available) { return expr ? MeasureAt(expr, available, 0) : 0; }

void AppendFunctionUsage(std::string& text) {
    text += "function( type=<typestring>, [P], [period=n], [amp=n], [phase=n], [mask=n] )";
}
