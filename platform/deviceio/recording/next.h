// Where the recorder passes each call once kept: standalone.cpp answers as
// the test scripted, forward.cpp calls the target system's back end.
#pragma once

#include "deviceio/deviceio.h"

namespace deviceio::recording::next {

HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                     DWORD out_length, DWORD* bytes_returned, void* overlapped);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();

}  // namespace deviceio::recording::next
