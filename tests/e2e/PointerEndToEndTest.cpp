// The pointer over a level under a virtual X server: the game draws its own arrow, so the X
// server's pointer stays hidden over the window while the park plays.
#include <optional>

#include "tests/e2e/ParkUnderXvfb.h"
#include "tests/e2e/XPointer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::XPointerDrawn;

class PointerOverALevel : public parktest::LevelUnderXvfb {
protected:
    // The pointer at a place of the game's picture, resting; then what X shows there.
    std::optional<bool> DrawnOverTheGameAt(int x, int y) {
        MoveTo(x, y, 300ms);
        return XPointerDrawn(xvfb->Name());
    }
};

TEST_F(PointerOverALevel, TheSystemPointerStaysHidden) {
    // Before the game's window opens, X's own pointer shows: the question is answered.
    ASSERT_EQ(XPointerDrawn(xvfb->Name()), std::optional<bool>(true));
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    EXPECT_EQ(DrawnOverTheGameAt(320, 240), std::optional<bool>(false)) << Log();
    // Some seconds of play in the build view, the pointer moving over the park.
    for (const auto& [x, y] : {std::pair{200, 200}, std::pair{420, 300}, std::pair{320, 360}}) {
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(DrawnOverTheGameAt(x, y), std::optional<bool>(false)) << x << ", " << y;
    }
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
