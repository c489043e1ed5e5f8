// The support's promises that other tests lean on: folders go, simulators
// end with the test that started them even when it is killed outright, and
// the board's state reads back as the simulator reports it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bivrax.h"
#include "sim_launcher.h"
#include "simlink.h"

namespace {

using namespace testsupport;

TEST(TempDir, IsRemovedWithWhatItHolds) {
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        std::filesystem::create_directories(path + "/a/b");
        std::ofstream(path + "/a/b/file") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RuntimeDir, IsXdgRuntimeDirWhileItLives) {
    setenv("XDG_RUNTIME_DIR", "/before", 1);
    {
        RuntimeDir runtime;
        EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), runtime.path());
        EXPECT_EQ(runtime.socket(), runtime.path() + "/tavro/BivraxDevice0");
    }
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/before");
    unsetenv("XDG_RUNTIME_DIR");
}

// A test process that dies by SIGKILL runs no destructor: the simulator it
// started must go anyway, or it keeps ctest's output pipe open, and so must
// its folder. The killed test is a real one: this binary run again with one
// test of its own (main, below) that starts a simulator and waits.
class ServesUntilKilled : public ::testing::Test {
  public:
    void TestBody() override {
        RuntimeDir runtime;
        Simulator sim(runtime);
        ASSERT_TRUE(sim.started()) << sim.Errors();
        std::printf("serving %d %s\n", static_cast<int>(sim.pid()), runtime.path().c_str());
        std::fflush(stdout);
        for (;;) {
            pause();  // until killed
        }
    }
};

constexpr char kServeUntilKilled[] = "--serve-until-killed";

// The first line of `fd` that starts with `word`, read within the bound; ""
// at its end.
std::string LineOf(int fd, const std::string& word) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < deadline) {
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            if (text.compare(at, word.size(), word) == 0) {
                return text.substr(at + word.size(), end - at - word.size());
            }
        }
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, 100) != 1) {
            continue;
        }
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return "";
}

TEST(Simulator, EndsWithAKilledTestProcessAndItsFolderGoes) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t test_process = Spawn({std::filesystem::read_symlink("/proc/self/exe").string(),
                                      kServeUntilKilled, "--gtest_filter=Killed.*"},
                                     out[1]);
    close(out[1]);
    ASSERT_GT(test_process, 0);
    std::istringstream said(LineOf(out[0], "serving "));
    close(out[0]);
    pid_t simulator = -1;
    std::string folder;
    said >> simulator >> folder;
    ASSERT_GT(simulator, 0) << "the test process did not start its simulator";
    ASSERT_TRUE(std::filesystem::is_directory(folder + "/tavro")) << folder;
    // A pidfd names this very process, whatever pid is reused later.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, simulator, 0));
    ASSERT_GE(pidfd, 0);

    kill(test_process, SIGKILL);
    EXPECT_EQ(WaitExit(test_process), 128 + SIGKILL);

    pollfd gone = {pidfd, POLLIN, 0};
    const int bound_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kStartBound).count());
    const bool ended = poll(&gone, 1, bound_ms) == 1;
    if (!ended) {
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);  // not left behind by us
    }
    close(pidfd);
    EXPECT_TRUE(ended) << "tavro-boardsim " << simulator << " outlived its killed test";
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::filesystem::exists(folder) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder << " outlived its killed test";
    if (std::filesystem::exists(folder)) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);  // not left behind by us either
    }
}

// The socket file is there from bind(), a connection is taken into the
// backlog from listen(): serving is a connection greeted as served.
TEST(Answers, OnlyAConnectionGreetedAsServed) {
    TempDir dir;
    const auto bound = std::chrono::milliseconds(100);
    EXPECT_FALSE(Answers(dir.path() + "/none", bound)) << "no socket";

    struct Case {
        const char* what;
        bool listens;
        int greeting;  // -1: none sent
        bool answers;
    };
    const Case cases[] = {
        {"bound, not listening", false, -1, false},
        {"listening, taking no client", true, -1, false},
        {"busy", true, static_cast<int>(simlink::kHelloBusy), false},
        {"served", true, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/socket" + std::to_string(n++);
        int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(!c.listens || listen(listener, 4) == 0);
        std::thread server([&] {
            if (c.greeting < 0) {
                return;
            }
            int client = accept(listener, nullptr, nullptr);
            uint8_t hello[simlink::reply::kHeaderSize] = {};
            bivrax::Store32(hello + simlink::reply::kMagic, simlink::kReplyMagic);
            bivrax::Store32(hello + simlink::reply::kStatus, static_cast<uint32_t>(c.greeting));
            send(client, hello, sizeof hello, MSG_NOSIGNAL);
            close(client);
        });
        EXPECT_EQ(Answers(path, c.greeting < 0 ? bound : std::chrono::milliseconds(kStartBound)),
                  c.answers)
            << c.what;
        server.join();
        close(listener);
    }
}

TEST(Simulator, StatusReadsTheRegistersAndLeds) {
    RuntimeDir runtime;
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    BoardStatus fresh = sim.Status();
    EXPECT_FALSE(fresh.mapped);
    EXPECT_FALSE(fresh.window.has_value());
    EXPECT_EQ(fresh.Register(0x500), 0u);
    EXPECT_TRUE(fresh.lit.empty());
    EXPECT_THROW(fresh.Register(0x7FC), std::out_of_range);

    // D1 red (bit 0) and D3 green (bit 5): both pins enabled, the second high.
    for (uint32_t offset : {0x488u, 0x508u, 0x500u}) {
        sim.Poke(offset, 0x21);
    }
    BoardStatus now = sim.Status();
    EXPECT_EQ(now.Register(0x500), 0x21u);
    EXPECT_EQ(now.lit, (std::set<std::string>{"D1 red", "D3 green"}));
    EXPECT_EQ(now.requests.at("WriteMemory"), 0);
    sim.Poke(0x480, 0xFFFFFFFF);  // the full width comes back
    EXPECT_EQ(sim.Status().Register(0x480), 0xFFFFFFFFu);
    EXPECT_THROW(sim.Poke(0x482, 1), std::runtime_error);
}

TEST(BoardStatus, RefusesWhatIsNotAStatus) {
    EXPECT_THROW(ParseStatus(""), std::runtime_error);
    EXPECT_THROW(ParseStatus("[1]"), std::runtime_error);
    EXPECT_THROW(ParseStatus(R"({"mapped":true})"), std::runtime_error);
    EXPECT_THROW(ParseStatus(R"({"mapped":true,"registers":{"x":1}})"), std::runtime_error);
    EXPECT_EQ(
        ParseStatus(R"({"mapped":true,"window":536870912,"registers":{"0x508":7}})").window.value(),
        0x20000000u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc == 2 && std::strcmp(argv[1], kServeUntilKilled) == 0) {
        ::testing::RegisterTest("Killed", "ServesUntilKilled", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new ServesUntilKilled; });
    }
    return RUN_ALL_TESTS();
}
