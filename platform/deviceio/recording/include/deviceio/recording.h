// The recording device back end, for tests: every CreateFileA,
// DeviceIoControl and CloseHandle the program makes is kept as a driver would
// see it, then passed on to the back end linked behind it, which answers:
//   deviceio_scripted  as the test scripts below (by default every call
//                      succeeds);
//   deviceio_system    the target system's calls (on Linux the emulation,
//                      and behind it a real simulator).
// GetLastError and ReportOpenFailure go to that back end unrecorded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deviceio/deviceio.h"

namespace deviceio::recording {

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

struct Recorder {
    // What the program called, in order.
    std::vector<Open> opens;
    std::vector<Request> requests;
    int closes = 0;

    // How the scripted back end answers; the target system's ignores these.
    // CreateFileA and CloseHandle fail with their error when it is not 0; a
    // request is answered in place by `answer`, which returns 0 or the error
    // to fail it with.
    uint32_t open_error = 0;
    uint32_t close_error = 0;
    std::function<uint32_t(const Request&, uint8_t* buffer)> answer;
};

// The process's one recorder.
Recorder& Get();
// Forgets every call and script: every call succeeds again. Returns Get().
Recorder& Reset();

}  // namespace deviceio::recording
