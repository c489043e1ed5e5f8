/*
 * Runs child processes under deadlines and talks to a simulator through its command line and
 * socket. Spawn starts each child; Run adds pipes for its output and WaitExit for its end, and
 * Boardsim puts the program's path in front. Simulator keeps one child in the background: its
 * constructor polls Answers until the greeting comes, its commands go through Boardsim with the
 * same runtime directory, and Stop reaps it.
 */
#include "sim_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bivrax.h"
#include "simlink.h"

extern char** environ;

namespace testsupport {

const char* BoardsimPath() {
    return TAVRO_BOARDSIM;
}

void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Handed to another parent before the request took hold: go now.
    if (getppid() != parent) {
        _exit(127);
    }
}

pid_t Spawn(const std::vector<std::string>& args, int out_fd, int err_fd,
            const std::string& runtime_dir) {
    // Everything the child needs is built before fork: after it, only
    // async-signal-safe calls (the GUI tests' process has threads).
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execve needs both arrays to end in a null pointer. Their entries point into args, environ
    // and runtime_entry, which stay alive past the fork.
    argv.push_back(nullptr);
    const std::string runtime_entry = "XDG_RUNTIME_DIR=" + runtime_dir;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        // 16 is the length of "XDG_RUNTIME_DIR=". The inherited entry is left out so that the
        // child doesn't see two, of which getenv would typically find the old one first.
        if (runtime_dir.empty() || std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) {
            envp.push_back(*e);
        }
    }
    if (!runtime_dir.empty()) {
        envp.push_back(const_cast<char*>(runtime_entry.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);  // however we end
        // A session of its own, as the end-to-end tests start their programs.
        // In the test's process group a simulator that the test holds stopped
        // (SIGSTOP) would get SIGHUP from the kernel should that group be
        // orphaned meanwhile (the shell that started the test gone), and the
        // simulator takes SIGHUP for its terminal closing: it would end.
        setsid();
        if (out_fd >= 0) {
            // The copy made by dup2 lacks the close-on-exec flag, so it survives execve while an
            // O_CLOEXEC original closes.
            dup2(out_fd, 1);
        }
        if (err_fd >= 0) {
            dup2(err_fd, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    return pid;
}

int WaitExit(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + kExitBound;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL can't be caught, so this wait may block; it reaps the child so that no
            // zombie stays.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An exit status passes through as it is; an end by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Result Run(const std::vector<std::string>& args, const std::string& runtime_dir) {
    int out[2], err[2];
    Result result;
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    pid_t pid = Spawn(args, out[1], err[1], runtime_dir);
    // The parent's write ends must go, or the reads below would never see end of file and the loop
    // would run to its deadline.
    close(out[1]);
    close(err[1]);
    auto deadline = std::chrono::steady_clock::now() + kExitBound;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0 && std::chrono::steady_clock::now() < deadline) {
        // Waking at least every 100 ms lets the loop check the deadline even when the child prints
        // nothing.
        if (poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, as a hangup may come without POLLIN; read then returns 0 and the
            // pipe is closed. Serving both pipes in one loop keeps the child from blocking on a
            // full one.
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    // poll skips negative descriptors and sets their revents to 0, so the other
                    // pipe can go on alone.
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
    // WaitExit counts its own kExitBound from here, so a child that hangs with its output open can
    // take about two bounds, 120 seconds.
    result.exit = pid > 0 ? WaitExit(pid) : -1;
    return result;
}

Result Boardsim(std::vector<std::string> args, const std::string& runtime_dir) {
    args.insert(args.begin(), BoardsimPath());
    return Run(args, runtime_dir);
}

bool Answers(const std::string& socket_path, std::chrono::milliseconds bound) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Connected means listened to, not yet served: the greeting comes
        // once the simulator takes its clients.
        pollfd greeting = {fd, POLLIN, 0};
        // One byte more than a header: the socket keeps message boundaries, so a longer message
        // reads as kHeaderSize + 1 and is refused.
        uint8_t hello[simlink::reply::kHeaderSize + 1];
        ok = poll(&greeting, 1, static_cast<int>(bound.count())) == 1 &&
             recv(fd, hello, sizeof hello, MSG_DONTWAIT) == simlink::reply::kHeaderSize &&
             bivrax::Load32(hello + simlink::reply::kMagic) == simlink::kReplyMagic &&
             bivrax::Load32(hello + simlink::reply::kStatus) == 0;
    }
    close(fd);
    return ok;
}

std::string ReadFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// An empty line inside the text is kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

Simulator::Simulator(const RuntimeDir& runtime, std::vector<std::string> options)
    : runtime_(runtime.path()),
      socket_(runtime.socket()),
      err_path_(runtime.path() + "/boardsim.err") {
    std::vector<std::string> args = {BoardsimPath()};
    args.insert(args.end(), options.begin(), options.end());
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Its stdout stays the test's own; only stderr goes to the file, which was emptied when
    // opened.
    pid_ = Spawn(args, -1, err, runtime_);
    if (err >= 0) {
        close(err);
    }
    if (pid_ <= 0) {
        pid_ = -1;
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + kStartBound;
    // With nobody listening, connect fails and Answers returns at once, so an early exit of the
    // child is noticed within milliseconds.
    while (!Answers(socket_)) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it exited: started() says so, Errors() why
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // pid_ is kept here, so the destructor still stops a simulator that runs but never
            // answered.
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ready_ = true;
}

// Stopping comes first, so that the file holds everything printed up to the end. It is read even
// when the test has already called Stop, so the runtime directory must still exist at this point.
Simulator::~Simulator() {
    Stop(SIGTERM);
    // In a sanitizer build a report from the simulator fails the test that
    // ran it, as one from the test's own process does, even when nothing
    // looked at how the simulator ended.
    const std::string errors = Errors();
    if (errors.find("Sanitizer:") != std::string::npos ||
        errors.find(": runtime error: ") != std::string::npos) {
        std::fprintf(stderr, "tavro-boardsim reported:\n%s\n", errors.c_str());
        std::abort();
    }
}

int Simulator::Stop(int sig) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, sig);
    int status = WaitExit(pid_);
    // Once reaped, the pid may be given to another process; clearing it keeps a second Stop from
    // signalling that one. ready_ stays as it was, so started() still tells how the start went.
    pid_ = -1;
    return status;
}

std::string Simulator::Errors() const {
    return ReadFile(err_path_);
}

Result Simulator::Command(std::vector<std::string> args) const {
    // The command gets the same XDG_RUNTIME_DIR as the simulator, which ties it to this one and
    // not to another running on the machine.
    return Boardsim(std::move(args), runtime_);
}

namespace {
std::string Said(const std::vector<std::string>& args, const Result& r) {
    std::string line = "tavro-boardsim";
    for (const std::string& a : args) {
        line += " " + a;
    }
    return line + " exited " + std::to_string(r.exit) + ": " + r.err;
}
}  // namespace

BoardStatus Simulator::Status() const {
    const std::vector<std::string> args = {"status", "--json"};
    Result r = Command(args);
    if (r.exit != 0) {
        throw std::runtime_error(Said(args, r));
    }
    return ParseStatus(r.out);
}

void Simulator::Poke(uint32_t offset, uint32_t value) const {
    char o[16], v[16];
    // "0x", eight digits at most and the terminator take 11 bytes, so 16 suffice. Poke(0x488, 32)
    // runs "poke 0x488 0x20".
    std::snprintf(o, sizeof o, "0x%X", offset);
    std::snprintf(v, sizeof v, "0x%X", value);
    const std::vector<std::string> args = {"poke", o, v};
    Result r = Command(args);
    if (r.exit != 0) {
        throw std::runtime_error(Said(args, r));
    }
}

}  // namespace testsupport
