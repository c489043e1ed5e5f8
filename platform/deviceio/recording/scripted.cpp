// The scripted back end: no device behind it, the calls answer as the test
// scripted in the recorder. It serves behind the recording back end, which
// keeps each request before it arrives here.
#include "deviceio/deviceio.h"
#include "deviceio/recording.h"

namespace deviceio {

using recording::Get;
using recording::Request;

namespace {
thread_local DWORD last_error = 0;
HANDLE const kHandle = reinterpret_cast<HANDLE>(uintptr_t{0x1234});

// A failed call's result, with `error` as the last error.
HANDLE InvalidHandleWith(DWORD error) {
    last_error = error;
    return InvalidHandle();
}

BOOL FalseWith(DWORD error) {
    last_error = error;
    return kFalse;
}
}  // namespace

HANDLE CreateFileA(const char*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
    if (Get().open_error != 0) {
        return InvalidHandleWith(Get().open_error);
    }
    return kHandle;
}

BOOL DeviceIoControl(HANDLE device, DWORD, void* in, DWORD, void*, DWORD out_length,
                     DWORD* bytes_returned, void*) {
    if (device != kHandle) {
        return FalseWith(ERROR_INVALID_HANDLE);
    }
    const Request& request = Get().requests.back();  // kept just now
    if (uint32_t error = Get().answer(request, static_cast<uint8_t*>(in)); error != 0) {
        return FalseWith(error);
    }
    *bytes_returned = out_length;
    return kTrue;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle != kHandle) {
        return FalseWith(ERROR_INVALID_HANDLE);
    }
    if (Get().close_error != 0) {
        return FalseWith(Get().close_error);
    }
    return kTrue;
}

DWORD GetLastError() {
    return last_error;
}

void ReportOpenFailure(const char*, DWORD) {}  // a script has no user to tell

}  // namespace deviceio
