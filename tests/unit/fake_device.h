// A recording stand-in for the device calls: the real driver channel runs on
// top of it, and a test sees every request exactly as it would reach a driver.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "deviceio/deviceio.h"

namespace fake {

struct Open {
    std::string name;
    uint32_t access, share_mode, disposition, flags;
};

struct Request {
    uint32_t code;
    std::vector<uint8_t> in;  // the input buffer as it was sent
    uint32_t in_length;
    uint32_t out_length;
    bool out_is_in;  // the output went to the input buffer
    bool out_null;
    std::vector<uint8_t> written;  // WriteMemory: the caller's bytes, as staged
};

// The register file behind a mapped window, for copy requests.
struct Window {
    uint32_t address = 0x20000000;
    std::map<uint32_t, uint32_t> registers;  // by offset
};

struct Device {
    std::vector<Open> opens;
    std::vector<Request> requests;
    int closes = 0;
    uint32_t open_error = 0;   // CreateFileA fails with this when non-zero
    uint32_t close_error = 0;  // CloseHandle fails with this when non-zero
    // Answers a request in place; returns 0 or the error to fail it with.
    std::function<uint32_t(const Request&, uint8_t* buffer)> answer;
    Window window;

    // The register writes and reads, in order, as (offset, value) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> Writes() const;
    std::vector<uint32_t> Reads() const;
};

// Resets the stand-in and the driver channel's state for a new test.
Device& Reset();
Device& Get();

// An answer that serves copy requests from Get().window; anything else fails
// with ERROR_INVALID_FUNCTION.
uint32_t ServeWindow(const Request& request, uint8_t* buffer);

}  // namespace fake
