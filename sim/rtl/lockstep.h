// The board's register block and a verilated one driven in lockstep by the
// same accesses, as the core passes them down (whole words at 4-byte aligned
// offsets in the window, any byte strobe), to find where they differ: a
// value read, a pin, or the verilated block breaking the bus's protocol.
//
// The accesses come from bytes, 12 for each:
//   byte 0: bit 0 a write (else a read); bit 1 the offset is one of the GPIO
//           registers or a word beside one (byte 1 picks it), else any word
//           of the window (bytes 1 and 2);
//   byte 3: the strobe (low 4 bits);
//   bytes 4-7: the value written, little-endian;
//   bytes 8-11: the bus master's pacing of the access, little-endian
//           (axi_master.h).
// A short tail is ignored. After the last access every register is read.
//
// Each access goes to the verilated block first: where its master resets
// it in the middle of the access (and makes the access again), the model is
// reset too before it makes the access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "registers.h"

namespace boardsim::rtl {

// The pins a block has: bits 0..17 of each bank.
inline constexpr uint32_t kPinMask = 0x3FFFF;

// The bytes of one access, as above.
inline constexpr size_t kLockstepAccessBytes = 12;

// Empty when `a`, the model, and `b`, a verilated block (AxiBus or
// RtlRegisters), agreed throughout; else the first difference.
template <class Rtl>
std::string FirstDifference(GpioRegisters& a, Rtl& b, const uint8_t* data, size_t size) {
    static constexpr uint32_t kNear[] = {GpioRegisters::kGpio1Data,
                                         GpioRegisters::kGpio1Enable,
                                         GpioRegisters::kGpio2Data,
                                         GpioRegisters::kGpio2Enable,
                                         0x47C,
                                         0x484,
                                         0x48C,
                                         0x4FC,
                                         0x504,
                                         0x50C,
                                         0x000,
                                         kRegisterWindowSize - 4};
    char text[256];
    auto pins_differ = [&](const char* after) {
        const Pins p = a.pins(), q = b.pins();
        if (((p.level1 ^ q.level1) | (p.enable1 ^ q.enable1) | (p.level2 ^ q.level2) |
             (p.enable2 ^ q.enable2)) &
            kPinMask) {
            std::snprintf(text, sizeof text,
                          "pins after %s: bank 1 %05X/%05X against %05X/%05X, bank 2 %05X/%05X "
                          "against %05X/%05X",
                          after, p.level1 & kPinMask, p.enable1 & kPinMask, q.level1 & kPinMask,
                          q.enable1 & kPinMask, p.level2 & kPinMask, p.enable2 & kPinMask,
                          q.level2 & kPinMask, q.enable2 & kPinMask);
            return true;
        }
        return false;
    };
    // The block broke the protocol or stopped answering; else the model is
    // reset where the block was.
    uint64_t resets = 0;
    auto faulted = [&]() {
        if (!b.master().fault().empty()) {
            std::snprintf(text, sizeof text, "the block %s", b.master().fault().c_str());
            return true;
        }
        if (b.master().resets() != resets) {
            resets = b.master().resets();
            a = GpioRegisters{};
        }
        return false;
    };
    auto reads_differ = [&](uint32_t offset) {
        const uint32_t y = b.Read(offset);
        if (faulted()) {
            return true;
        }
        const uint32_t x = a.Read(offset);
        if (x != y) {
            std::snprintf(text, sizeof text, "read at 0x%03X: 0x%08X against 0x%08X",
                          static_cast<unsigned>(offset), static_cast<unsigned>(x),
                          static_cast<unsigned>(y));
            return true;
        }
        return false;
    };
    if (pins_differ("reset")) {
        return text;
    }
    for (size_t at = 0; at + kLockstepAccessBytes <= size; at += kLockstepAccessBytes) {
        const uint8_t* r = data + at;
        const uint32_t offset = (r[0] & 2) != 0 ? kNear[r[1] % (sizeof kNear / sizeof kNear[0])]
                                                : (uint32_t{r[1]} | uint32_t{r[2]} << 8) %
                                                      (kRegisterWindowSize / 4) * 4;
        auto word = [r](int i) {
            return uint32_t{r[i]} | uint32_t{r[i + 1]} << 8 | uint32_t{r[i + 2]} << 16 |
                   uint32_t{r[i + 3]} << 24;
        };
        const uint32_t value = word(4);
        b.master().Pace(word(8));
        char what[64];
        if ((r[0] & 1) != 0) {
            b.Write(offset, value, r[3] & kAllBytes);
            if (faulted()) {
                return text;
            }
            a.Write(offset, value, r[3] & kAllBytes);
            std::snprintf(what, sizeof what, "the write of 0x%08X at 0x%03X, strobe %X",
                          static_cast<unsigned>(value), static_cast<unsigned>(offset),
                          static_cast<unsigned>(r[3] & kAllBytes));
        } else {
            if (reads_differ(offset)) {
                return text;
            }
            std::snprintf(what, sizeof what, "the read at 0x%03X", static_cast<unsigned>(offset));
        }
        if (pins_differ(what)) {
            return text;
        }
    }
    for (uint32_t offset : kNear) {
        if (reads_differ(offset)) {
            return text;
        }
    }
    return "";
}

}  // namespace boardsim::rtl
