// The device calls on Windows (deviceio.h, kernel32's own) beneath the
// driver channel, against stand-ins for kernel32's four functions: every
// request reaches the system with exactly the arguments the channel means,
// in Win32's order. Run under Wine, which would open the device even with
// the access and the share mode swapped.
//
// deviceio.h declares the kernel32 functions dllimport, so each call goes
// through an import slot, __imp__NAME@BYTES. This program defines those four
// slots itself, holding its stand-ins: the linker then takes no import of
// them from kernel32, and the driver channel, built from its own source,
// calls the stand-ins. Calls from outside the test (the C runtime's) go on to
// kernel32's own functions.
//
// Prints each check that fails; exit status 0 when all hold.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Int15fun.h"
#include "bivrax.h"

static_assert(sizeof(void*) == 4, "the import slots are named as on 32-bit x86");

extern "C" {
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
}

namespace {

using CreateFileFn = void*(__stdcall*)(const char*, unsigned long, unsigned long, void*,
                                       unsigned long, unsigned long, void*);
using DeviceIoControlFn = int(__stdcall*)(void*, unsigned long, void*, unsigned long, void*,
                                          unsigned long, unsigned long*, void*);
using CloseHandleFn = int(__stdcall*)(void*);
using GetLastErrorFn = unsigned long(__stdcall*)();

template <typename Fn>
Fn Kernel32(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
}

// One call as a stand-in received it.
struct Call {
    std::string function;
    std::string name;
    unsigned long access = 0, share_mode = 0, disposition = 0, flags = 0;
    void* security = nullptr;
    void* template_file = nullptr;
    void* handle = nullptr;
    unsigned long code = 0, in_length = 0, out_length = 0;
    void* in = nullptr;
    void* out = nullptr;
    std::vector<uint8_t> in_bytes;
    bool returned_given = false;
    void* overlapped = nullptr;
};

void* const kDevice = reinterpret_cast<void*>(0x1234);
constexpr uint32_t kWindow = 0x60000000;

// The script: what the stand-ins answer while the test runs.
struct Script {
    bool active = false;
    std::vector<Call> calls;
    bool fail = false;  // the next call fails with `error`
    unsigned long error = 0;
    unsigned long last_error = 0;
} script;

bool Failing() {
    bool fail = script.fail;
    script.fail = false;
    if (fail) {
        script.last_error = script.error;
    }
    return fail;
}

void* __stdcall StandInCreateFileA(const char* name, unsigned long access, unsigned long share_mode,
                                   void* security, unsigned long disposition, unsigned long flags,
                                   void* template_file) {
    if (!script.active) {
        return Kernel32<CreateFileFn>("CreateFileA")(name, access, share_mode, security,
                                                     disposition, flags, template_file);
    }
    Call call;
    call.function = "CreateFileA";
    call.name = name != nullptr ? name : "(null)";
    call.access = access;
    call.share_mode = share_mode;
    call.security = security;
    call.disposition = disposition;
    call.flags = flags;
    call.template_file = template_file;
    script.calls.push_back(call);
    return Failing() ? reinterpret_cast<void*>(~uintptr_t{0}) : kDevice;
}

int __stdcall StandInDeviceIoControl(void* device, unsigned long code, void* in,
                                     unsigned long in_length, void* out, unsigned long out_length,
                                     unsigned long* returned, void* overlapped) {
    if (!script.active) {
        return Kernel32<DeviceIoControlFn>("DeviceIoControl")(device, code, in, in_length, out,
                                                              out_length, returned, overlapped);
    }
    Call call;
    call.function = "DeviceIoControl";
    call.handle = device;
    call.code = code;
    call.in = in;
    call.in_length = in_length;
    call.out = out;
    call.out_length = out_length;
    if (in != nullptr) {
        auto* bytes = static_cast<const uint8_t*>(in);
        call.in_bytes.assign(bytes, bytes + in_length);
    }
    call.returned_given = returned != nullptr;
    call.overlapped = overlapped;
    script.calls.push_back(call);
    if (Failing()) {
        return 0;
    }
    // The driver's answers that the channel reads back.
    auto* buffer = static_cast<uint8_t*>(out);
    if (code == bivrax::CodeOf(bivrax::Request::Int15Call) && out_length >= 2) {
        bivrax::Store16(buffer, 12);
    } else if (code == bivrax::CodeOf(bivrax::Request::ReadPciConfig) && out_length >= 9) {
        bivrax::Store32(buffer + bivrax::pci::kValue, 0x0004187C);
    } else if (code == bivrax::CodeOf(bivrax::Request::MapMemory) && out_length >= 8) {
        bivrax::Store32(buffer + bivrax::map::kMapped, kWindow);
    }
    if (returned != nullptr) {
        *returned = out_length;
    }
    return 1;
}

int __stdcall StandInCloseHandle(void* handle) {
    if (!script.active) {
        return Kernel32<CloseHandleFn>("CloseHandle")(handle);
    }
    Call call;
    call.function = "CloseHandle";
    call.handle = handle;
    script.calls.push_back(call);
    return Failing() ? 0 : 1;
}

unsigned long __stdcall StandInGetLastError() {
    if (!script.active) {
        return Kernel32<GetLastErrorFn>("GetLastError")();
    }
    return script.last_error;
}

}  // namespace

// The import slots that the driver channel's calls go through.
extern "C" {
CreateFileFn tavro_slot_CreateFileA __asm__("__imp__CreateFileA@28") = &StandInCreateFileA;
DeviceIoControlFn tavro_slot_DeviceIoControl __asm__("__imp__DeviceIoControl@32") =
    &StandInDeviceIoControl;
CloseHandleFn tavro_slot_CloseHandle __asm__("__imp__CloseHandle@4") = &StandInCloseHandle;
GetLastErrorFn tavro_slot_GetLastError __asm__("__imp__GetLastError@0") = &StandInGetLastError;
}

namespace {

int failures = 0;

void Check(bool holds, const std::string& what) {
    if (!holds) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", value);
    return text;
}

// The one call the step made.
const Call* OnlyCall(const char* step) {
    Check(script.calls.size() == 1,
          std::string(step) + ": " + std::to_string(script.calls.size()) + " calls, expected 1");
    return script.calls.size() == 1 ? &script.calls[0] : nullptr;
}

// A request as the channel must make it: the handle, the code, one buffer
// holding `in` for input and, when the request has one, output.
void CheckRequest(const char* step, bivrax::Request request, const std::vector<uint8_t>& in) {
    const Call* call = OnlyCall(step);
    if (call == nullptr) {
        return;
    }
    const bivrax::RequestInfo& info = bivrax::Info(request);
    std::string at = std::string(step) + ": ";
    Check(call->function == "DeviceIoControl", at + call->function + ", expected DeviceIoControl");
    Check(call->handle == kDevice, at + "not the device's handle");
    Check(call->code == info.code, at + "code " + Hex(call->code) + ", expected " + Hex(info.code));
    Check(call->in_length == info.input_length,
          at + "input length " + std::to_string(call->in_length) + ", expected " +
              std::to_string(info.input_length));
    Check(call->in_bytes == in, at + "input bytes differ");
    Check(call->out_length == info.output_length,
          at + "output length " + std::to_string(call->out_length) + ", expected " +
              std::to_string(info.output_length));
    if (info.output_length != 0) {
        Check(call->out == call->in, at + "output is not the input buffer");
    } else {
        Check(call->out == nullptr, at + "an output buffer for a request without one");
    }
    Check(call->overlapped == nullptr, at + "an OVERLAPPED for a synchronous request");
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        uint8_t le[4];
        bivrax::Store32(le, word);
        bytes.insert(bytes.end(), le, le + 4);
    }
    return bytes;
}

uint32_t Address(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

void Step() {
    script.calls.clear();
}

}  // namespace

int main() {
    script.active = true;

    // The open: "\\.\BivraxDevice0", read and write, sharing read, an
    // existing device, no flags, in CreateFileA's order.
    Step();
    Check(OpenDriver(), "OpenDriver failed");
    if (const Call* call = OnlyCall("OpenDriver")) {
        Check(call->function == "CreateFileA", "OpenDriver: " + call->function);
        Check(call->name == "\\\\.\\BivraxDevice0", "OpenDriver: device path " + call->name);
        Check(call->access == 0xC0000000, "OpenDriver: access " + Hex(call->access) +
                                              ", expected GENERIC_READ | GENERIC_WRITE");
        Check(call->share_mode == 1,
              "OpenDriver: share mode " + Hex(call->share_mode) + ", expected FILE_SHARE_READ");
        Check(call->security == nullptr, "OpenDriver: security attributes given");
        Check(call->disposition == 3,
              "OpenDriver: disposition " + Hex(call->disposition) + ", expected OPEN_EXISTING");
        Check(call->flags == 0, "OpenDriver: flags " + Hex(call->flags) + ", expected 0");
        Check(call->template_file == nullptr, "OpenDriver: a template file given");
    }

    Step();
    Check(GetBoardId() == 12, "GetBoardId: not the board's answer");
    CheckRequest("GetBoardId", bivrax::Request::Int15Call, std::vector<uint8_t>(20, 0));

    Step();
    Check(ReadPciConfig(1, 0, 0, 0x10, 3) == 0x0004187C, "ReadPciConfig: not the answer");
    CheckRequest("ReadPciConfig", bivrax::Request::ReadPciConfig, {1, 0, 0, 0x10, 3, 0, 0, 0, 0});

    Step();
    Check(MapMemory(0xFEB00000, 2048) == kWindow, "MapMemory: not the answer");
    CheckRequest("MapMemory", bivrax::Request::MapMemory, Words({0xFEB00000, 2048}));

    // The copies: the caller's variable first for ReadMemory, the window's
    // address first for WriteMemory.
    uint32_t variable = 0;
    Step();
    ReadMemory(&variable, kWindow + 0x500, 4);
    CheckRequest("ReadMemory", bivrax::Request::ReadMemory,
                 Words({Address(&variable), kWindow + 0x500, 4}));
    const uint32_t value = 0x3FFFF;
    Step();
    WriteMemory(kWindow + 0x488, &value, 4);
    CheckRequest("WriteMemory", bivrax::Request::WriteMemory,
                 Words({kWindow + 0x488, Address(&value), 4}));

    // A failing request: the system's error code reaches LastError.
    Step();
    script.fail = true;
    script.error = 31;
    Check(!WriteMemory(kWindow + 0x488, &value, 4), "a failing WriteMemory succeeded");
    Check(LastError == 31, "LastError " + std::to_string(LastError) + " after a failing request");

    Step();
    UnmapMemory(kWindow, 2048);
    CheckRequest("UnmapMemory", bivrax::Request::UnmapMemory, Words({kWindow, 2048}));

    Step();
    CloseDriver();
    if (const Call* call = OnlyCall("CloseDriver")) {
        Check(call->function == "CloseHandle" && call->handle == kDevice,
              "CloseDriver: " + call->function + " of another handle");
    }

    // An open that fails keeps the system's error code.
    Step();
    script.fail = true;
    script.error = 2;
    Check(!OpenDriver(), "a failing open succeeded");
    Check(LastError == 2, "LastError " + std::to_string(LastError) + " after a failing open");
    Check(DriverHandle == deviceio::InvalidHandle(), "a handle kept from a failing open");

    script.active = false;
    if (failures == 0) {
        std::printf("the device calls reach kernel32 as the driver channel makes them\n");
    }
    return failures == 0 ? 0 : 1;
}
