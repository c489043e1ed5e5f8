// The device calls under a name of their own, for what answers them: the
// target system, Windows' own functions (win32/) or the emulation over the
// simulator's socket (unix/), or in tests a scripted stand-in
// (recording/standalone.cpp). The back ends a program links pass the calls of
// deviceio.h on to them, the plain one (deviceio) at once and the recording
// one after keeping a copy.
#pragma once

#include "deviceio/deviceio.h"

namespace deviceio::system {

HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                     DWORD out_length, DWORD* bytes_returned, void* overlapped);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
void ExplainOpenFailure(const char* name, DWORD error);

}  // namespace deviceio::system
