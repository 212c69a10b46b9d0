/*
 * Checks the text field from appended text to drawn pixels: wrapping, the limit on kept lines,
 * typing and navigation keys, mouse states and the cursor, and finally how a label measures its
 * text. Fields use the fixed-width test glyphs, so widths and columns can be worked out by hand.
 * Lines carry running numbers that survive when old lines are dropped; m_firstLine and
 * m_cursorLine hold such numbers, while GetLineText counts from the first kept line. Typing tests
 * start from Editing, because a field takes characters only when it is enabled and in state
 * kUIClicked.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/SpriteFont.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UITextField.h"
#include "tests/engine/ui/UITestBank.h"

namespace {

// The answer the field gets when it asks for upper case, so tests set this flag and need no real
// keyboard state.
bool g_upper = false;
bool Upper() { return g_upper; }

// Glyphs are 6 pixels wide (a space 4) and 8 high.
struct TextFieldTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(bank.LoadFromMemory(uitest::StandardBank()));
        font = std::make_unique<CSpriteFont>(bank.CreateSprite("Glyphs"));
        g_upper = false;
        CUITextField::SetUpperCaseQuery(Upper);
    }
    // The query is static in CUITextField, so it would stay in force for fields in later tests.
    void TearDown() override { CUITextField::SetUpperCaseQuery(nullptr); }
    std::unique_ptr<CUITextField> Field(int width = 200, int height = 40) {
        // The right and bottom edges are inclusive: the default field covers (10, 20) to (209,
        // 59).
        auto f = std::make_unique<CUITextField>(1, font.get(), nullptr, 10, 20, 10 + width - 1,
                                                20 + height - 1, true);
        return f;
    }
    std::unique_ptr<CUITextField> Editing(int width = 200) {
        auto f = Field(width);
        f->SetEnabled(true);
        f->m_state = kUIClicked;
        return f;
    }
    void Type(CUITextField& f, const std::string& s) {
        // A lower-case letter is sent with the key code of its capital, so 'a' goes out as key 65
        // with character 97. Other characters are their own key code, which means '.' would carry
        // 46, the delete key in the tests below.
        for (char c : s) f.OnKey(c >= 'a' && c <= 'z' ? c - 32 : c, c);
    }
    CSpriteBank bank;
    std::unique_ptr<CSpriteFont> font;
};

}  // namespace

TEST_F(TextFieldTest, AppendedTextWrapsAtTheFieldWidth) {
    // "abc " is 22 pixels, "abc d" 28: the field is 28 wide.
    auto f = Field(28);
    f->AppendText("abc def");
    ASSERT_EQ(f->GetLineCount(), 1);  // only the newest line is kept by default
    // Also discards the text so far, so the next append starts on an empty line.
    f->ResetLines(5);
    f->AppendText("abc def");
    ASSERT_EQ(f->GetLineCount(), 2);
    EXPECT_STREQ(f->GetLineText(0), "abc ");
    EXPECT_STREQ(f->GetLineText(1), "def");
    EXPECT_EQ(f->m_cursorLine, f->m_firstLine + 1);  // a line number, not an index
    EXPECT_EQ(f->m_cursorColumn, 3);

    auto g = Field();
    g->ResetLines(5);
    g->AppendLine("hello");
    // AppendLine ends its line with a newline and opens an empty one, hence two lines; AppendText
    // then continues the open one.
    ASSERT_EQ(g->GetLineCount(), 2);
    EXPECT_STREQ(g->GetLineText(0), "hello\n");
    EXPECT_STREQ(g->GetLineText(1), "");
    g->AppendText("more");
    EXPECT_STREQ(g->GetLineText(1), "more");
}

TEST_F(TextFieldTest, KeepsTheNewestLinesWithStableNumbers) {
    auto f = Field();
    f->ResetLines(3);
    for (int i = 0; i < 5; ++i) f->AppendLine(("line" + std::to_string(i)).c_str());
    // Five lines and the open one: the last three are kept.
    ASSERT_EQ(f->GetLineCount(), 3);
    EXPECT_EQ(f->m_firstLine, 3);
    EXPECT_STREQ(f->GetLineText(0), "line3\n");
    EXPECT_GE(f->m_scroll, float(f->m_firstLine * f->m_lineHeight));

    auto g = Field();
    g->ResetLines(3);
    for (int i = 0; i < 5; ++i) g->AppendText(i < 4 ? "x\n" : "x");
    // The last append has no newline, so there is no open line after it: five lines, of which 0
    // and 1 are dropped.
    EXPECT_EQ(g->m_firstLine, 2);
    EXPECT_GE(g->m_scroll, 2.0f * float(g->m_lineHeight));
    // Takes a line number, unlike GetLineText, which takes an index: number 4 is the last kept
    // line.
    EXPECT_EQ(g->GetLineLength(4), 1);
    EXPECT_EQ(g->GetLineLength(1), 0);  // dropped

    // A maximum of zero still leaves one line.
    auto h = Field();
    h->ResetLines(0);
    h->AppendLine("a");
    EXPECT_EQ(h->GetLineCount(), 1);
}

TEST_F(TextFieldTest, NoWrapBreaksOnlyAtNewlinesAnd1024Pixels) {
    auto f = Field(20);
    f->m_noWrap = 1;
    f->ResetLines(10);
    // Each half is 12 glyphs and 2 spaces, 80 pixels in a field of 20, so wrapping would give more
    // than two lines.
    f->AppendText("aaaa bbbb cccc\ndddd eeee ffff");
    ASSERT_EQ(f->GetLineCount(), 2);
    EXPECT_STREQ(f->GetLineText(1), "dddd eeee ffff");
    f->ResetLines(10);
    // At 6 pixels a glyph, at most 170 fit within 1024 (1020 pixels), so the other 30 go to a
    // second line.
    f->AppendText(std::string(200, 'x').c_str());  // 1200 pixels
    EXPECT_EQ(f->GetLineCount(), 2);
}

TEST_F(TextFieldTest, LineNumbersAndTexts) {
    auto f = Field();
    f->ResetLines(2);
    f->AppendLine("a");
    // Replaces the whole line, its newline included; the last argument adds the dollar sign.
    f->SetLineNumber(1500, 0, true);
    EXPECT_STREQ(f->GetLineText(0), "$1500");
    f->SetLineNumber(1500, 1, false);
    EXPECT_STREQ(f->GetLineText(1), "1500");
    f->SetLineNumber(7, 2, false);  // beyond the lines: nothing
    f->SetLineText("z", 5);
    // Reading past the last line gives an empty string, not null, and the write above added no
    // line.
    EXPECT_STREQ(f->GetLineText(5), "");
    EXPECT_EQ(f->GetLineCount(), 2);
}

// A maxLength of 0 means no limit. The space rule depends on the cursor column: " x" loses its
// space while "Ab c" keeps it. With caseFromShift set, the query alone decides the case, whatever
// case was typed.
TEST_F(TextFieldTest, TypingRules) {
    struct Case {
        const char* name;
        int maxLength;
        bool digitsOnly;
        bool caseFromShift;
        bool upper;
        std::string typed;
        std::string expected;
    } cases[] = {
        {"plain", 0, false, false, false, "Ab c", "Ab c"},
        {"no space at column 0", 0, false, false, false, " x", "x"},
        {"maximum length", 3, false, false, false, "abcdef", "abc"},
        {"digits only", 0, true, false, false, "7a8", "78"},
        {"lower without shift", 0, false, true, false, "AbC", "abc"},
        {"upper with shift or caps", 0, false, true, true, "aBc", "ABC"},
        {"control characters", 0, false, false, false, "a\x01\x7F" "b", "ab"},
    };
    for (const Case& c : cases) {
        auto f = Editing();
        f->m_maxLength = c.maxLength;
        f->m_digitsOnly = c.digitsOnly;
        f->m_caseFromShift = c.caseFromShift;
        g_upper = c.upper;
        Type(*f, c.typed);
        EXPECT_EQ(std::string(f->GetEditLineText()), c.expected) << c.name;
    }
}

TEST_F(TextFieldTest, EditingAndNavigationKeys) {
    auto f = Editing();
    Type(*f, "abcd");
    // The cursor goes from column 4 to 2, backspace removes column 1 and leaves the cursor there,
    // and delete then takes the character at the cursor.
    f->OnKey(37, 0);  // left
    f->OnKey(37, 0);
    f->OnKey(8, 8);  // backspace removes 'b'
    EXPECT_STREQ(f->GetEditLineText(), "acd");
    f->OnKey(46, 0);  // delete removes 'c'
    EXPECT_STREQ(f->GetEditLineText(), "ad");
    f->OnKey(36, 0);  // home
    f->OnKey(8, 8);   // nothing before column 0
    // Typing inserts at the cursor and does not overwrite, so "ad" becomes "xad".
    Type(*f, "x");
    EXPECT_STREQ(f->GetEditLineText(), "xad");
    f->OnKey(35, 0);  // end
    EXPECT_EQ(f->m_cursorColumn, 3);
    f->OnKey(39, 0);
    EXPECT_EQ(f->m_cursorColumn, 3);
    // Navigation works while disabled, editing does not.
    f->SetEnabled(false);
    f->OnKey(36, 0);
    EXPECT_EQ(f->m_cursorColumn, 0);
    Type(*f, "q");
    EXPECT_STREQ(f->GetEditLineText(), "xad");
    // Keys go nowhere outside state 5 or with keys disabled.
    f->SetEnabled(true);
    f->m_keysEnabled = 0;
    Type(*f, "q");
    f->m_keysEnabled = 1;
    f->m_state = kUIHover;
    Type(*f, "q");
    EXPECT_STREQ(f->GetEditLineText(), "xad");

    auto g = Editing();
    // Return leaves the state alone until m_finishOnReturn is set.
    g->OnKey(13, 13);
    EXPECT_EQ(g->m_state, kUIClicked);
    g->m_finishOnReturn = 1;
    g->OnKey(13, 13);
    EXPECT_EQ(g->m_state, kUIFinished);
}

TEST_F(TextFieldTest, UpAndDownKeepTheColumnInsideTheLine) {
    auto f = Editing();
    f->ResetLines(5);
    f->AppendLine("abcdef");
    f->AppendText("x");
    f->OnKey(38, 0);  // up to the long line, column 1
    f->OnKey(35, 0);  // end: column 7 ("abcdef\n")
    // The line "x" has length 1, so column 7 must be brought back to 1 before typing; the result
    // "xy" shows that it was.
    f->OnKey(40, 0);  // down to "x" with column 7
    Type(*f, "y");
    EXPECT_STREQ(f->GetEditLineText(), "xy");
    f->OnKey(33, 0);  // page up stops at the first line
    EXPECT_EQ(f->m_cursorLine, f->m_firstLine);
    f->OnKey(34, 0);
    EXPECT_EQ(f->m_cursorLine, f->m_firstLine + 1);
}

TEST_F(TextFieldTest, MouseStateTable) {
    // Unlike a button, a hovered field goes straight from 2 to 5 on a press and then stays there
    // until a press outside. Leaving while pressed cancels, so 3 goes to 1.
    struct Case { int from; bool inside, down; int to; } cases[] = {
        {1, false, false, 1}, {1, true, false, 2}, {1, true, true, 3},
        {2, false, false, 1}, {2, true, false, 2}, {2, true, true, 5},
        {3, false, false, 1}, {3, true, false, 5}, {3, true, true, 3},
        {5, false, true, 1},  {5, false, false, 5}, {5, true, true, 5}, {5, true, false, 5},
        {6, false, true, 1},  {6, false, false, 6}, {6, true, false, 6}, {6, true, true, 1},
        {7, true, true, 1},   {7, true, false, 7},  {0, true, true, 0},
    };
    for (const Case& c : cases) {
        auto f = Field();
        f->m_state = c.from;
        f->OnMouse(c.inside ? 15 : 0, c.inside ? 25 : 0, c.down);
        EXPECT_EQ(f->m_state, c.to) << c.from << " " << c.inside << " " << c.down;
    }
    // A press picks the cursor line under the pointer.
    auto g = Field(200, 40);
    g->ResetLines(5);
    g->AppendLine("a");
    g->AppendLine("b");
    // The pointer is 9 pixels below the top, and 9 / 8 = 1 picks the second line.
    g->OnMouse(15, 20 + 9, 1);  // line height 8: the second line
    EXPECT_EQ(g->m_cursorLine, 1);
    // 39 / 8 = 4, but there are only three lines, counting the open one.
    g->OnMouse(15, 20 + 39, 1);  // below the last line: unchanged
    EXPECT_EQ(g->m_cursorLine, 1);
}

TEST_F(TextFieldTest, DrawsLinesAlignmentAndCursor) {
    uitest::Buffer buf(200, 80, 15);
    auto f = Editing(60);
    f->ResetLines(3);
    f->m_alignment = 2;  // right
    f->AppendText("ab");
    f->Draw(buf.view, 0, 0);
    // "ab" is 12 pixels, right-aligned in columns 10..69: it starts at 58; the underscore
    // cursor follows it at 70.
    EXPECT_EQ(buf.At(58, 20), 0x7FFFu);
    // The right edge is column 69, so 12 pixels of text start at 69 - 12 + 1 = 58 and column 57
    // must stay blank.
    EXPECT_EQ(buf.At(57, 20), 0u);
    EXPECT_EQ(buf.At(70, 20), 0x7FFFu);
    // Drawn through an origin, the cursor moves with the text.
    uitest::Buffer moved(200, 80, 15);
    f->Draw(moved.view, 0, 10);
    EXPECT_EQ(moved.At(58, 30), 0x7FFFu);
    EXPECT_EQ(moved.At(70, 30), 0x7FFFu);
    // The old cursor row must be empty, so a cursor that ignored the origin would be caught here.
    EXPECT_EQ(moved.At(70, 20), 0u);
    uitest::Buffer hidden(200, 80, 15);
    f->m_state = kUIHidden;
    f->Draw(hidden.view, 0, 0);
    // ASSERT stops at the first drawn byte, where EXPECT could report up to 200 * 80 * 2 = 32000
    // failures.
    for (uint8_t b : hidden.pixels) ASSERT_EQ(b, 0);
}

TEST_F(TextFieldTest, LabelMeasuresItsText) {
    CUILabel label(3, font.get(), "abc", 0, 0, 100, 4);
    // Three glyphs of 6 pixels.
    EXPECT_EQ(label.m_textWidth, 18);
    EXPECT_EQ(label.m_textHeight, 4);  // limited by the rectangle
    EXPECT_EQ(label.GetTextLength(), 3);
    // A null text counts as an empty one.
    label.SetText(nullptr);
    EXPECT_EQ(label.GetTextLength(), 0);
    std::unique_ptr<CUILabel> sized(CUILabel::CUILabelFromSize(4, font.get(), "x", 5, 6, 10, 20));
    // The edges are position plus size, 5 + 10 and 6 + 20, without the minus one that Field uses.
    EXPECT_EQ(sized->m_right, 15);
    EXPECT_EQ(sized->m_bottom, 26);
}
