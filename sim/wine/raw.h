// Raw requests to the test driver, one a line, for probing it from a test:
// tavro-boardctl's `raw` (a 32-bit caller) and tavro-rawcall (the same from a
// 64-bit process). Windows-free: each tool sends the requests its own way.
#pragma once

#include <cstdint>
#include <string>

namespace winedriver {

// One request; 0 or the Win32 error code, *returned the bytes of output.
using SendRequest = uint32_t (*)(void* context, uint32_t code, void* in, uint32_t in_length,
                                 void* out, uint32_t out_length, uint32_t* returned);

// Reads standard input to its end. Each line: CODE IN OUT_LENGTH, with CODE a
// number, IN the input bytes in hex ("-" for none; the word SCRATCH stands for
// the four bytes of `scratch_address`, the 32-bit address of the caller's
// 16-byte `scratch` buffer) and OUT_LENGTH the output buffer's length. Each
// output line: {"error":N,"returned":N,"out":"HEX","scratch":"HEX"}, with the
// scratch buffer as it is after the request; it starts as 00 01 02 .. 0f
// before each. Returns 0, or 1 with *error set for a line it cannot read.
int RunRawRequests(SendRequest send, void* context, uint8_t* scratch, uint32_t scratch_address,
                   std::string* error);

}  // namespace winedriver
