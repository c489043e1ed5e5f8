// The plain back end: the device calls are the target system's.
#include "deviceio/deviceio.h"
#include "deviceio/system.h"

namespace deviceio {

// Every call here hands its arguments unchanged to its namesake in deviceio::system and returns
// the result as is, with no state kept between calls.
HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
    // Without the system:: qualifier the name would resolve to this very function and recurse
    // without end.
    return system::CreateFileA(name, access, share_mode, security, disposition, flags,
                               template_file);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                     DWORD out_length, DWORD* bytes_returned, void* overlapped) {
    return system::DeviceIoControl(device, code, in, in_length, out, out_length, bytes_returned,
                                   overlapped);
}

BOOL CloseHandle(HANDLE handle) {
    return system::CloseHandle(handle);
}

DWORD GetLastError() {
    // The forwarders above do nothing after the system call returns, so its error code is still
    // the last one here.
    return system::GetLastError();
}

void ExplainOpenFailure(const char* name, DWORD error) {
    system::ExplainOpenFailure(name, error);
}

}  // namespace deviceio
