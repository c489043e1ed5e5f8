// tavro-rawcall: `tavro-boardctl raw` (sim/wine/raw.h) from a 64-bit process,
// for the Wine tests in a 64-bit prefix: the test driver must serve a 64-bit
// caller the same layouts, with the same 32-bit caller addresses. The scratch
// buffer that those addresses name lies below 4 GiB, where a 32-bit address
// reaches it; without such memory the tool fails rather than truncate one.
//
// bivrax.h spells Win32's error codes as <windows.h> makes macros of them, so
// the kernel32 functions used here are declared instead of that header.
#include <cstdint>
#include <cstdio>
#include <string>

#include "bivrax.h"
#include "deviceio/deviceio.h"
#include "raw.h"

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
__declspec(dllimport) void* __stdcall VirtualAlloc(void* address, size_t size, unsigned long type,
                                                   unsigned long protect);
__declspec(dllimport) int __stdcall VirtualFree(void* address, size_t size, unsigned long type);
}

namespace {

constexpr unsigned long kMemCommit = 0x1000, kMemReserve = 0x2000, kMemRelease = 0x8000;
constexpr unsigned long kPageReadWrite = 0x04;

uint32_t Send(void* device, uint32_t code, void* in, uint32_t in_length, void* out,
              uint32_t out_length, uint32_t* returned) {
    unsigned long done = 0;
    int ok = DeviceIoControl(device, code, in, in_length, out, out_length, &done, nullptr);
    *returned = done;
    return ok != 0 ? win32::ERROR_SUCCESS : GetLastError();
}

// A page of this process below 4 GiB, or nullptr.
uint8_t* LowPage() {
    for (uintptr_t at = 0x10000000; at < 0xFFFF0000u; at += 0x01000000) {
        void* page = VirtualAlloc(reinterpret_cast<void*>(at), 4096, kMemReserve | kMemCommit,
                                  kPageReadWrite);
        if (page != nullptr && reinterpret_cast<uintptr_t>(page) + 4096 <= 0x100000000u) {
            return static_cast<uint8_t*>(page);
        }
        if (page != nullptr) {
            VirtualFree(page, 0, kMemRelease);
        }
    }
    return nullptr;
}

}  // namespace

int main() {
    namespace dio = deviceio;
    void* device = CreateFileA(bivrax::kDevicePath, dio::GENERIC_READ | dio::GENERIC_WRITE,
                               dio::FILE_SHARE_READ, nullptr, dio::OPEN_EXISTING, 0, nullptr);
    if (device == dio::InvalidHandle()) {
        std::fprintf(stderr, "tavro-rawcall: can't open %s (error %lu)\n", bivrax::kDevicePath,
                     GetLastError());
        return 1;
    }
    uint8_t* scratch = LowPage();
    if (scratch == nullptr) {
        std::fprintf(stderr, "tavro-rawcall: no memory below 4 GiB for the scratch buffer\n");
        CloseHandle(device);
        return 1;
    }
    std::string error;
    int status = winedriver::RunRawRequests(
        &Send, device, scratch, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scratch)),
        &error);
    if (status != 0) {
        std::fprintf(stderr, "tavro-rawcall: %s\n", error.c_str());
    }
    CloseHandle(device);
    return status;
}
