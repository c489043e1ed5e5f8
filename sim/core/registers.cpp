/*
 * Holds the four GPIO latches and serves the window's reads, strobed writes and pin queries from
 * them. Write passes the selected latch to Merge, which replaces the strobed bytes and keeps the
 * rest, while Read and pins return the latches as they stand.
 */
#include "registers.h"

namespace boardsim {

namespace {

// The bytes of a word that a strobe writes.
constexpr uint32_t ByteMask(uint32_t strobe) {
    uint32_t mask = 0;
    for (int byte = 0; byte < 4; ++byte) {
        // Strobe bit n widens to byte n of the mask: strobe 0x5 gives 0x00FF00FF and kAllBytes
        // gives 0xFFFFFFFF. Strobe bits above bit 3 are not looked at, and strobe 0 leaves the
        // latch unchanged.
        mask |= (strobe >> byte & 1) != 0 ? uint32_t{0xFF} << (8 * byte) : 0;
    }
    return mask;
}

void Merge(uint32_t* latch, uint32_t value, uint32_t strobe) {
    uint32_t mask = ByteMask(strobe);
    *latch = (*latch & ~mask) | (value & mask);
}

}  // namespace

uint32_t GpioRegisters::Read(uint32_t offset) const {
    switch (offset) {
        case kGpio1Data:
            return gpio1_data_;
        case kGpio1Enable:
            return gpio1_enable_;
        case kGpio2Data:
            return gpio2_data_;
        case kGpio2Enable:
            return gpio2_enable_;
        default:
            return 0xFFFFFFFF;  // unknown registers read all ones
    }
}

void GpioRegisters::Write(uint32_t offset, uint32_t value, uint32_t strobe) {
    switch (offset) {
        case kGpio1Data:
            Merge(&gpio1_data_, value, strobe);
            break;
        case kGpio1Enable:
            Merge(&gpio1_enable_, value, strobe);
            break;
        case kGpio2Data:
            Merge(&gpio2_data_, value, strobe);
            break;
        case kGpio2Enable:
            Merge(&gpio2_enable_, value, strobe);
            break;
        default:
            break;  // unknown registers ignore writes
    }
}

Pins GpioRegisters::pins() const {
    return Pins{gpio1_data_, gpio1_enable_, gpio2_data_, gpio2_enable_};
}

}  // namespace boardsim
