#include "sole_copy_qt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>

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

}  // namespace

SoleCopy::SoleCopy() = default;

SoleCopy::~SoleCopy() {
    server_.reset();  // closing it removes the socket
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
    // A socket here is a killed copy's: nobody answers it any more.
    const QString path = QString::fromStdString(socket_path_);
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, to_front] {
        // A connection is the whole request.
        while (QLocalSocket* connection = server->nextPendingConnection()) {
            connection->close();
            connection->deleteLater();
        }
        if (to_front) {
            to_front();
        }
    });
    server->listen(path);  // failing, later copies still end; they only raise nothing
    return true;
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
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_path_));
    if (socket.waitForConnected(kAskTimeoutMs)) {
        socket.disconnectFromServer();
    }
}

}  // namespace qt
}  // namespace gui
