#include "sole_copy_qt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "simlink_socket.h"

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

bool SoleCopy::Claim(const std::string& name, std::function<void()> to_front) {
    const std::string dir = simlink::SocketDirectory();
    if (simlink::CheckSocketFolder(dir, simlink::FolderPolicy::kMakePrivate) !=
        simlink::FolderCheck::kPrivate) {
        return true;
    }
    const std::string base = dir + "/" + FileNameOf(name);
    lock_path_ = base + ".lock";
    socket_path_ = base + ".instance";
    switch (TakeLock()) {
        case Lock::kTaken:
            AskToFront();
            return false;
        case Lock::kFailed:
            return true;
        case Lock::kOurs:
            break;
    }
    Listen(std::move(to_front));  // failing, later copies still end; they only raise nothing
    return true;
}

// A plain local socket watched by the event loop: Qt's own local server would
// link its network module, and the program its libraries, for this alone.
void SoleCopy::Listen(std::function<void()> to_front) {
    sockaddr_un address;
    if (!AddressOf(socket_path_, address)) {
        return;
    }
    // A socket here is a killed copy's: nobody answers it any more.
    unlink(socket_path_.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    listen_fd_ = fd;  // bound: the socket file is ours to remove
    if (listen(fd, SOMAXCONN) != 0) {
        return;
    }
    listening_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(listening_.get(), &QSocketNotifier::activated, listening_.get(),
                     [fd, to_front] {
                         // A connection is the whole request.
                         int connection;
                         while ((connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                             close(connection);
                         }
                         if (to_front) {
                             to_front();
                         }
                     });
}

SoleCopy::Lock SoleCopy::TakeLock() {
    // A copy that is ending removes the file it holds; one locked just as it
    // went is no longer the name's, so the name is locked afresh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return Lock::kFailed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            return error == EWOULDBLOCK ? Lock::kTaken : Lock::kFailed;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(lock_path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock_fd_ = fd;
            return Lock::kOurs;
        }
        close(fd);
    }
    return Lock::kFailed;
}

void SoleCopy::AskToFront() const {
    sockaddr_un address;
    if (!AddressOf(socket_path_, address)) {
        return;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    // The connect waits while the running copy's queue is full, for as long
    // as the socket's send timeout.
    const timeval bound = {kAskTimeoutMs / 1000, (kAskTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    (void)!connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
}

}  // namespace qt
}  // namespace gui
