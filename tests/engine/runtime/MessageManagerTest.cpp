/*
 * Checks that a message panel routes text by element index, and that the first panel constructed
 * keeps the global slot until it is destroyed. The routing test fills a panel through its UI
 * manager, sends good and bad messages, and reads the results back from the field and the label.
 */
#include <gtest/gtest.h>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/MessageManager.h"
#include "engine/ui/SpriteFont.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UITextField.h"
#include "tests/engine/ui/UITestBank.h"

namespace {

struct MessagePanelTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(bank.LoadFromMemory(uitest::StandardBank()));
        font = std::make_unique<CSpriteFont>(bank.CreateSprite("Glyphs"));
    }
    CUITextField* Field(int lines) {
        // The caller gets a raw pointer and has to pass it on; here it goes to a panel's UI
        // manager and is not deleted by the test.
        auto* f = new CUITextField(0, font.get(), nullptr, 0, 0, 300, 100, false);
        f->ResetLines(lines);
        return f;
    }
    CSpriteBank bank;
    // Declared after the bank, so it is destroyed before the bank its sprite was created from.
    std::unique_ptr<CSpriteFont> font;
};

}  // namespace

TEST_F(MessagePanelTest, MessagesGoOnlyToTextFieldsAtExistingIndexes) {
    CMessageManager* previous = CMessageManager::GetGlobalPanel();
    CMessageManager panel;
    CUITextField* status = Field(4);
    panel.GetUIManager()->AddElement(status);
    auto* label = new CUILabel(1, font.get(), "label", 0, 0, 50, 10);
    panel.GetUIManager()->AddElement(label);

    panel.AddMessage("hello", 0);
    EXPECT_STREQ(status->GetLineText(0), "hello");
    panel.AddMessage("", 0);
    panel.AddMessage(nullptr, 0);
    panel.AddMessage("x", 2);   // beyond the elements
    panel.AddMessage("x", -1);
    panel.AddMessage("x", 1);   // a label is left alone
    EXPECT_STREQ(status->GetLineText(0), "hello");
    EXPECT_STREQ(label->GetText(), "label");

    status->AppendLine(" world");
    panel.ClearMessage(0);  // one empty line, capacity kept
    EXPECT_EQ(status->GetLineCount(), 1);
    EXPECT_STREQ(status->GetLineText(0), "");
    EXPECT_EQ(status->m_maxLines, 4);
    (void)previous;
}

TEST_F(MessagePanelTest, TheFirstPanelStaysRegistered) {
    // The last check expects an empty slot, so a panel registered beforehand would make the test
    // meaningless.
    if (CMessageManager::GetGlobalPanel()) GTEST_SKIP() << "a panel from elsewhere is registered";
    auto* first = new CMessageManager;
    EXPECT_EQ(CMessageManager::GetGlobalPanel(), first);
    {
        // The inner scope destroys the second panel while the first still lives, which shows that
        // destroying an unregistered panel leaves the slot alone.
        CMessageManager second;
        EXPECT_EQ(CMessageManager::GetGlobalPanel(), first);
    }
    EXPECT_EQ(CMessageManager::GetGlobalPanel(), first);
    delete first;
    EXPECT_EQ(CMessageManager::GetGlobalPanel(), nullptr);
}
