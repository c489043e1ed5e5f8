// The register window and the LED control against the recording stand-in:
// which registers are read and written, in what order, with what words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Int15fun.h"
#include "Mainf.h"
#include "bivrax.h"
#include "recorded_device.h"
#include "regwindow.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

class RegisterWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        recorded::Reset().answer = recorded::ServeWindow;
        std::fill(std::begin(RegShadow), std::end(RegShadow), 0u);
        ASSERT_TRUE(OpenDriver());
    }
    void TearDown() override { recorded::Reset(); }

    uint32_t window() const { return recorded::TheWindow().address; }
    uint32_t& hw(uint32_t offset) { return recorded::TheWindow().registers[offset]; }
    recorded::Device& device = recorded::Get();
};

TEST_F(RegisterWindow, FirstWriteCarriesOnlyWhatWasSetWhateverTheHardwareHeld) {
    hw(0x488) = 0xFFFFFFFF;
    SetEnableBits(window(), 0x480, 0x2);
    SetEnableBits(window(), 0x480, 0x1);
    EXPECT_EQ(recorded::Writes(), (Writes{{0x488, 0x2}, {0x488, 0x3}}));
    EXPECT_TRUE(recorded::Reads().empty());
}

TEST_F(RegisterWindow, BitOperationsWriteTheWholeShadowWordOnce) {
    RegShadow[0x500] = 0x0000F00F;
    WriteBits(window(), 0x500, 0x20, 0xFFFFFFFF);
    EXPECT_EQ(RegShadow[0x500], 0x0000F02Fu);

    // Clearing a bit that was never set still writes the unchanged word.
    RegShadow[0x508] = 0x00000011;
    ClearEnableBits(window(), 0x500, 0x4);
    EXPECT_EQ(recorded::Writes(), (Writes{{0x500, 0x0000F02F}, {0x508, 0x11}}));
}

TEST_F(RegisterWindow, ReadBitsReadsTheHardwareAndLeavesTheShadow) {
    hw(0x500) = 0x12345678;
    RegShadow[0x500] = 0xCAFE;
    EXPECT_EQ(ReadBits(window(), 0x500, 0x0000FF00), 0x5600u);
    EXPECT_EQ(RegShadow[0x500], 0xCAFEu);
    EXPECT_EQ(recorded::Reads(), (std::vector<uint32_t>{0x500}));
    EXPECT_TRUE(recorded::Writes().empty());
}

TEST_F(RegisterWindow, FailedRequestsLeaveTheShadowAsMeantAndReadAsZero) {
    hw(0x500) = 0xFFFFFFFF;
    device.answer = [](const recorded::Request&, uint8_t*) { return 31u; };
    WriteBits(window(), 0x500, 0x1, 0x1);
    EXPECT_EQ(RegShadow[0x500], 0x1u);
    EXPECT_EQ(LastError, 31u);
    EXPECT_EQ(ReadReg(window(), 0x500), 0u);
}

TEST_F(RegisterWindow, OffsetsOutsideTheWindowSendNothing) {
    WriteReg(window(), 2045, 1);
    WriteBits(window(), 0xFFFFFFFF, 1, 1);
    SetEnableBits(window(), 2044, 1);  // its enable register would lie past the end
    SetEnableBits(window(), 0xFFFFFFFC, 1);
    EXPECT_EQ(ReadReg(window(), 2048), 0u);
    EXPECT_TRUE(device.requests.empty());
    EXPECT_EQ(RegShadow[2044], 0u);
}

// The window's first and last registers (0 and 2044) are reached; what lies
// outside it, even by one byte, is not.
TEST_F(RegisterWindow, TheFirstAndLastRegistersAreReachedAndNothingBeyond) {
    struct Row {
        const char* what;
        std::function<void(uint32_t window)> call;
        Writes writes;
        std::vector<uint32_t> reads;
    };
    const std::vector<Row> rows = {
        {"WriteReg 0", [](uint32_t w) { WriteReg(w, 0, 0xA1); }, {{0, 0xA1}}, {}},
        {"WriteReg 2044", [](uint32_t w) { WriteReg(w, 2044, 0xA2); }, {{2044, 0xA2}}, {}},
        {"ReadBits 0", [](uint32_t w) { EXPECT_EQ(ReadBits(w, 0, 0xFF), 0x5Au); }, {}, {0}},
        {"ReadReg 2044", [](uint32_t w) { EXPECT_EQ(ReadReg(w, 2044), 0x5Au); }, {}, {2044}},
        {"WriteBits 0", [](uint32_t w) { WriteBits(w, 0, 0x4, 0x4); }, {{0, 0x4}}, {}},
        {"WriteBits 2044", [](uint32_t w) { WriteBits(w, 2044, 0x8, 0x8); }, {{2044, 0x8}}, {}},
        {"SetEnableBits 2036",
         [](uint32_t w) { SetEnableBits(w, 2036, 0x10); },
         {{2044, 0x10}},
         {}},
        {"WriteReg 2045", [](uint32_t w) { WriteReg(w, 2045, 1); }, {}, {}},
        {"ReadReg 2048", [](uint32_t w) { EXPECT_EQ(ReadReg(w, 2048), 0u); }, {}, {}},
        {"WriteBits 2045", [](uint32_t w) { WriteBits(w, 2045, 1, 1); }, {}, {}},
        {"SetEnableBits 2040", [](uint32_t w) { SetEnableBits(w, 2040, 1); }, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        hw(0) = hw(2044) = 0x5A;
        row.call(window());
        EXPECT_EQ(recorded::Writes(), row.writes);
        EXPECT_EQ(recorded::Reads(), row.reads);
    }
}

// The LEDs' wiring as the breakout board has it: LED n's red colour on bit 2n,
// its green one on bit 2n + 1, of both the first (0x480) and second (0x500) pins.
uint32_t Red(int n) {
    return 1u << (2 * n);
}
uint32_t Green(int n) {
    return 1u << (2 * n + 1);
}

TEST_F(RegisterWindow, PrepareEnablesEveryPinThenDrivesItLow) {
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

TEST_F(RegisterWindow, ReleaseDisablesEveryPinInOrder) {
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

TEST_F(RegisterWindow, ToggleReadsTheSecondPinAndWritesItsInverse) {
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

TEST_F(RegisterWindow, ToggleInvertsWhatTheRegisterHoldsNotTheShadow) {
    PrepareLeds(window());
    ToggleLed(window(), 1);  // D1 green on
    hw(0x500) |= Red(0);     // D1 red switched on behind the program's back
    ToggleLed(window(), 0);  // so this click switches it off...
    EXPECT_EQ(hw(0x500) & Red(0), 0u);
    EXPECT_EQ(hw(0x500) & Green(0), Green(0));  // ...and leaves green alone
    ToggleLed(window(), 1);
    EXPECT_EQ(hw(0x500), 0u);
}

TEST_F(RegisterWindow, TagsOutsideTheButtonsDoNothing) {
    ToggleLed(window(), -1);
    ToggleLed(window(), 18);
    EXPECT_TRUE(device.requests.empty());
}

}  // namespace
