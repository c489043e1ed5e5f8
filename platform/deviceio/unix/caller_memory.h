// Caller memory on a 64-bit Unix process: the driver's copy requests carry
// 32-bit addresses, so the caller's bytes are staged in a page mapped below
// 4 GiB while a request is under way. Each thread stages in a page of its own.
#pragma once

#include <cstdint>

namespace deviceio::staging {

// Where the staged bytes [address, address + length) live in this process, or
// nullptr when that range is not wholly inside one staging that the calling
// thread holds: an address the caller never handed out is never trusted.
uint8_t* Resolve(uint32_t address, uint32_t length);

}  // namespace deviceio::staging
