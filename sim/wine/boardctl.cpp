// tavro-boardctl: the Wine test driver's control tool. It speaks the driver's
// private requests through \\.\BivraxDevice0 and prints what tavro-boardsim
// prints on Linux, so that tests read both boards the same way:
//   status [--json] | peek OFFSET | poke OFFSET VALUE   as tavro-boardsim;
//   configure [BOARD OPTION]...   tavro-boardsim's board options, applied now;
//   trace [--from N]              the requests so far, one JSON object a line;
//   handles                       {"open":N,"opened":N,"closed":N}: the device's
//                                 handles, this tool's own left out;
//   caller                        {"bits":N,"driver_bits":N,"process":N,
//                                 "tool":N}: this tool as the driver sees it
//                                 (a 32- or 64-bit process, its id), the
//                                 driver's bits and the tool's own id;
//   raw                           one raw request per line of standard input
//                                 (see RunRaw), for probing the driver.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "boardctl.h"
#include "control.h"
#include "deviceio/deviceio.h"
#include "driverctl.h"
#include "options.h"
#include "trace.h"

// deviceio.h spells Windows' constants as <windows.h> makes macros of them: the
// one other kernel32 function used here is declared instead.
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentProcessId(void);

namespace {

using namespace deviceio;
using boardsim::host::DescribeError;

constexpr char kUsage[] =
    "Usage: tavro-boardctl status [--json]\n"
    "       tavro-boardctl peek OFFSET\n"
    "       tavro-boardctl poke OFFSET VALUE\n"
    "       tavro-boardctl configure [--board-id N] [--pci-id ID] [--base ADDR]\n"
    "                                [--refuse-map] [--fail REQUEST[:NTH][=ERROR]]...\n"
    "       tavro-boardctl trace [--from N]\n"
    "       tavro-boardctl handles\n"
    "       tavro-boardctl caller\n"
    "       tavro-boardctl raw < REQUESTS\n"
    "\n"
    "Controls the simulated TAVRO board behind the Wine test driver\n"
    "(\\\\.\\BivraxDevice0). Board options are tavro-boardsim's (see its --help).\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "tavro-boardctl: %s\n", message.c_str());
    return 1;
}

// The device, closed when the command ends.
class Device {
  public:
    Device()
        : handle_(CreateFileA(bivrax::kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr)),
          error_(handle_ == InvalidHandle() ? GetLastError() : ERROR_SUCCESS) {}
    ~Device() {
        if (handle_ != InvalidHandle()) {
            CloseHandle(handle_);
        }
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool ok() const { return handle_ != InvalidHandle(); }
    std::string OpenError() const {
        std::string why = DescribeError(error_);
        if (error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND) {
            why = "the test driver is not running (wine net start tavrosim) (error " +
                  std::to_string(error_) + ")";
        }
        return "can't open " + std::string(bivrax::kDevicePath) + ": " + why;
    }
    // 0 or the Win32 error code.
    DWORD Request(DWORD code, void* in, DWORD in_length, void* out, DWORD out_length,
                  DWORD* returned) {
        DWORD ignored = 0;
        if (!DeviceIoControl(handle_, code, in, in_length, out, out_length,
                             returned != nullptr ? returned : &ignored, nullptr)) {
            return GetLastError();
        }
        return ERROR_SUCCESS;
    }

  private:
    HANDLE handle_;
    DWORD error_;
};

int RunConfigure(int argc, const char* const* argv) {
    boardsim::host::Options options;
    std::string error;
    // argv[0] is "configure": the rest are the simulator's board options. A
    // bad one is a bad command line, status 2, as for tavro-boardsim.
    if (!boardsim::host::ParseCommandLine(argc, argv, &options, &error)) {
        Fail(error);
        return 2;
    }
    if (options.command != boardsim::host::Command::Serve || !options.trace_path.empty()) {
        Fail("configure takes board options only");
        return 2;
    }
    uint8_t wire[boardctl::configure::kSize];
    boardsim::EncodeConfig(options.config, wire);
    Device device;
    if (!device.ok()) {
        return Fail(device.OpenError());
    }
    if (DWORD code = device.Request(boardctl::kConfigure, wire, sizeof wire, nullptr, 0, nullptr)) {
        return Fail("configure: " + DescribeError(code));
    }
    return 0;
}

int RunTrace(int argc, const char* const* argv) {
    uint32_t first = 0;
    if (argc == 3 && std::string_view(argv[1]) == "--from") {
        if (!boardsim::host::ParseNumber(argv[2], 0xFFFFFFFF, &first)) {
            return Fail("trace --from: expected a number");
        }
    } else if (argc != 1) {
        return Fail("usage: trace [--from N]");
    }
    Device device;
    if (!device.ok()) {
        return Fail(device.OpenError());
    }
    std::vector<uint8_t> reply(64 * 1024);
    std::string out;
    for (;;) {
        uint8_t in[4];
        bivrax::Store32(in, first);
        DWORD returned = 0;
        if (DWORD code = device.Request(winedriver::kReadTrace, in, sizeof in, reply.data(),
                                        static_cast<DWORD>(reply.size()), &returned)) {
            return Fail("trace: " + DescribeError(code));
        }
        namespace rp = winedriver::reply;
        if (returned < rp::kHeader) {
            return Fail("trace: short reply from the driver");
        }
        uint32_t total = bivrax::Load32(reply.data() + rp::kTotal);
        uint32_t count = bivrax::Load32(reply.data() + rp::kCount);
        uint32_t dropped = bivrax::Load32(reply.data() + rp::kDropped);
        uint32_t at = rp::kHeader;
        for (uint32_t i = 0; i < count; ++i) {
            boardsim::TraceEvent event;
            uint32_t size = 0;
            if (!winedriver::DecodeRecord(reply.data() + at, returned - at, &event, &size)) {
                return Fail("trace: malformed record from the driver");
            }
            out += boardsim::host::FormatTraceLine(uint64_t{first} + 1, event);
            at += size;
            ++first;
        }
        if (first >= total) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            if (dropped != 0) {
                return Fail("trace: the driver's log was full; " + std::to_string(dropped) +
                            " requests are missing");
            }
            return 0;
        }
        if (count == 0) {
            return Fail("trace: a record does not fit the reply");
        }
    }
}

int RunHandles() {
    Device device;
    if (!device.ok()) {
        return Fail(device.OpenError());
    }
    uint8_t reply[winedriver::kHandlesSize];
    DWORD returned = 0;
    if (DWORD code =
            device.Request(winedriver::kHandles, nullptr, 0, reply, sizeof reply, &returned)) {
        return Fail("handles: " + DescribeError(code));
    }
    // This tool's handle is open now and counted among the opened.
    uint32_t opened = bivrax::Load32(reply) - 1;
    uint32_t closed = bivrax::Load32(reply + 4);
    std::printf("{\"open\":%lu,\"opened\":%lu,\"closed\":%lu}\n",
                static_cast<unsigned long>(opened - closed), static_cast<unsigned long>(opened),
                static_cast<unsigned long>(closed));
    return 0;
}

int RunCaller() {
    Device device;
    if (!device.ok()) {
        return Fail(device.OpenError());
    }
    namespace c = winedriver::caller;
    uint8_t reply[c::kSize];
    DWORD returned = 0;
    if (DWORD code =
            device.Request(winedriver::kCaller, nullptr, 0, reply, sizeof reply, &returned)) {
        return Fail("caller: " + DescribeError(code));
    }
    std::printf("{\"bits\":%lu,\"driver_bits\":%lu,\"process\":%lu,\"tool\":%lu}\n",
                static_cast<unsigned long>(bivrax::Load32(reply + c::kBits)),
                static_cast<unsigned long>(bivrax::Load32(reply + c::kDriverBits)),
                static_cast<unsigned long>(bivrax::Load32(reply + c::kProcess)),
                static_cast<unsigned long>(GetCurrentProcessId()));
    return 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string Hex(const uint8_t* data, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0xF];
    }
    return text;
}

// Each input line: CODE IN OUT_LENGTH, with CODE a number, IN the input bytes
// in hex ("-" for none; the word SCRATCH stands for the four bytes of the
// address of this tool's 16-byte scratch buffer) and OUT_LENGTH the output
// buffer's length. Each output line: {"error":N,"returned":N,"out":"HEX",
// "scratch":"HEX"}, with the scratch buffer as it is after the request. The
// scratch buffer starts as 00 01 02 .. 0f before each request.
int RunRaw() {
    Device device;
    if (!device.ok()) {
        return Fail(device.OpenError());
    }
    uint8_t scratch[16];
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        char code_text[32], in_text[1024];
        unsigned long out_length = 0;
        if (std::sscanf(line.c_str(), "%31s %1023s %lu", code_text, in_text, &out_length) != 3) {
            return Fail("raw: bad line '" + line + "'");
        }
        uint32_t code = 0;
        if (!boardsim::host::ParseNumber(code_text, 0xFFFFFFFF, &code)) {
            return Fail("raw: bad control code '" + std::string(code_text) + "'");
        }
        for (int i = 0; i < 16; ++i) {
            scratch[i] = static_cast<uint8_t>(i);
        }
        std::vector<uint8_t> in;
        std::string_view text = in_text;
        if (text == "-") {
            text = "";
        }
        while (!text.empty()) {
            if (text.substr(0, 7) == "SCRATCH") {
                uint8_t address[4];
                bivrax::Store32(address,
                                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scratch)));
                in.insert(in.end(), address, address + 4);
                text.remove_prefix(7);
                continue;
            }
            int high = HexDigit(text[0]);
            int low = text.size() > 1 ? HexDigit(text[1]) : -1;
            if (high < 0 || low < 0) {
                return Fail("raw: bad input bytes '" + std::string(in_text) + "'");
            }
            in.push_back(static_cast<uint8_t>(high * 16 + low));
            text.remove_prefix(2);
        }
        // One buffer for input and output, as the program's requests use it.
        std::vector<uint8_t> buffer(std::max<size_t>(in.size(), out_length) + 1, 0xEE);
        std::copy(in.begin(), in.end(), buffer.begin());
        DWORD returned = 0;
        DWORD error = device.Request(
            code, in.empty() ? nullptr : buffer.data(), static_cast<DWORD>(in.size()),
            out_length == 0 ? nullptr : buffer.data(), static_cast<DWORD>(out_length), &returned);
        std::printf("{\"error\":%lu,\"returned\":%lu,\"out\":\"%s\",\"scratch\":\"%s\"}\n",
                    static_cast<unsigned long>(error), static_cast<unsigned long>(returned),
                    Hex(buffer.data(), out_length).c_str(), Hex(scratch, sizeof scratch).c_str());
        std::fflush(stdout);
    }
    return 0;
}

int RunClient(int argc, const char* const* argv) {
    boardsim::host::Options options;
    std::string error;
    if (!boardsim::host::ParseCommandLine(argc, argv, &options, &error)) {
        return Fail(error);
    }
    std::string out;
    int status = boardsim::host::RunClientCommand(options, &out, &error);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (status != 0) {
        return Fail(error);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines end as on Linux, so that both boards' output compares byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string_view command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "status" || command == "peek" || command == "poke") {
        return RunClient(argc, argv);
    }
    if (command == "configure") {
        return RunConfigure(argc - 1, argv + 1);
    }
    if (command == "trace") {
        return RunTrace(argc - 1, argv + 1);
    }
    if (command == "handles" && argc == 2) {
        return RunHandles();
    }
    if (command == "caller" && argc == 2) {
        return RunCaller();
    }
    if (command == "raw" && argc == 2) {
        return RunRaw();
    }
    std::fputs(kUsage, stderr);
    return 2;
}
