// tavro-simctl: the Wine test driver's control tool. It speaks the driver's
// private requests through \\.\BivraxDevice0 and prints what tavro-boardsim
// prints on Linux, so that tests read both boards the same way:
//   status [--json] | peek OFFSET | poke OFFSET VALUE   as tavro-boardsim;
//   configure [BOARD OPTION]...   tavro-boardsim's board options, applied now;
//   trace [--from N]              the requests so far, one JSON object a line;
//   handles                       {"open":N,"opened":N,"closed":N,"processes":
//                                 {"open":N,"opened":N,"closed":N}}: the
//                                 device's handles, this tool's own left out,
//                                 and the requesting processes the driver
//                                 opened to reach their memory;
//   caller                        {"bits":N,"driver_bits":N,"process":N,
//                                 "tool":N}: this tool as the driver sees it
//                                 (a 32- or 64-bit process, its id), the
//                                 driver's bits and the tool's own id;
//   raw                           one raw request per line of standard input
//                                 (see raw.h), for probing the driver; its
//                                 input may name the probe pages of pages.h.
//                                 A line it cannot read ends it, status 2.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "boardctl.h"
#include "control.h"
#include "deviceio/deviceio.h"
#include "driverctl.h"
#include "options.h"
#include "pages.h"
#include "raw.h"
#include "tavro_version.h"
#include "trace.h"

// deviceio.h spells Windows' constants as <windows.h> makes macros of them: the
// one other kernel32 function used here is declared instead.
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentProcessId(void);

namespace {

using namespace deviceio;
using boardsim::host::DescribeError;

// Says `message` on stderr; returns the exit status of a failure.
int PrintError(const std::string& message) {
    std::fprintf(stderr, "tavro-simctl: %s\n", message.c_str());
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
        PrintError(error);
        return 2;
    }
    if (options.command != boardsim::host::Command::Serve) {
        PrintError("configure takes board options only");
        return 2;
    }
    uint8_t wire[boardctl::configure::kSize];
    boardsim::EncodeConfig(options.config, wire);
    Device device;
    if (!device.ok()) {
        return PrintError(device.OpenError());
    }
    if (DWORD code = device.Request(boardctl::kConfigure, wire, sizeof wire, nullptr, 0, nullptr)) {
        return PrintError("configure: " + DescribeError(code));
    }
    return 0;
}

int RunTrace(int argc, const char* const* argv) {
    uint32_t first = 0;
    if (argc == 3 && std::string_view(argv[1]) == "--from") {
        if (!boardsim::host::ParseNumber(argv[2], 0xFFFFFFFF, &first)) {
            return PrintError("trace --from: expected a number");
        }
    } else if (argc != 1) {
        return PrintError("usage: trace [--from N]");
    }
    Device device;
    if (!device.ok()) {
        return PrintError(device.OpenError());
    }
    std::vector<uint8_t> reply(64 * 1024);
    std::string out;
    for (;;) {
        uint8_t in[4];
        bivrax::Store32(in, first);
        DWORD returned = 0;
        if (DWORD code = device.Request(winedriver::kReadTrace, in, sizeof in, reply.data(),
                                        static_cast<DWORD>(reply.size()), &returned)) {
            return PrintError("trace: " + DescribeError(code));
        }
        namespace rp = winedriver::reply;
        if (returned < rp::kHeader) {
            return PrintError("trace: short reply from the driver");
        }
        uint32_t total = bivrax::Load32(reply.data() + rp::kTotal);
        uint32_t count = bivrax::Load32(reply.data() + rp::kCount);
        uint32_t dropped = bivrax::Load32(reply.data() + rp::kDropped);
        uint32_t at = rp::kHeader;
        for (uint32_t i = 0; i < count; ++i) {
            boardsim::TraceEvent event;
            uint32_t size = 0;
            if (!winedriver::DecodeTraceEvent(reply.data() + at, returned - at, &event, &size)) {
                return PrintError("trace: malformed event from the driver");
            }
            out += boardsim::host::FormatTraceLine(uint64_t{first} + 1, event);
            at += size;
            ++first;
        }
        if (first >= total) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            if (dropped != 0) {
                return PrintError("trace: the driver's log was full; " + std::to_string(dropped) +
                                  " requests are missing");
            }
            return 0;
        }
        if (count == 0) {
            return PrintError("trace: an event does not fit the reply");
        }
    }
}

int RunHandles() {
    Device device;
    if (!device.ok()) {
        return PrintError(device.OpenError());
    }
    // The board counts the device's handles; its status report carries them.
    uint8_t reply[boardctl::status::kSize];
    DWORD returned = 0;
    if (DWORD code =
            device.Request(boardctl::kStatus, nullptr, 0, reply, sizeof reply, &returned)) {
        return PrintError("handles: " + DescribeError(code));
    }
    boardsim::Status status = boardsim::DecodeStatus(reply);
    // This tool's handle is open now and counted among the opened.
    uint32_t opened = status.opened - 1;
    uint32_t closed = status.closed;
    uint8_t processes[winedriver::kProcessesSize];
    if (DWORD code = device.Request(winedriver::kProcesses, nullptr, 0, processes, sizeof processes,
                                    &returned)) {
        return PrintError("handles: " + DescribeError(code));
    }
    uint32_t processes_opened = bivrax::Load32(processes);
    uint32_t processes_closed = bivrax::Load32(processes + 4);
    std::printf(
        "{\"open\":%lu,\"opened\":%lu,\"closed\":%lu,"
        "\"processes\":{\"open\":%lu,\"opened\":%lu,\"closed\":%lu}}\n",
        static_cast<unsigned long>(opened - closed), static_cast<unsigned long>(opened),
        static_cast<unsigned long>(closed),
        static_cast<unsigned long>(processes_opened - processes_closed),
        static_cast<unsigned long>(processes_opened), static_cast<unsigned long>(processes_closed));
    return 0;
}

int RunCaller() {
    Device device;
    if (!device.ok()) {
        return PrintError(device.OpenError());
    }
    namespace c = winedriver::caller;
    uint8_t reply[c::kSize];
    DWORD returned = 0;
    if (DWORD code =
            device.Request(winedriver::kCaller, nullptr, 0, reply, sizeof reply, &returned)) {
        return PrintError("caller: " + DescribeError(code));
    }
    std::printf("{\"bits\":%lu,\"driver_bits\":%lu,\"process\":%lu,\"tool\":%lu}\n",
                static_cast<unsigned long>(bivrax::Load32(reply + c::kBits)),
                static_cast<unsigned long>(bivrax::Load32(reply + c::kDriverBits)),
                static_cast<unsigned long>(bivrax::Load32(reply + c::kProcess)),
                static_cast<unsigned long>(GetCurrentProcessId()));
    return 0;
}

// The requests of RunRawRequests (raw.h) through the device; the scratch
// buffer's pointer is its 32-bit address in this 32-bit tool.
uint32_t SendThrough(void* device, uint32_t code, void* in, uint32_t in_length, void* out,
                     uint32_t out_length, uint32_t* returned) {
    DWORD done = 0;
    DWORD error =
        static_cast<Device*>(device)->Request(code, in, in_length, out, out_length, &done);
    *returned = done;
    return error;
}

int RunRaw() {
    Device device;
    if (!device.ok()) {
        return PrintError(device.OpenError());
    }
    static_assert(sizeof(void*) == 4, "the control tool is a 32-bit program");
    uint8_t scratch[16];
    std::vector<winedriver::RawWord> pages;
    std::string error;
    if (!winedriver::MakeProbePages(&pages, &error)) {
        return PrintError(error);
    }
    winedriver::RawMemory memory;
    memory.scratch = scratch;
    memory.scratch_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scratch));
    memory.words = pages;
    memory.describe = &winedriver::DescribeProbePages;
    if (int status = winedriver::RunRawRequests(&SendThrough, &device, memory, &error)) {
        PrintError(error);
        return status;
    }
    return 0;
}

int RunClient(int argc, const char* const* argv) {
    boardsim::host::Options options;
    std::string error;
    if (!boardsim::host::ParseCommandLine(argc, argv, &options, &error)) {
        return PrintError(error);
    }
    std::string out;
    int status = boardsim::host::RunClientCommand(options, &out, &error);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (status != 0) {
        return PrintError(error);
    }
    return 0;
}

// The tool's own commands beside the client commands, for both its parser
// and its usage. `run` gets the command's words, the command first; one
// that takes no argument is run only without one.
struct CommandSpec {
    std::string_view synopsis;  // the command, then its arguments
    std::string_view help;
    bool takes_arguments;
    int (*run)(int argc, const char* const* argv);
};

constexpr CommandSpec kCommands[] = {
    {"configure [OPTION]...", "the board options below, applied now", true, RunConfigure},
    {"trace [--from N]", "the requests so far, one JSON object a line", true, RunTrace},
    {"handles",
     "the device's handles (this tool's own left out) and the\n"
     "requesting processes the driver opened, as JSON",
     false, [](int, const char* const*) { return RunHandles(); }},
    {"caller",
     "this tool as the driver sees it (its bits, its process)\n"
     "and the driver's bits, as JSON",
     false, [](int, const char* const*) { return RunCaller(); }},
    {"raw < REQUESTS",
     "one raw request per line of standard input, for probing\n"
     "the driver; a line it cannot read ends it, status 2",
     false, [](int, const char* const*) { return RunRaw(); }},
};

std::string_view WordOf(const CommandSpec& command) {
    return command.synopsis.substr(0, command.synopsis.find(' '));
}

std::string Usage() {
    std::string text =
        "Usage: tavro-simctl COMMAND [ARGUMENT]...\n"
        "       tavro-simctl --help | --version\n"
        "\n"
        "Controls the simulated TAVRO board behind the Wine test driver\n"
        "(\\\\.\\BivraxDevice0), and prints what tavro-boardsim prints.\n"
        "\n"
        "Commands:\n" +
        boardsim::host::ClientCommandsHelp();
    for (const CommandSpec& command : kCommands) {
        text += boardsim::host::HelpLine(command.synopsis, command.help);
    }
    return text + "\nBoard options, as tavro-boardsim's:\n" + boardsim::host::BoardOptionsHelp();
}

}  // namespace

int main(int argc, char** argv) {
    // Lines end as on Linux, so that both boards' output compares byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) {
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    std::string_view word = argv[1];
    if (word == "--help" || word == "-h") {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (word == "--version") {
        std::fputs("tavro-simctl " TAVRO_VERSION "\n", stdout);
        return 0;
    }
    if (boardsim::host::IsClientCommand(word)) {
        return RunClient(argc, argv);
    }
    for (const CommandSpec& command : kCommands) {
        if (word == WordOf(command) && (command.takes_arguments || argc == 2)) {
            return command.run(argc - 1, argv + 1);
        }
    }
    std::fputs(Usage().c_str(), stderr);
    return 2;
}
