// The target system's own device calls, Windows' (win32/) or the emulation
// over the simulator's socket (unix/), under a name of their own: the back
// ends a program links pass calls on to them, the plain one (deviceio) at
// once and the recording one after keeping a copy.
#pragma once

#include "deviceio/deviceio.h"

namespace deviceio::system {

HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                     DWORD out_length, DWORD* bytes_returned, void* overlapped);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();

}  // namespace deviceio::system
