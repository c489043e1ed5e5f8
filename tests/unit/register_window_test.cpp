// The register window against the recording stand-in: which registers are
// read and written, in what order, with what words.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mapped_window.h"
#include "regwindow.h"

namespace {

class RegisterWindow : public MappedWindowTest {};

// The enable register lies 8 above the offset passed in, so 0x480 leads to 0x488. The second word
// is 0x2 | 0x1 = 0x3, built from the shadow; the all-ones hardware word would show up here if it
// were read and merged.
TEST_F(RegisterWindow, FirstWriteCarriesOnlyWhatWasSetWhateverTheHardwareHeld) {
    hw(0x488) = 0xFFFFFFFF;
    SetEnableBits(window(), 0x480, 0x2);
    SetEnableBits(window(), 0x480, 0x1);
    EXPECT_EQ(recorded::Writes(), (Writes{{0x488, 0x2}, {0x488, 0x3}}));
    EXPECT_TRUE(recorded::Reads().empty());
}

TEST_F(RegisterWindow, BitOperationsWriteTheWholeShadowWordOnce) {
    RegShadow[0x500] = 0x0000F00F;
    // The mask limits the all-ones value to bit 0x20: 0xF00F becomes 0xF02F.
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
    // The masked bits stay in place, not shifted down: 0x12345678 & 0xFF00 is 0x5600.
    EXPECT_EQ(ReadBits(window(), 0x500, 0x0000FF00), 0x5600u);
    EXPECT_EQ(RegShadow[0x500], 0xCAFEu);
    EXPECT_EQ(recorded::Reads(), (std::vector<uint32_t>{0x500}));
    EXPECT_TRUE(recorded::Writes().empty());
}

TEST_F(RegisterWindow, FailedRequestsLeaveTheShadowAsMeantAndReadAsZero) {
    hw(0x500) = 0xFFFFFFFF;
    // Replaces the answer from SetUp, so each later request fails with 31. The register holds all
    // ones, so the 0 read below can only come from the failure.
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
    // Adding 8 wraps around to 4, a valid offset, so a range check made only on the 32-bit sum
    // would let this through.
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
    // Enable offsets are tested through the added 8: 2036 gives 2044, the last register, while
    // 2040 gives 2048, just past it.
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
        // The framework runs SetUp once per test, so each row repeats it to empty the request list
        // and the shadow. Otherwise the 0x8 set by WriteBits 2044 would still be there for
        // SetEnableBits 2036, which would write 0x18 instead of 0x10.
        SetUp();
        // Must follow SetUp, which empties the registers. The bit writes expect 0x4, 0x8 and 0x10
        // alone, so none of 0x5A may leak into them.
        hw(0) = hw(2044) = 0x5A;
        row.call(window());
        EXPECT_EQ(recorded::Writes(), row.writes);
        EXPECT_EQ(recorded::Reads(), row.reads);
    }
}

}  // namespace
