// The simulated board's private requests: status, register peek and poke, and
// the board's configuration (identity and faults). They use function numbers
// from 0x800 up, the range Windows leaves to a driver's own use, so the Linux
// simulator and the Wine test driver offer them through the same
// DeviceIoControl path as the six requests the program sends. They are never
// traced: they describe the board rather than drive it.
//
// Freestanding on purpose: it is compiled into a kernel driver as well.
#pragma once

#include <cstdint>

#include "bivrax.h"

namespace boardctl {

inline constexpr uint32_t kStatus = bivrax::ControlCode(0x800);
inline constexpr uint32_t kPeek = bivrax::ControlCode(0x801);
inline constexpr uint32_t kPoke = bivrax::ControlCode(0x802);
inline constexpr uint32_t kConfigure = bivrax::ControlCode(0x803);

// How many registers a status report carries (the board says which).
inline constexpr int kStatusRegisterCount = 4;

// Status: no input; output little-endian 32-bit words.
namespace status {
inline constexpr uint32_t kMapped = 0;     // 1 when a window is mapped
inline constexpr uint32_t kWindow = 4;     // the oldest live mapping's window address
inline constexpr uint32_t kRegisters = 8;  // kStatusRegisterCount words
inline constexpr uint32_t kRequests = kRegisters + 4 * kStatusRegisterCount;  // one per request
inline constexpr uint32_t kLeds = kRequests + 4 * bivrax::kRequestCount;  // lit colours, see below
inline constexpr uint32_t kOpened =
    kLeds + 4;  // the device's handles opened so far, the asker's too
inline constexpr uint32_t kClosed = kOpened + 4;  // and closed
inline constexpr uint32_t kSize = kClosed + 4;
// LED Dn red lit: bit 2(n-1) of the kLeds word; green lit: bit 2(n-1)+1.
}  // namespace status

// Peek: input the register offset; output its value.
namespace peek {
inline constexpr uint32_t kOffset = 0;  // in the input
inline constexpr uint32_t kInputSize = 4;
inline constexpr uint32_t kValue = 0;  // in the output
inline constexpr uint32_t kOutputSize = 4;
}  // namespace peek

// Poke: input the register offset and the value; no output.
namespace poke {
inline constexpr uint32_t kOffset = 0;
inline constexpr uint32_t kValue = 4;
inline constexpr uint32_t kInputSize = 8;
}  // namespace poke

// Configure: input only; replaces the board's identity and fault rules.
// Request counters and mappings are kept.
namespace configure {
inline constexpr uint32_t kBoardId = 0;     // low 16 bits used
inline constexpr uint32_t kPciId = 4;       // configuration dword 0x00
inline constexpr uint32_t kBase = 8;        // configuration dword 0x10
inline constexpr uint32_t kFlags = 12;      // kRefuseMap
inline constexpr uint32_t kRuleCount = 16;  // rules in use, at most kMaxRules
inline constexpr uint32_t kRules = 20;      // kMaxRules rules of kRuleSize bytes
inline constexpr uint32_t kMaxRules = 16;
// One rule: request (index into bivrax::kRequests), occurrence (0: every one),
// error (non-zero Win32 code).
inline constexpr uint32_t kRuleRequest = 0;
inline constexpr uint32_t kRuleNth = 4;
inline constexpr uint32_t kRuleError = 8;
inline constexpr uint32_t kRuleSize = 12;
inline constexpr uint32_t kSize = kRules + kMaxRules * kRuleSize;
inline constexpr uint32_t kRefuseMap = 1;
}  // namespace configure

}  // namespace boardctl
