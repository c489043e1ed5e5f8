// tavro-boardsim as people and scripts run it: the real binary, each test with
// its own XDG_RUNTIME_DIR.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "bivrax.h"
#include "board_status.h"
#include "sim_launcher.h"

namespace {

using testsupport::Boardsim;
using testsupport::BoardStatus;
using testsupport::Result;
using testsupport::RuntimeDir;
using testsupport::Simulator;

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(BoardsimCli, HelpAndBadOptions) {
    Result help = Boardsim({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("--fail REQUEST[:NTH][=ERROR]"), std::string::npos) << help.out;
    for (const char* option :
         {"--board-id", "--pci-id", "--base", "--refuse-map", "--fail", "--trace", "--vcd",
          "--view", "--help", "--version", "status [--json]", "peek OFFSET", "poke OFFSET VALUE"}) {
        EXPECT_NE(help.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    for (const bivrax::RequestInfo& info : bivrax::kRequests) {
        EXPECT_NE(help.out.find(info.name), std::string::npos) << info.name;
    }

    const struct {
        std::vector<std::string> args;
        const char* says;
    } bad[] = {
        {{"--board-id", "twelve"}, "--board-id"},
        {{"--pci-id"}, "needs a value"},
        {{"--fail", "Int15Call:x"}, "occurrence"},
        {{"--nonsense"}, "unknown option"},
        {{"peek", "0x800"}, "outside the register window"},
        {{"poke", "0x482", "1"}, "not 4-byte aligned"},
        {{"status", "--xml"}, "unexpected argument"},
        // The view belongs to a serving simulator, not to the commands.
        {{"status", "--view"}, "unexpected argument '--view'"},
        {{"peek", "--view", "0x480"}, "usage: peek OFFSET"},
        {{"--view=1"}, "--view takes no value"},
        {{"--vcd"}, "--vcd needs a value"},
        {{"--vcd="}, "--vcd needs a file name"},
        {{"status", "--vcd", "s.vcd"}, "unexpected argument '--vcd'"},
        {{"--version=1"}, "--version takes no value"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        Result r = Boardsim(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err.rfind("tavro-boardsim: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// The version is the build's project version, whatever else is on the line.
TEST(BoardsimCli, VersionIsTheProjectVersion) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"--board-id", "7", "--version"}}) {
        Result r = Boardsim(args);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.out, "tavro-boardsim " TAVRO_PROJECT_VERSION "\n");
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST(BoardsimCli, ClientCommandsWithoutASimulatorFailClearly) {
    RuntimeDir runtime;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"status"}, {"status", "--json"}, {"peek", "0x480"}, {"poke", "0x480", "1"}}) {
        SCOPED_TRACE(args[0]);
        Result r = Boardsim(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find("no simulated board is running"), std::string::npos) << r.err;
    }
}

TEST(BoardsimCli, StatusPeekAndPoke) {
    RuntimeDir runtime;
    std::string trace = runtime.path() + "/trace.jsonl";
    Simulator sim(runtime, {"--trace", trace});
    ASSERT_TRUE(sim.started()) << sim.Errors();

    Result fresh = Boardsim({"status", "--json"});
    ASSERT_EQ(fresh.exit, 0) << fresh.err;
    const BoardStatus before = testsupport::ParseStatus(fresh.out);
    EXPECT_FALSE(before.mapped);
    EXPECT_FALSE(before.window.has_value());
    EXPECT_EQ(before.Register(0x480), 0u);

    // D1 red (bit 0) and D3 green (bit 5): both pins enabled, the second high.
    for (const char* reg : {"0x488", "0x508", "0x500"}) {
        Result r = Boardsim({"poke", reg, "0x21"});
        ASSERT_EQ(r.exit, 0) << reg << ": " << r.err;
    }
    Result peek = Boardsim({"peek", "0x508"});
    EXPECT_EQ(peek.exit, 0);
    EXPECT_EQ(peek.out, "0x00000021\n");
    Result unknown = Boardsim({"peek", "0x7FC"});
    EXPECT_EQ(unknown.out, "0xFFFFFFFF\n");

    // The JSON's exact text is the status formatter's unit test's; here, what
    // the running board says in it.
    Result json = Boardsim({"status", "--json"});
    ASSERT_EQ(json.exit, 0) << json.err;
    const BoardStatus after = testsupport::ParseStatus(json.out);
    EXPECT_FALSE(after.mapped);
    EXPECT_FALSE(after.window.has_value());
    EXPECT_EQ(after.registers,
              (std::map<uint32_t, uint32_t>{{0x480, 0}, {0x488, 33}, {0x500, 33}, {0x508, 33}}));
    EXPECT_EQ(after.requests, (std::map<std::string, int>{{"Int15Call", 0},
                                                          {"ReadPciConfig", 0},
                                                          {"MapMemory", 0},
                                                          {"UnmapMemory", 0},
                                                          {"ReadMemory", 0},
                                                          {"WriteMemory", 0}}));
    EXPECT_EQ(after.lit, (std::set<std::string>{"D1 red", "D3 green"}));
    // Every command before this one has closed its handle: only its own is open.
    EXPECT_EQ(after.opened, after.closed + 1) << json.out;
    Result text = Boardsim({"status"});
    EXPECT_EQ(text.exit, 0);
    EXPECT_NE(text.out.find("D3  red dark  green lit"), std::string::npos) << text.out;

    // Changes made from outside are not requests of the program's.
    EXPECT_EQ(testsupport::ReadFile(trace), "");
}

TEST(BoardsimCli, ASecondInstanceIsRefused) {
    RuntimeDir runtime;
    Simulator first(runtime);
    ASSERT_TRUE(first.started()) << first.Errors();
    Result second = Boardsim({});
    EXPECT_EQ(second.exit, 1);
    EXPECT_NE(second.err.find("already serving"), std::string::npos) << second.err;
    EXPECT_EQ(Boardsim({"status"}).exit, 0);  // the first one still serves
}

// Taking the socket (looking for a live one, removing a stale one, binding)
// is done under a lock beside it, so that two starting at once cannot race.
TEST(BoardsimCli, WaitsForTheStartLockAndGivesUpWhenItIsHeld) {
    RuntimeDir runtime;
    ASSERT_EQ(mkdir(runtime.dir().c_str(), 0700), 0);
    int lock = open((runtime.socket() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    Result held = Boardsim({});
    close(lock);
    EXPECT_EQ(held.exit, 1);
    EXPECT_NE(held.err.find("another tavro-boardsim is starting"), std::string::npos) << held.err;
    EXPECT_FALSE(Exists(runtime.socket()));

    Simulator sim(runtime);  // and once it is free, it starts
    EXPECT_TRUE(sim.started()) << sim.Errors();
}

TEST(BoardsimCli, AStaleSocketIsReplaced) {
    RuntimeDir runtime;
    ASSERT_EQ(mkdir(runtime.dir().c_str(), 0700), 0);
    // A socket left behind by a simulator that died: bound, nobody listening.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, runtime.socket().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(Exists(runtime.socket()));

    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    EXPECT_EQ(Boardsim({"status"}).exit, 0);
}

TEST(BoardsimCli, StopsOnSigintSigtermOrSighupAndRemovesItsSocket) {
    // SIGHUP: the terminal it was started in (its desktop entry's) closed.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        RuntimeDir runtime;
        Simulator sim(runtime);
        ASSERT_TRUE(sim.started()) << sim.Errors();
        ASSERT_TRUE(Exists(runtime.socket()));
        EXPECT_EQ(sim.Stop(sig), 0);
        EXPECT_FALSE(Exists(runtime.socket()));
        EXPECT_FALSE(Exists(runtime.socket() + ".lock"));  // the start lock goes too
    }
}

// Stop signals that keep coming while it stops (a terminal's Ctrl-C to the
// whole group and a script's kill together) still let it finish: exit 0, its
// socket and lock file removed, not killed half-way with them left behind.
TEST(BoardsimCli, StopSignalsWhileStoppingStillRemoveItsSocket) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        RuntimeDir runtime;
        Simulator sim(runtime);
        ASSERT_TRUE(sim.started()) << sim.Errors();
        const pid_t pid = sim.pid();
        // Until it has exited; WNOWAIT leaves it unreaped, so the pid is
        // still its own for every kill.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            kill(pid, SIGTERM);
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "it did not stop";
            usleep(200);
        }
        EXPECT_EQ(sim.Stop(0), 0) << sim.Errors();
        EXPECT_FALSE(Exists(runtime.socket()));
        EXPECT_FALSE(Exists(runtime.socket() + ".lock"));
    }
}

// An X display that takes connections and never answers them: the view's
// window then takes its whole bound to fail, and the simulator is still
// starting up meanwhile. Abstract, so nothing is left behind.
class SilentDisplay {
  public:
    SilentDisplay() {
        for (int n = 7000 + getpid() % 1000; fd_ < 0 && n < 9000; ++n) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(address.sun_path + 1, name.c_str(), name.size());
            socklen_t length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                listen(fd, 8) == 0) {
                fd_ = fd;
                display_ = ":" + std::to_string(n);
            } else {
                close(fd);
            }
        }
    }
    ~SilentDisplay() { close(fd_); }
    const std::string& display() const { return display_; }

  private:
    int fd_ = -1;
    std::string display_;
};

TEST(BoardsimCli, AStopSignalWhileTheViewOpensStillRemovesTheSocket) {
    SilentDisplay display;
    ASSERT_FALSE(display.display().empty());
    setenv("DISPLAY", display.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    RuntimeDir runtime;
    Simulator sim(runtime, {"--view"});
    ASSERT_TRUE(sim.started()) << sim.Errors();
    EXPECT_EQ(sim.Stop(SIGTERM), 0) << sim.Errors();
    EXPECT_FALSE(Exists(runtime.socket()));
}

TEST(BoardsimCli, RefusesToServeWhereItCannot) {
    RuntimeDir runtime;
    Result trace = Boardsim({"--trace", runtime.path() + "/no/such/dir/trace.jsonl"});
    EXPECT_EQ(trace.exit, 1);
    EXPECT_NE(trace.err.find("can't write the trace file " + runtime.path() +
                             "/no/such/dir/trace.jsonl: No such file or directory"),
              std::string::npos)
        << trace.err;
    EXPECT_FALSE(Exists(runtime.socket()));  // the socket it had taken goes again
    Result vcd = Boardsim({"--vcd", runtime.path() + "/no/such/dir/session.vcd"});
    EXPECT_EQ(vcd.exit, 1);
    EXPECT_NE(vcd.err.find("can't write the VCD file " + runtime.path() +
                           "/no/such/dir/session.vcd: No such file or directory"),
              std::string::npos)
        << vcd.err;
    EXPECT_FALSE(Exists(runtime.socket()));

    // Something that is not a socket where the socket belongs is left alone.
    ASSERT_TRUE(mkdir(runtime.dir().c_str(), 0700) == 0 || errno == EEXIST);
    ASSERT_EQ(mkdir(runtime.socket().c_str(), 0700), 0);
    Result occupied = Boardsim({});
    EXPECT_EQ(occupied.exit, 1);
    EXPECT_NE(occupied.err.find("not a socket"), std::string::npos) << occupied.err;

    if (geteuid() == 0) {
        // A socket directory that belongs to someone else is not used.
        ASSERT_EQ(rmdir(runtime.socket().c_str()), 0);
        ASSERT_EQ(chown(runtime.dir().c_str(), 65534, 65534), 0);
        Result foreign = Boardsim({});
        EXPECT_EQ(foreign.exit, 1);
        EXPECT_NE(foreign.err.find("folder " + runtime.dir() +
                                   " belongs to user 65534: set XDG_RUNTIME_DIR to a folder of "
                                   "your own"),
                  std::string::npos)
            << foreign.err;
    }
}

// The trace, the waveform and the RTL trace are written only to a new file or
// a regular file of the user's own: not through a symbolic link planted at
// the path (its target would be emptied), not to a FIFO (which would hold the
// board in opening or writing it), not to another user's file. Each is
// refused before serving, saying why, with exit 2, and what is at the path is
// left as it was. Two outputs on one file are refused too, naming both. An
// FST trace, whose writer opens its file by name, keeps the same rules.
TEST(BoardsimCli, AnOutputThatIsNoFileOfItsOwnIsRefusedBeforeServing) {
    RuntimeDir runtime;
    const std::string victim = runtime.path() + "/victim.txt";
    std::string at;  // the path of the output the row is for
    auto write = [](const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    write(victim, "the victim's own\n");
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* says;
    } unfit[] = {
        {"a symbolic link", [&] { ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); },
         "it is a symbolic link, not a regular file"},
        {"a dangling symbolic link",
         [&] { ASSERT_EQ(symlink((at + ".new").c_str(), at.c_str()), 0); },
         "it is a symbolic link, not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file"},
        {"a FIFO someone reads", [&] { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file"},
        {"another user's file",
         [&] {
             write(at, "the other's own\n");
             ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
         },
         "it belongs to another user (uid 65534)"},
    };
    const struct {
        std::vector<std::string> options;
        const char* file;
        const char* name;
    } outputs[] = {{{"--trace"}, "the trace file", "out"},
                   {{"--vcd"}, "the VCD file", "out"},
                   {{"--rtl-trace"}, "the RTL trace file", "out"},
                   {{"--rtl-trace"}, "the RTL trace file", "out.fst"}};
    for (const auto& u : unfit) {
        if (std::string(u.what) == "another user's file" && geteuid() != 0) {
            continue;  // needs root to give a file away
        }
        for (const auto& o : outputs) {
            SCOPED_TRACE(std::string(u.what) + " for " + o.options[0] + " " + o.name);
            at = runtime.path() + "/" + o.name;
            u.plant();
            struct stat planted;
            ASSERT_EQ(lstat(at.c_str(), &planted), 0);
            const std::string before = S_ISREG(planted.st_mode) ? testsupport::ReadFile(at) : "";
            int reader = -1;
            if (std::string(u.what) == "a FIFO someone reads") {
                reader = open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            }
            std::vector<std::string> args = o.options;
            args.push_back(at);
            Result r = Boardsim(args);
            EXPECT_EQ(r.exit, 2) << r.err;
            EXPECT_EQ(r.err, "tavro-boardsim: refusing to write " + std::string(o.file) + " " + at +
                                 ": " + u.says +
                                 "; give the path of a new file or of a regular file of your "
                                 "own\n");
            EXPECT_FALSE(Exists(runtime.socket()));
            EXPECT_EQ(testsupport::ReadFile(victim), "the victim's own\n");
            EXPECT_FALSE(Exists(at + ".new"));
            EXPECT_FALSE(Exists(at + ".hier"));  // the FST writer's file beside its own
            struct stat after;
            ASSERT_EQ(lstat(at.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, planted.st_ino);
            EXPECT_EQ(after.st_size, planted.st_size);
            if (S_ISREG(planted.st_mode)) {
                EXPECT_EQ(testsupport::ReadFile(at), before);
            }
            if (reader >= 0) {
                close(reader);
            }
            ASSERT_EQ(unlink(at.c_str()), 0);
        }
    }

    const std::string file = runtime.path() + "/both";
    const struct {
        std::vector<std::string> args;
        std::string says;
    } shared[] = {
        {{"--trace", file, "--vcd", file}, "--trace and --vcd name the same file"},
        {{"--vcd", file, "--rtl-trace", runtime.path() + "/./both"},
         "--vcd and --rtl-trace name the same file"},
        {{"--rtl-trace", file, "--trace",
          runtime.path() + "/../" + runtime.path().substr(runtime.path().rfind('/') + 1) + "/both"},
         "--trace and --rtl-trace name the same file"},
    };
    for (bool exists : {false, true}) {
        if (exists) {
            write(file, "kept\n");
        }
        for (const auto& c : shared) {
            SCOPED_TRACE(c.says + (exists ? ", a file there" : ", a new file"));
            Result r = Boardsim(c.args);
            EXPECT_EQ(r.exit, 2) << r.err;
            EXPECT_EQ(r.err.rfind("tavro-boardsim: " + c.says + " (", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("); give each its own\n"), std::string::npos) << r.err;
            EXPECT_EQ(Exists(file), exists);
            EXPECT_FALSE(Exists(runtime.socket()));
        }
    }
    EXPECT_EQ(testsupport::ReadFile(file), "kept\n");
    ASSERT_EQ(unlink(file.c_str()), 0);
}

// A socket folder or a socket that is not fit to use: the simulator does not
// serve there and `status` does not talk through it, and both say which file
// is wrong, what it is or whose, and what to do.
TEST(BoardsimCli, AnUnfitSocketFolderOrSocketIsRefusedSayingWhatToDo) {
    RuntimeDir live;  // a simulator serving in a folder of its own
    Simulator elsewhere(live);
    ASSERT_TRUE(elsewhere.started()) << elsewhere.Errors();
    RuntimeDir runtime;  // where the commands below look
    auto refused = [](const std::vector<std::string>& args, const std::string& says) {
        SCOPED_TRACE(args.empty() ? "serve" : args[0]);
        Result r = Boardsim(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    };

    // A symbolic link in place of the folder is not followed, though a live
    // simulator of this user's is behind it.
    ASSERT_EQ(symlink(live.dir().c_str(), runtime.dir().c_str()), 0);
    const std::string link =
        runtime.dir() + " is not a folder (a symbolic link of yours): remove it";
    refused({"status"}, link);
    refused({}, link);
    ASSERT_EQ(unlink(runtime.dir().c_str()), 0);

    // A regular file where the socket belongs stays as it is.
    ASSERT_EQ(mkdir(runtime.dir().c_str(), 0700), 0);
    {
        std::FILE* f = std::fopen(runtime.socket().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const std::string file =
        runtime.socket() + " is not a socket (a regular file of yours): remove it";
    refused({"status"}, file);
    refused({}, file);
    struct stat st;
    ASSERT_EQ(lstat(runtime.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(unlink(runtime.socket().c_str()), 0);

    // The serving simulator's folder opened to others afterwards.
    Simulator sim(runtime);
    ASSERT_TRUE(sim.started()) << sim.Errors();
    ASSERT_EQ(chmod(runtime.dir().c_str(), 0777), 0);
    refused({"status"}, "folder " + runtime.dir() + " is not private (mode 0777)");
    refused({"status"}, "make it yours alone with chmod 700 " + runtime.dir());
    ASSERT_EQ(chmod(runtime.dir().c_str(), 0700), 0);
    EXPECT_EQ(Boardsim({"status"}).exit, 0);

    if (geteuid() == 0) {
        // Another user's folder, as one made first in /tmp by someone else.
        ASSERT_EQ(chown(runtime.dir().c_str(), 65534, 65534), 0);
        const std::string foreign = "folder " + runtime.dir() +
                                    " belongs to user 65534: set XDG_RUNTIME_DIR to a folder of "
                                    "your own (mode 0700)";
        refused({"status"}, foreign);
        refused({}, foreign);
        ASSERT_EQ(chown(runtime.dir().c_str(), 0, 0), 0);

        // Another user's socket in the folder: one whoever made it serves.
        ASSERT_EQ(lchown(runtime.socket().c_str(), 65534, 65534), 0);
        refused({"status"}, "socket " + runtime.socket() +
                                " belongs to user 65534: remove it, and start the simulator and "
                                "the tool as yourself");
        ASSERT_EQ(lchown(runtime.socket().c_str(), 0, 0), 0);
        EXPECT_EQ(Boardsim({"status"}).exit, 0);
    }
}

}  // namespace
