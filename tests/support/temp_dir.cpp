#include "temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// $1 the folder. A second try after a moment: a child of the killed test
// may still be ending when the first comes.
constexpr char kReaper[] =
    "read -r word; [ \"$word\" = ended ] && exit 0; "
    "rm -rf -- \"$1\" 2>/dev/null || { sleep 1; rm -rf -- \"$1\"; }";

// The reaper for `path`: its pid, and in `fd` this end of its pipe (a
// socket pair, so that a word to a reaper already gone is no SIGPIPE;
// close-on-exec, so that no program the test starts holds it open).
// posix_spawn, not fork: the GUI tests' process has threads.
pid_t StartReaper(const std::string& path, int* fd) {
    int pipe_fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe_fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nor any other of the test's descriptors, a pipe that someone waits on.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A session of its own: a signal to the test's group (Ctrl-C, a
    // timeout) leaves it to do its work.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    const char* argv[] = {"/bin/sh", "-c", kReaper, "tavro-test-reaper", path.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, const_cast<char**>(argv), environ) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[0]);
    if (pid < 0) {
        close(pipe_fds[1]);
        return -1;
    }
    *fd = pipe_fds[1];
    return pid;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder under " + pattern);
    }
    path_ = pattern;
    reaper_ = StartReaper(path_, &reaper_fd_);
    if (reaper_ < 0) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw std::runtime_error("cannot start the reaper of " + path_);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // Done: the reaper has nothing left to do. Bounded, as every wait here.
    ssize_t said = send(reaper_fd_, "ended\n", 6, MSG_NOSIGNAL);
    (void)said;
    close(reaper_fd_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(reaper_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(reaper_, SIGKILL);
            waitpid(reaper_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RuntimeDir::RuntimeDir() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        saved_ = old;
    }
    setenv("XDG_RUNTIME_DIR", path().c_str(), 1);
}

RuntimeDir::~RuntimeDir() {
    if (saved_) {
        setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace testsupport
