// The recording back end: each call is kept, then passed on to the back end
// linked behind this one. The link (CMakeLists.txt) sends the program's
// references to CreateFileA, DeviceIoControl and CloseHandle here, to
// __wrap_NAME, and __real_NAME to that back end's NAME.
#include "bivrax.h"
#include "deviceio/deviceio.h"
#include "deviceio/recording.h"
#include "deviceio/unix/caller_memory.h"

namespace deviceio {

extern "C" {
HANDLE __real_CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                          DWORD disposition, DWORD flags, HANDLE template_file);
BOOL __real_DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                            DWORD out_length, DWORD* bytes_returned, void* overlapped);
BOOL __real_CloseHandle(HANDLE handle);
}

namespace recording {

namespace {
Recorder recorder;
}  // namespace

Recorder& Get() {
    return recorder;
}

Recorder& Reset() {
    recorder = Recorder{};
    recorder.answer = [](const Request&, uint8_t*) { return 0u; };
    return recorder;
}

}  // namespace recording

extern "C" {

HANDLE __wrap_CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                          DWORD disposition, DWORD flags, HANDLE template_file) {
    recording::recorder.opens.push_back(
        {name != nullptr ? name : "", access, share_mode, disposition, flags});
    return __real_CreateFileA(name, access, share_mode, security, disposition, flags,
                              template_file);
}

BOOL __wrap_DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
                            DWORD out_length, DWORD* bytes_returned, void* overlapped) {
    auto* bytes = static_cast<uint8_t*>(in);
    recording::Request request;
    request.code = code;
    if (bytes != nullptr) {
        request.in.assign(bytes, bytes + in_length);
    }
    request.in_length = in_length;
    request.out_length = out_length;
    request.out_is_in = out == in;
    request.out_null = out == nullptr;
    // The bytes a WriteMemory hands the driver live with the caller: keep
    // them as they were staged.
    if (code == bivrax::CodeOf(bivrax::Request::WriteMemory) && bytes != nullptr &&
        in_length == bivrax::Info(bivrax::Request::WriteMemory).input_length) {
        uint32_t length = bivrax::Load32(bytes + bivrax::copy::kLength);
        if (const uint8_t* staged =
                staging::Resolve(bivrax::Load32(bytes + bivrax::copy::kSource), length)) {
            request.written.assign(staged, staged + length);
        }
    }
    recording::recorder.requests.push_back(request);
    return __real_DeviceIoControl(device, code, in, in_length, out, out_length, bytes_returned,
                                  overlapped);
}

BOOL __wrap_CloseHandle(HANDLE handle) {
    ++recording::recorder.closes;
    return __real_CloseHandle(handle);
}

}  // extern "C"

}  // namespace deviceio
