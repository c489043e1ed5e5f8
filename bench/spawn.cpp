// Runs one program and says when it was ready and how big it got: the time
// from just before the exec to the line "ready" on its standard output, to its
// exit, and its peak resident set. Timing is on this side of the pipe, so the
// program's clock (Wine's, say) does not matter.
//
//   bench-spawn [--board [--board-cpu C]] PROGRAM [ARGS...]
// prints one line: ready_ms exit_ms maxrss_kib exit_status
//
// With --board a simulated board serves the program: tavro-boardsim started
// (before the clock starts) in a runtime directory of its own, stopped after.
// It runs where bench-spawn runs (taskset), the program's CPU, or with
// --board-cpu on CPU C alone, as on a user's machine, where each request
// wakes it on another CPU.
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "sim_launcher.h"
#include "temp_dir.h"

extern char** environ;

namespace {

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const bool board = argc > 1 && std::strcmp(argv[1], "--board") == 0;
    if (board) {
        --argc;
        ++argv;
    }
    int board_cpu = -1;
    bool understood = true;
    if (board && argc > 2 && std::strcmp(argv[1], "--board-cpu") == 0) {
        char* end = nullptr;
        const long cpu = std::strtol(argv[2], &end, 10);
        understood = *argv[2] != '\0' && *end == '\0' && cpu >= 0 && cpu < CPU_SETSIZE;
        board_cpu = static_cast<int>(cpu);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || !understood) {
        std::fprintf(stderr, "usage: bench-spawn [--board [--board-cpu C]] PROGRAM [ARGS...]\n");
        return 2;
    }
    std::unique_ptr<testsupport::RuntimeDir> runtime;
    std::unique_ptr<testsupport::Simulator> simulator;
    if (board) {
        // The simulator takes the CPUs this process has as it starts it.
        cpu_set_t own;
        if (sched_getaffinity(0, sizeof own, &own) != 0) {
            std::perror("sched_getaffinity");
            return 2;
        }
        if (board_cpu >= 0) {
            cpu_set_t apart;
            CPU_ZERO(&apart);
            CPU_SET(board_cpu, &apart);
            if (sched_setaffinity(0, sizeof apart, &apart) != 0) {
                std::perror("sched_setaffinity");
                return 2;
            }
        }
        runtime = std::make_unique<testsupport::RuntimeDir>();
        simulator = std::make_unique<testsupport::Simulator>(*runtime);
        if (sched_setaffinity(0, sizeof own, &own) != 0) {
            std::perror("sched_setaffinity");
            return 2;
        }
        if (!simulator->started()) {
            std::fprintf(stderr, "no simulated board: %s\n", simulator->Errors().c_str());
            return 2;
        }
    }
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid;
    const double start = NowMs();
    if (posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    close(out[1]);
    double ready = -1;
    std::string line;
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            if (ready < 0 && line.find("ready") != std::string::npos) {
                ready = NowMs() - start;
            }
            line.clear();
        }
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double exited = NowMs() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.3f %.3f %ld %d\n", ready, exited, usage.ru_maxrss, code);
    return 0;
}
