#include "sole_copy_qt.h"

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime_folder.h"

namespace gui {
namespace qt {
namespace {

// The name as a file name: what is not a letter, a digit, '-' or '.' becomes
// '_' (so "TAVRO GPIO GUI" is TAVRO_GPIO_GUI).
std::string FileNameOf(const std::string& name) {
    std::string file;
    for (unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.';
        file += plain ? static_cast<char>(c) : '_';
    }
    return file;
}

// How long a later copy waits for the running one's socket; it is local and
// its queue takes the connection at once unless the running copy is wedged.
constexpr int kAskTimeoutMs = 1000;

// How long a later copy waits for a running one that is ending. It releases
// the board first, and a board that does not answer holds a request for up
// to the device emulation's reply bound (30 s); after that one the device is
// gone and the rest fail at once.
constexpr int kWaitForEndMs = 40000;
constexpr int kRetryMs = 50;

// What the running copy answers a later one.
constexpr char kCameToFront = '1';
constexpr char kEnding = '0';

// The socket's address, or false where the path is too long for one.
bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

SoleCopy::SoleCopy() = default;

SoleCopy::~SoleCopy() {
    listening_.reset();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) {
        // Removed while still held: a copy that opened it meanwhile finds,
        // once it has the lock, that the name no longer leads to it.
        unlink(lock_path_.c_str());
        close(lock_fd_);
    }
}

SoleCopy::Claim SoleCopy::Take(const std::string& name, std::function<bool()> to_front, int stop_fd,
                               std::string* refusal) {
    const std::string dir = runtime_folder::Path();
    if (runtime_folder::CheckFolder(dir, runtime_folder::Policy::kCreateIfMissing) !=
        runtime_folder::Check::kPrivate) {
        return Claim::kSole;
    }
    const std::string base = dir + "/" + FileNameOf(name);
    lock_path_ = base + ".lock";
    socket_path_ = base + ".instance";
    Lock lock = TakeLock(refusal);
    if (lock == Lock::kTaken) {
        Claim other = WaitForOther(stop_fd, refusal);
        if (other != Claim::kSole) {
            return other;
        }
        lock = Lock::kOurs;
    }
    if (lock == Lock::kRefused || !Listen(std::move(to_front), refusal)) {
        return Claim::kRefused;
    }
    return Claim::kSole;
}

// Asks the holder to come to the front; waits while it is ending, until it
// has gone (the name is ours then) or the bound passes.
SoleCopy::Claim SoleCopy::WaitForOther(int stop_fd, std::string* refusal) {
    int asking = AskToFront();
    // Every way out lets the question go.
    auto done = [&asking](Claim claim) {
        if (asking >= 0) {
            close(asking);
        }
        return claim;
    };
    bool ending = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitForEndMs);
    for (;;) {
        pollfd watched[2] = {{asking, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(watched, 2, kRetryMs) < 0 && errno != EINTR) {
            watched[0].revents = watched[1].revents = 0;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            return done(Claim::kOther);  // told to stop: the program ends as it would have
        }
        if (asking >= 0 && watched[0].revents != 0) {
            char answer = kEnding;
            const bool answered = read(asking, &answer, 1) == 1;
            close(asking);
            asking = -1;
            if (answered && answer == kCameToFront) {
                return Claim::kOther;
            }
            ending = true;  // it said so, or went without a word
        }
        switch (TakeLock(refusal)) {
            case Lock::kOurs:
                return done(Claim::kSole);
            case Lock::kRefused:
                return done(Claim::kRefused);
            case Lock::kTaken:
                break;
        }
        if (asking < 0 && !ending) {
            asking = AskToFront();  // the holder may not be listening yet
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr,
                         "%s: another copy holds %s but neither came to the front nor ended "
                         "within %d s; not starting a second one\n",
                         program_invocation_short_name, lock_path_.c_str(), kWaitForEndMs / 1000);
            return done(Claim::kOther);
        }
    }
}

// A plain local socket watched by the event loop: Qt's own local server would
// link its network module, and the program its libraries, for this alone.
// False, with `refusal` set, where something not ours is at the path.
bool SoleCopy::Listen(std::function<bool()> to_front, std::string* refusal) {
    sockaddr_un address;
    if (!AddressOf(socket_path_, address)) {
        return true;  // later copies still end; they only raise nothing
    }
    struct stat st;
    if (lstat(socket_path_.c_str(), &st) == 0) {
        // A socket of ours here is a killed copy's: nobody answers it any more.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            *refusal =
                runtime_folder::DescribeOwnFile(socket_path_, runtime_folder::FileType::kSocket);
            if (refusal->empty()) {
                *refusal = socket_path_ + " is not a socket of yours: remove it";
            }
            return false;
        }
        unlink(socket_path_.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return true;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return true;
    }
    listen_fd_ = fd;  // bound: the socket file is ours to remove
    if (listen(fd, SOMAXCONN) != 0) {
        return true;
    }
    listening_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(listening_.get(), &QSocketNotifier::activated, listening_.get(),
                     [fd, to_front] {
                         // A connection is the whole request; the answer is
                         // one byte.
                         std::vector<int> askers;
                         int connection;
                         while ((connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                             askers.push_back(connection);
                         }
                         const char answer = to_front && to_front() ? kCameToFront : kEnding;
                         for (int asker : askers) {
                             (void)!send(asker, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                             close(asker);
                         }
                     });
    return true;
}

SoleCopy::Lock SoleCopy::TakeLock(std::string* refusal) {
    // A copy that is ending removes the file it holds; one locked just as it
    // went is no longer the name's, so the name is locked afresh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Only a regular file of ours: not a folder (no lock at all), a link
        // (whose target it would create) or another user's file.
        const int fd =
            open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat held;
        if (fd < 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
            const int error = errno;
            if (fd >= 0) {
                close(fd);
            }
            *refusal =
                runtime_folder::DescribeOwnFile(lock_path_, runtime_folder::FileType::kRegularFile);
            if (refusal->empty()) {
                *refusal = "can't open " + lock_path_ + ": " + std::strerror(error);
            }
            return Lock::kRefused;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) {
                return Lock::kTaken;
            }
            *refusal = "can't lock " + lock_path_ + ": " + std::strerror(error);
            return Lock::kRefused;
        }
        struct stat named;
        if (stat(lock_path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            lock_fd_ = fd;
            return Lock::kOurs;
        }
        close(fd);
    }
    return Lock::kTaken;  // changing under us: someone else is taking it
}

// A connection to the running copy's socket, which asks it to come to the
// front, or -1 where it does not listen (yet, or any more).
int SoleCopy::AskToFront() const {
    sockaddr_un address;
    if (!AddressOf(socket_path_, address)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // The connect waits while the running copy's queue is full, for as long
    // as the socket's send timeout.
    const timeval bound = {kAskTimeoutMs / 1000, (kAskTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace qt
}  // namespace gui
