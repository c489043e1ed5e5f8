// The device emulation's check of the simulator's reply to one request:
// nothing in a reply is trusted beyond what the request allows. The emulation
// checks every reply with it before it reads one; the fuzz targets hold it to
// that with replies of every shape.
#pragma once

#include <cstddef>
#include <cstdint>

namespace deviceio::emulation {

struct Reply {
    uint32_t status = 0;     // the driver's Win32 error code, 0 on success
    uint32_t out_bytes = 0;  // output bytes that follow the header
    uint32_t back = 0;       // caller bytes taken back, after the output
};

// Whether `reply` (`length` bytes) answers a request with `out_length` bytes
// of output that takes `caller_length` caller bytes back when `want_back`:
// the reply's magic, no more output than asked for, caller bytes only for such
// a request, only on success and all of them, and nothing else. *fields gets
// the reply's header fields when it is valid.
bool CheckReply(const uint8_t* reply, size_t length, uint32_t out_length, bool want_back,
                uint32_t caller_length, Reply* fields);

}  // namespace deviceio::emulation
