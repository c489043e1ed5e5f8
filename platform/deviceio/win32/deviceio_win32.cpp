// The device calls on Windows: Windows' own functions, unchanged.
//
// deviceio.h spells the constants with the same names that <windows.h> makes
// macros of, so this unit declares the four kernel32 functions it forwards to
// instead of including that header.
#include <cstdint>

#include "deviceio/deviceio.h"
#include "deviceio/system.h"

extern "C" {
__declspec(dllimport) void* __stdcall CreateFileA(const char* name, unsigned long access,
                                                  unsigned long share_mode, void* security,
                                                  unsigned long disposition, unsigned long flags,
                                                  void* template_file);
__declspec(dllimport) int __stdcall DeviceIoControl(void* device, unsigned long code, void* in,
                                                    unsigned long in_length, void* out,
                                                    unsigned long out_length,
                                                    unsigned long* bytes_returned,
                                                    void* overlapped);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) unsigned long __stdcall GetLastError(void);
}

namespace deviceio {

// kernel32's DWORD is an unsigned long.
static_assert(sizeof(unsigned long) == sizeof(DWORD));

namespace system {

HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
    return ::CreateFileA(name, access, share_mode, security, disposition, flags, template_file);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                     DWORD out_length, DWORD* bytes_returned, void* overlapped) {
    unsigned long returned = 0;
    BOOL ok =
        ::DeviceIoControl(device, code, in, in_length, out, out_length, &returned, overlapped) != 0
            ? kTrue
            : kFalse;
    if (bytes_returned != nullptr) {
        *bytes_returned = static_cast<DWORD>(returned);
    }
    return ok;
}

BOOL CloseHandle(HANDLE handle) {
    return ::CloseHandle(handle) != 0 ? kTrue : kFalse;
}

DWORD GetLastError() {
    return static_cast<DWORD>(::GetLastError());
}

void ExplainOpenFailure(const char*, DWORD) {}  // the system's own error says it all

}  // namespace system

}  // namespace deviceio
