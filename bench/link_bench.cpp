// The socket side of the benchmarks: the simulator's floors and the clients
// that load it. Each client starts the server it talks to, as a child on the
// CPUs it may use itself (pin both with taskset), and stops it at the end.
//
//   bench-link pairs sim|bare|echo|epoll N [--poll] [--server-cpu C]
//                                  N times a ReadMemory and a WriteMemory round
//                                  trip of one register; prints the median time
//                                  of one pair in microseconds. With --poll the
//                                  client waits for each reply with poll()
//                                  before its recv, as the device emulation does
//   bench-link rate sim|sim-vcd|sim-rtl|sim-rtl-trace|echo|epoll K N [--writes] [--server-cpu C]
//                                  K connections (up to 64, the simulator's
//                                  most) with one Int15Call each in flight, N
//                                  answers in all; prints requests/s and the
//                                  server's CPU time per request in
//                                  microseconds (Int15Call needs no mapping,
//                                  and the board has fewer mappings than 16).
//                                  With --writes
//                                  (K up to 8) each connection maps the window
//                                  and writes 0x20 and 0 to 0x500 in turn, a
//                                  register bit that changes with every request
//
// Both modes start their server on the CPUs this process may use (taskset),
// or with --server-cpu on CPU C alone, the client staying where it was put.
//
// sim is tavro-boardsim, sim-vcd the same writing its pins with --vcd to a
// file in its runtime folder, sim-rtl the same serving its window from the
// RTL (--rtl), sim-rtl-trace that tracing the RTL's signals too (--rtl-trace
// to a file in its runtime folder). The floors answer every message with a reply of the
// simulator's size for it: bare serves one connection with blocking recv and
// send and no poll (the floor of a round trip); echo makes one poll() over
// its connections, then serves each ready one (the floor of a serving loop);
// epoll does the same waiting as the simulator waits, in one epoll set.
// `pairs` maps the register window first, so the simulator serves the copies;
// a floor answers the map like any other message.
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <memory>

#include "bivrax.h"
#include "sim_launcher.h"
#include "simlink.h"
#include "temp_dir.h"

namespace {

namespace rq = simlink::request;
namespace rp = simlink::reply;
using bivrax::Request;
using bivrax::Store32;

constexpr uint32_t kWindowBase = 0xFEB00000;  // the FPGA's registers
constexpr uint32_t kWindowLength = 2048;
constexpr uint32_t kRegister = 0x500;
constexpr uint32_t kCallerAddress = 0x00400000;  // any: nothing of ours is behind it

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::exit(1);
}

sockaddr_un AddressOf(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

// --- messages ------------------------------------------------------------------

struct Message {
    std::vector<uint8_t> bytes;
};

Message MakeRequest(Request request, const uint8_t* in, uint32_t in_length, uint32_t caller_flags,
                    uint32_t caller_length) {
    const bivrax::RequestInfo& info = bivrax::Info(request);
    Message m;
    size_t extra = (caller_flags & simlink::kCallerBytesIn) != 0 ? caller_length : 0;
    m.bytes.assign(rq::kHeaderSize + in_length + extra, 0);
    uint8_t* b = m.bytes.data();
    Store32(b + rq::kMagic, simlink::kRequestMagic);
    Store32(b + rq::kCode, info.code);
    Store32(b + rq::kInLength, in_length);
    Store32(b + rq::kOutLength, info.output_length);
    Store32(b + rq::kCallerAddress, caller_flags != 0 ? kCallerAddress : 0);
    Store32(b + rq::kCallerLength, caller_flags != 0 ? caller_length : 0);
    Store32(b + rq::kCallerFlags, caller_flags);
    std::memcpy(b + rq::kHeaderSize, in, in_length);
    return m;
}

Message MapRequest() {
    uint8_t in[bivrax::map::kSize];
    Store32(in + bivrax::map::kPhysical, kWindowBase);
    Store32(in + bivrax::map::kLength, kWindowLength);
    return MakeRequest(Request::MapMemory, in, sizeof in, 0, 0);
}

Message BoardIdRequest() {
    uint8_t in[bivrax::int15::kSize] = {};
    return MakeRequest(Request::Int15Call, in, sizeof in, 0, 0);
}

Message CopyRequest(Request request, uint32_t window) {
    uint8_t in[bivrax::copy::kSize];
    const bool read = request == Request::ReadMemory;
    Store32(in + bivrax::copy::kDestination, read ? kCallerAddress : window + kRegister);
    Store32(in + bivrax::copy::kSource, read ? window + kRegister : kCallerAddress);
    Store32(in + bivrax::copy::kLength, 4);
    return MakeRequest(request, in, sizeof in,
                       read ? simlink::kCallerBytesOut : simlink::kCallerBytesIn, 4);
}

// A WriteMemory of `value` to the register.
Message WriteRequest(uint32_t window, uint32_t value) {
    Message m = CopyRequest(Request::WriteMemory, window);
    Store32(m.bytes.data() + m.bytes.size() - 4, value);
    return m;
}

// The size of the simulator's reply to a request of this size (the map, the
// read and the write differ in size, so the size tells which it is).
size_t ReplySizeFor(size_t request_size) {
    const size_t read = rq::kHeaderSize + bivrax::copy::kSize;
    const size_t write = read + 4;
    const size_t map = rq::kHeaderSize + bivrax::map::kSize;
    const size_t board_id = rq::kHeaderSize + bivrax::int15::kSize;
    if (request_size == board_id) {
        return rp::kHeaderSize + bivrax::int15::kSize;
    }
    if (request_size == read) {
        return rp::kHeaderSize + bivrax::copy::kSize + 4;
    }
    if (request_size == write) {
        return rp::kHeaderSize + bivrax::copy::kSize;
    }
    if (request_size == map) {
        return rp::kHeaderSize + bivrax::map::kSize;
    }
    return rp::kHeaderSize;
}

void FillReply(uint8_t* reply, size_t size) {
    std::memset(reply, 0, size);
    Store32(reply + rp::kMagic, simlink::kReplyMagic);
    // A copy's reply carries the caller's 4 bytes after the output; the others
    // are all output.
    const size_t read_reply = rp::kHeaderSize + bivrax::copy::kSize + 4;
    const uint32_t out =
        static_cast<uint32_t>(size - rp::kHeaderSize - (size == read_reply ? 4 : 0));
    Store32(reply + rp::kReturned, out);
    Store32(reply + rp::kCallerLength, static_cast<uint32_t>(size - rp::kHeaderSize - out));
}

// --- servers -------------------------------------------------------------------

int Listen(const char* path) {
    unlink(path);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address = AddressOf(path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0) {
        Die("listen");
    }
    return fd;
}

void SendHello(int fd) {
    uint8_t hello[rp::kHeaderSize];
    FillReply(hello, sizeof hello);
    send(fd, hello, sizeof hello, MSG_NOSIGNAL);
}

// Answers the next message on `fd` with a reply of the simulator's size for
// it; false when the client has gone.
bool AnswerNext(int fd) {
    uint8_t message[rq::kMaxSize];
    uint8_t reply[rp::kMaxSize];
    ssize_t got = recv(fd, message, sizeof message, MSG_DONTWAIT);
    if (got <= 0) {
        return false;
    }
    size_t size = ReplySizeFor(static_cast<size_t>(got));
    FillReply(reply, size);
    send(fd, reply, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
}

int Echo(const char* path) {
    std::vector<pollfd> fds = {{Listen(path), POLLIN, 0}};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        for (size_t i = fds.size(); i-- > 1;) {
            if (fds[i].revents != 0 && !AnswerNext(fds[i].fd)) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (fds[0].revents != 0) {
            int client = accept4(fds[0].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                SendHello(client);
                fds.push_back({client, POLLIN, 0});
            }
        }
    }
}

// The echo server waiting as the simulator does: one epoll set for the run,
// level-triggered, up to 64 events a wait, new clients taken after them.
int EpollEcho(const char* path) {
    const int listener = Listen(path);
    const int set = epoll_create1(EPOLL_CLOEXEC);
    auto watch = [set](int fd, uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        if (epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) != 0) {
            Die("epoll_ctl");
        }
    };
    watch(listener, EPOLLIN);
    epoll_event events[64];
    for (;;) {
        const int ready = epoll_wait(set, events, 64, -1);
        bool accept = false;
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                accept = true;
            } else if (!AnswerNext(fd)) {
                close(fd);  // leaves the set with it
            }
        }
        if (accept) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                SendHello(client);
                watch(client, EPOLLIN | EPOLLRDHUP);
            }
        }
    }
}

int Bare(const char* path) {
    int listener = Listen(path);
    uint8_t message[rq::kMaxSize];
    uint8_t reply[rp::kMaxSize];
    for (;;) {
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        SendHello(client);
        ssize_t got;
        while ((got = recv(client, message, sizeof message, 0)) > 0) {
            size_t size = ReplySizeFor(static_cast<size_t>(got));
            FillReply(reply, size);
            send(client, reply, size, MSG_NOSIGNAL);
        }
        close(client);
    }
}

// --- clients -------------------------------------------------------------------

int Connect(const char* path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address = AddressOf(path);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Die("connect");
    }
    uint8_t hello[rp::kMaxSize];
    if (recv(fd, hello, sizeof hello, 0) != static_cast<ssize_t>(rp::kHeaderSize)) {
        Die("hello");
    }
    if (bivrax::Load32(hello + rp::kStatus) != 0) {
        std::fprintf(stderr, "the server turned the connection away (%u)\n",
                     bivrax::Load32(hello + rp::kStatus));
        std::exit(1);
    }
    return fd;
}

bool poll_replies = false;

size_t RoundTrip(int fd, const Message& m, uint8_t* reply) {
    if (send(fd, m.bytes.data(), m.bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(m.bytes.size())) {
        Die("send");
    }
    if (poll_replies) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) {
            Die("poll");
        }
    }
    ssize_t got = recv(fd, reply, rp::kMaxSize, 0);
    if (got < static_cast<ssize_t>(rp::kHeaderSize)) {
        Die("recv");
    }
    return static_cast<size_t>(got);
}

// Maps the window on this connection; its address (0 from an echo server).
uint32_t MapWindow(int fd) {
    uint8_t reply[rp::kMaxSize];
    RoundTrip(fd, MapRequest(), reply);
    if (bivrax::Load32(reply + rp::kStatus) != 0) {
        std::fprintf(stderr, "the map was refused: %u\n", bivrax::Load32(reply + rp::kStatus));
        std::exit(1);
    }
    return bivrax::Load32(reply + rp::kHeaderSize + bivrax::map::kLength);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Pairs(const char* path, long count) {
    int fd = Connect(path);
    uint32_t window = MapWindow(fd);
    const Message read = CopyRequest(Request::ReadMemory, window);
    const Message write = CopyRequest(Request::WriteMemory, window);
    uint8_t reply[rp::kMaxSize];
    std::vector<double> times;
    times.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        RoundTrip(fd, read, reply);
        RoundTrip(fd, write, reply);
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        if (i == 0 && bivrax::Load32(reply + rp::kStatus) != 0) {
            std::fprintf(stderr, "the write was refused\n");
            return 1;
        }
    }
    std::printf("%.3f\n", Median(times));
    close(fd);
    return 0;
}

// The CPU time `pid` has had so far, all its threads, in nanoseconds (the
// scheduler's own account, /proc/PID/task/TID/schedstat); 0 if unknown.
uint64_t CpuTime(pid_t pid) {
    uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string path = tasks + "/" + entry->d_name + "/schedstat";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            unsigned long long ran = 0;
            if (std::fscanf(f, "%llu", &ran) == 1) {
                total += ran;
            }
            std::fclose(f);
        }
    }
    closedir(dir);
    return total;
}

int Rate(const char* path, pid_t server, int in_flight, long count, bool writes) {
    std::vector<pollfd> fds;
    // Each connection's requests, sent in turn.
    std::vector<std::vector<Message>> requests;
    std::vector<size_t> next(static_cast<size_t>(in_flight), 0);
    for (int i = 0; i < in_flight; ++i) {
        int fd = Connect(path);
        if (writes) {
            const uint32_t window = MapWindow(fd);
            requests.push_back({WriteRequest(window, 0x20), WriteRequest(window, 0)});
        } else {
            requests.push_back({BoardIdRequest()});
        }
        fds.push_back({fd, POLLIN, 0});
    }
    auto send_next = [&](size_t i) {
        const Message& m = requests[i][next[i]];
        next[i] = (next[i] + 1) % requests[i].size();
        send(fds[i].fd, m.bytes.data(), m.bytes.size(), MSG_NOSIGNAL);
    };
    uint8_t reply[rp::kMaxSize];
    long answered = 0;
    const uint64_t served_before = CpuTime(server);
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < fds.size(); ++i) {
        send_next(i);
    }
    while (answered < count) {
        if (poll(fds.data(), fds.size(), 30000) <= 0) {
            Die("poll");
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            ssize_t got = recv(fds[i].fd, reply, sizeof reply, MSG_DONTWAIT);
            if (got <= 0) {
                Die("recv");
            }
            if (bivrax::Load32(reply + rp::kStatus) != 0) {
                std::fprintf(stderr, "a request was refused\n");
                return 1;
            }
            ++answered;
            send_next(i);
        }
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const uint64_t served = CpuTime(server) - served_before;
    std::printf("%.1f %.3f\n", static_cast<double>(answered) / took.count(),
                static_cast<double>(served) / 1e3 / static_cast<double>(answered));
    for (pollfd& p : fds) {
        close(p.fd);
    }
    return 0;
}

// Puts this process (and the children it starts from now on) on `cpus`.
void Place(const cpu_set_t& cpus) {
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
        Die("sched_setaffinity");
    }
}

}  // namespace

// The server a client talks to, for as long as it lives, started on `cpu`
// (-1: on this process's CPUs).
class Server {
  public:
    Server(const std::string& kind, int cpu) {
        cpu_set_t client;
        if (sched_getaffinity(0, sizeof client, &client) != 0) {
            Die("sched_getaffinity");
        }
        if (cpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            Place(one);
        }
        Start(kind);
        Place(client);
    }
    ~Server() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    const char* path() const { return path_.c_str(); }
    pid_t pid() const { return simulator_ ? simulator_->pid() : child_; }

  private:
    void Start(const std::string& kind) {
        if (kind == "sim" || kind == "sim-vcd" || kind == "sim-rtl" || kind == "sim-rtl-trace") {
            runtime_ = std::make_unique<testsupport::RuntimeDir>();
            std::vector<std::string> options;
            if (kind == "sim-vcd") {
                options = {"--vcd", runtime_->path() + "/pins.vcd"};
            } else if (kind == "sim-rtl") {
                options = {"--rtl"};
            } else if (kind == "sim-rtl-trace") {
                options = {"--rtl-trace", runtime_->path() + "/rtl.vcd"};
            }
            simulator_ = std::make_unique<testsupport::Simulator>(*runtime_, options);
            if (!simulator_->started()) {
                std::fprintf(stderr, "no simulated board: %s\n", simulator_->Errors().c_str());
                std::exit(1);
            }
            AwaitNoClients();
            path_ = runtime_->socket();
            return;
        }
        if (kind != "bare" && kind != "echo" && kind != "epoll") {
            std::fprintf(stderr, "no server %s\n", kind.c_str());
            std::exit(2);
        }
        folder_ = std::make_unique<testsupport::TempDir>();
        path_ = folder_->path() + "/" + kind;
        const pid_t self = getpid();
        child_ = fork();
        if (child_ == 0) {
            testsupport::DieWithParent(self);
            // A session of its own, as the test support starts the simulator:
            // with the kernel's autogroups that is a scheduling group of its
            // own too, and the floor must be scheduled as the simulator is.
            setsid();
            const char* path = path_.c_str();
            std::_Exit(kind == "bare" ? Bare(path) : kind == "echo" ? Echo(path) : EpollEcho(path));
        }
        auto deadline = std::chrono::steady_clock::now() + testsupport::kStartBound;
        while (!testsupport::Answers(path_)) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the %s server did not start\n", kind.c_str());
                std::exit(1);
            }
            poll(nullptr, 0, 2);
        }
    }

    // The launcher's check that the simulator serves is a client until the
    // simulator reads its hang-up; with it still there, the 64th connection
    // would be turned away. Waits until the status command is the only one.
    void AwaitNoClients() const {
        auto deadline = std::chrono::steady_clock::now() + testsupport::kStartBound;
        for (;;) {
            const testsupport::BoardStatus status = simulator_->Status();
            if (status.opened - status.closed <= 1) {
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the simulator still has %d clients\n",
                             status.opened - status.closed - 1);
                std::exit(1);
            }
            poll(nullptr, 0, 2);
        }
    }

    std::unique_ptr<testsupport::RuntimeDir> runtime_;
    std::unique_ptr<testsupport::Simulator> simulator_;
    std::unique_ptr<testsupport::TempDir> folder_;
    std::string path_;
    pid_t child_ = -1;
};

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    // The options after the counts.
    const int counts = mode == "rate" ? 5 : 4;
    bool writes = false;
    int server_cpu = -1;
    bool understood = argc >= counts;
    for (int i = counts; understood && i < argc; ++i) {
        if (std::strcmp(argv[i], "--poll") == 0 && mode == "pairs") {
            poll_replies = true;
        } else if (std::strcmp(argv[i], "--writes") == 0 && mode == "rate") {
            writes = true;
        } else if (std::strcmp(argv[i], "--server-cpu") == 0 && i + 1 < argc) {
            server_cpu = std::atoi(argv[++i]);
            understood = server_cpu >= 0 && server_cpu < CPU_SETSIZE;
        } else {
            understood = false;
        }
    }
    if (understood && mode == "pairs") {
        Server server(argv[2], server_cpu);
        return Pairs(server.path(), std::atol(argv[3]));
    }
    const int in_flight = argc > 3 ? std::atoi(argv[3]) : 0;
    if (understood && mode == "rate" && in_flight >= 1 && in_flight <= (writes ? 8 : 64)) {
        Server server(argv[2], server_cpu);
        return Rate(server.path(), server.pid(), in_flight, std::atol(argv[4]), writes);
    }
    std::fprintf(stderr,
                 "usage: bench-link pairs sim|bare|echo|epoll N [--poll] [--server-cpu C] | "
                 "rate sim|sim-vcd|sim-rtl|sim-rtl-trace|echo|epoll IN_FLIGHT N [--writes] "
                 "[--server-cpu C]\n");
    return 2;
}
