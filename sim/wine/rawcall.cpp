// tavro-rawcall: `tavro-simctl raw` (sim/wine/raw.h) from a 64-bit process,
// for the Wine tests in a 64-bit prefix: the test driver must serve a 64-bit
// caller the same layouts, with the same 32-bit caller addresses. The scratch
// buffer that those addresses name lies below 4 GiB, where a 32-bit address
// reaches it; without such memory the tool fails rather than truncate one.
//
// The device calls are Windows' own (deviceio.h); the 32-bit caller memory of
// the programs' back end is not for a 64-bit process, so the tool stages its
// scratch buffer itself.
// bivrax.h spells Win32's error codes as <windows.h> makes macros of them, so
// the kernel32 functions used here are declared instead of that header.
#include <cstdint>
#include <cstdio>
#include <string>

#include "bivrax.h"
#include "deviceio/deviceio.h"
#include "raw.h"

extern "C" {
__declspec(dllimport) void* __stdcall VirtualAlloc(void* address, size_t size, unsigned long type,
                                                   unsigned long protect);
__declspec(dllimport) int __stdcall VirtualFree(void* address, size_t size, unsigned long type);
}

namespace {

constexpr unsigned long kMemCommit = 0x1000, kMemReserve = 0x2000, kMemRelease = 0x8000;
constexpr unsigned long kPageReadWrite = 0x04;

namespace dio = deviceio;

uint32_t Send(void* device, uint32_t code, void* in, uint32_t in_length, void* out,
              uint32_t out_length, uint32_t* returned) {
    return dio::DeviceIoControl(device, code, in, in_length, out, out_length, returned, nullptr)
               ? win32::ERROR_SUCCESS
               : dio::GetLastError();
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
    using namespace deviceio;
    HANDLE device = dio::CreateFileA(bivrax::kDevicePath, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == InvalidHandle()) {
        std::fprintf(stderr, "tavro-rawcall: can't open %s (error %lu)\n", bivrax::kDevicePath,
                     static_cast<unsigned long>(dio::GetLastError()));
        return 1;
    }
    uint8_t* scratch = LowPage();
    if (scratch == nullptr) {
        std::fprintf(stderr, "tavro-rawcall: no memory below 4 GiB for the scratch buffer\n");
        dio::CloseHandle(device);
        return 1;
    }
    std::string error;
    winedriver::RawMemory memory;
    memory.scratch = scratch;
    memory.scratch_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scratch));
    int status = winedriver::RunRawRequests(&Send, device, memory, &error);
    if (status != 0) {
        std::fprintf(stderr, "tavro-rawcall: %s\n", error.c_str());
    }
    dio::CloseHandle(device);
    return status;
}
