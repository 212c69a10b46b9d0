/*
 * Runs a tokenizer over short texts, then checks functions that look up a key in a whole text and
 * read the value behind it. AllTokens collects tokens until the empty one that marks the end, and
 * Joined folds them into one string, so a table row can state a whole result. The lookups ignore
 * case, match whole tokens and pass over comments. They differ in what they do with a key that no
 * delimiter follows: some go on to a later occurrence and some give up, so similar rows have
 * different results.
 */
#include "engine/core/Tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Token {
    std::string text;
    bool delimiter;
};

std::vector<Token> AllTokens(const char* text, const char* delimiters, uint32_t size = 256) {
    CTokenizer tokens(text, delimiters, "//", size);
    std::vector<Token> out;
    // The limit turns a tokenizer that stops advancing into a failed comparison instead of an
    // endless loop.
    for (int guard = 0; guard < 10000; ++guard) {
        const std::string t = tokens.NextToken();
        if (t.empty()) break;
        // WasDelimiter describes the token just returned, so it is read before the next NextToken
        // call.
        out.push_back({t, tokens.WasDelimiter()});
    }
    return out;
}

// Delimiters go in angle brackets and other tokens in square ones, so a delimiter cannot pass for
// a word: "Key=5" gives [Key]<=>[5].
std::string Joined(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) s += (t.delimiter ? "<" + t.text + ">" : "[" + t.text + "]");
    return s;
}

}  // namespace

TEST(TokenizerNextToken, SplitsOnWhitespaceDelimitersAndComments) {
    struct Case {
        const char* text;
        const char* delimiters;
        const char* expected;
    } cases[] = {
        {"Key=5", ",=", "[Key]<=>[5]"},
        {"  Key = 1.5 , -2\t\r\n", ",=", "[Key]<=>[1.5]<,>[-2]"},
        {"a\v\fb", ",=", "[a][b]"},
        {"// Key = 3\nOther = 4", ",=", "[Other]<=>[4]"},
        {"Key = 3 // note\nNext", ",=", "[Key]<=>[3][Next]"},
        {"Key = 3//note\nNext", ",=", "[Key]<=>[3][Next]"},
        {"// only a comment", ",=", ""},
        {"a // one\n   // two\r\n b", ",=", "[a][b]"},
        {"x=,", ",=", "[x]<=><,>"},
        {"a,b c", "", "[a,b][c]"},
        {"a/b / c", ",=", "[a/b][/][c]"},
        {"", ",=", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Joined(AllTokens(c.text, c.delimiters)), c.expected) << c.text;
}

TEST(TokenizerNextToken, LongRunsAreCutAndContinued) {
    const std::string run(300, 'q');
    for (const char* delimiters : {",=", ""}) {
        const std::vector<Token> tokens = AllTokens(run.c_str(), delimiters);
        ASSERT_EQ(tokens.size(), 2u);
        // A size of 256 holds 255 characters and the terminator; the other 45 of the 300 come back
        // as the next token, not lost.
        EXPECT_EQ(tokens[0].text, std::string(255, 'q'));
        EXPECT_EQ(tokens[1].text, std::string(45, 'q'));
    }
    // A token buffer too small for any character still moves on.
    EXPECT_EQ(Joined(AllTokens("ab=c", ",=", 0)), "[a][b]<=>[c]");
    EXPECT_EQ(Joined(AllTokens("ab=c", ",=", 1)), "[a][b]<=>[c]");
}

TEST(TokenizerNextToken, EndOfTextIsEmptyAndStays) {
    const char text[] = "a=";
    CTokenizer tokens(text, ",=", "//", 256);
    EXPECT_STREQ(tokens.NextToken(), "a");
    EXPECT_STREQ(tokens.NextToken(), "=");
    EXPECT_TRUE(tokens.WasDelimiter());
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(tokens.NextToken(), "");
        EXPECT_FALSE(tokens.WasDelimiter());
        // text + 2 is the terminator, and repeated calls must not step past it.
        EXPECT_EQ(tokens.GetPosition(), text + 2);
    }
    CTokenizer none(nullptr, nullptr, nullptr, 16);
    EXPECT_STREQ(none.NextToken(), "");
}

TEST(TokenizerNextToken, SkipCommentLineStopsAtTheLineFeed) {
    const char text[] = "  // note\nvalue";
    CTokenizer tokens(text, ",=", "//", 256);
    EXPECT_TRUE(tokens.SkipCommentLine());
    // The nine characters of "  // note" are passed and the line feed itself is not. The next call
    // finds no comment and returns false, yet it still moves over the line feed to the value at
    // 10.
    EXPECT_EQ(tokens.GetPosition(), text + 9);
    EXPECT_FALSE(tokens.SkipCommentLine());
    EXPECT_EQ(tokens.GetPosition(), text + 10);
    EXPECT_STREQ(tokens.NextToken(), "value");
}

TEST(TokenizerReaders, Floats) {
    struct Case {
        const char* text;
        float expected;
    } cases[] = {
        {"Speed=2.5", 2.5f},
        {"speed = 3", 3.0f},
        {"SPEED\t=\t-1e2", -100.0f},
        {"// Speed = 3\n", 0.0f},
        {"Speed = 3 // was 4", 3.0f},
        {"Speed = 3//was 4", 3.0f},
        {"Speed 7 Speed = 4", 4.0f},
        {"Speed Speed = 6", 6.0f},
        {"SpeedUp = 3 Speed2 = 5", 0.0f},
        {"Speed = fast", 0.0f},
        {"Speed =", 0.0f},
        {"Other = 1, Speed , 8", 8.0f},
        {"", 0.0f},
    };
    // A key counts only when a delimiter comes next, and a comma does as well as '='. In "Speed 7
    // Speed = 4" the first key is passed over and the second gives 4. A missing key and a value
    // that is not a number both give 0, so the caller cannot tell them apart.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ReadTextFloat(c.text, "Speed"), c.expected) << c.text;
    EXPECT_FLOAT_EQ(ReadTextFloat(nullptr, "Speed"), 0.0f);
    EXPECT_FLOAT_EQ(ReadTextFloat("Speed = 1", nullptr), 0.0f);
}

TEST(TokenizerReaders, FlagsAndBooleans) {
    struct Case {
        const char* text;
        bool has;
        bool value;
    } cases[] = {
        {"Loop = false", true, false},  {"Loop = TRUE", true, true},     {"loop=trueness", true, true},
        {"Loop = tru", true, false},    {"Loop", true, false},          {"Loop 1 Loop = true", true, false},
        {"// Loop = true\n", false, false}, {"Looping = true", false, false}, {"x = 1 //Loop\n", false, false},
    };
    // A value is true when it begins with "true" in any case, so "trueness" passes and "tru" does
    // not. Unlike the float reader, the boolean reader stops at the first key: "Loop 1 Loop =
    // true" has the key but reads false.
    for (const Case& c : cases) {
        EXPECT_EQ(HasTextKey(c.text, "Loop"), c.has) << c.text;
        EXPECT_EQ(ReadTextBool(c.text, "Loop"), c.value) << c.text;
    }
    EXPECT_FALSE(HasTextKey("a b", ""));
}

TEST(TokenizerReaders, VectorsRepeatTheLastComponent) {
    struct Case {
        const char* text;
        CVector3 expected;
    } cases[] = {
        {"Dir = 2", {2, 2, 2}},
        {"Dir = 1, 5", {1, 5, 5}},
        {"Dir=1,2,3", {1, 2, 3}},
        {"Dir = 1, 2, 3, 4", {1, 2, 3}},
        {"Dir 9 Dir = 4", {0, 0, 0}},
        {"Dir = 7,", {7, 7, 7}},
        {"Up = 1", {0, 0, 0}},
    };
    // Missing components take the last one read, so "1, 5" becomes 1, 5, 5, and a fourth number is
    // ignored. A first key without a delimiter ends the search with zero.
    for (const Case& c : cases) EXPECT_EQ(ReadTextVector(c.text, "dir"), c.expected) << c.text;
}

TEST(TokenizerReaders, ColorsDefaultTo255) {
    struct Case {
        const char* text;
        CColor expected;
    } cases[] = {
        {"Tint = 10, 20", CColor(10, 20, 255, 255)},
        {"Tint = 1, 2, 3, 4", CColor(1, 2, 3, 4)},
        {"Tint = 256, -1, 511", CColor(0, 255, 255, 255)},
        {"Tint = 99999999999999999999", CColor(255, 255, 255, 255)},
        {"Tint", CColor(255, 255, 255, 255)},
        {"", CColor(255, 255, 255, 255)},
    };
    // Each number keeps only its low byte: 256 becomes 0, while -1 and 511 become 255. Channels
    // not given stay at 255.
    for (const Case& c : cases) EXPECT_EQ(ReadTextColor(c.text, "Tint"), c.expected) << c.text;
}

TEST(TokenizerReaders, StringsShareOneBuffer) {
    const char* first = ReadTextString("OrientType = World", "orienttype");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "World");
    const char* second = ReadTextString("Name=Camera // default", "Name");
    // Both calls return the same address, so the second overwrites the first result; a caller must
    // copy a string before reading another.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Camera");
    EXPECT_EQ(ReadTextString("Other = x", "Name"), nullptr);
    const std::string longValue = "Name = " + std::string(400, 'v');
    // The shared buffer cuts the 400 characters to 255.
    EXPECT_EQ(std::string(ReadTextString(longValue.c_str(), "Name")), std::string(255, 'v'));
}

TEST(TokenizerReaders, QuotedStrings) {
    struct Case {
        const char* text;
        bool found;
        const char* expected;
    } cases[] = {
        {"Caption = \"Hello, world = 1\" x", true, "Hello, world = 1"},
        {"Caption=\"two\\\r\nlines\"", true, "twolines"},
        {"Caption = \"back\\slash\\\nkept\"", true, "back\\slash\\\nkept"},
        {"Caption = \"open to the end", true, "open to the end"},
        {"Caption = \"", true, ""},
        {"Caption = \"ends in \\", true, "ends in \\"},
        {"Caption = \"ends in \\\r", true, "ends in \\\r"},
        {"Caption bare Caption = \"second\"", true, "second"},
        {"Caption = bare, Caption = \"third\"", true, "third"},
        {"// Caption = \"hidden\"\n", false, ""},
        {"Caption = none", false, ""},
    };
    // A backslash before a carriage return and line feed joins the two lines, but before a lone
    // line feed it is kept. A missing closing quote takes the text to its end. A key with a bare
    // value is passed over in favour of a later quoted one.
    for (const Case& c : cases) {
        // The text is appended, so "pre:" must survive, both on success and when nothing is found.
        std::string out = "pre:";
        EXPECT_EQ(ReadTextQuotedString(c.text, "caption", out), c.found) << c.text;
        EXPECT_EQ(out, std::string("pre:") + c.expected) << c.text;
    }
}

TEST(TokenizerReaders, BlocksWithNesting) {
    const char* text =
        "Fog = { Start = 10 Inner = { a } End = 20 }\n"
        "fog = { Second }\n";
    std::string out;
    EXPECT_TRUE(ReadTextBlock(text, "fog", out, 0));
    // The result starts right after the opening brace and includes the closing one. Braces are
    // counted, so the one that ends Inner does not end the block.
    EXPECT_EQ(out, " Start = 10 Inner = { a } End = 20 }");
    out.clear();
    EXPECT_TRUE(ReadTextBlock(text, "FOG", out, 1));
    EXPECT_EQ(out, " Second }");
    out.clear();
    EXPECT_FALSE(ReadTextBlock(text, "Fog", out, 2));
    EXPECT_FALSE(ReadTextBlock(text, "Fog", out, -1));
    EXPECT_FALSE(ReadTextBlock(text, "Missing", out, 0));
    EXPECT_FALSE(ReadTextBlock("Fog { a }", "Fog", out, 0));
    // The brace must follow '=' directly; a word in between makes the lookup fail.
    EXPECT_FALSE(ReadTextBlock("Fog = a { b }", "Fog", out, 0));
    // None of the failed lookups above has written to the output.
    EXPECT_EQ(out, "");

    // A block that is never closed still succeeds and runs to the end of the text.
    EXPECT_TRUE(ReadTextBlock("Fog={ open { deeper", "Fog", out, 0));
    EXPECT_EQ(out, " open { deeper");
    out.clear();
    EXPECT_TRUE(ReadTextBlock("Fog = {", "Fog", out, 0));
    EXPECT_EQ(out, "");
}

TEST(TokenizerReaders, FindAllKeysGivesPositionsAfterEachToken) {
    const char* text = "Spawner = { a } // Spawner\nspawner=1 Spawners SPAWNER";
    std::vector<const char*> positions;
    EXPECT_EQ(FindAllTextKeys(text, "Spawner", &positions), 3);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0] - text, 7);
    // The first line takes 27 characters with its line feed, and "spawner" 7 more. The name inside
    // the comment and the longer "Spawners" are not counted.
    EXPECT_EQ(positions[1] - text, 34);
    EXPECT_EQ(positions[2], text + std::strlen(text));
    EXPECT_EQ(FindAllTextKeys(text, "Spawner"), 3);
    EXPECT_EQ(FindAllTextKeys(text, "none", &positions), 0);
    // A search without a match leaves the earlier positions in place, so a caller reusing the list
    // must clear it.
    EXPECT_EQ(positions.size(), 3u);
}
