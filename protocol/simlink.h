// The messages between the Linux device emulation (the operating system's
// part) and tavro-boardsim (the driver and the board) over a SOCK_SEQPACKET
// Unix socket: one request message, one reply message, message boundaries kept
// by the socket.
//
// The emulation does the caller-side half of the copy requests, because only
// the caller's process can reach its own memory: for WriteMemory it carries
// the caller's bytes in the request; for ReadMemory the reply carries the bytes
// the driver wrote, and the emulation puts them into the caller's memory.
//
// All fields are little-endian 32-bit words. Neither side trusts the other:
// every length is checked against the message's actual size.
#pragma once

#include <cstdint>

#include "win32_error.h"

namespace simlink {

inline constexpr uint32_t kRequestMagic = 0x31515254;  // "TRQ1"
inline constexpr uint32_t kReplyMagic = 0x31505254;    // "TRP1"

// The largest input, output or caller range a request may carry.
inline constexpr uint32_t kMaxBuffer = 4096;

// Request: header, then in_length input bytes, then caller_length caller bytes
// when kCallerBytesIn is set.
namespace request {
inline constexpr uint32_t kMagic = 0;
inline constexpr uint32_t kCode = 4;
inline constexpr uint32_t kInLength = 8;
inline constexpr uint32_t kOutLength = 12;      // the caller's output buffer size
inline constexpr uint32_t kCallerAddress = 16;  // the caller range, as the request names it
inline constexpr uint32_t kCallerLength = 20;
inline constexpr uint32_t kCallerFlags = 24;
inline constexpr uint32_t kHeaderSize = 28;
inline constexpr uint32_t kMaxSize = kHeaderSize + 2 * kMaxBuffer;
}  // namespace request

// Caller flags: what the driver may do with the caller range.
inline constexpr uint32_t kCallerBytesIn = 1;   // the bytes follow the input: readable
inline constexpr uint32_t kCallerBytesOut = 2;  // writable: the reply brings them back

// Reply: header, then `returned` output bytes, then caller_length bytes for
// the caller range when kCallerBytesOut was asked for and the request succeeded.
namespace reply {
inline constexpr uint32_t kMagic = 0;
inline constexpr uint32_t kStatus = 4;    // 0 or a Win32 error code
inline constexpr uint32_t kReturned = 8;  // bytes of output
inline constexpr uint32_t kCallerLength = 12;
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kMaxSize = kHeaderSize + 2 * kMaxBuffer;
}  // namespace reply

// On accepting a connection the simulator first sends a hello: a reply header
// with no output, its status 0 when it serves this client, or kHelloBusy when
// it has no room for another (it closes the connection then). The emulation
// waits for it while opening the device, so that a full simulator fails the
// open rather than the first request.
inline constexpr uint32_t kHelloBusy = win32::ERROR_BUSY;

}  // namespace simlink
