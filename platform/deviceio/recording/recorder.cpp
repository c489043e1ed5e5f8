// The device calls of the recording back end: each is kept, then passed on to
// deviceio::system, the target system's calls or the scripted stand-in.
#include "bivrax.h"
#include "caller_memory.h"
#include "deviceio/system.h"
#include "recording.h"

namespace deviceio {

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

HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
    recording::recorder.opens.push_back(
        {name != nullptr ? name : "", access, share_mode, disposition, flags});
    return system::CreateFileA(name, access, share_mode, security, disposition, flags,
                               template_file);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_length, void* out,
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
    return system::DeviceIoControl(device, code, in, in_length, out, out_length, bytes_returned,
                                   overlapped);
}

BOOL CloseHandle(HANDLE handle) {
    ++recording::recorder.closes;
    return system::CloseHandle(handle);
}

DWORD GetLastError() {
    return system::GetLastError();
}

// Not a device call: passed on, not kept.
void ExplainOpenFailure(const char* name, DWORD error) {
    system::ExplainOpenFailure(name, error);
}

}  // namespace deviceio
