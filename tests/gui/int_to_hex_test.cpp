// IntToHex, which writes the base address into the window: uppercase digits,
// zeros on the left up to the digits asked for, and every digit the value has.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gui/forms.h"

namespace {

TEST(IntToHex, PadsOnTheLeftAndKeepsEveryDigit) {
    struct Case {
        uint32_t value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {0xFEB00000, 8, "FEB00000"},  // a base as the board has it
        {0x00C00000, 8, "00C00000"},  // zeros before, not after, the digits
        {0x0, 8, "00000000"},
        {0x0, 0, "0"},                // a value has at least one digit
        {0x89ABCDEF, 8, "89ABCDEF"},  // every digit, in order
        {0x01234567, 8, "01234567"},
        {0xFFFFFFFF, 4, "FFFFFFFF"},  // more digits when the value needs them
        {0x2A, 1, "2A"},
        {0x2A, 12, "00000000002A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::IntToHex(c.value, c.digits), c.text) << c.value << ", " << c.digits;
    }
}

}  // namespace
