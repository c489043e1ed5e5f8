// tavro-boardsim: the simulated TAVRO board and its board-support driver, or,
// with a command, a client that asks the running one for its state.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "bivrax.h"
#include "board_view.h"
#include "control.h"
#include "options.h"
#include "rtl_registers.h"
#include "server.h"
#include "simlink_socket.h"
#include "tavro_version.h"
#include "trace_file.h"
#include "vcd_file.h"
#include "watched_block.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The work one access of the RTL block may take: the reference block's takes
// microseconds.
constexpr std::chrono::milliseconds kAccessBound{2000};

boardsim::Server* g_server = nullptr;

extern "C" void OnStopSignal(int) {
    if (g_server != nullptr) {
        g_server->Stop();
    }
    // The serving thread may be held in the RTL block.
    boardsim::WatchedBlock::Hurry();
}

// Says `message` on stderr; returns the exit status of a failure.
int PrintError(const std::string& message) {
    std::fprintf(stderr, "tavro-boardsim: %s\n", message.c_str());
    return kExitFailure;
}

// The same, for a file the command line names that must not be written.
int PrintOpenError(const std::string& message, bool refused) {
    PrintError(message);
    return refused ? kExitUsage : kExitFailure;
}

// Whether the paths name one file: the same file now, or the same place for
// a new one.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat x, y;
    if (stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0) {
        return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
    }
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) ==
           std::filesystem::weakly_canonical(b, ignored);
}

// Two outputs on one file would write over each other: the message that
// says which two, or empty.
std::string SharedOutput(const boardsim::host::Options& options) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--trace", &options.trace_path},
        {"--vcd", &options.vcd_path},
        {"--rtl-trace", &options.rtl_trace_path}};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& a = *outputs[i].second;
            const std::string& b = *outputs[j].second;
            if (!a.empty() && !b.empty() && SameFile(a, b)) {
                return std::string(outputs[i].first) + " and " + outputs[j].first +
                       " name the same file (" + a + ", " + b + "); give each its own";
            }
        }
    }
    return "";
}

// The view on the server's board: it repaints after each request the server
// serves, and closing it stops the server, as closing its terminal does.
// Null, after a warning, when there is no display. Call before server.Run(),
// and let the view go before the server.
std::unique_ptr<boardview::BoardView> OpenView(boardsim::Server& server) {
    std::unique_ptr<boardview::BoardView> view = boardview::BoardView::Open(
        [&server] { return boardsim::LitWord(server.Snapshot().leds); },
        [&server] {
            std::fprintf(stderr, "tavro-boardsim: the view was closed; stopping the board\n");
            server.Stop();
        });
    if (view) {
        server.AddListener(view->Notifier());
    }
    return view;
}

// Access to the device denied: its folder or its socket says why.
std::string WhyAccessDenied(uint32_t code) {
    std::string name, path;
    if (code != win32::ERROR_ACCESS_DENIED || !simlink::DeviceNameOf(bivrax::kDevicePath, &name) ||
        !simlink::SocketPath(name, &path)) {
        return "";
    }
    return simlink::DescribeSocket(path);
}

// Stop signals are held back while the socket is made: once it listens a
// client can connect, and a stop signal from then on must reach the handler,
// not end the program with the socket left behind.
sigset_t HoldStopSignals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Its terminal closing, as when started from the desktop entry.
    sigaddset(&stop_signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    return stop_signals;
}

// From here on the socket is ours: a stop signal, however early (opening the
// view may take seconds), stops `server`, which removes it. The signals keep
// their handler, a no-op once the server is gone, to the end: one that comes
// while the board stops (Ctrl-C to a whole group and a kill together) must
// not end it before its socket is gone and its files written.
void HandleStopSignals(boardsim::Server* server, const sigset_t& stop_signals) {
    g_server = server;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigprocmask(SIG_UNBLOCK, &stop_signals, nullptr);
}

// What the board writes, and with --rtl serves from, beside its own model:
// the trace, the waveform, the RTL block and the RTL's own trace. They
// outlive the server, which writes to them (and serves from the block) to
// the end. Each file says its own failure on stderr when it happens.
class Outputs {
  public:
    // Opens what `options` name and hands each to `server`. False with a
    // message, *refused saying the command line named a file not to write.
    bool Open(const boardsim::host::Options& options, boardsim::Server& server, std::string* error,
              bool* refused) {
        if (!options.trace_path.empty()) {
            if (!trace_.Open(options.trace_path, error, refused)) {
                return false;
            }
            server.SetTrace(&trace_);
        }
        if (options.rtl && !ServeFromRtl(options, server, error, refused)) {
            return false;
        }
        if (!options.vcd_path.empty()) {
            if (!vcd_.Open(options.vcd_path, "tavro-boardsim " TAVRO_VERSION, server.Snapshot(),
                           server.SnapshotPins(), error, refused)) {
                return false;
            }
            // One whose very first write failed (and said so) takes no more.
            if (!vcd_.failed()) {
                server.SetVcd(&vcd_);
            }
        }
        return true;
    }

    // Closes each; false when one is not the whole run.
    bool Close() {
        bool whole = trace_.Close();
        whole = vcd_.Close() && whole;
        return (rtl_ == nullptr || rtl_->StopTrace()) && whole;
    }

    // The RTL block ended the simulation (it said so when it did).
    bool rtl_ended() const { return rtl_ != nullptr && !rtl_->end().empty(); }

  private:
    // The register window from the verilated block, its own signals traced
    // to --rtl-trace's file, each access bounded. A block that ends the
    // simulation stops the board. Its bus is paced as an interconnect paces
    // it, but never reset in the middle of an access: that would lose the
    // pins and registers the user set.
    bool ServeFromRtl(const boardsim::host::Options& options, boardsim::Server& server,
                      std::string* error, bool* refused) {
        rtl_ = std::make_unique<boardsim::rtl::RtlRegisters>(stderr, [&server] { server.Stop(); });
        if (!options.rtl_trace_path.empty()) {
            const int fd = boardsim::OpenOutputFile(options.rtl_trace_path, "the RTL trace file",
                                                    error, refused);
            if (fd < 0) {
                return false;
            }
            rtl_->StartTrace(fd, options.rtl_trace_path);
            // Each request's time beside its cycles, on --vcd's time axis.
            server.SetRequestListener([rtl = rtl_.get()](uint64_t us) { rtl->SetRequestTime(us); });
        }
        watched_ = std::make_unique<boardsim::WatchedBlock>(rtl_.get(), &server, kAccessBound);
        server.SetRegisterBlock(watched_.get());
        return true;
    }

    boardsim::TraceFile trace_{stderr};
    boardsim::VcdFile vcd_{boardsim::VcdFile::SteadyMicroseconds, stderr};
    std::unique_ptr<boardsim::rtl::RtlRegisters> rtl_;
    std::unique_ptr<boardsim::WatchedBlock> watched_;
};

// Serves until told to stop, with its view when asked for; the exit status.
int Run(const boardsim::host::Options& options, boardsim::Server& server, const Outputs& outputs) {
    // Closes before the board goes.
    auto board_view = options.view ? OpenView(server) : nullptr;
    std::fprintf(stderr, "tavro-boardsim: serving %s on %s\n", bivrax::kDevicePath,
                 server.socket_path().c_str());
    std::string error;
    if (!server.Run(&error)) {
        return PrintError(error);
    }
    return outputs.rtl_ended() ? kExitFailure : 0;
}

int Serve(const boardsim::host::Options& options) {
    Outputs outputs;  // declared before the server, to outlive it
    int status = 0;
    {
        const sigset_t stop_signals = HoldStopSignals();
        boardsim::Server server(options.config);
        std::string error;
        if (!server.Listen(bivrax::kDeviceName, &error)) {
            return PrintError(error);
        }
        HandleStopSignals(&server, stop_signals);
        // Opened only once the socket is ours: a refused second simulator
        // must not truncate the files of the one that serves.
        bool refused = false;
        status = outputs.Open(options, server, &error, &refused) ? Run(options, server, outputs)
                                                                 : PrintOpenError(error, refused);
        g_server = nullptr;
    }
    // A file that is not the whole run (said when it failed) fails it.
    return outputs.Close() ? status : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a client that has gone must fail, not kill the board.
    signal(SIGPIPE, SIG_IGN);
    // A trace past the file size limit (ulimit -f) is a failed write, said
    // as such, like a full disk: not the end of the board.
    signal(SIGXFSZ, SIG_IGN);

    boardsim::host::Options options;
    std::string error;
    if (!boardsim::host::ParseCommandLine(argc, argv, &options, &error, /*for_boardsim=*/true)) {
        std::fprintf(stderr, "tavro-boardsim: %s\n", error.c_str());
        return kExitUsage;
    }
    switch (options.command) {
        case boardsim::host::Command::Help:
            std::fputs(boardsim::host::HelpText("tavro-boardsim").c_str(), stdout);
            return 0;
        case boardsim::host::Command::Version:
            std::fputs("tavro-boardsim " TAVRO_VERSION "\n", stdout);
            return 0;
        case boardsim::host::Command::Serve:
            if (const std::string shared = SharedOutput(options); !shared.empty()) {
                std::fprintf(stderr, "tavro-boardsim: %s\n", shared.c_str());
                return kExitUsage;
            }
            return Serve(options);
        default: {
            std::string out;
            int status = boardsim::host::RunClientCommand(options, &out, &error, &WhyAccessDenied);
            std::fputs(out.c_str(), stdout);
            return status == 0 ? 0 : PrintError(error);
        }
    }
}
