// The update panel's text: its end shows, wrapped at blanks to the panel's width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/UpdateStatusPanel.h"

namespace {

TEST(UpdateStatusPanel, ShowsTheEndOfItsTextWrappedAtBlanks) {
    CUpdateStatusPanel panel;
    panel.Init(nullptr);
    panel.Open();
    EXPECT_TRUE(panel.VisibleLines().empty());

    const std::string error = "Error in Connecting to FTP Server - Make sure that you are connected!";
    panel.AddStatusText("Connecting To Server...\r\n" + error + "\r\n");
    std::vector<std::string> lines = panel.VisibleLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Connecting To Server...");
    EXPECT_EQ(lines[1] + " " + lines[2], error);

    for (int i = 0; i < 500; ++i) panel.AddStatusText("Downloading file: file" + std::to_string(i) + ".bin.105.\r\n");
    panel.AddStatusText("\r\n\r\nlast");
    lines = panel.VisibleLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_LT(lines.size(), 20u);
    EXPECT_EQ(lines.back(), "last");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines[lines.size() - 4], "Downloading file: file499.bin.105.");
    EXPECT_EQ(lines[lines.size() - 5], "Downloading file: file498.bin.105.");

    // A line without blanks is cut, and a very long one costs no more than what shows of it.
    panel.AddStatusText("\r\n" + std::string(200000, 'x'));
    lines = panel.VisibleLines();
    for (const std::string& l : lines) {
        EXPECT_FALSE(l.empty());
        EXPECT_EQ(l.find_first_not_of('x'), std::string::npos);
    }
}

}  // namespace
