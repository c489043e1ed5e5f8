// The real tavro-boardsim for tests and benchmarks: serving in the background
// in a runtime directory of the test's own, or run once as a command with its
// output collected. Every wait is bounded, so a broken simulator fails a test
// instead of hanging it, and every process started here dies with the thread
// that started it, even when the test is killed outright (SIGKILL): a
// simulator left behind would hold ctest's output pipe until its timeout.
// Its runtime folder then goes too (TempDir's reaper).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "board_status.h"
#include "temp_dir.h"

namespace testsupport {

// Generous bounds: they only keep a broken run from hanging, nothing is timed.
inline constexpr auto kStartBound = std::chrono::seconds(20);
inline constexpr auto kExitBound = std::chrono::seconds(60);

// The tavro-boardsim of this build.
const char* BoardsimPath();

struct Result {
    int exit = -1;  // exit status, 128 + signal, or -1 when it had to be killed
    std::string out;
    std::string err;
};

// Starts `args` (args[0] the program's path) with stdout and stderr on the
// given descriptors (-1: this process's own), and XDG_RUNTIME_DIR set to
// `runtime_dir` unless that is empty. The child gets SIGKILL when the calling
// thread ends. Returns its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, int out_fd = -1, int err_fd = -1,
            const std::string& runtime_dir = "");

// For a child just forked from `parent` (getpid() before the fork): it gets
// SIGKILL when the forking thread ends, and exits at once when that has
// happened already. Async-signal-safe; call it again after changing user,
// which clears the request.
void DieWithParent(pid_t parent);

// Waits for `pid` within kExitBound, killing it when the bound passes; how it
// ended as in Result::exit.
int WaitExit(pid_t pid);

// Runs a command to completion (bounded) and collects what it printed.
Result Run(const std::vector<std::string>& args, const std::string& runtime_dir = "");
// `tavro-boardsim ARGS`, run so.
Result Boardsim(std::vector<std::string> args, const std::string& runtime_dir = "");

// Whether a simulator serves on `socket` now: a connection to it is taken
// and greeted, as every client's is (`tavro-boardsim status` too). This is
// the one test of "serving": the socket file exists from bind(), before
// listen(), and a connection is accepted into the backlog before the
// simulator takes clients. Waits for the greeting within `bound`.
bool Answers(const std::string& socket,
             std::chrono::milliseconds bound = std::chrono::milliseconds(kStartBound));

// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
// The text's lines, without their newlines.
std::vector<std::string> Lines(const std::string& text);

// tavro-boardsim serving in `runtime`, stopped (SIGTERM) at the end.
class Simulator {
  public:
    // Starts it with `options` and waits until it answers on its socket;
    // started() says whether it did. Its stderr goes to a file in `runtime`.
    explicit Simulator(const RuntimeDir& runtime, std::vector<std::string> options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool started() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Sends `sig` and returns how it ended (see WaitExit); -1 if not running.
    int Stop(int sig);

    // What it printed on stderr so far.
    std::string Errors() const;

    // `tavro-boardsim ARGS` against this simulator.
    Result Command(std::vector<std::string> args) const;
    // Its state (`status --json`); throws std::runtime_error when that fails.
    BoardStatus Status() const;
    // Writes a register from outside the program; throws when refused.
    void Poke(uint32_t offset, uint32_t value) const;

  private:
    std::string runtime_;
    std::string socket_;
    std::string err_path_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace testsupport
