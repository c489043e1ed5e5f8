// The device calls on a machine without the board: every open fails as if no
// driver were installed. For the tests that build the window without its
// bring-up and must never reach a device.
#include "deviceio/deviceio.h"

namespace deviceio {

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

HANDLE CreateFileA(const char*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
    last_error = ERROR_FILE_NOT_FOUND;
    return InvalidHandle();
}

BOOL DeviceIoControl(HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD*, void*) {
    last_error = ERROR_INVALID_HANDLE;
    return kFalse;
}

BOOL CloseHandle(HANDLE) {
    last_error = ERROR_INVALID_HANDLE;
    return kFalse;
}

DWORD GetLastError() {
    return last_error;
}

CallerMemory::CallerMemory(const void* data, void* writable, uint32_t length)
    : data_(data), writable_(writable), length_(length), error_(ERROR_NOT_ENOUGH_MEMORY) {}

CallerMemory::~CallerMemory() = default;

}  // namespace deviceio
