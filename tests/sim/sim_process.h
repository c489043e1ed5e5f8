// Test helpers that run the real tavro-boardsim: a private XDG_RUNTIME_DIR per
// test, the simulator as a child process, and commands run to completion with
// their output. Every wait is bounded so that a broken simulator fails a test
// instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

// Generous bounds: they only keep a broken run from hanging, nothing is timed.
inline constexpr auto kStartBound = std::chrono::seconds(20);
inline constexpr auto kExitBound = std::chrono::seconds(60);

inline const char* BoardsimPath() {
    return TAVRO_BOARDSIM;
}

// A temporary directory that this test's process uses as XDG_RUNTIME_DIR.
class RuntimeDir {
  public:
    RuntimeDir() {
        char pattern[] = "/tmp/tavro-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~RuntimeDir() {
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            int ignored = std::system(command.c_str());
            (void)ignored;
        }
    }
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

    const std::string& path() const { return path_; }
    std::string dir() const { return path_ + "/tavro"; }
    std::string socket() const { return dir() + "/BivraxDevice0"; }

  private:
    std::string path_;
};

inline pid_t Spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
    pid_t pid = fork();
    if (pid == 0) {
        if (out_fd >= 0) {
            dup2(out_fd, 1);
        }
        if (err_fd >= 0) {
            dup2(err_fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for `pid` within the bound; kills it when the bound passes. Returns
// the exit status, 128 + signal for a signal, or -1 when it had to be killed.
inline int WaitExit(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + kExitBound;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

// Runs a command to completion (bounded) and collects what it printed.
inline Result Run(const std::vector<std::string>& args) {
    int out[2], err[2];
    Result result;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    pid_t pid = Spawn(args, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    auto deadline = std::chrono::steady_clock::now() + kExitBound;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    result.exit = WaitExit(pid);
    return result;
}

inline Result Boardsim(std::vector<std::string> args) {
    args.insert(args.begin(), BoardsimPath());
    return Run(args);
}

// Whether a simulator answers on `path` now.
inline bool Answers(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

inline std::string ReadFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    if (fd >= 0) {
        close(fd);
    }
    return text;
}

// tavro-boardsim serving in the background, stopped (SIGTERM) at the end.
class Simulator {
  public:
    // Starts it with `options` and waits until it answers on its socket.
    explicit Simulator(const RuntimeDir& runtime, std::vector<std::string> options = {})
        : socket_(runtime.socket()) {
        std::vector<std::string> args = {BoardsimPath()};
        args.insert(args.end(), options.begin(), options.end());
        err_path_ = runtime.path() + "/boardsim.err";
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = Spawn(args, -1, err);
        close(err);
        auto deadline = std::chrono::steady_clock::now() + kStartBound;
        while (!Answers(socket_)) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;  // it exited: started() says so
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ready_ = true;
    }
    ~Simulator() {
        if (pid_ > 0) {
            Stop(SIGTERM);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool started() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Sends `sig` and returns how it ended (see WaitExit).
    int Stop(int sig) {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, sig);
        int status = WaitExit(pid_);
        pid_ = -1;
        return status;
    }

    std::string Errors() const { return ReadFile(err_path_); }

  private:
    std::string socket_;
    std::string err_path_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace simtest
