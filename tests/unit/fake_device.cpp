/*
 * Implements the device calls in memory: each open, request and close is recorded in one shared
 * device object, and failures are chosen by the test. A request on the right handle is copied into
 * the record first, then handed to the test's answer function, whose result becomes success or the
 * thread's last error. Reset comes before the first request, since it installs the default answer
 * that accepts everything. ServeWindow can be installed instead, to back copy requests with a
 * register map.
 */
#include "fake_device.h"

#include <cstring>

#include "Int15fun.h"
#include "bivrax.h"
#include "caller_memory.h"

namespace fake {

namespace {
Device device;
thread_local deviceio::DWORD last_error = 0;
deviceio::HANDLE const kHandle = reinterpret_cast<deviceio::HANDLE>(uintptr_t{0x1234});
}  // namespace

Device& Get() {
    return device;
}

Device& Reset() {
    // Assigned in place, so a reference taken from Get() earlier stays valid and sees the emptied
    // records.
    device = Device{};
    device.answer = [](const Request&, uint8_t*) { return 0u; };
    DriverHandle = deviceio::InvalidHandle();
    LastError = 0;
    BoardId = kNoBoardId;
    return device;
}

std::vector<std::pair<uint32_t, uint32_t>> Device::Writes() const {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const Request& r : requests) {
        // A write whose caller bytes did not resolve, or were not four long, is left out, so this
        // list can be shorter than the requests.
        if (r.code == bivrax::CodeOf(bivrax::Request::WriteMemory) && r.written.size() == 4) {
            uint32_t destination = bivrax::Load32(r.in.data() + bivrax::copy::kDestination);
            uint32_t value = bivrax::Load32(r.written.data());
            writes.emplace_back(destination - window.address, value);
        }
    }
    return writes;
}

std::vector<uint32_t> Device::Reads() const {
    std::vector<uint32_t> reads;
    for (const Request& r : requests) {
        if (r.code == bivrax::CodeOf(bivrax::Request::ReadMemory)) {
            // With the window at 0x20000000, a source of 0x20000500 gives offset 0x500. Reads that
            // failed are listed too.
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
    // Indexing the map creates a missing register as 0, so a register never written reads as 0.
    uint32_t& reg = device.window.registers[window_side - device.window.address];
    if (read) {
        std::memcpy(caller, &reg, 4);
    } else {
        std::memcpy(&reg, caller, 4);
    }
    return 0;
}

}  // namespace fake

namespace deviceio {

HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void*, DWORD disposition,
                   DWORD flags, HANDLE) {
    fake::device.opens.push_back({name, access, share_mode, disposition, flags});
    if (fake::device.open_error != 0) {
        fake::last_error = fake::device.open_error;
        return InvalidHandle();
    }
    return fake::kHandle;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                     DWORD out_length, DWORD* bytes_returned, void*) {
    if (device != fake::kHandle) {
        fake::last_error = ERROR_INVALID_HANDLE;
        return kFalse;
    }
    auto* bytes = static_cast<uint8_t*>(in);
    fake::Request request;
    request.code = code;
    // Copied before the answer runs, because the answer writes into this same buffer.
    request.in.assign(bytes, bytes + in_length);
    request.in_length = in_length;
    request.out_length = out_length;
    request.out_is_in = out == in;
    request.out_null = out == nullptr;
    if (code == bivrax::CodeOf(bivrax::Request::WriteMemory) && in_length == 12) {
        uint32_t length = bivrax::Load32(bytes + bivrax::copy::kLength);
        // The staged bytes last only as long as the caller's staging object, so they are copied
        // now for Writes() to use later.
        if (const uint8_t* staged =
                staging::Resolve(bivrax::Load32(bytes + bivrax::copy::kSource), length)) {
            request.written.assign(staged, staged + length);
        }
    }
    // Recorded before answering, so a request that fails still shows.
    fake::device.requests.push_back(request);
    uint32_t error = fake::device.answer(request, bytes);
    if (error != 0) {
        fake::last_error = error;
        return kFalse;
    }
    *bytes_returned = out_length;
    return kTrue;
}

BOOL CloseHandle(HANDLE handle) {
    ++fake::device.closes;
    if (handle != fake::kHandle || fake::device.close_error != 0) {
        // A wrong handle takes precedence over the error the test set.
        fake::last_error =
            handle != fake::kHandle ? ERROR_INVALID_HANDLE : fake::device.close_error;
        return kFalse;
    }
    return kTrue;
}

DWORD GetLastError() {
    return fake::last_error;
}

}  // namespace deviceio
