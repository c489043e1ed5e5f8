// 32-bit register access inside the FPGA's mapped register window, with a
// shadow of every value written so that single bits change without reading
// the register back.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRegWindowSize = 2048;
// A data register's enable register lies this many bytes above it.
inline constexpr uint32_t kEnableOffset = 8;

// The last value the bit operations wrote to the register at each byte offset;
// all 0 at start and never loaded from the hardware.
extern uint32_t RegShadow[kRegWindowSize];

// Registers must lie wholly inside the window; accesses that would not are
// dropped (reads yield 0), so the shadow is never indexed out of range.
void WriteReg(uint32_t window, uint32_t offset, uint32_t value);
// The register's value, or 0 when the read fails.
uint32_t ReadReg(uint32_t window, uint32_t offset);

// The enable-bit operations name the data register at `offset` and act on its
// enable register, offset + 8.
void SetEnableBits(uint32_t window, uint32_t offset, uint32_t mask);
void ClearEnableBits(uint32_t window, uint32_t offset, uint32_t mask);
// Reads the hardware; leaves the shadow alone.
uint32_t ReadBits(uint32_t window, uint32_t offset, uint32_t mask);
// Replaces the mask's bits of the shadow word by those of `value` and writes
// the whole word.
void WriteBits(uint32_t window, uint32_t offset, uint32_t mask, uint32_t value);
