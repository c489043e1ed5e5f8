// The board-support driver's device-control requests: control codes and buffer
// layouts. Every side that speaks them (the program's driver channel, the Linux
// device emulation, the simulated board, the Wine test driver and the tests)
// includes this header, so a layout is written down exactly once.
//
// Freestanding on purpose: it is compiled into a kernel driver as well.
#pragma once

#include <cstdint>

#include "win32_error.h"

namespace bivrax {

// The device the driver creates, as user mode names it ("\\.\BivraxDevice0").
inline constexpr const char kDeviceName[] = "BivraxDevice0";
inline constexpr const char kDevicePath[] = "\\\\.\\BivraxDevice0";

// CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS).
inline constexpr uint32_t kDeviceType = 0x22;
constexpr uint32_t ControlCode(uint32_t function) {
    return (kDeviceType << 16) | (function << 2);
}

enum class Request : uint8_t {
    Int15Call,
    ReadPciConfig,
    MapMemory,
    UnmapMemory,
    ReadMemory,
    WriteMemory,
};
inline constexpr int kRequestCount = 6;

struct RequestInfo {
    Request request;
    const char* name;
    uint32_t code;
    uint32_t input_length;
    uint32_t output_length;  // 0: the request has no output buffer
};

inline constexpr RequestInfo kRequests[kRequestCount] = {
    {Request::Int15Call, "Int15Call", ControlCode(0x000), 20, 20},
    {Request::ReadPciConfig, "ReadPciConfig", ControlCode(0x00A), 9, 9},
    {Request::MapMemory, "MapMemory", ControlCode(0x933), 8, 8},
    {Request::UnmapMemory, "UnmapMemory", ControlCode(0x934), 8, 0},
    {Request::ReadMemory, "ReadMemory", ControlCode(0x935), 12, 12},
    {Request::WriteMemory, "WriteMemory", ControlCode(0x936), 12, 12},
};

constexpr const RequestInfo& Info(Request r) {
    return kRequests[static_cast<int>(r)];
}
constexpr uint32_t CodeOf(Request r) {
    return Info(r).code;
}

// The request a control code names, or nullptr for a code the driver does not know.
constexpr const RequestInfo* FindRequest(uint32_t code) {
    for (const RequestInfo& info : kRequests) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

static_assert(CodeOf(Request::Int15Call) == 0x00220000);
static_assert(CodeOf(Request::ReadPciConfig) == 0x00220028);
static_assert(CodeOf(Request::MapMemory) == 0x002224CC);
static_assert(CodeOf(Request::UnmapMemory) == 0x002224D0);
static_assert(CodeOf(Request::ReadMemory) == 0x002224D4);
static_assert(CodeOf(Request::WriteMemory) == 0x002224D8);

// All multi-byte fields are little-endian, whatever the host.
constexpr uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Int15Call: ten 16-bit words, updated in place; word 0 carries the board identifier.
namespace int15 {
inline constexpr int kWords = 10;
inline constexpr uint32_t kSize = 2 * kWords;
}  // namespace int15

// ReadPciConfig: location and access code in, the configuration value out.
namespace pci {
inline constexpr uint32_t kBus = 0;
inline constexpr uint32_t kDevice = 1;
inline constexpr uint32_t kFunction = 2;
inline constexpr uint32_t kOffset = 3;
inline constexpr uint32_t kAccess = 4;
inline constexpr uint32_t kValue = 5;  // 32 bits
inline constexpr uint32_t kSize = 9;
// The access code: how many bytes are read at the offset.
inline constexpr uint8_t kAccessByte = 1;
inline constexpr uint8_t kAccessWord = 2;
inline constexpr uint8_t kAccessDword = 3;
}  // namespace pci

// MapMemory: physical address and length in; the mapped address comes back in
// place of the length.
namespace map {
inline constexpr uint32_t kPhysical = 0;
inline constexpr uint32_t kLength = 4;
inline constexpr uint32_t kMapped = 4;  // the answer, over the length
inline constexpr uint32_t kSize = 8;
}  // namespace map

// UnmapMemory: the mapped address and the length it was mapped with.
namespace unmap {
inline constexpr uint32_t kMapped = 0;
inline constexpr uint32_t kLength = 4;
inline constexpr uint32_t kSize = 8;
}  // namespace unmap

// ReadMemory and WriteMemory: destination, source, length. For ReadMemory the
// destination is the caller's variable; for WriteMemory it is inside the window.
namespace copy {
inline constexpr uint32_t kDestination = 0;
inline constexpr uint32_t kSource = 4;
inline constexpr uint32_t kLength = 8;
inline constexpr uint32_t kSize = 12;
}  // namespace copy

}  // namespace bivrax
