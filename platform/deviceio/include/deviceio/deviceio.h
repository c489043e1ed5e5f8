// The operating system's device calls, as the driver channel uses them.
//
// The functions keep their Win32 names, arguments and meaning, and report
// failures as Win32 error codes through GetLastError, so the code above reads
// the same on every platform. This is their one declaration; the build links
// one back end that defines them:
//   Windows    kernel32's own functions: the declarations below name them,
//              with their calling convention, and nothing of ours sits
//              between the program and the system (win32/ adds only the
//              caller memory and ReportOpenFailure);
//   Unix       an emulation that carries each request over a private Unix
//              socket to the simulated board, tavro-boardsim (unix/);
//   scripted   for tests, answers as the test scripts (recording/).
// For tests, the recording back end (recording/) keeps every call on its way
// to another back end, the Unix one or the scripted one, which is why the
// calls have C linkage: the link puts it in front of the other by name.
#pragma once

#include <cstdint>

#include "win32_error.h"

namespace deviceio {

using HANDLE = void*;
using DWORD = uint32_t;
using BOOL = int;

inline constexpr BOOL kFalse = 0;
inline constexpr BOOL kTrue = 1;

// The invalid handle value: all bits set.
inline HANDLE InvalidHandle() {
    return reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0));
}

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD OPEN_EXISTING = 3;

// The calls report the protocol's Win32 error codes (win32_error.h), which
// are deviceio's names too: deviceio::ERROR_BUSY.
using namespace win32;

#if defined(_WIN32)
#define DEVICEIO_KERNEL32 __declspec(dllimport) __stdcall
#else
#define DEVICEIO_KERNEL32
#endif

extern "C" {

// Opens a device by its Win32 name ("\\.\NAME"). Returns InvalidHandle() on
// failure: ERROR_FILE_NOT_FOUND when no such device exists, ERROR_ACCESS_DENIED
// when it belongs to someone else, ERROR_BUSY when it takes no more callers.
DEVICEIO_KERNEL32 HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode,
                                     void* security, DWORD disposition, DWORD flags,
                                     HANDLE template_file);

// One synchronous, buffered device-control request. `in` and `out` may be the
// same buffer; `bytes_returned` must not be null, as on Windows. Returns
// kFalse with the driver's or the system's error code on failure
// (ERROR_DEVICE_NOT_CONNECTED once the device has gone away).
DEVICEIO_KERNEL32 BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length,
                                       void* out, DWORD out_length, DWORD* bytes_returned,
                                       void* overlapped);

DEVICEIO_KERNEL32 BOOL CloseHandle(HANDLE handle);

// The calling thread's error code of its last failed call.
DEVICEIO_KERNEL32 DWORD GetLastError();

}  // extern "C"

#undef DEVICEIO_KERNEL32

// Not a Win32 call: after CreateFileA(name) failed with `error`, the program
// lets the system tell the user what an error code cannot, once, on standard
// error. The Unix emulation does for ERROR_FILE_NOT_FOUND (which socket it
// looked for and how to start the simulated board) and for
// ERROR_ACCESS_DENIED (which folder or socket it refused, and what to do).
// Windows has nothing to add.
void ReportOpenFailure(const char* name, DWORD error);

// The caller's side of a ReadMemory or WriteMemory request: requests carry
// 32-bit addresses, so the driver reaches the caller's `length` bytes at `data`
// through address(). Where pointers are 32 bits that is the pointer itself;
// elsewhere the bytes are staged in memory below 4 GiB for the life of this
// object and handed back to `data` when it ends. A pointer is never truncated:
// when no such address can be had, ok() is false and error() says why. It
// belongs to the thread that made it: the request that names address() is
// issued, and the object ends, on that thread. Threads may stage at once.
class CallerMemory {
  public:
    // Memory the driver reads from (the source of a WriteMemory).
    static CallerMemory Source(const void* data, uint32_t length) {
        return CallerMemory(data, nullptr, length);
    }
    // Memory the driver writes into (the destination of a ReadMemory).
    static CallerMemory Destination(void* data, uint32_t length) {
        return CallerMemory(data, data, length);
    }
    ~CallerMemory();
    CallerMemory(const CallerMemory&) = delete;
    CallerMemory& operator=(const CallerMemory&) = delete;

    bool ok() const { return error_ == ERROR_SUCCESS; }
    DWORD error() const { return error_; }
    uint32_t address() const { return address_; }

  private:
    CallerMemory(const void* data, void* writable, uint32_t length);

    [[maybe_unused]] const void* data_;  // read by the Windows calls only
    void* writable_;                     // null when the driver only reads
    uint32_t length_;
    uint32_t address_ = 0;
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace deviceio
