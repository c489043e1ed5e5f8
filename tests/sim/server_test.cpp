// tavro-boardsim serving its clients, the real binary on its socket: its
// trace, the messages it refuses, the clients it takes, drops or turns away,
// and the peers it will not serve. Clients are the device emulation, as the
// program uses it, or the raw socket, as a misbehaving or hostile one would.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Int15fun.h"
#include "bivrax.h"
#include "device_calls.h"
#include "deviceio/deviceio.h"
#include "sim_launcher.h"
#include "simlink.h"

namespace {

using namespace deviceio;
using bivrax::Request;
using testsupport::CallDevice;
using testsupport::Lines;
using testsupport::OpenDevice;
using testsupport::RuntimeDir;
using testsupport::Simulator;

// Each test with a runtime folder of its own, and a trace file in it.
class ServerTest : public ::testing::Test {
  protected:
    RuntimeDir runtime;
    std::string trace = runtime.path() + "/trace.jsonl";
};

// The trace of the requests served.
class ServerTrace : public ServerTest {};
// The clients on the socket and their messages.
class ServerClients : public ServerTest {};

// A peer of another user needs one: as root, uid 65534 (nobody) is it.
class ServerPeers : public ServerTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to be another user";
        }
    }
};

TEST_F(ServerTrace, ARefusedSecondSimulatorLeavesTheTraceAndTheWaveformAlone) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    HANDLE h = OpenDevice();
    ASSERT_NE(h, InvalidHandle()) << GetLastError();
    uint8_t block[20] = {};
    ASSERT_TRUE(CallDevice(h, Request::Int15Call, block));
    CloseHandle(h);
    ASSERT_EQ(Lines(testsupport::ReadFile(trace)).size(), 1u);

    EXPECT_EQ(testsupport::Boardsim({"--trace", trace}).exit, 1);
    EXPECT_EQ(Lines(testsupport::ReadFile(trace)).size(), 1u);

    // Nor the waveform of the one that serves.
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    const std::string vcd = runtime.path() + "/pins.vcd";
    Simulator recording(runtime, {"--vcd", vcd});
    ASSERT_TRUE(recording.started()) << recording.Errors();
    recording.Poke(0x500, 1);  // a time step, written once the board waits
    const std::string written = testsupport::ReadFile(vcd);
    ASSERT_NE(written.find("$enddefinitions"), std::string::npos);
    EXPECT_EQ(testsupport::Boardsim({"--vcd", vcd}).exit, 1);
    // What it had written is still there; clients gone since may follow.
    EXPECT_EQ(testsupport::ReadFile(vcd).compare(0, written.size(), written), 0);
}

// The trace holds each field of a request from its own bytes: a
// ReadPciConfig of a device and a function that are neither 0 nor each
// other, as the program sends it, is traced with both in their places.
TEST_F(ServerTrace, AReadPciConfigIsTracedWithEachFieldFromItsOwnByte) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    HANDLE h = OpenDevice();
    ASSERT_NE(h, InvalidHandle()) << GetLastError();
    // Bus, device, function, offset, access (a dword); the value comes back.
    uint8_t pci[9] = {1, 2, 6, 0x10, 3, 0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_TRUE(CallDevice(h, Request::ReadPciConfig, pci)) << GetLastError();
    CloseHandle(h);
    EXPECT_EQ(sim.Stop(SIGTERM), 0) << sim.Errors();
    // No FPGA at device 2 of bus 1: the bus reads all ones.
    EXPECT_EQ(testsupport::ReadFile(trace),
              R"({"seq":1,"request":"ReadPciConfig","status":0,"bus":1,"device":2,"function":6,)"
              R"("offset":16,"access":3,"value":4294967295})"
              "\n");
}

// A trace that cannot be written is said at once, with its reason, and the
// board serves on; the simulator then ends with exit 1. Every line the file
// keeps is whole: one cut off by a full disk (here the file size limit,
// which works as one) is taken back. The waveform fails the same way.
TEST_F(ServerTrace, ATraceThatCannotBeWrittenIsSaidAtOnceAndEndsWithExit1) {
    struct Case {
        const char* what;
        const char* option;
        std::string path;
        rlim_t size_limit;  // for the simulator, once started; 0: none
        std::string says;
    } cases[] = {
        {"a file that reaches its size limit", "--trace", trace, 1000,
         "can't write the trace file " + trace + ": File too large; it holds requests 1 to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Simulator sim(runtime, {c.option, c.path});
        ASSERT_TRUE(sim.started()) << sim.Errors();
        if (c.size_limit != 0) {
            const rlimit limit{c.size_limit, c.size_limit};
            ASSERT_EQ(prlimit(sim.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        HANDLE h = OpenDevice();
        ASSERT_NE(h, InvalidHandle()) << GetLastError();
        int served = 0;
        for (; served < 40; ++served) {
            uint8_t block[20] = {};
            if (!CallDevice(h, Request::Int15Call, block)) {
                break;
            }
        }
        CloseHandle(h);
        EXPECT_EQ(served, 40) << GetLastError();  // a failed trace does not stop the board
        const std::string errors = sim.Errors();
        EXPECT_NE(errors.find("tavro-boardsim: " + c.says), std::string::npos) << errors;
        // Said once, not once a request.
        EXPECT_EQ(errors.find(c.says, errors.find(c.says) + 1), std::string::npos) << errors;
        EXPECT_EQ(sim.Stop(SIGTERM), 1) << sim.Errors();
        if (c.size_limit != 0) {
            const std::string kept = testsupport::ReadFile(trace);
            ASSERT_FALSE(kept.empty());
            EXPECT_LE(kept.size(), c.size_limit);
            EXPECT_EQ(kept.back(), '\n');  // no line cut off
            const std::vector<std::string> lines = Lines(kept);
            EXPECT_NE(errors.find("it holds requests 1 to " + std::to_string(lines.size()) +
                                  ", later ones are not traced"),
                      std::string::npos)
                << errors;
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].rfind("{\"seq\":" + std::to_string(i + 1) + ",", 0), 0u);
                EXPECT_EQ(lines[i].back(), '}') << lines[i];
            }
        }
    }
}

// The RTL's own trace fails as the others do: said at once, with what the
// file holds (whole clock cycles), the board serving on, exit 1 at the end;
// Verilator's own answer to a failed write, ending the program, deadlocked
// it in its trace writer. The block runs on the serving thread alone.
TEST_F(ServerTrace, AnRtlTraceThatCannotBeWrittenIsSaidAtOnceAndTheBoardServesOn) {
    const std::string rtl = runtime.path() + "/rtl.vcd";
    Simulator sim(runtime, {"--rtl-trace", rtl});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(
                                "/proc/" + std::to_string(sim.pid()) + "/task"),
                            std::filesystem::directory_iterator()),
              1);
    const std::string header = testsupport::ReadFile(rtl);
    ASSERT_NE(header.find("$enddefinitions"), std::string::npos);
    // Room for a few of the pokes' cycles; stderr's few lines fit too.
    const rlimit limit{header.size() + 600, header.size() + 600};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    for (uint32_t i = 1; i <= 20; ++i) {
        sim.Poke(0x480, i);  // throws when the board does not answer
    }
    EXPECT_EQ(sim.Status().Register(0x480), 20u);
    const std::string says = "tavro-boardsim: can't write the RTL trace file " + rtl +
                             ": File too large; it holds the block up to clock cycle ";
    const std::string errors = sim.Errors();
    const size_t at = errors.find(says);
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(says, at + 1), std::string::npos) << errors;  // once
    const std::string cycle =
        errors.substr(at + says.size(), errors.find(',', at) - at - says.size());
    EXPECT_EQ(errors.substr(at + says.size() + cycle.size(), 28), ", later ones are not traced\n");
    EXPECT_EQ(sim.Stop(SIGTERM), 1) << sim.Errors();
    // Whole accesses only: it ends with the named cycle's rising edge, the
    // last of its time steps (its inputs are driven at the falling edge
    // before it), 10 ns a cycle.
    const std::string kept = testsupport::ReadFile(rtl);
    EXPECT_LE(kept.size(), limit.rlim_cur);
    EXPECT_GT(kept.size(), header.size());
    const std::string last = "\n#" + std::to_string(10 * std::stoull(cycle)) + "\n";
    const size_t step = kept.rfind("\n#");
    ASSERT_NE(step, std::string::npos);
    EXPECT_EQ(kept.substr(step, last.size()), last);
    EXPECT_EQ(kept.back(), '\n');
}

// An FST trace is written whole when the board stops (its writer writes in
// a folder of its own first, here the test's): one that cannot be is said
// then, once, the file left empty rather than cut short, exit 1. Its writer says
// nothing of its own failed writes, and a file cut off near its end still
// has the header it rewrote at the start: the file read back tells, here
// under a size limit just short of what the same run writes.
TEST_F(ServerTrace, AnFstRtlTraceThatCannotBeWrittenIsSaidAndLeftEmpty) {
    const std::string rtl = runtime.path() + "/rtl.fst";
    struct Run {
        int exit;
        std::string errors;
        std::string kept;
    };
    auto run = [&](rlim_t size_limit) {
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string saved = tmpdir != nullptr ? tmpdir : "";
        setenv("TMPDIR", runtime.path().c_str(), 1);
        Simulator sim(runtime, {"--rtl-trace", rtl});
        tmpdir != nullptr ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
        EXPECT_TRUE(sim.started()) << sim.Errors();
        if (size_limit != 0) {
            const rlimit limit{size_limit, size_limit};
            EXPECT_EQ(prlimit(sim.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        for (uint32_t i = 1; i <= 40; ++i) {
            sim.Poke(0x480, i);  // throws when the board does not answer
        }
        const int exit = sim.Stop(SIGTERM);
        return Run{exit, sim.Errors(), testsupport::ReadFile(rtl)};
    };
    const Run whole = run(0);
    ASSERT_EQ(whole.exit, 0) << whole.errors;
    ASSERT_GT(whole.kept.size(), 200u);
    const Run cut = run(whole.kept.size() - 200);  // in its hierarchy, written last
    EXPECT_EQ(cut.exit, 1) << cut.errors;
    const std::string says = "tavro-boardsim: can't write the RTL trace file " + rtl + ": ";
    const size_t at = cut.errors.find(says);
    EXPECT_NE(at, std::string::npos) << cut.errors;
    EXPECT_EQ(cut.errors.find(says, at + 1), std::string::npos) << cut.errors;  // once
    EXPECT_NE(cut.errors.find("; it holds no trace (an FST file is written whole when the board "
                              "stops)\n"),
              std::string::npos)
        << cut.errors;
    EXPECT_TRUE(cut.kept.empty()) << cut.kept.size() << " bytes kept";
    // Its first folder is gone with it.
    for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
        EXPECT_NE(entry.path().filename().string().rfind("tavro-rtl-trace-", 0), 0u)
            << entry.path();
    }
}

// The waveform's time steps are written out once the board waits: a change
// served is in the file soon after, without the board stopping. A batch that
// cannot be written is taken back whole and said at once, naming the last
// time the file holds; the simulator then ends with exit 1.
TEST_F(ServerTrace, TheWaveformIsWrittenOutWhenTheBoardWaits) {
    const std::string vcd = runtime.path() + "/pins.vcd";
    Simulator sim(runtime, {"--vcd", vcd});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    // Bounded: the board is idle once the reply is read.
    auto eventually = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kExitBound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            poll(nullptr, 0, 5);
        }
        return done();
    };
    const std::string header = testsupport::ReadFile(vcd);
    auto code = [&header](const std::string& name) {
        const size_t end = header.find(" " + name + " $end");
        const size_t start = header.rfind(' ', end - 1) + 1;
        return end == std::string::npos ? std::string("?") : header.substr(start, end - start);
    };
    const std::string bit0 = "\n1" + code("data_0x500 [0]") + "\n";
    const std::string gone = "\n1" + code("client_gone") + "\n";

    // The poke's change, and the end of its client after it.
    sim.Poke(0x500, 1);
    std::string kept;
    EXPECT_TRUE(eventually([&] {
        kept = testsupport::ReadFile(vcd);
        const size_t changed = kept.find(bit0);
        return changed != std::string::npos && kept.find(gone, changed) != std::string::npos;
    })) << kept;

    // Room for less than the next change, whose 31 bits go to 1.
    const rlimit limit{kept.size() + 50, kept.size() + 50};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    sim.Poke(0x500, 0xFFFFFFFE);
    const size_t last = kept.rfind("\n#");
    const std::string says = "tavro-boardsim: can't write the VCD file " + vcd +
                             ": File too large; it holds the board up to time " +
                             kept.substr(last + 2, kept.find('\n', last + 1) - last - 2) +
                             " (microseconds), later changes are not recorded\n";
    EXPECT_TRUE(eventually([&] { return sim.Errors().find(says) != std::string::npos; }))
        << sim.Errors();
    sim.Poke(0x500, 0);  // served still
    EXPECT_EQ(sim.Stop(SIGTERM), 1) << sim.Errors();
    const std::string errors = sim.Errors();
    EXPECT_EQ(errors.find(says, errors.find(says) + 1), std::string::npos) << errors;
    EXPECT_EQ(testsupport::ReadFile(vcd), kept);
}

TEST_F(ServerClients, ClosingTheDeviceReleasesItsMappings) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started());
    HANDLE h = OpenDevice();
    uint8_t map[8];
    bivrax::Store32(map, 0xFEB00000);
    bivrax::Store32(map + 4, 2048);
    ASSERT_TRUE(CallDevice(h, Request::MapMemory, map));
    EXPECT_TRUE(sim.Status().mapped);
    CloseHandle(h);
    // The simulator notices the closed connection on its own time; bounded.
    auto deadline = std::chrono::steady_clock::now() + testsupport::kExitBound;
    bool mapped = true;
    do {
        mapped = sim.Status().mapped;
    } while (mapped && std::chrono::steady_clock::now() < deadline);
    EXPECT_FALSE(mapped);
}

// The raw socket, as a misbehaving or hostile client would use it.
class RawSocket {
  public:
    // Connects, and waits for the greeting unless told not to (AwaitHello()).
    explicit RawSocket(const std::string& path, bool greeted = true) {
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (greeted) {
            AwaitHello();
        }
    }
    // The greeting's status, within the bound; -1 when none came.
    int64_t AwaitHello() {
        pollfd p{fd_, POLLIN, 0};
        uint8_t buffer[simlink::reply::kHeaderSize];
        if (connected_ && poll(&p, 1, 20000) == 1 &&
            recv(fd_, buffer, sizeof buffer, 0) == static_cast<ssize_t>(sizeof buffer)) {
            hello_ = bivrax::Load32(buffer + simlink::reply::kStatus);
        }
        return hello_;
    }
    ~RawSocket() { close(fd_); }
    bool connected() const { return connected_; }
    // The hello's status, or -1 when the simulator sent none.
    int64_t hello() const { return hello_; }

    // The reply's status, or -1 when the connection was closed instead.
    // Sends without reading the reply: whether the message went, the
    // connection is closed, or nothing could be sent within the bound.
    enum class Posted { kSent, kClosed, kStuck };
    Posted Post(const std::vector<uint8_t>& message) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 20000) != 1) {
            return Posted::kStuck;
        }
        return send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                       static_cast<ssize_t>(message.size())
                   ? Posted::kSent
                   : Posted::kClosed;
    }

    int64_t Send(const std::vector<uint8_t>& message, std::vector<uint8_t>* reply = nullptr) {
        if (send(fd_, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
            return -1;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) {
            return -2;  // no answer within the bound
        }
        std::vector<uint8_t> buffer(simlink::reply::kMaxSize);
        ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < static_cast<ssize_t>(simlink::reply::kHeaderSize)) {
            return -1;
        }
        buffer.resize(static_cast<size_t>(n));
        if (reply != nullptr) {
            *reply = buffer;
        }
        return bivrax::Load32(buffer.data() + simlink::reply::kStatus);
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    int64_t hello_ = -1;
};

std::vector<uint8_t> Message(uint32_t code, std::vector<uint8_t> in, uint32_t out_length,
                             uint32_t caller_address = 0, uint32_t caller_length = 0,
                             uint32_t flags = 0, std::vector<uint8_t> caller = {}) {
    namespace rq = simlink::request;
    // Sized once and filled in place: the header, the input, the caller's bytes.
    std::vector<uint8_t> m(rq::kHeaderSize + in.size() + caller.size());
    bivrax::Store32(m.data() + rq::kMagic, simlink::kRequestMagic);
    bivrax::Store32(m.data() + rq::kCode, code);
    bivrax::Store32(m.data() + rq::kInLength, static_cast<uint32_t>(in.size()));
    bivrax::Store32(m.data() + rq::kOutLength, out_length);
    bivrax::Store32(m.data() + rq::kCallerAddress, caller_address);
    bivrax::Store32(m.data() + rq::kCallerLength, caller_length);
    bivrax::Store32(m.data() + rq::kCallerFlags, flags);
    std::copy(in.begin(), in.end(), m.begin() + rq::kHeaderSize);
    std::copy(caller.begin(), caller.end(), m.begin() + rq::kHeaderSize + in.size());
    return m;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    }
    return bytes;
}

TEST_F(ServerClients, MalformedMessagesAreRefusedAndTheSimulatorKeepsServing) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started());
    RawSocket raw(runtime.socket());
    ASSERT_TRUE(raw.connected());
    ASSERT_EQ(raw.hello(), 0);

    const uint32_t kInt15 = bivrax::CodeOf(Request::Int15Call);
    const uint32_t kMap = bivrax::CodeOf(Request::MapMemory);
    const uint32_t kWrite = bivrax::CodeOf(Request::WriteMemory);
    const uint32_t kRead = bivrax::CodeOf(Request::ReadMemory);
    const uint32_t kCaller = 0x40000000;
    std::vector<uint8_t> reply;
    ASSERT_EQ(raw.Send(Message(kMap, Words({0xFEB00000, 2048}), 8), &reply), 0);
    uint32_t window = bivrax::Load32(reply.data() + simlink::reply::kHeaderSize + 4);
    // A mapping longer than the largest copy, a page.
    const uint32_t kPage = simlink::kMaxBuffer;
    ASSERT_EQ(raw.Send(Message(kMap, Words({0xFEB00000, 2 * kPage}), 8), &reply), 0);
    uint32_t big = bivrax::Load32(reply.data() + simlink::reply::kHeaderSize + 4);
    const std::vector<uint8_t> page(kPage);

    std::vector<uint8_t> bad_magic = Message(kInt15, std::vector<uint8_t>(20), 20);
    bad_magic[0] ^= 1;
    std::vector<uint8_t> short_input = Message(kInt15, std::vector<uint8_t>(20), 20);
    short_input.resize(short_input.size() - 10);
    std::vector<uint8_t> long_input = Message(kInt15, std::vector<uint8_t>(20), 20);
    long_input.push_back(0);
    std::vector<uint8_t> oversized = Message(kInt15, std::vector<uint8_t>(20), 20);
    oversized.resize(simlink::request::kMaxSize + 64);

    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        int64_t status;
    } cases[] = {
        {"empty", {}, 87},
        {"truncated header", {1, 2, 3, 4, 5}, 87},
        {"oversized", oversized, 87},
        {"bad magic", bad_magic, 87},
        {"input shorter than it says", short_input, 87},
        {"input longer than it says", long_input, 87},
        {"caller bytes longer than they say",
         Message(kWrite, Words({window + 0x480, kCaller, 4}), 12, kCaller, 4, 1, {1, 2, 3, 4, 5}),
         87},
        {"output larger than any request", Message(kInt15, std::vector<uint8_t>(20), 5000), 87},
        {"wrong length for the code", Message(kInt15, std::vector<uint8_t>(12), 12), 87},
        {"output too small", Message(kInt15, std::vector<uint8_t>(20), 10), 122},
        {"unknown code", Message(0x00221234, std::vector<uint8_t>(8), 8), 1},
        {"unknown private code", Message(bivrax::ControlCode(0x8AB), {}, 0), 1},
        {"caller bytes missing", Message(kWrite, Words({window, kCaller, 4}), 12, kCaller, 4, 1),
         87},
        {"caller flags both ways",
         Message(kWrite, Words({window, kCaller, 4}), 12, kCaller, 4, 3, {1, 2, 3, 4}), 87},
        {"copy past the window's end",
         Message(kWrite, Words({window + 0x7FE, kCaller, 4}), 12, kCaller, 4, 1, {1, 2, 3, 4}), 87},
        {"copy before the window",
         Message(kRead, Words({kCaller, window - 4, 4}), 12, kCaller, 4, 2), 87},
        {"copy from outside the carried bytes",
         Message(kWrite, Words({window + 0x480, kCaller + 2, 4}), 12, kCaller, 4, 1, {1, 2, 3, 4}),
         998},
        {"copy into memory the caller did not offer",
         Message(kRead, Words({kCaller, window + 0x480, 4}), 12), 998},
        {"read longer than the largest copy",
         Message(kRead, Words({kCaller, big, kPage + 1}), 12, kCaller, kPage, 2), 87},
        {"write longer than the largest copy",
         Message(kWrite, Words({big, kCaller, kPage + 1}), 12, kCaller, kPage, 1, page), 87},
        {"unmap of something not mapped",
         Message(bivrax::CodeOf(Request::UnmapMemory), Words({window + 0x1000, 2048}), 0), 87},
        {"unmap with the wrong length",
         Message(bivrax::CodeOf(Request::UnmapMemory), Words({window, 1024}), 0), 87},
        {"zero-length map", Message(kMap, Words({0xFEB00000, 0}), 8), 87},
        {"wrapping map", Message(kMap, Words({0xFFFFFF00, 0x200}), 8), 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raw.Send(c.message), c.status);
    }
    // Nothing of that reached the registers, and the board still answers.
    EXPECT_EQ(testsupport::Boardsim({"peek", "0x480"}).out, "0x00000000\n");
    ASSERT_EQ(raw.Send(Message(kInt15, std::vector<uint8_t>(20), 20), &reply), 0);
    EXPECT_EQ(bivrax::Load16(reply.data() + simlink::reply::kHeaderSize), 12);
    ASSERT_EQ(raw.Send(Message(kWrite, Words({window + 0x480, kCaller, 4}), 12, kCaller, 4, 1,
                               {1, 2, 3, 4})),
              0);
    EXPECT_EQ(testsupport::Boardsim({"peek", "0x480"}).out, "0x04030201\n");
}

// Waits until the simulator's only client is the status command asking.
// The launcher's check that it serves (connected, greeted, closed) stays a
// client until the simulator reads the hang-up: on a busy machine that can
// come after the clients a test opens next, while it still takes them, and
// then frees a place or a descriptor under the test's count.
void AwaitNoClients(const Simulator& sim) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStartBound;
    testsupport::BoardStatus status = sim.Status();
    while (status.opened - status.closed > 1 && std::chrono::steady_clock::now() < deadline) {
        status = sim.Status();
    }
    ASSERT_EQ(status.opened - status.closed, 1) << "connections still open";
}

// With no room for another client the simulator says so, and the device
// does not open: the program then reports that it can't open the device.
TEST_F(ServerClients, ASimulatorWithNoRoomFailsTheOpen) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_NO_FATAL_FAILURE(AwaitNoClients(sim));
    std::vector<std::unique_ptr<RawSocket>> clients;
    while (clients.size() < 200 && (clients.empty() || clients.back()->hello() == 0)) {
        clients.push_back(std::make_unique<RawSocket>(runtime.socket()));
    }
    ASSERT_EQ(clients.back()->hello(), simlink::kHelloBusy);
    clients.pop_back();
    // Its limit exactly: the 64 before it served, the 65th told.
    EXPECT_EQ(clients.size(), 64u);
    EXPECT_NE(sim.Errors().find("tavro-boardsim: refused a client: 64 already connected\n"),
              std::string::npos)
        << sim.Errors();

    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), 170u);  // ERROR_BUSY
    EXPECT_FALSE(OpenDriver());
    EXPECT_EQ(LastError, 170u);

    // Room again once a client has gone; the simulator notices in its own time.
    clients.pop_back();
    auto deadline = std::chrono::steady_clock::now() + testsupport::kExitBound;
    HANDLE h;
    while ((h = OpenDevice()) == InvalidHandle() && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_NE(h, InvalidHandle()) << GetLastError();
    CloseHandle(h);
}

// A client that sends requests and reads none of the replies is dropped
// once they no longer fit its socket, never waited for: a client beside it
// is served all along.
TEST_F(ServerClients, AClientThatReadsNoRepliesIsDroppedWithoutStallingTheOthers) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    RawSocket deaf(runtime.socket());
    ASSERT_EQ(deaf.hello(), 0);
    HANDLE other = OpenDevice();
    ASSERT_NE(other, InvalidHandle()) << GetLastError();
    const std::vector<uint8_t> int15 =
        Message(bivrax::CodeOf(Request::Int15Call), std::vector<uint8_t>(20), 20);
    RawSocket::Posted posted = RawSocket::Posted::kSent;
    int sent = 0;
    for (; sent < 20000 && posted == RawSocket::Posted::kSent; ++sent) {
        posted = deaf.Post(int15);
        if (sent % 16 == 0) {
            uint8_t block[20] = {};
            ASSERT_TRUE(CallDevice(other, Request::Int15Call, block))
                << sent << ": " << GetLastError();
        }
    }
    EXPECT_EQ(posted, RawSocket::Posted::kClosed) << "after " << sent << " requests";
    uint8_t block[20] = {};
    EXPECT_TRUE(CallDevice(other, Request::Int15Call, block)) << GetLastError();
    CloseHandle(other);
}

// Out of file descriptors (here a limit of 24), a new client is told at once
// that the board is busy, as past the limit of clients, and the simulator
// says why, once; the clients it has are still served, and there is room
// again once one has gone.
TEST_F(ServerClients, OutOfDescriptorsANewClientIsToldTheBoardIsBusy) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_NO_FATAL_FAILURE(AwaitNoClients(sim));
    const rlimit limit{24, 24};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<std::unique_ptr<RawSocket>> clients;
    while (clients.size() < 200 && (clients.empty() || clients.back()->hello() == 0)) {
        clients.push_back(std::make_unique<RawSocket>(runtime.socket()));
    }
    ASSERT_EQ(clients.back()->hello(), simlink::kHelloBusy) << sim.Errors();
    EXPECT_LT(clients.size(), 64u);  // the descriptors ran out, not the room for clients
    for (int i = 0; i < 3; ++i) {
        RawSocket another(runtime.socket());
        EXPECT_EQ(another.hello(), simlink::kHelloBusy);
    }
    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), 170u);  // ERROR_BUSY

    const std::string errors = sim.Errors();
    const std::string said = "tavro-boardsim: out of file descriptors (Too many open files)";
    EXPECT_NE(errors.find(said), std::string::npos) << errors;
    EXPECT_EQ(errors.find(said, errors.find(said) + 1), std::string::npos) << errors;

    const std::vector<uint8_t> int15 =
        Message(bivrax::CodeOf(Request::Int15Call), std::vector<uint8_t>(20), 20);
    EXPECT_EQ(clients.front()->Send(int15), 0);
    clients.pop_back();  // the one told it was busy
    clients.pop_back();  // and one that was served
    auto deadline = std::chrono::steady_clock::now() + testsupport::kExitBound;
    HANDLE h;
    while ((h = OpenDevice()) == InvalidHandle() && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_NE(h, InvalidHandle()) << GetLastError();
    CloseHandle(h);
}

// Out of descriptors with none even for the reserve (the limit lowered to
// nothing), a new client cannot be taken to be told: the listener waits,
// and takes it once a client has left.
TEST_F(ServerClients, OutOfDescriptorsWithNoneInReserveTheListenerResumesWhenAClientLeaves) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_NO_FATAL_FAILURE(AwaitNoClients(sim));
    std::vector<std::unique_ptr<RawSocket>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<RawSocket>(runtime.socket()));
        ASSERT_EQ(clients.back()->hello(), 0);
    }
    // No descriptor at all to be had: not even the reserve once it is spent.
    rlimit saved{};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
    const rlimit none{0, saved.rlim_max};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &none, nullptr), 0);

    RawSocket waiting(runtime.socket(), /*greeted=*/false);
    ASSERT_TRUE(waiting.connected());  // in the listener's backlog
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kExitBound;
    const std::string said = "tavro-boardsim: out of file descriptors (Too many open files)";
    while (sim.Errors().find(said) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        poll(nullptr, 0, 5);
    }
    ASSERT_NE(sim.Errors().find(said), std::string::npos) << sim.Errors();
    // Served after that: the simulator is past the refusal, its listener paused.
    const std::vector<uint8_t> int15 =
        Message(bivrax::CodeOf(Request::Int15Call), std::vector<uint8_t>(20), 20);
    EXPECT_EQ(clients.front()->Send(int15), 0);

    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
    clients.pop_back();
    EXPECT_EQ(waiting.AwaitHello(), 0) << sim.Errors();
    EXPECT_EQ(waiting.Send(int15), 0);
}

TEST_F(ServerPeers, TheSimulatorRefusesAPeerOfAnotherUser) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started());
    // Let the other user reach the socket at all.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(runtime.dir().c_str(), 0711), 0);
    ASSERT_EQ(chmod(runtime.socket().c_str(), 0666), 0);

    const pid_t self = getpid();
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        testsupport::DieWithParent(self);  // after the change of user, which clears it
        RawSocket raw(runtime.socket());
        if (!raw.connected()) {
            _exit(2);  // not even connected: the test proves nothing
        }
        int64_t status =
            raw.Send(Message(bivrax::CodeOf(Request::Int15Call), std::vector<uint8_t>(20), 20));
        _exit(status == -1 ? 0 : 1);  // closed without an answer
    }
    EXPECT_EQ(testsupport::WaitExit(child), 0);
    EXPECT_EQ(testsupport::ReadFile(trace), "");
    EXPECT_NE(sim.Errors().find("refused a client of another user (uid 65534)"), std::string::npos)
        << sim.Errors();
    EXPECT_EQ(testsupport::Boardsim({"status"}).exit, 0);  // still serving its own user
}

}  // namespace
