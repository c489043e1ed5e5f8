// The Linux device emulation against the real tavro-boardsim: the requests,
// the caller-side copies, missing and dying simulators, late replies, and
// whose device and simulator a client accepts.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "Int15fun.h"
#include "bivrax.h"
#include "boardctl.h"
#include "device_calls.h"
#include "deviceio/deviceio.h"
#include "deviceio/unix/wait_bounds.h"
#include "regwindow.h"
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

// Lays out the 12-byte block of both copy requests: destination at byte 0, source at 4, length at
// 8. ReadMemory puts the caller's address in the destination and the window address in the source;
// WriteMemory has them the other way round.
void Copy(uint8_t* b, uint32_t destination, uint32_t source, uint32_t length) {
    bivrax::Store32(b, destination);
    bivrax::Store32(b + 4, source);
    bivrax::Store32(b + 8, length);
}

class Emulation : public ::testing::Test {
  protected:
    // Declared ahead of trace, whose initializer calls runtime.path(); members are initialized in
    // the order they are declared.
    RuntimeDir runtime;
    std::string trace = runtime.path() + "/trace.jsonl";
};

TEST_F(Emulation, TheSixRequestsReachTheBoard) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    HANDLE h = OpenDevice();
    ASSERT_NE(h, InvalidHandle()) << GetLastError();

    uint8_t block[20] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, bivrax::CodeOf(Request::Int15Call), block, 20, block, 20,
                                &returned, nullptr));
    EXPECT_EQ(returned, 20u);
    EXPECT_EQ(bivrax::Load16(block), 12);

    uint8_t pci[9] = {1, 0, 0, 0x10, 3};
    ASSERT_TRUE(CallDevice(h, Request::ReadPciConfig, pci));
    EXPECT_EQ(bivrax::Load32(pci + 5), 0xFEB00000u);

    uint8_t map[8];
    bivrax::Store32(map, 0xFEB00000);
    bivrax::Store32(map + 4, 2048);
    ASSERT_TRUE(CallDevice(h, Request::MapMemory, map));
    uint32_t window = bivrax::Load32(map + 4);

    // The caller's variables travel through the emulation's staging memory.
    uint32_t value = 0x00012345;
    uint8_t copy[12];
    {
        auto source = CallerMemory::Source(&value, 4);
        ASSERT_TRUE(source.ok());
        Copy(copy, window + 0x500, source.address(), 4);
        ASSERT_TRUE(CallDevice(h, Request::WriteMemory, copy)) << GetLastError();
    }
    uint32_t back = 0;
    {
        auto destination = CallerMemory::Destination(&back, 4);
        ASSERT_TRUE(destination.ok());
        Copy(copy, destination.address(), window + 0x500, 4);
        ASSERT_TRUE(CallDevice(h, Request::ReadMemory, copy)) << GetLastError();
    }
    EXPECT_EQ(back, value);

    uint8_t unmap[8];
    bivrax::Store32(unmap, window);
    bivrax::Store32(unmap + 4, 2048);
    EXPECT_TRUE(DeviceIoControl(h, bivrax::CodeOf(Request::UnmapMemory), unmap, 8, nullptr, 0,
                                &returned, nullptr));
    EXPECT_TRUE(CloseHandle(h));

    std::vector<std::string> lines = Lines(testsupport::ReadFile(trace));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[3].find(R"("request":"WriteMemory","status":0,"window_offset":1280,)"
                            R"("length":4,"data":"45230100")"),
              std::string::npos)
        << lines[3];
    EXPECT_NE(lines[4].find(R"("request":"ReadMemory","status":0,"window_offset":1280,)"),
              std::string::npos)
        << lines[4];
    EXPECT_NE(lines[5].find(R"("request":"UnmapMemory","status":0,"window":)"), std::string::npos);
}

TEST_F(Emulation, CallerAddressesThatWereNeverStagedAreRefusedBeforeSending) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    HANDLE h = OpenDevice();
    ASSERT_NE(h, InvalidHandle());
    uint32_t value = 0;
    auto staged = CallerMemory::Destination(&value, 4);
    ASSERT_TRUE(staged.ok());
    struct Case {
        Request request;
        uint32_t caller, length;
    } cases[] = {
        {Request::ReadMemory, 0x00001000, 4},              // an address nobody handed out
        {Request::WriteMemory, staged.address() + 2, 4},   // runs past the staged bytes
        {Request::ReadMemory, staged.address(), 0x10000},  // longer than anything staged
    };
    for (const Case& c : cases) {
        uint8_t copy[12];
        if (c.request == Request::ReadMemory) {
            Copy(copy, c.caller, 0x60000000, c.length);
        } else {
            Copy(copy, 0x60000000, c.caller, c.length);
        }
        EXPECT_FALSE(CallDevice(h, c.request, copy));
        EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    }
    CloseHandle(h);
    EXPECT_EQ(testsupport::ReadFile(trace), "");  // the driver never saw them
}

TEST_F(Emulation, NoSimulatorMeansNoDevice) {
    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Nor after one has come and gone.
    {
        Simulator sim(runtime);
        ASSERT_TRUE(sim.started()) << sim.Errors();
    }
    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Only device names exist here.
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started());
    for (const char* name : {"BivraxDevice0", "\\\\.\\", "\\\\.\\..", "\\\\.\\a/b",
                             "\\\\.\\BivraxDevice1", "C:\\BivraxDevice0"}) {
        EXPECT_EQ(CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  InvalidHandle())
            << name;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    }
}

TEST_F(Emulation, HandlesAreChecked) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started());
    uint8_t block[20] = {};
    DWORD returned;
    for (HANDLE bad : {InvalidHandle(), static_cast<HANDLE>(nullptr),
                       reinterpret_cast<HANDLE>(uintptr_t{0x104})}) {
        EXPECT_FALSE(DeviceIoControl(bad, bivrax::CodeOf(Request::Int15Call), block, 20, block, 20,
                                     &returned, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    HANDLE h = OpenDevice();
    ASSERT_NE(h, InvalidHandle());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CallDevice(h, Request::Int15Call, block));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Emulation, DriverErrorsComeBackAsLastError) {
    Simulator sim(runtime, {"--fail", "Int15Call:2=1234"});
    ASSERT_TRUE(sim.started());
    HANDLE h = OpenDevice();
    uint8_t block[20] = {};
    DWORD returned;
    EXPECT_TRUE(CallDevice(h, Request::Int15Call, block));
    EXPECT_FALSE(CallDevice(h, Request::Int15Call, block));
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_FALSE(DeviceIoControl(h, bivrax::CodeOf(Request::Int15Call), block, 19, block, 20,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(
        DeviceIoControl(h, bivrax::ControlCode(0x123), block, 20, block, 20, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(CallDevice(h, Request::Int15Call, block));  // and it keeps serving
    CloseHandle(h);
}

TEST_F(Emulation, ASimulatorThatDiesLeavesTheDeviceGone) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started());
    HANDLE h = OpenDevice();
    ASSERT_NE(h, InvalidHandle());
    uint8_t block[20] = {};
    ASSERT_TRUE(CallDevice(h, Request::Int15Call, block));
    sim.Stop(SIGKILL);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(CallDevice(h, Request::Int15Call, block));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    }
    EXPECT_TRUE(CloseHandle(h));
}

// Threads that each have a handle of their own, writing and reading back a
// register of their own, all at once: each sees only its own values.
TEST_F(Emulation, ThreadsWithAHandleEachKeepTheirOwnRegisters) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    constexpr int kRounds = 500;
    const uint32_t registers[] = {0x480, 0x488, 0x500, 0x508};
    struct Outcome {
        int rounds = 0;  // write and read-back pairs that came back right
        std::string failure;
    };
    std::vector<Outcome> outcomes(std::size(registers));
    auto run = [&](size_t n) {
        Outcome& out = outcomes[n];
        HANDLE h = OpenDevice();
        uint8_t map[8];
        bivrax::Store32(map, 0xFEB00000);
        bivrax::Store32(map + 4, 2048);
        if (h == InvalidHandle() || !CallDevice(h, Request::MapMemory, map)) {
            out.failure = "open or map: " + std::to_string(GetLastError());
            return;
        }
        uint32_t at = bivrax::Load32(map + 4) + registers[n];
        for (int i = 0; i < kRounds && out.failure.empty(); ++i) {
            uint32_t value = static_cast<uint32_t>(n) << 24 | static_cast<uint32_t>(i);
            uint32_t back = ~value;
            uint8_t copy[12];
            bool ok;
            {
                auto source = CallerMemory::Source(&value, 4);
                Copy(copy, at, source.address(), 4);
                ok = source.ok() && CallDevice(h, Request::WriteMemory, copy);
            }
            if (ok) {
                auto destination = CallerMemory::Destination(&back, 4);
                Copy(copy, destination.address(), at, 4);
                ok = destination.ok() && CallDevice(h, Request::ReadMemory, copy);
            }
            if (!ok || back != value) {
                out.failure = "round " + std::to_string(i) + ": error " +
                              std::to_string(GetLastError()) + ", read back " +
                              std::to_string(back) + " for " + std::to_string(value);
            } else {
                ++out.rounds;
            }
        }
        CloseHandle(h);
    };
    std::vector<std::thread> threads;
    for (size_t n = 0; n < std::size(registers); ++n) {
        threads.emplace_back(run, n);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (size_t n = 0; n < outcomes.size(); ++n) {
        SCOPED_TRACE(registers[n]);
        EXPECT_EQ(outcomes[n].failure, "");
        EXPECT_EQ(outcomes[n].rounds, kRounds);
    }
}

// A simulator stopped (SIGSTOP) with its listen backlog full takes no
// connection: opening the device, `status` and a second simulator must give
// up with an error rather than wait for ever.
TEST_F(Emulation, AStoppedSimulatorWithAFullBacklogFailsTheOpenInsteadOfHanging) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_EQ(kill(sim.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        std::vector<int> queued;
        ~Resume() {
            kill(pid, SIGCONT);
            for (int fd : queued) {
                close(fd);
            }
        }
    } stopped{sim.pid(), {}};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, runtime.socket().c_str(), sizeof address.sun_path - 1);
    for (int i = 0; i < 1000; ++i) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        stopped.queued.push_back(fd);
    }
    ASSERT_LT(stopped.queued.size(), 1000u) << "the backlog never filled";

    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), 170u);  // ERROR_BUSY
    testsupport::Result status = testsupport::Boardsim({"status"});
    EXPECT_EQ(status.exit, 1);
    EXPECT_NE(status.err.find("busy or not answering"), std::string::npos) << status.err;
    testsupport::Result second = testsupport::Boardsim({});
    EXPECT_EQ(second.exit, 1);
    EXPECT_NE(second.err.find("already serving"), std::string::npos) << second.err;
}

// A stand-in for tavro-boardsim on the device's socket, in a child process
// running as `uid`: it takes one client and plays a script on the connection.
// A script that waits for the test's Step() waits no longer than the
// launcher's start bound, far past the emulation's waits in these tests, so a
// client that does not give up sees the script go on instead of hanging.
class FakeSimulator {
  public:
    using Script = void (*)(int connection, int control);

    // The child binds, changes user if asked, listens and only then acknowledges; the parent waits
    // for that byte. Once listening() is true a client can connect without a race. A failure at
    // any of these steps leaves it false, so tests assert it first.
    FakeSimulator(const RuntimeDir& runtime, Script script, uid_t uid = geteuid()) {
        // The result is not checked: the directory may exist already, and if it cannot be made,
        // bind() fails and listening() stays false.
        mkdir(runtime.dir().c_str(), 0700);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            return;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, runtime.socket().c_str(), sizeof address.sun_path - 1);
        // Taken before the fork, while getpid() still names the process whose end the child must
        // follow.
        const pid_t self = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            testsupport::DieWithParent(self);
            int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            // Bound as this user, in this user's folder; listening, and so
            // the socket's peer, as `uid`.
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                _exit(2);
            }
            // Groups go first and the user last: once the user ID has changed, the process no
            // longer has the privilege to change its groups.
            if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                                     setresuid(uid, uid, uid) != 0)) {
                _exit(3);
            }
            testsupport::DieWithParent(self);  // the change of user cleared it
            if (listen(listener, 1) != 0 || !Ack(pair[1])) {
                _exit(4);
            }
            // Blocks with no bound of its own; if no client ever comes, the destructor's SIGKILL
            // ends the wait.
            int connection = accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                script(connection, pair[1]);
            }
            // _exit() keeps the forked copy from running the test program's exit handlers or going
            // on with its tests. The kernel closes the connection, which the client sees as the
            // end of it.
            _exit(0);
        }
        // With the parent's copy of this end closed, a child that dies early closes the last one.
        // Await() then sees a hang-up at once instead of sitting out its whole bound.
        close(pair[1]);
        control_ = pair[0];
        listening_ = pid_ > 0 && Await(control_);
    }
    ~FakeSimulator() {
        // The guard matters: after a failed fork pid_ is -1, and kill(-1) would signal every
        // process this user may signal. The kill comes before waitpid() so that a script still
        // waiting cannot hold up the test.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(control_);
    }
    FakeSimulator(const FakeSimulator&) = delete;
    FakeSimulator& operator=(const FakeSimulator&) = delete;

    bool listening() const { return listening_; }
    // Lets the script go on past its wait; true once it has.
    bool Step() { return Ack(control_) && Await(control_); }

    // The script's side: a hello, or a reply to an Int15Call whose word 0 is
    // `id`; a request taken; a wait for the test's Step(), bounded, and its
    // acknowledgement.
    static void Hello(int connection) { Reply(connection, 0); }
    // With output left at 0 only the header is sent, and id, which lies behind it, stays unsent;
    // that is what makes a hello. Fields not set here go out as zero. MSG_NOSIGNAL turns a client
    // that has gone into a failed send instead of a fatal SIGPIPE.
    static void Reply(int connection, uint16_t id, uint32_t output = 0) {
        uint8_t reply[simlink::reply::kHeaderSize + bivrax::int15::kSize] = {};
        bivrax::Store32(reply + simlink::reply::kMagic, simlink::kReplyMagic);
        bivrax::Store32(reply + simlink::reply::kReturned, output);
        bivrax::Store16(reply + simlink::reply::kHeaderSize, id);
        send(connection, reply, simlink::reply::kHeaderSize + output, MSG_NOSIGNAL);
    }
    // The request's content is ignored. False means the client closed the connection or the read
    // failed, which is how the serving loops end.
    static bool Receive(int connection) {
        uint8_t request[simlink::request::kMaxSize];
        return recv(connection, request, sizeof request, 0) > 0;
    }
    static bool Await(int control) {
        pollfd p{control, POLLIN, 0};
        uint8_t byte;
        // poll() also returns 1 for a hang-up, so the byte must really be read before this counts
        // as a signal.
        return poll(&p, 1, std::chrono::milliseconds(testsupport::kStartBound).count()) == 1 &&
               read(control, &byte, 1) == 1;
    }
    static bool Ack(int control) {
        uint8_t byte = 1;
        return write(control, &byte, 1) == 1;
    }

  private:
    pid_t pid_ = -1;
    int control_ = -1;
    bool listening_ = false;
};

// A simulator that answers every Int15Call with board identifier 12.
void Serve(int connection, int) {
    FakeSimulator::Hello(connection);
    while (FakeSimulator::Receive(connection)) {
        FakeSimulator::Reply(connection, 12, bivrax::int15::kSize);
    }
}

// Waits as short as these tests need, for as long as the test runs.
class Waits {
  public:
    explicit Waits(emulation::WaitBounds bounds) : saved_(emulation::SetWaitBounds(bounds)) {}
    ~Waits() { emulation::SetWaitBounds(saved_); }

  private:
    emulation::WaitBounds saved_;
};

TEST_F(Emulation, AnOpenThatGetsNoHelloFailsAsBusy) {
    Waits waits({std::chrono::milliseconds(200), std::chrono::seconds(30)});
    FakeSimulator fake(runtime, [](int connection, int control) {
        FakeSimulator::Await(control);  // no hello before the test says so
        Serve(connection, control);
    });
    ASSERT_TRUE(fake.listening());
    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
}

// A reply that comes only after the caller gave up must not answer the next
// request: once an exchange fails, the device is gone for good.
TEST_F(Emulation, AReplyTooLateFailsTheRequestAndAnswersNoOther) {
    Waits waits({std::chrono::seconds(10), std::chrono::milliseconds(200)});
    FakeSimulator fake(runtime, [](int connection, int control) {
        FakeSimulator::Hello(connection);
        FakeSimulator::Receive(connection);
        bool stepped = FakeSimulator::Await(control);  // answers once the caller has given up
        FakeSimulator::Reply(connection, 0x1111, bivrax::int15::kSize);
        if (stepped) {
            FakeSimulator::Ack(control);
        }
        while (FakeSimulator::Receive(connection)) {
            FakeSimulator::Reply(connection, 0x2222, bivrax::int15::kSize);
        }
    });
    ASSERT_TRUE(fake.listening());
    HANDLE h = OpenDevice();
    ASSERT_NE(h, InvalidHandle()) << GetLastError();
    uint8_t block[20] = {};
    EXPECT_FALSE(CallDevice(h, Request::Int15Call, block));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    ASSERT_TRUE(fake.Step());  // the late reply is there to be read now
    EXPECT_FALSE(CallDevice(h, Request::Int15Call, block));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(bivrax::Load16(block), 0);
    EXPECT_TRUE(CloseHandle(h));
}

// Ownership checks need another user: as root, uid 65534 (nobody) serves.
class Ownership : public Emulation {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            // A skip in SetUp() keeps the test body from running at all.
            GTEST_SKIP() << "needs root to hand files to another user";
        }
    }
};

TEST_F(Ownership, TheClientRefusesADeviceAnotherUserOwns) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(chown(runtime.socket().c_str(), 65534, 65534), 0);
    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    ASSERT_EQ(chown(runtime.socket().c_str(), 0, 0), 0);
    ASSERT_EQ(chown(runtime.dir().c_str(), 65534, 65534), 0);
    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A directory others can write to could have its socket swapped.
    ASSERT_EQ(chown(runtime.dir().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(runtime.dir().c_str(), 0777), 0);
    EXPECT_EQ(OpenDevice(), InvalidHandle());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    ASSERT_EQ(chmod(runtime.dir().c_str(), 0700), 0);
    HANDLE h = OpenDevice();
    EXPECT_NE(h, InvalidHandle());
    CloseHandle(h);
}

// A socket of this user's, in this user's private folder, but served by a
// process of another user's: the client refuses it.
TEST_F(Ownership, TheClientRefusesASimulatorOfAnotherUser) {
    for (uid_t uid : {geteuid(), uid_t{65534}}) {
        SCOPED_TRACE(uid);
        RuntimeDir own;
        FakeSimulator fake(own, Serve, uid);
        ASSERT_TRUE(fake.listening());
        HANDLE h = OpenDevice();
        if (uid == geteuid()) {
            ASSERT_NE(h, InvalidHandle()) << GetLastError();  // the stand-in would serve
            uint8_t block[20] = {};
            EXPECT_TRUE(CallDevice(h, Request::Int15Call, block));
            EXPECT_EQ(bivrax::Load16(block), 12);
            CloseHandle(h);
        } else {
            EXPECT_EQ(h, InvalidHandle());
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
}

// The program's real driver channel and register window over the emulation.
TEST_F(Emulation, TheDriverChannelBringsTheBoardUp) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(OpenDriver()) << LastError;
    EXPECT_EQ(GetBoardId(), 12u);
    EXPECT_EQ(ReadPciConfig(1, 0, 0, 0x00, 3), 0x0004187Cu);
    uint32_t base = ReadPciConfig(1, 0, 0, 0x10, 3);
    EXPECT_EQ(base, 0xFEB00000u);
    uint32_t window = MapMemory(base, kRegWindowSize);
    ASSERT_NE(window, kMapFailed) << LastError;

    WriteReg(window, 0x508, 0x0003FFFF);
    // WriteReg() and ReadReg() have no failure result that the test could look at, so LastError is
    // checked after each.
    EXPECT_EQ(LastError, 0u);
    EXPECT_EQ(ReadReg(window, 0x508), 0x0003FFFFu);
    EXPECT_EQ(LastError, 0u);
    // Asks the simulator directly instead of through the driver channel, so a value that was
    // merely remembered on the client's side would not pass. The peek leaves no line in the trace.
    EXPECT_EQ(testsupport::Boardsim({"peek", "0x508"}).out, "0x0003FFFF\n");

    UnmapMemory(window, kRegWindowSize);
    EXPECT_EQ(LastError, 0u);
    CloseDriver();
    EXPECT_EQ(LastError, 0u);

    std::vector<std::string> lines = Lines(testsupport::ReadFile(trace));
    // Whole lines are compared, so each channel call must produce exactly one request, numbered 1
    // to 7. Numbers appear in decimal: 268412 is 0x0004187C, 4272947200 is 0xFEB00000 and 1288 is
    // 0x508. The window address is filled in from what MapMemory() returned.
    const std::vector<std::string> expected = {
        R"({"seq":1,"request":"Int15Call","status":0,"words_in":[0,0,0,0,0,0,0,0,0,0],)"
        R"("words_out":[12,0,0,0,0,0,0,0,0,0]})",
        R"({"seq":2,"request":"ReadPciConfig","status":0,"bus":1,"device":0,"function":0,)"
        R"("offset":0,"access":3,"value":268412})",
        R"({"seq":3,"request":"ReadPciConfig","status":0,"bus":1,"device":0,"function":0,)"
        R"("offset":16,"access":3,"value":4272947200})",
        R"({"seq":4,"request":"MapMemory","status":0,"physical":4272947200,"length":2048,)"
        R"("window":)" +
            std::to_string(window) + "}",
        R"({"seq":5,"request":"WriteMemory","status":0,"window_offset":1288,"length":4,)"
        R"("data":"ffff0300"})",
        R"({"seq":6,"request":"ReadMemory","status":0,"window_offset":1288,"length":4,)"
        R"("data":"ffff0300"})",
        R"({"seq":7,"request":"UnmapMemory","status":0,"window":)" + std::to_string(window) +
            R"(,"length":2048})",
    };
    EXPECT_EQ(lines, expected);
}

// One process serves thousands of copies through the driver channel, each
// one right: nothing a copy stages for the caller is left behind.
TEST_F(Emulation, TheDriverChannelServesThousandsOfCopies) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_TRUE(OpenDriver()) << LastError;
    uint32_t window = MapMemory(0xFEB00000, kRegWindowSize);
    ASSERT_NE(window, kMapFailed) << LastError;
    // Each value differs from the one before, so a read that returns old data fails. The ASSERTs
    // stop at the first bad copy.
    for (uint32_t i = 1; i <= 2000; ++i) {
        WriteReg(window, 0x500, i);
        ASSERT_EQ(LastError, 0u) << "write " << i;
        ASSERT_EQ(ReadReg(window, 0x500), i);
        ASSERT_EQ(LastError, 0u) << "read " << i;
    }
    UnmapMemory(window, kRegWindowSize);
    CloseDriver();
}

// A copy of N bytes changes exactly N bytes: of the window, whose other
// bytes hold known values, and of the caller's variable it reads into.
TEST_F(Emulation, ACopyChangesExactlyItsBytes) {
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_TRUE(OpenDriver()) << LastError;
    uint32_t window = MapMemory(0xFEB00000, kRegWindowSize);
    ASSERT_NE(window, kMapFailed) << LastError;
    // Every byte is different: the high digit tells the register and the low digit the byte's
    // place, so 0x480 holds A0 A1 A2 A3 in memory order.
    const std::map<uint32_t, uint32_t> before = {
        {0x480, 0xA3A2A1A0}, {0x488, 0xB3B2B1B0}, {0x500, 0xC3C2C1C0}, {0x508, 0xD3D2D1D0}};
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        uint32_t offset, length;
    } cases[] = {{0x480, 1}, {0x481, 2}, {0x508, 3}, {0x48B, 1}, {0x500, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " " << c.length);
        // All registers are set again for each case, so no case sees what an earlier one wrote.
        for (const auto& [offset, value] : before) {
            sim.Poke(offset, value);
        }
        EXPECT_TRUE(WriteMemory(window + c.offset, data, c.length)) << LastError;
        std::map<uint32_t, uint32_t> expected = before;
        // Rounds down to the register's start. A case must stay within one of the four registers:
        // another offset would quietly add a zero entry here, and a copy running past the
        // register's end would shift by 32 or more.
        uint32_t& reg = expected[c.offset & ~3u];
        for (uint32_t i = 0; i < c.length; ++i) {
            // For offset 0x481 and length 2 the shifts are 8 and 16, which turns 0xA3A2A1A0 into
            // 0xA32211A0.
            uint32_t shift = 8 * ((c.offset & 3u) + i);
            reg = (reg & ~(0xFFu << shift)) | uint32_t{data[i]} << shift;
        }
        const testsupport::BoardStatus status = sim.Status();
        for (const auto& [offset, value] : expected) {
            EXPECT_EQ(status.Register(offset), value) << std::hex << offset;
        }

        uint8_t into[8];
        std::memset(into, 0x5A, sizeof into);
        // Reads into the middle of the filler: even a 4-byte copy covers only bytes 2 to 5, so two
        // guard bytes remain on either side to show a stray write.
        EXPECT_TRUE(ReadMemory(into + 2, window + c.offset, c.length)) << LastError;
        std::vector<uint8_t> want(8, 0x5A);
        std::copy(data, data + c.length, want.begin() + 2);
        EXPECT_EQ(std::vector<uint8_t>(into, into + 8), want);
    }
    UnmapMemory(window, kRegWindowSize);
    CloseDriver();
}

// The largest copy the driver serves, a page, fills the caller's staging
// page and moves whole either way; one byte more is refused before sending,
// with the reason in LastError.
TEST_F(Emulation, TheLargestCopyMovesWholeAndOneByteMoreIsRefused) {
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_TRUE(OpenDriver()) << LastError;
    constexpr uint32_t kPage = simlink::kMaxBuffer;
    uint32_t window = MapMemory(0xFEB00000, 2 * kPage);
    ASSERT_NE(window, kMapFailed) << LastError;
    std::vector<uint8_t> page(kPage + 1);
    for (uint32_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    EXPECT_TRUE(WriteMemory(window, page.data(), kPage)) << LastError;
    EXPECT_EQ(sim.Status().Register(0x500), bivrax::Load32(page.data() + 0x500));

    std::vector<uint8_t> back(kPage + 1, 0x5A);
    EXPECT_TRUE(ReadMemory(back.data(), window, kPage)) << LastError;
    std::vector<uint8_t> want(kPage, 0xFF);  // the window's other offsets read all ones
    for (uint32_t reg : {0x480, 0x488, 0x500, 0x508}) {
        std::copy(page.begin() + reg, page.begin() + reg + 4, want.begin() + reg);
    }
    want.push_back(0x5A);
    auto differs = std::mismatch(back.begin(), back.end(), want.begin()).first;
    EXPECT_TRUE(differs == back.end()) << "read back wrong from byte " << differs - back.begin();
    const size_t served = Lines(testsupport::ReadFile(trace)).size();

    EXPECT_FALSE(WriteMemory(window, page.data(), kPage + 1));
    EXPECT_EQ(LastError, ERROR_INVALID_PARAMETER);
    std::fill(back.begin(), back.end(), 0x5A);
    EXPECT_FALSE(ReadMemory(back.data(), window, kPage + 1));
    EXPECT_EQ(LastError, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(std::count(back.begin(), back.end(), 0x5A), std::ptrdiff_t{kPage + 1});
    UnmapMemory(window, 2 * kPage);
    CloseDriver();
    // Of the two refused, the driver saw neither: only the unmapping followed.
    EXPECT_EQ(Lines(testsupport::ReadFile(trace)).size(), served + 1);
}

TEST_F(Emulation, BringUpFailuresShowInTheDriverChannel) {
    struct Case {
        std::vector<std::string> options;
        // last_error is what LastError holds after MapMemory(). In the second case it is 0
        // although GetBoardId() failed with 1234, so a later success must clear an earlier error.
        uint32_t board_id, pci_id, window, last_error;
    } cases[] = {
        {{"--board-id", "7"}, 7, 0x0004187C, 0x60000000, 0},
        {{"--fail", "Int15Call=1234"}, 0xFFFF, 0x0004187C, 0x60000000, 0},
        {{"--pci-id", "0x0004187D"}, 12, 0x0004187D, 0x60000000, 0},
        {{"--refuse-map"}, 12, 0x0004187C, kMapFailed, ERROR_NOT_ENOUGH_MEMORY},
        {{"--fail", "MapMemory:1=5"}, 12, 0x0004187C, kMapFailed, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        RuntimeDir own;
        Simulator sim(own, c.options);
        ASSERT_TRUE(sim.started()) << sim.Errors();
        ASSERT_TRUE(OpenDriver());
        EXPECT_EQ(GetBoardId(), c.board_id);
        // Checked at once, because the calls below set LastError anew. 0xFFFF is what GetBoardId()
        // returns when its request fails.
        if (c.board_id == 0xFFFF) {
            EXPECT_EQ(LastError, 1234u);
        }
        EXPECT_EQ(ReadPciConfig(1, 0, 0, 0x00, 3), c.pci_id);
        EXPECT_EQ(MapMemory(0xFEB00000, kRegWindowSize), c.window);
        EXPECT_EQ(LastError, c.last_error);
        CloseDriver();
    }
}

}  // namespace
