// The unit tests' device: the recording back end in front of the scripted
// one, so the real driver channel runs on it and a test sees every request
// exactly as it would reach a driver; plus a register file behind a mapped
// window that can answer the copy requests.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "deviceio/recording.h"

namespace recorded {

using deviceio::recording::Open;
using deviceio::recording::Request;
using Device = deviceio::recording::Recorder;

// The register file behind a mapped window, for copy requests.
struct Window {
    uint32_t address = 0x20000000;
    std::map<uint32_t, uint32_t> registers;  // by offset
};

// Forgets every call and the window, and resets the driver channel's state,
// for a new test.
Device& Reset();
Device& Get();
Window& TheWindow();

// The register writes and reads so far, in order, as (offset, value) pairs
// and offsets in the window.
std::vector<std::pair<uint32_t, uint32_t>> Writes();
std::vector<uint32_t> Reads();

// An answer that serves copy requests from TheWindow(); anything else fails
// with ERROR_INVALID_FUNCTION.
uint32_t ServeWindow(const Request& request, uint8_t* buffer);

}  // namespace recorded
