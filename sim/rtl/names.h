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

// Bank 1 or 2 (the pins of GPIO1 or GPIO2), bit 0..17: "bank 1 bit 4 (D3
// red's first pin)". The two pins of one colour are the same bit of the
// two banks; a bit no LED is wired to is named without one.
std::string PinAt(int bank, int bit);

// The pins 0..17 of either bank where `model` and `block` differ, each
// with its state in both ("bank 2 bit 8 (D5 red's second pin) is driven
// high in the board model, floating (set low) in the block"), the first
// few of them and how many more; empty where none does.
std::string PinDifferences(const Pins& model, const Pins& block);

}  // namespace boardsim::rtl
