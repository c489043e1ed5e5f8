#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime_folder.h"
#include "simlink.h"
#include "simlink_socket.h"
#include "trace.h"

namespace boardsim {

namespace {

// More clients than the GUI and a few status calls at once would be a leak
// somewhere; refusing them keeps one bad script from starving the rest.
constexpr size_t kMaxClients = 64;

std::string Describe(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The caller's memory as the emulation carried it in the message: readable
// bytes for WriteMemory, a writable range that the reply takes back for
// ReadMemory. Nothing outside the declared range is reachable.
struct CarriedMemory {
    uint32_t address = 0;
    uint32_t length = 0;
    const uint8_t* in = nullptr;  // readable bytes, or null
    uint8_t* out = nullptr;       // writable bytes, or null
    bool written = false;

    bool Covers(uint32_t at, uint32_t n) const {
        return at >= address && uint64_t{at} + n <= uint64_t{address} + length;
    }
    static bool Read(void* context, uint32_t at, uint8_t* into, uint32_t n) {
        auto* self = static_cast<CarriedMemory*>(context);
        if (self->in == nullptr || !self->Covers(at, n)) {
            return false;
        }
        std::memcpy(into, self->in + (at - self->address), n);
        return true;
    }
    static bool Write(void* context, uint32_t at, const uint8_t* from, uint32_t n) {
        auto* self = static_cast<CarriedMemory*>(context);
        if (self->out == nullptr || !self->Covers(at, n)) {
            return false;
        }
        std::memcpy(self->out + (at - self->address), from, n);
        self->written = true;
        return true;
    }
};

// A reply that carries only a status, for messages the driver never sees and
// for the hello, in `reply`; its length.
size_t StatusReply(uint32_t status, uint8_t* reply) {
    std::memset(reply, 0, simlink::reply::kHeaderSize);
    bivrax::Store32(reply + simlink::reply::kMagic, simlink::kReplyMagic);
    bivrax::Store32(reply + simlink::reply::kStatus, status);
    return simlink::reply::kHeaderSize;
}

bool SendStatus(int fd, uint32_t status) {
    uint8_t reply[simlink::reply::kHeaderSize];
    const size_t length = StatusReply(status, reply);
    return send(fd, reply, length, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(length);
}

// The lock taken while a simulator takes the socket. Held for a few system
// calls only, so a holder that keeps it past the bound is stuck, not slow.
class StartLock {
  public:
    StartLock() = default;
    ~StartLock() {
        if (fd_ >= 0) {
            close(fd_);  // releases the lock
        }
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    // False with errno set (EWOULDBLOCK when held past the bound).
    bool Take(const std::string& path) {
        constexpr int kTries = 500;  // 5 s, 10 ms apart
        for (int i = 0; i < kTries; ++i) {
            if (fd_ < 0 &&
                (fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) < 0) {
                return false;
            }
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                if (IsStill(path)) {
                    return true;
                }
                // A stopping simulator removed the file while we waited for
                // it: the lock is on a file no one else will open again.
                close(fd_);
                fd_ = -1;
                continue;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            poll(nullptr, 0, 10);
        }
        errno = EWOULDBLOCK;
        return false;
    }

  private:
    bool IsStill(const std::string& path) const {
        struct stat held, named;
        return fstat(fd_, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
               held.st_ino == named.st_ino && held.st_dev == named.st_dev;
    }

    int fd_ = -1;
};

std::string LockPathOf(const std::string& socket_path) {
    return socket_path + ".lock";
}

}  // namespace

Server::Server(const Config& config)
    : message_(simlink::request::kMaxSize + 1), reply_(simlink::reply::kMaxSize) {
    board_.Configure(config);
    board_.SetTraceSink(TraceSink{this, &Server::Trace});
}

Server::~Server() {
    for (const auto& [fd, client] : clients_) {
        close(fd);
    }
    if (epoll_fd_ >= 0) {
        close(epoll_fd_);
    }
    if (reserve_fd_ >= 0) {
        close(reserve_fd_);
    }
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        RemoveSocket();
    }
    for (int fd : stop_pipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// The socket and the lock file beside it go together, under that lock: a
// simulator starting meanwhile finds both or neither.
void Server::RemoveSocket() {
    StartLock lock;
    std::string lock_path = LockPathOf(path_);
    bool locked = lock.Take(lock_path);
    // Only our own socket: a newer simulator may have replaced it.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && st.st_ino == socket_inode_ &&
        st.st_dev == socket_device_) {
        unlink(path_.c_str());
        if (locked) {
            unlink(lock_path.c_str());
        }
    }
}

void Server::RemoveSocketNow() const {
    // Its lock file stays: removed without the lock, a simulator starting
    // meanwhile could lose it to a third.
    struct stat st;
    if (listen_fd_ >= 0 && fstatat(AT_FDCWD, path_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_ino == socket_inode_ && st.st_dev == socket_device_) {
        unlink(path_.c_str());
    }
}

bool Server::Listen(const std::string& device_name, std::string* error) {
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("can't create a pipe: ") + std::strerror(errno);
        return false;
    }
    if (!FindSocketPath(device_name, error)) {
        return false;
    }
    // Two simulators starting at once must not both find the socket stale,
    // nor one remove the socket the other has just bound: looking, removing
    // and binding happen under a lock file beside the socket.
    StartLock start_lock;
    std::string lock_path = LockPathOf(path_);
    if (!start_lock.Take(lock_path)) {
        *error = errno == EWOULDBLOCK ? "another tavro-boardsim is starting on " + path_ +
                                            " (it holds " + lock_path + "); refusing to start"
                                      : Describe("can't lock", lock_path);
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (!RemoveStaleSocket(address, error) || !BindAndListen(address, error)) {
        return false;
    }
    reserve_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);  // without one, the listener pauses
    return CreateEpollSet(error);
}

// The private socket folder, made if need be, and the device's socket in it.
bool Server::FindSocketPath(const std::string& device_name, std::string* error) {
    std::string dir = runtime_folder::Path();
    runtime_folder::Check check =
        runtime_folder::CheckFolder(dir, runtime_folder::Policy::kCreateIfMissing);
    if (check != runtime_folder::Check::kPrivate) {
        *error = runtime_folder::DescribeFolder(dir, check, errno);
        return false;
    }
    if (!simlink::SocketPath(device_name, &path_)) {
        *error = "the socket path in " + dir + " is too long for a Unix socket";
        return false;
    }
    return true;
}

// A socket already at the path is a live simulator's (refused) or a stale
// one left by a simulator that died (removed). Anything else stays.
bool Server::RemoveStaleSocket(const sockaddr_un& address, std::string* error) {
    struct stat st;
    if (lstat(path_.c_str(), &st) != 0) {
        return true;
    }
    if (!S_ISSOCK(st.st_mode)) {
        *error = simlink::DescribeSocket(path_);
        if (error->empty()) {  // gone meanwhile
            *error = path_ + " exists and is not a socket; refusing to replace it";
        }
        return false;
    }
    // Someone listening on it is a live simulator; otherwise it is stale.
    // Non-blocking, so that one stopped with its backlog full cannot hold
    // us: a connection refused for a full backlog (EAGAIN) or still under
    // way is someone listening too.
    int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool live = probe >= 0 &&
                (connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                 errno == EAGAIN || errno == EINPROGRESS);
    if (probe >= 0) {
        close(probe);
    }
    if (live) {
        *error = "another tavro-boardsim is already serving " + path_;
        return false;
    }
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
        *error = Describe("can't remove the stale socket", path_);
        return false;
    }
    return true;
}

bool Server::BindAndListen(const sockaddr_un& address, std::string* error) {
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) {
        *error = std::string("can't create a socket: ") + std::strerror(errno);
        return false;
    }
    if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int e = errno;
        close(listen_fd_);
        listen_fd_ = -1;
        errno = e;
        *error = e == EADDRINUSE ? "another tavro-boardsim is already serving " + path_
                                 : Describe("can't bind", path_);
        return false;
    }
    // Remembered so that only this socket is removed at the end.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0) {
        socket_inode_ = st.st_ino;
        socket_device_ = st.st_dev;
    }
    if (chmod(path_.c_str(), 0600) != 0 || listen(listen_fd_, 16) != 0) {
        *error = Describe("can't listen on", path_);
        return false;
    }
    return true;
}

// One epoll set for the whole run: the stop pipe, the listening socket, and
// each client from its accept to its drop.
bool Server::CreateEpollSet(std::string* error) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0 || !Watch(stop_pipe_[0], EPOLLIN) || !Watch(listen_fd_, EPOLLIN)) {
        *error = std::string("can't watch the socket: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool Server::Watch(int fd, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void Server::Stop() {
    char byte = 1;
    // A full pipe already holds a stop request.
    ssize_t ignored = write(stop_pipe_[1], &byte, 1);
    (void)ignored;
}

Status Server::Snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return board_.GetStatus();
}

void Server::SetRegisterBlock(RegisterBlock* block) {
    std::lock_guard<std::mutex> guard(lock_);
    board_.SetRegisterBlock(block);
}

Pins Server::SnapshotPins() const {
    std::lock_guard<std::mutex> guard(lock_);
    return board_.GetPins();
}

void Server::AddListener(std::function<void()> listener) {
    listeners_.push_back(std::move(listener));
}

void Server::Trace(void* context, const TraceEvent& event) {
    auto* self = static_cast<Server*>(context);
    if (event.known && event.status == win32::ERROR_SUCCESS) {
        self->marks_.map |= event.request == bivrax::Request::MapMemory;
        self->marks_.unmap |= event.request == bivrax::Request::UnmapMemory;
    }
    if (self->trace_ == nullptr) {
        return;
    }
    // A failed write is the trace's to say; serving goes on.
    self->trace_->Write(host::FormatTraceLine(++self->trace_seq_, event));
}

// The board's state after a request or a client's end, with what marked it.
void Server::SamplePins(std::optional<uint64_t> at) {
    if (vcd_ == nullptr) {
        return;
    }
    Status status;
    Pins pins;
    {
        std::lock_guard<std::mutex> guard(lock_);
        status = board_.GetStatus();
        pins = board_.GetPins();
    }
    vcd_->Sample(status, pins, marks_, at);
    marks_ = {};
}

// The time steps kept back since the last wait, in one write.
void Server::FlushPins() {
    if (vcd_ == nullptr) {
        return;
    }
    vcd_->Flush();
}

uint64_t Server::RequestTime() const {
    return vcd_ != nullptr ? vcd_->Now() : VcdFile::SteadyMicroseconds() - started_us_;
}

bool Server::Run(std::string* error) {
    started_us_ = VcdFile::SteadyMicroseconds();
    constexpr int kMaxEvents = 64;
    epoll_event events[kMaxEvents];
    for (;;) {
        // The waveform's time steps are kept back while there is work and
        // written out together before the server waits, so that a viewer
        // opening the file then finds it as the board is.
        int ready = 0;
        if (vcd_ != nullptr && vcd_->pending()) {
            ready = epoll_wait(epoll_fd_, events, kMaxEvents, 0);
            if (ready == 0) {
                FlushPins();
            }
        }
        if (ready == 0) {
            ready = epoll_wait(epoll_fd_, events, kMaxEvents, -1);
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = std::string("epoll_wait failed: ") + std::strerror(errno);
            return false;
        }
        // Every client with a message is served in this wakeup; new clients
        // are taken after them, so a dropped client's descriptor cannot be
        // handed out again while its event is still in this batch.
        bool accept = false;
        for (int i = 0; i < ready; ++i) {
            int fd = events[i].data.fd;
            if (fd == stop_pipe_[0]) {
                return true;
            }
            if (fd == listen_fd_) {
                accept = true;
            } else if (auto it = clients_.find(fd); it != clients_.end()) {
                if (!(events[i].events & EPOLLIN) || !ReadAndAnswer(it->second, events[i].events)) {
                    Drop(fd);
                }
            }
        }
        while (accept && Accept()) {
        }
    }
}

bool Server::Accept() {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return (errno == EMFILE || errno == ENFILE) && RefuseForWantOfDescriptors(errno);
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        std::fprintf(stderr, "tavro-boardsim: refused a client of another user (uid %u)\n",
                     static_cast<unsigned>(peer.uid));
        close(fd);
        return true;
    }
    if (clients_.size() >= kMaxClients) {
        std::fprintf(stderr, "tavro-boardsim: refused a client: %zu already connected\n",
                     clients_.size());
        SendStatus(fd, simlink::kHelloBusy);
        close(fd);
        return true;
    }
    if (!Watch(fd, EPOLLIN | EPOLLRDHUP) || !SendStatus(fd, 0)) {
        close(fd);  // gone already, or not to be watched
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        board_.Opened();
    }
    clients_.emplace(fd, Client{fd, next_owner_++});
    return true;
}

// Out of descriptors, the client waiting stays in the listener's backlog
// and the listener stays ready: left there, each wakeup would find it again
// at once. The reserve descriptor is spent to take it and tell it that the
// board is busy; with none to spend, the listener is paused until a client
// leaves. True when there may be another client to take.
bool Server::RefuseForWantOfDescriptors(int error_number) {
    if (!said_out_of_descriptors_) {
        said_out_of_descriptors_ = true;
        std::fprintf(stderr,
                     "tavro-boardsim: out of file descriptors (%s) with %zu clients connected: "
                     "new clients are told the board is busy until one leaves (said once)\n",
                     std::strerror(error_number), clients_.size());
    }
    int fd = -1;
    int accept_error = error_number;
    if (reserve_fd_ >= 0) {
        close(reserve_fd_);
        fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        accept_error = errno;
        if (fd >= 0) {
            SendStatus(fd, simlink::kHelloBusy);
            close(fd);
        }
        reserve_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (reserve_fd_ >= 0 && (fd >= 0 || (accept_error != EMFILE && accept_error != ENFILE))) {
        return fd >= 0;  // until the backlog is empty
    }
    ListenForClients(false);
    return false;
}

void Server::ListenForClients(bool listen) {
    epoll_event event{};
    event.events = listen ? uint32_t{EPOLLIN} : 0u;
    event.data.fd = listen_fd_;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, &event) == 0) {
        listener_paused_ = !listen;
    }
}

void Server::Drop(int fd) {
    auto it = clients_.find(fd);
    {
        std::lock_guard<std::mutex> guard(lock_);
        board_.ReleaseOwner(it->second.owner);
    }
    marks_.client_gone = true;
    SamplePins();
    clients_.erase(it);
    close(fd);  // leaves the epoll set with it
    if (listener_paused_) {
        ListenForClients(true);
    }
    NotifyListeners();
}

void Server::NotifyListeners() {
    for (const auto& listener : listeners_) {
        listener();
    }
}

namespace {

// A request's header fields; `in` points at its input in the message, the
// caller's bytes (when carried) follow it.
struct CarriedRequest {
    uint32_t code = 0;
    uint32_t in_length = 0;
    uint32_t out_length = 0;
    uint32_t caller_address = 0;
    uint32_t caller_length = 0;
    uint32_t flags = 0;
    const uint8_t* in = nullptr;
};

// The request's header checked against the message's real size; false for
// anything the emulation would never send.
bool ParseRequest(const uint8_t* message, size_t size, CarriedRequest* request) {
    namespace rq = simlink::request;
    if (size > rq::kMaxSize || size < rq::kHeaderSize ||
        bivrax::Load32(message + rq::kMagic) != simlink::kRequestMagic) {
        return false;
    }
    request->code = bivrax::Load32(message + rq::kCode);
    request->in_length = bivrax::Load32(message + rq::kInLength);
    request->out_length = bivrax::Load32(message + rq::kOutLength);
    request->caller_address = bivrax::Load32(message + rq::kCallerAddress);
    request->caller_length = bivrax::Load32(message + rq::kCallerLength);
    request->flags = bivrax::Load32(message + rq::kCallerFlags);
    request->in = message + rq::kHeaderSize;
    constexpr uint32_t kBothWays = simlink::kCallerBytesIn | simlink::kCallerBytesOut;
    bool bytes_in = (request->flags & simlink::kCallerBytesIn) != 0;
    return request->in_length <= simlink::kMaxBuffer &&
           request->out_length <= simlink::kMaxBuffer &&
           request->caller_length <= simlink::kMaxBuffer && (request->flags & ~kBothWays) == 0 &&
           request->flags != kBothWays && (request->flags != 0 || request->caller_length == 0) &&
           size == rq::kHeaderSize + request->in_length + (bytes_in ? request->caller_length : 0);
}

// The board's reply to a parsed request, in `reply`; its length.
size_t ReplyFromBoard(Board& board, uint64_t owner, const CarriedRequest& request, uint8_t* reply) {
    namespace rp = simlink::reply;
    uint8_t* out = reply + rp::kHeaderSize;
    uint8_t* back = out + request.out_length;
    std::memset(reply, 0, rp::kHeaderSize + request.out_length + request.caller_length);
    CarriedMemory caller;
    caller.address = request.caller_address;
    caller.length = request.caller_length;
    if (request.flags & simlink::kCallerBytesIn) {
        caller.in = request.in + request.in_length;
    } else if (request.flags & simlink::kCallerBytesOut) {
        caller.out = back;
    }
    CallerAccess access{&caller, &CarriedMemory::Read, &CarriedMemory::Write};

    uint32_t returned = 0;
    uint32_t status = board.Dispatch(owner, request.code, request.in, request.in_length,
                                     request.out_length != 0 ? out : nullptr, request.out_length,
                                     &returned, access);
    if (returned > request.out_length) {
        returned = request.out_length;
    }
    uint32_t back_length = (status == 0 && caller.written) ? caller.length : 0;
    // The bytes taken back follow the output directly.
    if (back_length != 0 && returned != request.out_length) {
        std::memmove(out + returned, back, back_length);
    }
    bivrax::Store32(reply + rp::kMagic, simlink::kReplyMagic);
    bivrax::Store32(reply + rp::kStatus, status);
    bivrax::Store32(reply + rp::kReturned, returned);
    bivrax::Store32(reply + rp::kCallerLength, back_length);
    return rp::kHeaderSize + returned + back_length;
}

}  // namespace

size_t AnswerMessage(Board& board, uint64_t owner, const uint8_t* message, size_t size,
                     uint8_t* reply, bool* reached_board) {
    CarriedRequest request;
    bool valid = ParseRequest(message, size, &request);
    if (reached_board != nullptr) {
        *reached_board = valid;
    }
    return valid ? ReplyFromBoard(board, owner, request, reply)
                 : StatusReply(win32::ERROR_INVALID_PARAMETER, reply);
}

bool Server::ReadAndAnswer(Client& client, uint32_t events) {
    // One byte more than the largest request, and MSG_TRUNC for the real
    // size: an oversized message is refused instead of read in part.
    uint8_t* message = message_.data();
    ssize_t got = recv(client.fd, message, message_.size(), MSG_TRUNC);
    if (got < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    // An empty message reads as 0 too; only a peer that has hung up is the
    // end of the connection (and its mappings go with it).
    if (got == 0 && (events & (EPOLLHUP | EPOLLRDHUP))) {
        return false;
    }
    size_t length;
    bool reached_board;
    std::optional<uint64_t> time;
    if (request_listener_ || vcd_ != nullptr) {
        time = RequestTime();
    }
    if (request_listener_) {
        request_listener_(*time);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        length = AnswerMessage(board_, client.owner, message, static_cast<size_t>(got),
                               reply_.data(), &reached_board);
    }
    // At the time of the change, not of the reply.
    if (reached_board) {
        SamplePins(time);
    }
    // A client that does not read its replies is dropped rather than waited for.
    bool sent = send(client.fd, reply_.data(), length, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                static_cast<ssize_t>(length);
    if (reached_board) {
        NotifyListeners();
    }
    return sent;
}

}  // namespace boardsim
