// Caller memory on a 64-bit Unix process, the driver's side of it: the copy
// requests carry 32-bit addresses, so CallerMemory (deviceio.h) stages the
// caller's bytes in a page mapped below 4 GiB while a request is under way,
// each thread in a page of its own. Whatever plays the driver in this process
// finds the bytes a request names here: the emulation, which carries them to
// the simulator and back, and in tests the recording back end and the
// scripted driver's answers.
#pragma once

#include <cstdint>

namespace deviceio::staging {

// Where the staged bytes [address, address + length) live in this process, or
// nullptr when that range is not wholly inside one staging that the calling
// thread holds: an address the caller never handed out is never trusted.
uint8_t* Resolve(uint32_t address, uint32_t length);

}  // namespace deviceio::staging
