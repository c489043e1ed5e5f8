#include "regwindow.h"

#include "Int15fun.h"

uint32_t RegShadow[kRegWindowSize] = {};

namespace {

constexpr uint32_t kRegisterSize = 4;

bool InWindow(uint32_t offset) {
    return offset <= kRegWindowSize - kRegisterSize;
}

// Kept out of the window, rather than wrapped round, for offsets near 2^32.
uint32_t EnableOf(uint32_t offset) {
    return offset < kRegWindowSize ? offset + kEnableOffset : kRegWindowSize;
}

// One read-modify-write of a shadow word, then the whole word to the register.
// The shadow keeps what was meant even when the write fails.
template <class Modify>
void UpdateShadowed(uint32_t window, uint32_t offset, Modify modify) {
    if (!InWindow(offset)) {
        return;
    }
    RegShadow[offset] = modify(RegShadow[offset]);
    WriteReg(window, offset, RegShadow[offset]);
}

}  // namespace

void WriteReg(uint32_t window, uint32_t offset, uint32_t value) {
    if (!InWindow(offset)) {
        return;
    }
    WriteMemory(window + offset, &value, kRegisterSize);
}

uint32_t ReadReg(uint32_t window, uint32_t offset) {
    uint32_t result = 0;
    if (!InWindow(offset) || !ReadMemory(&result, window + offset, kRegisterSize)) {
        return 0;
    }
    return result;
}

void SetEnableBits(uint32_t window, uint32_t offset, uint32_t mask) {
    UpdateShadowed(window, EnableOf(offset), [mask](uint32_t word) { return word | mask; });
}

void ClearEnableBits(uint32_t window, uint32_t offset, uint32_t mask) {
    UpdateShadowed(window, EnableOf(offset), [mask](uint32_t word) { return word & ~mask; });
}

uint32_t ReadBits(uint32_t window, uint32_t offset, uint32_t mask) {
    return ReadReg(window, offset) & mask;
}

void WriteBits(uint32_t window, uint32_t offset, uint32_t mask, uint32_t value) {
    UpdateShadowed(window, offset,
                   [mask, value](uint32_t word) { return (word & ~mask) | (value & mask); });
}
