// The LED control against the recording stand-in: which registers it reads
// and writes, in what order, with what words, for the prepare, each toggle
// and the release.
#include <gtest/gtest.h>

#include <vector>

#include "Mainf.h"
#include "mapped_window.h"
#include "regwindow.h"

namespace {

class LedControl : public MappedWindowTest {};

// The LEDs' wiring as the breakout board has it: LED n's red colour on bit 2n,
// its green one on bit 2n + 1, of both the first (0x480) and second (0x500) pins.
uint32_t Red(int n) {
    return 1u << (2 * n);
}
uint32_t Green(int n) {
    return 1u << (2 * n + 1);
}

TEST_F(LedControl, PrepareEnablesEveryPinThenDrivesItLow) {
    hw(0x480) = hw(0x500) = 0xFFFFFFFF;
    PrepareLeds(window());
    Writes expected;
    uint32_t first_enable = 0, second_enable = 0;
    for (int n = 0; n < 9; ++n) {
        expected.push_back({0x488, first_enable |= Green(n)});
        expected.push_back({0x508, second_enable |= Green(n)});
        expected.push_back({0x488, first_enable |= Red(n)});
        expected.push_back({0x508, second_enable |= Red(n)});
        expected.insert(expected.end(), {{0x480, 0}, {0x480, 0}, {0x500, 0}, {0x500, 0}});
    }
    EXPECT_EQ(recorded::Writes(), expected);
    EXPECT_EQ(recorded::Writes().size(), 72u);
    EXPECT_EQ(RegShadow[0x488], 0x3FFFFu);
    EXPECT_EQ(RegShadow[0x508], 0x3FFFFu);
    EXPECT_TRUE(recorded::Reads().empty());
}

TEST_F(LedControl, ReleaseDisablesEveryPinInOrder) {
    PrepareLeds(window());
    device.requests.clear();
    ReleaseLeds(window());
    Writes expected;
    uint32_t first_enable = 0x3FFFF, second_enable = 0x3FFFF;
    for (int n = 0; n < 9; ++n) {
        expected.push_back({0x488, first_enable &= ~Green(n)});
        expected.push_back({0x508, second_enable &= ~Green(n)});
        expected.push_back({0x488, first_enable &= ~Red(n)});
        expected.push_back({0x508, second_enable &= ~Red(n)});
    }
    EXPECT_EQ(recorded::Writes(), expected);
    EXPECT_EQ(hw(0x488), 0u);
    EXPECT_EQ(hw(0x508), 0u);
}

TEST_F(LedControl, ToggleReadsTheSecondPinAndWritesItsInverse) {
    struct Row {
        int tag;
        uint32_t bit;
    };
    for (Row row : {Row{0, Red(0)}, Row{17, Green(8)}, Row{5, Green(2)}}) {
        SCOPED_TRACE(row.tag);
        SetUp();
        PrepareLeds(window());
        device.requests.clear();

        ToggleLed(window(), row.tag);
        EXPECT_EQ(recorded::Reads(), (std::vector<uint32_t>{0x500}));
        EXPECT_EQ(recorded::Writes(), (Writes{{0x500, row.bit}}));

        ToggleLed(window(), row.tag);
        EXPECT_EQ(hw(0x500), 0u);
        EXPECT_EQ(recorded::Writes().size(), 2u);  // the first pins are never touched
    }
}

TEST_F(LedControl, ToggleInvertsWhatTheRegisterHoldsNotTheShadow) {
    PrepareLeds(window());
    ToggleLed(window(), 1);  // D1 green on
    hw(0x500) |= Red(0);     // D1 red switched on behind the program's back
    ToggleLed(window(), 0);  // so this click switches it off...
    EXPECT_EQ(hw(0x500) & Red(0), 0u);
    EXPECT_EQ(hw(0x500) & Green(0), Green(0));  // ...and leaves green alone
    ToggleLed(window(), 1);
    EXPECT_EQ(hw(0x500), 0u);
}

TEST_F(LedControl, TagsOutsideTheButtonsDoNothing) {
    ToggleLed(window(), -1);
    ToggleLed(window(), 18);
    EXPECT_TRUE(device.requests.empty());
}

}  // namespace
