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

#include "names.h"
#include "registers.h"

namespace boardsim::rtl {

// The pins a block has: bits 0..17 of each bank.
inline constexpr uint32_t kPinMask = 0x3FFFF;

// The bytes of one access, as above.
inline constexpr size_t kLockstepAccessBytes = 12;

// Empty when `model` and `block`, a verilated block (AxiBus or
// RtlRegisters), agreed throughout; else the first difference, said as a
// hardware engineer looks for it: when (after reset, at an access by its
// number and what it was, or in the reads after the last), the register
// by name and offset or the pin by bank, bit and LED, and the board
// model's value beside the block's, or what the block did against the bus.
template <class Rtl>
std::string FirstDifference(GpioRegisters& model, Rtl& block, const uint8_t* data, size_t size) {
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
    std::string text;
    auto pins_differ = [&](const std::string& when) {
        const std::string pins = PinDifferences(model.pins(), block.pins());
        if (!pins.empty()) {
            text = when + ": " + pins;
        }
        return !pins.empty();
    };
    // The block broke the protocol or stopped answering; else the model is
    // reset where the block was.
    uint64_t resets = 0;
    auto faulted = [&](const std::string& when) {
        if (!block.end().empty()) {  // an AXI rule it broke, or its $stop
            text = when + ": " + block.end();
            return true;
        }
        if (!block.master().fault().empty()) {
            text = when + ": the block " + block.master().fault();
            return true;
        }
        if (block.master().resets() != resets) {
            resets = block.master().resets();
            model = GpioRegisters{};
        }
        return false;
    };
    auto reads_differ = [&](uint32_t offset, const std::string& when) {
        const uint32_t y = block.Read(offset);
        if (faulted(when)) {
            return true;
        }
        const uint32_t x = model.Read(offset);
        if (x != y) {
            char values[64];
            std::snprintf(values, sizeof values, ": 0x%08X in the board model, 0x%08X in the block",
                          static_cast<unsigned>(x), static_cast<unsigned>(y));
            text = when + values;
            return true;
        }
        return false;
    };
    if (pins_differ("after reset")) {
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
        const uint32_t strobe = r[3] & kAllBytes;
        block.master().Pace(word(8));
        const std::string access = "access " + std::to_string(at / kLockstepAccessBytes + 1);
        if ((r[0] & 1) != 0) {
            char what[48];
            std::snprintf(what, sizeof what, ", the write of 0x%08X to ",
                          static_cast<unsigned>(value));
            const std::string when =
                access + what + RegisterAt(offset) + ", strobe 0x" + "0123456789ABCDEF"[strobe];
            block.Write(offset, value, strobe);
            if (faulted(when)) {
                return text;
            }
            model.Write(offset, value, strobe);
            if (pins_differ("after " + when)) {
                return text;
            }
        } else {
            const std::string when = access + ", the read of " + RegisterAt(offset);
            if (reads_differ(offset, when) || pins_differ("after " + when)) {
                return text;
            }
        }
    }
    for (uint32_t offset : kNear) {
        if (reads_differ(offset, "the read of " + RegisterAt(offset) + " after the last access")) {
            return text;
        }
    }
    return "";
}

}  // namespace boardsim::rtl
