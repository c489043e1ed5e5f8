// Hex text as the simulator's tools print and read it. Hosted C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace boardsim::host {

// "0x" and eight upper-case digits, as status and peek show a register.
inline std::string Hex32(uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xF];
    }
    return text;
}

// Two lower-case digits a byte, in memory order, as traces show data.
inline std::string HexBytes(const uint8_t* data, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0xF];
    }
    return text;
}

// The value of one hex digit of either case, or -1.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace boardsim::host
