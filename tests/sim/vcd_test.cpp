// The waveform file, written from a real board's state with a clock the test
// sets: what each time step holds, the rules its times keep, and a file that
// cannot be written. Whether viewers read it is the e2e test's to show.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "board.h"
#include "temp_dir.h"
#include "vcd_file.h"

namespace {

using boardsim::Board;
using boardsim::VcdFile;
using boardsim::VcdMarks;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each variable's identifier code by its name, as the definitions give them:
// "$var TYPE 1 CODE NAME [BIT] $end".
std::map<std::string, std::string> Codes(const std::string& text) {
    std::map<std::string, std::string> codes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string var, type, width, code, name, bit;
        if (words >> var >> type >> width >> code >> name >> bit && var == "$var") {
            codes[bit == "$end" ? name : name + " " + bit] = code;
        }
    }
    return codes;
}

// What the file gained since `before` bytes.
std::string Since(const std::string& path, size_t before) {
    return ReadAll(path).substr(before);
}

class Vcd : public ::testing::Test {
  protected:
    Vcd() : vcd([this] { return now; }), path(dir.path() + "/session.vcd") {}

    bool Poke(uint32_t offset, uint32_t value) { return board.Poke(offset, value); }

    testsupport::TempDir dir;
    uint64_t now = 1000;  // the clock's reading when the file opens: time 0
    VcdFile vcd;
    Board board;
    std::string path;
};

TEST_F(Vcd, EachChangeIsOneTimeStepAtItsTime) {
    std::string error;
    ASSERT_TRUE(vcd.Open(path, "tavro-boardsim test", board.GetStatus(), board.GetPins(), &error))
        << error;
    const std::string header = ReadAll(path);
    const auto codes = Codes(header);
    // 4 registers of 32 bits, 36 pins with their enables, 18 colours, and the
    // session's four; no two with one code.
    EXPECT_EQ(codes.size(), 4u * 32 + 2 * 36 + 18 + 4);
    std::set<std::string> distinct;
    for (const auto& [name, code] : codes) {
        distinct.insert(code);
    }
    EXPECT_EQ(distinct.size(), codes.size());
    // The state at time 0: pins not enabled drive nothing.
    EXPECT_NE(header.find("$timescale 1 us $end"), std::string::npos);
    EXPECT_NE(header.find("$enddefinitions $end\n#0\n$dumpvars\n"), std::string::npos);
    EXPECT_NE(header.find("\nz" + codes.at("pin500_5") + "\n"), std::string::npos);
    EXPECT_EQ(header.substr(header.size() - 5), "$end\n");

    // Step by step: the board's state after each change, and the file's
    // new text. D3 green is bit 5: both its pins enabled, the first at 0,
    // the second at 1, it is lit.
    struct Step {
        const char* what;
        uint64_t clock;
        uint32_t offset, value;  // a register poked first, 0: none
        VcdMarks marks;
        std::string added;  // the names and values written, in order
    } steps[] = {
        {"the window mapped", 1010, 0, 0, {.map = true}, "#10 1 map"},
        {"D3 green's first pin enabled",
         1020,
         0x488,
         0x20,
         {},
         "#20 1 enable_0x488 [5] 0 pin480_5 1 pin480_5_en"},
        {"its second pin enabled",
         1030,
         0x508,
         0x20,
         {},
         "#30 1 enable_0x508 [5] 0 pin500_5 1 pin500_5_en"},
        {"driving 1: lit", 1041, 0x500, 0x20, {}, "#41 1 data_0x500 [5] 1 pin500_5 1 D3_green"},
        {"in the same microsecond, a second change: no second #41",
         1041,
         0x500,
         0x80000020,
         {},
         "1 data_0x500 [31]"},
        {"a clock that went back: still at 41", 1039, 0x500, 0x20, {}, "0 data_0x500 [31]"},
        {"nothing changed: nothing written", 1050, 0x500, 0x20, {}, ""},
        {"a client gone, its mapping with it",
         1060,
         0,
         0,
         {.unmap = true, .client_gone = true},
         "#60 1 unmap 1 client_gone"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = ReadAll(path).size();
        now = step.clock;
        if (step.offset != 0) {
            ASSERT_TRUE(Poke(step.offset, step.value));
        }
        ASSERT_TRUE(vcd.Sample(board.GetStatus(), board.GetPins(), step.marks));
        // Kept back until the flush, which writes it out.
        EXPECT_EQ(ReadAll(path).size(), before);
        ASSERT_TRUE(vcd.Flush());
        // Written as names for the test to read: "#T" or "VALUE NAME".
        std::string added;
        std::istringstream lines(Since(path, before));
        for (std::string line; std::getline(lines, line);) {
            std::string name = line;
            if (line[0] != '#') {
                for (const auto& [n, code] : codes) {
                    if (line.substr(1) == code) {
                        name = std::string(1, line[0]) + " " + n;
                    }
                }
            }
            added += (added.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(added, step.added);
    }

    // The end: a time step after the last change, even in its microsecond.
    const size_t before = ReadAll(path).size();
    EXPECT_TRUE(vcd.Close());
    EXPECT_EQ(Since(path, before), "#61\n");
}

// A write that fails ends the file at its last whole time step, says so
// once with what it holds, and nothing is written after it.
TEST_F(Vcd, AFileThatCannotBeWrittenKeepsItsWholeTimeSteps) {
    std::string error;
    {
        // No room at all (the file size limit, as a full disk): not even for
        // the definitions.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* old_handler = signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        VcdFile full;
        const bool opened =
            full.Open(dir.path() + "/full.vcd", "v", board.GetStatus(), board.GetPins(), &error);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        signal(SIGXFSZ, old_handler);
        ASSERT_TRUE(opened) << error;
        EXPECT_TRUE(full.failed());
        EXPECT_EQ(full.error(), "can't write the VCD file " + dir.path() +
                                    "/full.vcd: File too large; it holds nothing, not even its "
                                    "definitions");
        EXPECT_FALSE(full.Close());
    }

    EXPECT_FALSE(VcdFile().Open(dir.path() + "/no/such/dir/x.vcd", "v", board.GetStatus(),
                                board.GetPins(), &error));
    EXPECT_EQ(error, "can't write the VCD file " + dir.path() +
                         "/no/such/dir/x.vcd: No such file or directory");

    // The file size limit works as a full disk does, in the middle of a step.
    ASSERT_TRUE(vcd.Open(path, "v", board.GetStatus(), board.GetPins(), &error)) << error;
    const size_t header = ReadAll(path).size();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* old_handler = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{header + 100, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int sampled = 0;
    for (uint32_t i = 1; i <= 40; ++i) {
        now += 10;
        Poke(0x488, i * 0x1111);  // a few bits change at each step
        if (!vcd.Sample(board.GetStatus(), board.GetPins()) || !vcd.Flush()) {
            break;
        }
        ++sampled;
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(vcd.failed());
    EXPECT_FALSE(vcd.Sample(board.GetStatus(), board.GetPins()));
    EXPECT_FALSE(vcd.Close());
    const std::string kept = ReadAll(path);
    EXPECT_LE(kept.size(), header + 100);
    ASSERT_EQ(kept.back(), '\n');
    // It ends with the step it names, whole.
    const size_t last = kept.rfind("\n#");
    ASSERT_NE(last, std::string::npos);
    const std::string time = kept.substr(last + 2, kept.find('\n', last + 1) - last - 2);
    EXPECT_EQ(vcd.error(), "can't write the VCD file " + path +
                               ": File too large; it holds the board up to time " + time +
                               " (microseconds), later changes are not recorded");
    EXPECT_GT(sampled, 0);
}

// The time steps of a busy moment go out together: nothing of them before the
// flush, all of them at once when they come to the bound. A batch that fails
// partway is taken back whole, and the message names the last time the file
// holds, not the last one kept back.
TEST_F(Vcd, TimeStepsKeptBackGoOutTogetherOrNotAtAll) {
    std::string error;
    ASSERT_TRUE(vcd.Open(path, "v", board.GetStatus(), board.GetPins(), &error)) << error;
    now += 10;
    Poke(0x500, 1);
    ASSERT_TRUE(vcd.Sample(board.GetStatus(), board.GetPins()));
    ASSERT_TRUE(vcd.Flush());
    const std::string flushed = ReadAll(path);
    ASSERT_EQ(flushed.substr(flushed.rfind("\n#") + 1, 4), "#10\n");

    // A board that never waits still writes, at the bound.
    uint32_t value = 1;
    while (ReadAll(path).size() == flushed.size()) {
        ASSERT_LT(value, 100000u) << "nothing written without a flush";
        now += 10;
        Poke(0x500, ++value);
        ASSERT_TRUE(vcd.Sample(board.GetStatus(), board.GetPins()));
    }
    const std::string bound = ReadAll(path);
    EXPECT_GE(bound.size() - flushed.size(), boardsim::OutputFile::kFlushBound);
    // Up to the step that reached it, whole.
    const std::string last = std::to_string(now - 1000);
    EXPECT_EQ(bound.rfind("\n#"), bound.rfind("\n#" + last + "\n"));
    EXPECT_EQ(bound.back(), '\n');

    // A batch bigger than the room left: taken back, the file as it was.
    for (int i = 0; i < 20; ++i) {
        now += 10;
        Poke(0x500, ++value);
        ASSERT_TRUE(vcd.Sample(board.GetStatus(), board.GetPins()));
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* old_handler = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bound.size() + 100, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool flushed_batch = vcd.Flush();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(flushed_batch);
    EXPECT_EQ(ReadAll(path), bound);
    EXPECT_EQ(vcd.error(), "can't write the VCD file " + path +
                               ": File too large; it holds the board up to time " + last +
                               " (microseconds), later changes are not recorded");
    EXPECT_FALSE(vcd.Close());
    EXPECT_EQ(ReadAll(path), bound);
}

}  // namespace
