// How the messages about a block name what they are about: a register by
// its name and offset, a pin by its bank, its bit and the LED colour it
// drives, so that a hardware engineer finds it in the block and on the
// board.
#pragma once

#include <cstdint>
#include <string>

#include "registers.h"

namespace boardsim::rtl {

// "GPIO1_DATA (0x480)"; "0x47C (not a register)".
std::string RegisterAt(uint32_t offset);

// The pins 0..17 of either bank where `model` and `block` differ, each by
// its bank (1: GPIO1, each LED colour's first pin; 2: GPIO2, its second),
// its bit and the LED colour it drives, with its state in both ("bank 2
// bit 8 (D5 red's second pin) is driven high in the board model, floating
// (set low) in the block"); pins that differ alike are said together, the
// first few by name. Empty where none does.
std::string PinDifferences(const Pins& model, const Pins& block);

}  // namespace boardsim::rtl
