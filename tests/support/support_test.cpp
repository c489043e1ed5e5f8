// The support's promises that other tests lean on: folders go, simulators
// end with the test that started them even when it is killed outright, and
// the board's state reads back as the simulator reports it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim_launcher.h"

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
// started must go anyway, or it keeps ctest's output pipe open.
TEST(Simulator, EndsWithATestProcessThatIsKilled) {
    RuntimeDir runtime;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t self = getpid();
    pid_t test_process = fork();
    ASSERT_GE(test_process, 0);
    if (test_process == 0) {
        DieWithParent(self);  // this test's own helper goes with it too
        close(report[0]);
        Simulator sim(runtime);
        pid_t pid = sim.started() ? sim.pid() : -1;
        if (write(report[1], &pid, sizeof pid) != sizeof pid || pid < 0) {
            _exit(1);
        }
        for (;;) {
            pause();  // until killed
        }
    }
    close(report[1]);
    pid_t simulator = -1;
    ASSERT_EQ(read(report[0], &simulator, sizeof simulator), ssize_t{sizeof simulator});
    close(report[0]);
    ASSERT_GT(simulator, 0) << "the simulator did not start";
    // A pidfd names this very process, whatever pid is reused later.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, simulator, 0));
    ASSERT_GE(pidfd, 0);
    ASSERT_TRUE(Answers(runtime.socket()));

    kill(test_process, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(test_process, &status, 0), test_process);
    ASSERT_TRUE(WIFSIGNALED(status));

    pollfd gone = {pidfd, POLLIN, 0};
    const int bound_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kStartBound).count());
    const bool ended = poll(&gone, 1, bound_ms) == 1;
    if (!ended) {
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);  // not left behind by us
    }
    close(pidfd);
    EXPECT_TRUE(ended) << "tavro-boardsim " << simulator << " outlived its killed test";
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
