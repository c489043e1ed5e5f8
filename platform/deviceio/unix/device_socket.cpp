// The device calls on Linux: each device-control request is carried over a
// private SOCK_SEQPACKET Unix socket to the simulated board (tavro-boardsim),
// which plays the driver. This side plays the operating system: it opens the
// device, checks that no one else owns it, moves the request's buffers, and
// does the caller-side half of the copy requests, since only this process can
// reach its own memory.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bivrax.h"
#include "deviceio/deviceio.h"
#include "deviceio/unix/caller_memory.h"
#include "deviceio/unix/reply_check.h"
#include "deviceio/unix/wait_bounds.h"
#include "runtime_folder.h"
#include "simlink.h"
#include "simlink_socket.h"

namespace deviceio {

namespace {

// The waits for the hello and each reply (wait_bounds.h), in milliseconds.
std::atomic<int> g_hello_bound_ms{static_cast<int>(emulation::WaitBounds{}.hello.count())};
std::atomic<int> g_reply_bound_ms{static_cast<int>(emulation::WaitBounds{}.reply.count())};

// Connecting to a Unix socket completes at once, or fails at once with EAGAIN
// while the listener's backlog is full: a simulator that is stopped, or not
// accepting, would hold a blocking connect() for ever. So the connect is
// non-blocking and retried, briefly pausing in between, up to this bound;
// generous, since a simulator that serves empties its backlog in microseconds.
constexpr int kConnectTimeoutMs = 10000;
constexpr int kConnectRetryMs = 10;

thread_local DWORD t_last_error = ERROR_SUCCESS;

void SetLastError(DWORD code) {
    t_last_error = code;
}

struct Device {
    Device(int socket_fd, int reply_bound) : fd(socket_fd), reply_bound_ms(reply_bound) {}
    ~Device() { close(fd); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int fd;
    int reply_bound_ms;
    std::mutex lock;    // one request and its reply at a time
    bool gone = false;  // the simulator went away or broke the protocol
};

// Open devices by handle value. Handles are small multiples of 4, as Windows
// hands them out, so a stray pointer or a closed handle is never dereferenced.
struct HandleTable {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<Device>> devices;
    uintptr_t next = 0x100;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

std::shared_ptr<Device> Lookup(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.devices.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.devices.end() ? nullptr : it->second;
}

// The socket at `path`, in a private folder and of this user's; a missing
// one is no device.
DWORD CheckSocket(const std::string& path) {
    switch (runtime_folder::CheckFolder(runtime_folder::Path(),
                                        runtime_folder::Policy::kRequirePrivate)) {
        case runtime_folder::Check::kPrivate:
            break;
        case runtime_folder::Check::kCannotInspect:
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        default:
            return ERROR_ACCESS_DENIED;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Connects the non-blocking `fd`, retrying while the backlog is full, up to
// kConnectTimeoutMs.
DWORD ConnectWithin(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int e = errno;
        if (e == EINPROGRESS) {
            // Not what Unix sockets do today, but bounded all the same.
            pollfd p{fd, POLLOUT, 0};
            socklen_t length = sizeof e;
            if (poll(&p, 1, kConnectTimeoutMs) != 1 ||
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &length) != 0) {
                e = EAGAIN;
            }
            if (e == 0) {
                return ERROR_SUCCESS;
            }
        } else if ((e == EAGAIN || e == EINTR) && std::chrono::steady_clock::now() < deadline) {
            poll(nullptr, 0, kConnectRetryMs);
            continue;
        }
        if (e == EAGAIN || e == EINTR) {
            return ERROR_BUSY;  // someone listens there but takes no connection
        }
        // A socket nobody listens on is a simulator that has gone: no device.
        return (e == EACCES || e == EPERM) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

// The socket was ours a moment ago; make sure whoever answers is us too.
DWORD CheckPeer(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// The simulator's hello says whether it serves us (simlink.h): its status, or
// ERROR_BUSY when none comes within `bound_ms`.
DWORD AwaitHello(int fd, int bound_ms) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, bound_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) {
        return ERROR_BUSY;  // not answering
    }
    uint8_t hello[simlink::reply::kHeaderSize + 1];
    ssize_t got = recv(fd, hello, sizeof hello, MSG_DONTWAIT);
    emulation::Reply reply;
    if (got < 0 || !emulation::CheckReply(hello, static_cast<size_t>(got), 0, false, 0, &reply)) {
        return ERROR_FILE_NOT_FOUND;  // closed, or not a simulator's hello
    }
    return reply.status;
}

// From here on the socket blocks: a request is sent and its reply awaited in
// one recv(), which gives up after `bound_ms`.
DWORD BlockWithReplyBound(int fd, int bound_ms) {
    timeval bound{bound_ms / 1000, (bound_ms % 1000) * 1000};
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

// Connects to the simulator's socket at `path` and takes its hello; the
// replies will be awaited for `reply_bound_ms`.
DWORD Connect(const std::string& path, int reply_bound_ms, int* fd_out) {
    if (DWORD e = CheckSocket(path)) {
        return e;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD e = ConnectWithin(fd, path);
    if (e == ERROR_SUCCESS) {
        e = CheckPeer(fd);
    }
    if (e == ERROR_SUCCESS) {
        e = AwaitHello(fd, g_hello_bound_ms.load());
    }
    if (e == ERROR_SUCCESS) {
        e = BlockWithReplyBound(fd, reply_bound_ms);
    }
    if (e != ERROR_SUCCESS) {
        close(fd);
        return e;
    }
    *fd_out = fd;
    return ERROR_SUCCESS;
}

// The request's caller range: for the copy requests, the 32-bit address and
// length of the caller's variable as the request names them.
struct CallerRange {
    uint32_t flags = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    uint8_t* bytes = nullptr;  // where those bytes live in this process
};

DWORD FindCallerRange(DWORD code, const uint8_t* in, DWORD in_length, CallerRange* range) {
    bool read = code == bivrax::CodeOf(bivrax::Request::ReadMemory);
    bool write = code == bivrax::CodeOf(bivrax::Request::WriteMemory);
    if ((!read && !write) || in_length != bivrax::copy::kSize) {
        return ERROR_SUCCESS;  // nothing of the caller's to move; the driver judges the rest
    }
    range->address =
        bivrax::Load32(in + (read ? bivrax::copy::kDestination : bivrax::copy::kSource));
    range->length = bivrax::Load32(in + bivrax::copy::kLength);
    range->flags = read ? simlink::kCallerBytesOut : simlink::kCallerBytesIn;
    // Only memory this process handed out as a 32-bit caller address is
    // reachable; anything else is refused before the driver sees it.
    range->bytes = staging::Resolve(range->address, range->length);
    if (range->bytes == nullptr || range->length > simlink::kMaxBuffer) {
        return ERROR_NOACCESS;
    }
    return ERROR_SUCCESS;
}

// The request message: header, the input, then the caller's bytes when the
// driver may read them. Returns its length.
size_t BuildRequest(DWORD code, const uint8_t* in, DWORD in_length, DWORD out_length,
                    const CallerRange& caller, uint8_t* message) {
    namespace rq = simlink::request;
    bivrax::Store32(message + rq::kMagic, simlink::kRequestMagic);
    bivrax::Store32(message + rq::kCode, code);
    bivrax::Store32(message + rq::kInLength, in_length);
    bivrax::Store32(message + rq::kOutLength, out_length);
    bivrax::Store32(message + rq::kCallerAddress, caller.address);
    bivrax::Store32(message + rq::kCallerLength, caller.length);
    bivrax::Store32(message + rq::kCallerFlags, caller.flags);
    size_t length = rq::kHeaderSize;
    if (in_length != 0) {
        std::memcpy(message + length, in, in_length);
        length += in_length;
    }
    if (caller.flags & simlink::kCallerBytesIn) {
        std::memcpy(message + length, caller.bytes, caller.length);
        length += caller.length;
    }
    return length;
}

// Sends one request and takes its reply: the send, then one recv() bounded
// by the socket's receive timeout. A failure to talk to the simulator marks
// the device gone: a late reply could otherwise answer a later request.
DWORD Exchange(Device& device, const uint8_t* message, size_t message_length, uint8_t* reply,
               size_t* reply_length) {
    if (device.gone) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    ssize_t sent;
    do {
        sent = send(device.fd, message, message_length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(message_length)) {
        device.gone = true;
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    // A signal cuts the wait short; it is taken up again while the bound
    // has not passed.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(device.reply_bound_ms);
    ssize_t got;
    do {
        got = recv(device.fd, reply, simlink::reply::kMaxSize, MSG_TRUNC);
    } while (got < 0 && errno == EINTR && std::chrono::steady_clock::now() < deadline);
    if (got <= 0 || static_cast<size_t>(got) > simlink::reply::kMaxSize) {
        device.gone = true;  // no reply in time, closed, failed, or more than any reply can be
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    *reply_length = static_cast<size_t>(got);
    return ERROR_SUCCESS;
}

// The buffers as the caller gave them, before anything is sent.
DWORD CheckBuffers(const void* in, DWORD in_length, const void* out, DWORD out_length,
                   const void* overlapped) {
    if (overlapped != nullptr) {
        return ERROR_INVALID_PARAMETER;  // the device is opened for synchronous use only
    }
    if ((in_length != 0 && in == nullptr) || (out_length != 0 && out == nullptr)) {
        return ERROR_NOACCESS;
    }
    if (in_length > simlink::kMaxBuffer || out_length > simlink::kMaxBuffer) {
        return ERROR_INVALID_PARAMETER;  // larger than any request of this driver
    }
    return ERROR_SUCCESS;
}

// A failed call's result, with `code` as the thread's last error.
HANDLE InvalidHandleWith(DWORD code) {
    SetLastError(code);
    return InvalidHandle();
}

BOOL FalseWith(DWORD code) {
    SetLastError(code);
    return kFalse;
}

}  // namespace

HANDLE CreateFileA(const char* name, DWORD /*access*/, DWORD /*share_mode*/, void* /*security*/,
                   DWORD /*disposition*/, DWORD /*flags*/, HANDLE /*template_file*/) {
    if (name == nullptr) {
        return InvalidHandleWith(ERROR_INVALID_PARAMETER);
    }
    std::string device_name;
    std::string path;
    if (!simlink::DeviceNameOf(name, &device_name) || !simlink::SocketPath(device_name, &path)) {
        return InvalidHandleWith(ERROR_FILE_NOT_FOUND);  // only devices exist here
    }
    int fd = -1;
    const int reply_bound_ms = g_reply_bound_ms.load();
    if (DWORD e = Connect(path, reply_bound_ms, &fd)) {
        return InvalidHandleWith(e);
    }
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    table.next += 4;
    table.devices[value] = std::make_shared<Device>(fd, reply_bound_ms);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(value);
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in_buffer, DWORD in_length, void* out_buffer,
                     DWORD out_length, DWORD* bytes_returned, void* overlapped) {
    std::shared_ptr<Device> device = Lookup(handle);
    if (device == nullptr) {
        return FalseWith(ERROR_INVALID_HANDLE);
    }
    if (bytes_returned != nullptr) {
        *bytes_returned = 0;
    }
    if (DWORD e = CheckBuffers(in_buffer, in_length, out_buffer, out_length, overlapped)) {
        return FalseWith(e);
    }
    auto* in = static_cast<const uint8_t*>(in_buffer);
    CallerRange caller;
    if (DWORD e = FindCallerRange(code, in, in_length, &caller)) {
        return FalseWith(e);
    }
    uint8_t message[simlink::request::kMaxSize];
    size_t length = BuildRequest(code, in, in_length, out_length, caller, message);

    uint8_t reply[simlink::reply::kMaxSize];
    emulation::Reply answer;
    {
        std::lock_guard<std::mutex> guard(device->lock);
        size_t reply_length = 0;
        if (DWORD e = Exchange(*device, message, length, reply, &reply_length)) {
            return FalseWith(e);
        }
        if (!emulation::CheckReply(reply, reply_length, out_length,
                                   (caller.flags & simlink::kCallerBytesOut) != 0, caller.length,
                                   &answer)) {
            device->gone = true;
            return FalseWith(ERROR_DEVICE_NOT_CONNECTED);
        }
    }
    if (answer.status != ERROR_SUCCESS) {
        return FalseWith(answer.status);
    }
    const uint8_t* output = reply + simlink::reply::kHeaderSize;
    if (answer.out_bytes != 0) {  // out_buffer may be null then
        std::memcpy(out_buffer, output, answer.out_bytes);
    }
    if (answer.back != 0) {
        std::memcpy(caller.bytes, output + answer.out_bytes, answer.back);
    }
    if (bytes_returned != nullptr) {
        *bytes_returned = answer.out_bytes;
    }
    return kTrue;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<Device> device;
    {
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.devices.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.devices.end()) {
            return FalseWith(ERROR_INVALID_HANDLE);
        }
        device = std::move(it->second);
        table.devices.erase(it);
    }
    // The socket closes with the last reference; the simulator then releases
    // what this handle mapped, as a driver's cleanup does.
    return kTrue;
}

DWORD GetLastError() {
    return t_last_error;
}

namespace emulation {

WaitBounds SetWaitBounds(WaitBounds bounds) {
    using std::chrono::milliseconds;
    WaitBounds before{
        milliseconds(g_hello_bound_ms.exchange(static_cast<int>(bounds.hello.count()))),
        milliseconds(g_reply_bound_ms.exchange(static_cast<int>(bounds.reply.count())))};
    return before;
}

}  // namespace emulation

}  // namespace deviceio
