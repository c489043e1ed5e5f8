/*
 * Keeps a map of register words behind a made-up window address and translates between recorded
 * copy requests and register offsets. When installed as the recorder's answer, ServeWindow moves
 * words between that map and the caller's memory as requests arrive. Writes and Reads walk the
 * recorded requests afterwards and subtract the window's address, so that address must stay the
 * same between a request and its reading back.
 */
#include "recorded_device.h"

#include <cstring>

#include "Int15fun.h"
#include "bivrax.h"
#include "deviceio/unix/caller_memory.h"

namespace recorded {

namespace {
Window window;
}  // namespace

Device& Get() {
    return deviceio::recording::Get();
}

Window& TheWindow() {
    return window;
}

Device& Reset() {
    // Assigning in place keeps references from TheWindow good, but references to single registers
    // end here with the old map.
    window = Window{};
    DriverHandle = deviceio::InvalidHandle();
    LastError = 0;
    BoardId = kNoBoardId;
    return deviceio::recording::Reset();
}

std::vector<std::pair<uint32_t, uint32_t>> Writes() {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const Request& r : Get().requests) {
        // Load32 below takes four bytes, so a write recorded with another length is left out.
        if (r.code == bivrax::CodeOf(bivrax::Request::WriteMemory) && r.written.size() == 4) {
            uint32_t destination = bivrax::Load32(r.in.data() + bivrax::copy::kDestination);
            uint32_t value = bivrax::Load32(r.written.data());
            writes.emplace_back(destination - window.address, value);
        }
    }
    return writes;
}

std::vector<uint32_t> Reads() {
    std::vector<uint32_t> reads;
    for (const Request& r : Get().requests) {
        if (r.code == bivrax::CodeOf(bivrax::Request::ReadMemory)) {
            reads.push_back(bivrax::Load32(r.in.data() + bivrax::copy::kSource) - window.address);
        }
    }
    return reads;
}

uint32_t ServeWindow(const Request& request, uint8_t* buffer) {
    using namespace bivrax;
    bool read = request.code == CodeOf(bivrax::Request::ReadMemory);
    if (!read && request.code != CodeOf(bivrax::Request::WriteMemory)) {
        return win32::ERROR_INVALID_FUNCTION;
    }
    uint32_t window_side = Load32(buffer + (read ? copy::kSource : copy::kDestination));
    uint32_t caller_side = Load32(buffer + (read ? copy::kDestination : copy::kSource));
    uint32_t length = Load32(buffer + copy::kLength);
    uint8_t* caller = deviceio::staging::Resolve(caller_side, length);
    if (caller == nullptr || length != 4) {
        return win32::ERROR_NOACCESS;
    }
    // Indexing creates a register at zero on first use, so one never set reads as 0; refused
    // requests return earlier and create none.
    uint32_t& reg = window.registers[window_side - window.address];
    if (read) {
        std::memcpy(caller, &reg, 4);
    } else {
        std::memcpy(&reg, caller, 4);
    }
    return 0;
}

}  // namespace recorded
