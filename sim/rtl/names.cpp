/*
 * Turns register offsets and pin states into wording for messages. PinDifferences walks both banks
 * bit by bit, words each mismatching pin through PinState and BitName, gathers pins with the same
 * bank and wording into groups, and then joins the groups into one text. Nothing is kept here
 * between calls.
 */
#include "names.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "board.h"
#include "registers.h"

namespace boardsim::rtl {

std::string RegisterAt(uint32_t offset) {
    // The longest text without a name, for 0xFFFFFFFF, takes 27 characters; snprintf would cut an
    // overlong name short rather than overrun the buffer.
    char text[48];
    if (const char* name = GpioRegisters::Name(offset)) {
        std::snprintf(text, sizeof text, "%s (0x%03X)", name, static_cast<unsigned>(offset));
    } else {
        std::snprintf(text, sizeof text, "0x%03X (not a register)", static_cast<unsigned>(offset));
    }
    return text;
}

namespace {

// "4 (D3 red's first pin)".
std::string BitName(int bank, int bit) {
    std::string text = std::to_string(bit);
    const uint32_t mask = uint32_t{1} << bit;
    // A bit that matches no LED's red or green mask keeps its bare number.
    for (int led = 0; led < kLedCount; ++led) {
        if (mask == RedBit(led) || mask == GreenBit(led)) {
            text += " (D" + std::to_string(led + 1) +
                    (mask == RedBit(led) ? " red's " : " green's ") +
                    (bank == 1 ? "first" : "second") + " pin)";
        }
    }
    return text;
}

std::string PinState(uint32_t level, uint32_t enable, int bit) {
    const char* high = (level >> bit & 1) != 0 ? "high" : "low";
    return (enable >> bit & 1) != 0 ? std::string("driven ") + high
                                    : std::string("floating (set ") + high + ")";
}

}  // namespace

std::string PinDifferences(const Pins& model, const Pins& block) {
    // Pins that differ alike (the same bank, the same two states) are said
    // together, the first few by name, the rest counted.
    constexpr int kNamed = 4;
    struct Group {
        int bank;
        std::string states;
        std::string bits;
        int count;
    };
    std::vector<Group> groups;
    const uint32_t banks[2][4] = {{model.level1, model.enable1, block.level1, block.enable1},
                                  {model.level2, model.enable2, block.level2, block.enable2}};
    for (int bank = 1; bank <= 2; ++bank) {
        const auto& [model_level, model_enable, block_level, block_enable] = banks[bank - 1];
        for (int bit = 0; bit < 2 * kLedCount; ++bit) {
            // XOR marks the bits that differ and OR joins the two results: level 0b01 against 0b11
            // with equal enables leaves 0b10, so only bit 1 is reported. A differing level counts
            // even where neither side drives the pin.
            if ((((model_level ^ block_level) | (model_enable ^ block_enable)) >> bit & 1) == 0) {
                continue;
            }
            const std::string states = PinState(model_level, model_enable, bit) +
                                       " in the board model, " +
                                       PinState(block_level, block_enable, bit) + " in the block";
            auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
                return g.bank == bank && g.states == states;
            });
            // insert returns an iterator to the new element, which is valid even if the vector had
            // to reallocate.
            if (group == groups.end()) {
                group = groups.insert(groups.end(), Group{bank, states, "", 0});
            }
            // The count goes on past the names: six like pins list four and end in "and 2 more".
            if (++group->count <= kNamed) {
                group->bits += (group->count > 1 ? ", " : "") + BitName(bank, bit);
            }
        }
    }
    std::string text;
    for (const Group& g : groups) {
        text += (text.empty() ? "bank " : "; bank ") + std::to_string(g.bank) +
                (g.count > 1 ? " bits " : " bit ") + g.bits +
                (g.count > kNamed ? " and " + std::to_string(g.count - kNamed) + " more" : "") +
                (g.count > 1 ? " are " : " is ") + g.states;
    }
    return text;
}

}  // namespace boardsim::rtl
