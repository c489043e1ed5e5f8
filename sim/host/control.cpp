/*
 * Carries out one client command as a single exchange with the board: open the device, send one
 * private request, turn the reply into text, close the device. RunClientCommand prints nothing
 * itself; it leaves text in *out or *error and returns the exit status. Failed calls are worded by
 * DescribeError from their Win32 code, unless the caller's callback has a fuller reason for a
 * failed open.
 */
#include "control.h"

#include "deviceio/deviceio.h"
#include "hex.h"
#include "status.h"

namespace boardsim::host {

namespace {

using namespace deviceio;

}  // namespace

std::string DescribeError(uint32_t code) {
    std::string what;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            what = "no simulated board is running";
            break;
        case ERROR_ACCESS_DENIED:
            what = "access denied: the board's device belongs to another user";
            break;
        case ERROR_INVALID_FUNCTION:
            what = "the driver does not know the request";
            break;
        case ERROR_INVALID_PARAMETER:
            what = "the driver refused the request's parameters";
            break;
        case ERROR_DEVICE_NOT_CONNECTED:
            what = "the simulated board went away";
            break;
        case ERROR_BUSY:
            what = "the simulated board is busy or not answering";
            break;
        default:
            what = "request failed";
            break;
    }
    // The number is appended to known and unknown codes alike, so the default wording still tells
    // errors apart: 1234 gives "request failed (error 1234)".
    return what + " (error " + std::to_string(code) + ")";
}

int RunClientCommand(const Options& options, std::string* out, std::string* error,
                     WhyOpenFailed why_open_failed) {
    HANDLE device = CreateFileA(bivrax::kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == InvalidHandle()) {
        // Saved before the callback runs, since calls made there could replace the thread's last
        // error.
        const DWORD code = GetLastError();
        const std::string why = why_open_failed != nullptr ? why_open_failed(code) : "";
        *error =
            "can't open " + std::string(bivrax::kDevicePath) + ": " +
            (why.empty() ? DescribeError(code) : why + " (error " + std::to_string(code) + ")");
        return 1;
    }
    // Serves peek and poke alike: the length passed with each call, not the array's size, sets how
    // much is sent.
    uint8_t in[boardctl::poke::kInputSize] = {};
    uint8_t reply[boardctl::status::kSize] = {};
    DWORD returned = 0;
    BOOL ok = kFalse;
    switch (options.command) {
        case Command::Status:
            ok = DeviceIoControl(device, boardctl::kStatus, nullptr, 0, reply, sizeof reply,
                                 &returned, nullptr);
            if (ok) {
                Status status = DecodeStatus(reply);
                *out = options.json ? FormatStatusJson(status) : FormatStatusText(status);
            }
            break;
        case Command::Peek:
            bivrax::Store32(in + boardctl::peek::kOffset, options.offset);
            ok = DeviceIoControl(device, boardctl::kPeek, in, boardctl::peek::kInputSize, reply,
                                 boardctl::peek::kOutputSize, &returned, nullptr);
            if (ok) {
                *out = Hex32(bivrax::Load32(reply + boardctl::peek::kValue)) + "\n";
            }
            break;
        case Command::Poke:
            bivrax::Store32(in + boardctl::poke::kOffset, options.offset);
            bivrax::Store32(in + boardctl::poke::kValue, options.value);
            ok = DeviceIoControl(device, boardctl::kPoke, in, boardctl::poke::kInputSize, nullptr,
                                 0, &returned, nullptr);
            break;
        // A command without a device request ends here. The handle is already open, so this early
        // return has to close it too.
        default:
            *error = "not a client command";
            CloseHandle(device);
            return 1;
    }
    // Read before CloseHandle, which may change the last error; the message below would then
    // describe the wrong call.
    DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(device);
    if (!ok) {
        *error = DescribeError(code);
        return 1;
    }
    return 0;
}

}  // namespace boardsim::host
