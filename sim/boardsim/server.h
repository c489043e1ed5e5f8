// tavro-boardsim's server: the simulated board behind a private Unix socket.
// It accepts clients of its own user only, serves their requests one message
// at a time as epoll reports them, refuses malformed messages with a Win32
// error and keeps serving, and releases a client's mappings when its
// connection closes.
//
// Run() may be called on a thread of its own; Snapshot(), AddListener() and
// Stop() may be called from any thread (Stop() from a signal handler too).
#pragma once

#include <sys/un.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "simlink.h"
#include "trace_file.h"
#include "vcd_file.h"

namespace boardsim {

// The answer to one message from a client, `size` bytes (its real size, even
// when larger than what was read of it): the reply written to `reply`
// (simlink::reply::kMaxSize bytes) and its length. A malformed message gets a
// reply of ERROR_INVALID_PARAMETER alone and never reaches `board`;
// *reached_board (may be null) says whether it did.
size_t AnswerMessage(Board& board, uint64_t owner, const uint8_t* message, size_t size,
                     uint8_t* reply, bool* reached_board);

class Server {
  public:
    explicit Server(const Config& config);
    ~Server();  // removes the socket and its lock file, if the socket is still ours
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Takes the device's socket: creates the private directory, refuses while
    // another live simulator holds the socket, replaces a stale one. False
    // with a message for people.
    bool Listen(const std::string& device_name, std::string* error);
    const std::string& socket_path() const { return path_; }
    // One JSON line per request goes to `trace` from now on; call before
    // Run(). The file says its own failure; serving goes on.
    void SetTrace(TraceFile* trace) { trace_ = trace; }
    // The pins, LEDs and session marks go to `vcd` as they change, from
    // now on, written out each time the server waits; call before Run(). A
    // failure is the file's to say, as the trace's is.
    void SetVcd(VcdFile* vcd) { vcd_ = vcd; }
    // Each message, before the board sees it, goes with its time to `heard`:
    // microseconds on the board's time axis, --vcd's (the time step of the
    // changes it makes has that time), or without --vcd since Run() began.
    // Called on the serving thread; call before Run().
    void SetRequestListener(std::function<void(uint64_t us)> heard) {
        request_listener_ = std::move(heard);
    }
    // The register window is served by `block` from now on (it must outlive
    // the server); call before Run().
    void SetRegisterBlock(RegisterBlock* block);

    // Serves until Stop(). False with a message if serving broke down.
    bool Run(std::string* error);
    // Async-signal-safe.
    void Stop();
    // For a program that cannot stop as it should, its serving thread lost:
    // removes the socket now, if it is still ours. Async-signal-safe.
    void RemoveSocketNow() const;

    // The board's state now, and the pins its register block drives.
    Status Snapshot() const;
    Pins SnapshotPins() const;
    // Called on the serving thread after each request that reached the board
    // (the state may have changed). Add listeners before Run().
    void AddListener(std::function<void()> listener);

  private:
    struct Client {
        int fd = -1;
        uint64_t owner = 0;
    };
    bool FindSocketPath(const std::string& device_name, std::string* error);
    bool RemoveStaleSocket(const sockaddr_un& address, std::string* error);
    bool BindAndListen(const sockaddr_un& address, std::string* error);
    bool CreateEpollSet(std::string* error);
    bool Watch(int fd, uint32_t events);
    void RemoveSocket();
    bool Accept();
    bool RefuseForWantOfDescriptors(int error_number);
    void ListenForClients(bool listen);
    // Reads the client's next message and sends the reply. False when the
    // client must be dropped. `events` is what epoll said.
    bool ReadAndAnswer(Client& client, uint32_t events);
    void Drop(int fd);
    void NotifyListeners();
    static void Trace(void* context, const TraceEvent& event);
    void SamplePins(std::optional<uint64_t> at = std::nullopt);
    uint64_t RequestTime() const;
    void FlushPins();

    mutable std::mutex lock_;  // guards board_
    Board board_;
    TraceFile* trace_ = nullptr;
    uint64_t trace_seq_ = 0;
    VcdFile* vcd_ = nullptr;
    VcdMarks marks_;  // since the last time step sampled
    std::function<void(uint64_t)> request_listener_;
    uint64_t started_us_ = 0;  // when Run() began, on VcdFile::SteadyMicroseconds
    std::vector<std::function<void()>> listeners_;
    std::string path_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    uint64_t socket_inode_ = 0;
    uint64_t socket_device_ = 0;
    int epoll_fd_ = -1;
    // Held so that, out of descriptors, one can still be had to tell a new
    // client that the board is busy (and free the listener of it).
    int reserve_fd_ = -1;
    bool listener_paused_ = false;  // out of descriptors with no reserve: until a client leaves
    bool said_out_of_descriptors_ = false;
    std::map<int, Client> clients_;  // by descriptor
    std::vector<uint8_t> message_;   // one request, and a byte to tell an oversized one
    std::vector<uint8_t> reply_;
    uint64_t next_owner_ = 1;
};

}  // namespace boardsim
