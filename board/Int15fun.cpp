/*
 * Turns each driver request into a plain call: a function packs its arguments into a small byte
 * buffer, Request sends it with DeviceIoControl, and a result is unpacked from that same buffer.
 * ReadMemory and WriteMemory send only addresses and a length, through Copy, and the data itself
 * stays out of the buffer. The requests share one handle, so OpenDriver has to succeed first.
 * Failures come back as false or a sentinel, with the error code in LastError.
 */
#include "Int15fun.h"

#include "bivrax.h"

using namespace deviceio;

HANDLE DriverHandle = InvalidHandle();
uint32_t LastError = 0;
uint32_t BoardId = kNoBoardId;

namespace {

// One buffered request whose input buffer also receives the output, if any.
bool Request(bivrax::Request request, uint8_t* buffer) {
    const bivrax::RequestInfo& info = bivrax::Info(request);
    DWORD returned = 0;
    void* out = info.output_length != 0 ? buffer : nullptr;
    if (!DeviceIoControl(DriverHandle, info.code, buffer, info.input_length, out,
                         info.output_length, &returned, nullptr)) {
        // Read at once, before another system call can replace it.
        LastError = GetLastError();
        return false;
    }
    return true;
}

bool Copy(bivrax::Request request, uint32_t destination, uint32_t source, uint32_t length) {
    uint8_t buffer[bivrax::copy::kSize];
    bivrax::Store32(buffer + bivrax::copy::kDestination, destination);
    bivrax::Store32(buffer + bivrax::copy::kSource, source);
    bivrax::Store32(buffer + bivrax::copy::kLength, length);
    return Request(request, buffer);
}

}  // namespace

bool OpenDriver() {
    LastError = 0;
    // LastError stays 0 here, which tells an already open driver from a failed CreateFileA.
    if (DriverHandle != InvalidHandle()) {
        return false;
    }
    HANDLE handle = CreateFileA(bivrax::kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == InvalidHandle()) {
        LastError = GetLastError();
        return false;
    }
    DriverHandle = handle;
    return true;
}

void CloseDriver() {
    LastError = 0;
    if (DriverHandle == InvalidHandle()) {
        return;
    }
    if (!CloseHandle(DriverHandle)) {
        LastError = GetLastError();
    }
    // Dropped even when CloseHandle fails, so that it is not closed twice and OpenDriver can be
    // called again.
    DriverHandle = InvalidHandle();
}

// Copies the words back only on success, so a failed call leaves `block` as it was. Word i takes
// bytes 2i and 2i + 1: word 9 sits at 18 and 19.
bool Int15Call(uint16_t* block) {
    uint8_t buffer[bivrax::int15::kSize];
    for (int i = 0; i < bivrax::int15::kWords; ++i) {
        bivrax::Store16(buffer + 2 * i, block[i]);
    }
    if (!Request(bivrax::Request::Int15Call, buffer)) {
        return false;
    }
    for (int i = 0; i < bivrax::int15::kWords; ++i) {
        block[i] = bivrax::Load16(buffer + 2 * i);
    }
    return true;
}

uint32_t GetBoardId() {
    uint16_t block[bivrax::int15::kWords] = {};
    if (!Int15Call(block)) {
        return kNoBoardId;
    }
    // The first word is the identifier. A failure returns before this and leaves the stored
    // BoardId alone.
    BoardId = block[0];
    return BoardId;
}

uint32_t ReadPciConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset,
                       uint8_t access) {
    LastError = 0;
    uint8_t buffer[bivrax::pci::kSize] = {bus, device, function, offset, access};
    if (!Request(bivrax::Request::ReadPciConfig, buffer)) {
        // A successful read can also give 0xFFFFFFFF; LastError, cleared above, tells the two
        // apart.
        return kPciReadFailed;
    }
    return bivrax::Load32(buffer + bivrax::pci::kValue);
}

uint32_t MapMemory(uint32_t physical, uint32_t length) {
    LastError = 0;
    uint8_t buffer[bivrax::map::kSize];
    bivrax::Store32(buffer + bivrax::map::kPhysical, physical);
    bivrax::Store32(buffer + bivrax::map::kLength, length);
    if (!Request(bivrax::Request::MapMemory, buffer)) {
        return kMapFailed;
    }
    return bivrax::Load32(buffer + bivrax::map::kMapped);
}

bool UnmapMemory(uint32_t mapped, uint32_t length) {
    LastError = 0;
    uint8_t buffer[bivrax::unmap::kSize];
    bivrax::Store32(buffer + bivrax::unmap::kMapped, mapped);
    bivrax::Store32(buffer + bivrax::unmap::kLength, length);
    return Request(bivrax::Request::UnmapMemory, buffer);
}

bool ReadMemory(void* destination, uint32_t source, uint32_t length) {
    LastError = 0;
    // `caller` stays in scope until Copy has returned, so it outlasts the request that carries its
    // address.
    auto caller = CallerMemory::Destination(destination, length);
    if (!caller.ok()) {
        LastError = caller.error();
        return false;
    }
    return Copy(bivrax::Request::ReadMemory, caller.address(), source, length);
}

bool WriteMemory(uint32_t destination, const void* source, uint32_t length) {
    LastError = 0;
    auto caller = CallerMemory::Source(source, length);
    if (!caller.ok()) {
        LastError = caller.error();
        return false;
    }
    return Copy(bivrax::Request::WriteMemory, destination, caller.address(), length);
}
