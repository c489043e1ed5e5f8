// Raw requests to the test driver, one a line, for probing it from a test:
// tavro-simctl's `raw` (a 32-bit caller) and tavro-rawcall (the same from a
// 64-bit process). Windows-free: each tool sends the requests its own way.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simlink.h"

namespace winedriver {

// The most input or output bytes one line may give: the protocol's largest
// buffer. A test never needs more, and a larger number is a typing error.
inline constexpr uint32_t kMaxRawBuffer = simlink::kMaxBuffer;

// A word that a line's input may hold in place of bytes: it stands for the
// four bytes of `address`, a 32-bit address in the tool's own memory.
struct RawWord {
    std::string_view word;
    uint32_t address;
};

struct RawRequest {
    uint32_t code = 0;
    std::vector<uint8_t> in;
    uint32_t out_length = 0;
};

// One line (its end stripped): CODE IN OUT_LENGTH, three fields apart by
// spaces or tabs. CODE is a number up to 0xFFFFFFFF, OUT_LENGTH one up to
// kMaxRawBuffer, both decimal or 0x-prefixed hex digits and nothing else; IN
// is the input in hex digit pairs and `words`, or "-" for none, at most
// kMaxRawBuffer bytes. False, with *error saying what is wrong, for any other
// line.
bool ParseRawLine(std::string_view line, std::span<const RawWord> words, RawRequest* request,
                  std::string* error);

// One request; 0 or the Win32 error code, *returned the bytes of output.
using SendRequest = uint32_t (*)(void* context, uint32_t code, void* in, uint32_t in_length,
                                 void* out, uint32_t out_length, uint32_t* returned);

// The tool's memory that requests may name.
struct RawMemory {
    // The 16-byte buffer that the word SCRATCH names, at 32-bit address
    // `scratch_address`; it holds 00 01 02 .. 0f before each request.
    uint8_t* scratch = nullptr;
    uint32_t scratch_address = 0;
    // More words for the tool's own memory, and the members that describe it
    // after each request (such as "\"pages\":\"...\""); both may be empty.
    std::span<const RawWord> words;
    std::function<std::string()> describe;
};

// Reads standard input to its end, one request a line (ParseRawLine; blank
// lines skipped). Each output line: {"error":N,"returned":N,"out":"HEX",
// "scratch":"HEX"} and the members of memory.describe, with the scratch
// buffer as it is after the request. Returns 0, or 2 with *error set for a
// line it refuses: that line is not sent, nor any after it.
int RunRawRequests(SendRequest send, void* context, const RawMemory& memory, std::string* error);

}  // namespace winedriver
