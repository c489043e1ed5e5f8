// The board's register block and the verilated RTL one, in lockstep
// (lockstep.h): the fuzz target's check over fixed runs, so that it runs in
// every build; and over a block that differs on purpose, to show the check
// finds a difference.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Vanswers_before_data.h"
#include "Vdisplays_time.h"
#include "Vdrops_read_response.h"
#include "Vdrops_write_response.h"
#include "Vends_the_simulation.h"
#include "Vforgets_a_reset.h"
#include "Vnever_answers.h"
#include "Vrdata_changes_while_waiting.h"
#include "Vreads_answer_slverr.h"
#include "Vreset_leaves_bvalid.h"
#include "Vtakes_write_while_answer_waits.h"
#include "Vunknown_reads_zero.h"
#include "Vuses_live_address_and_data.h"
#include "axi_bus.h"
#include "bivrax.h"
#include "lockstep.h"
#include "names.h"
#include "rtl_registers.h"
#include "server.h"
#include "sim_launcher.h"
#include "temp_dir.h"
#include "watched_block.h"

namespace {

using boardsim::GpioRegisters;
using boardsim::rtl::FirstDifference;

// The groups of `pattern` (a POSIX extended regular expression over the
// whole of `text`), the whole match first; none when it does not match.
// Not std::regex: under the asan preset's -O1 GCC 12 warns inside it.
std::optional<std::vector<std::string>> Match(const std::string& text, const std::string& pattern) {
    regex_t re;
    if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) {
        ADD_FAILURE() << "not a regular expression: " << pattern;
        return std::nullopt;
    }
    std::vector<regmatch_t> groups(re.re_nsub + 1);
    const bool matched = regexec(&re, text.c_str(), groups.size(), groups.data(), 0) == 0;
    regfree(&re);
    if (!matched) {
        return std::nullopt;
    }
    std::vector<std::string> found;
    for (size_t i = 1; i < groups.size(); ++i) {
        found.push_back(groups[i].rm_so < 0
                            ? ""
                            : text.substr(groups[i].rm_so, groups[i].rm_eo - groups[i].rm_so));
    }
    return found;
}

// `pace`: the bus master's pacing of the access.
std::vector<uint8_t> Access(uint32_t pace, bool write, uint32_t offset, uint32_t strobe,
                            uint32_t value) {
    // A register by offset: any word of the window (byte 0 bit 1 clear).
    const uint32_t word = offset / 4;
    return {static_cast<uint8_t>(write ? 1 : 0), static_cast<uint8_t>(word),
            static_cast<uint8_t>(word >> 8),     static_cast<uint8_t>(strobe),
            static_cast<uint8_t>(value),         static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16),   static_cast<uint8_t>(value >> 24),
            static_cast<uint8_t>(pace),          static_cast<uint8_t>(pace >> 8),
            static_cast<uint8_t>(pace >> 16),    static_cast<uint8_t>(pace >> 24)};
}

// A run of accesses (lockstep.h's bytes), named as a difference says it,
// its bus from a seed of its own (the block's initial state with it).
struct Run {
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t seed;
};

// The runs: the tool's bring-up and a few clicks, every strobe on every
// register, and random runs from fixed seeds, biased to the registers; the
// bus paced at random throughout, from a seed.
std::vector<Run> Runs() {
    std::mt19937 pacing(20270104);
    std::vector<Run> runs;
    std::vector<uint8_t> session;
    for (auto [offset, value] : {std::pair{0x480u, 0x2AAAAu},
                                 {0x500u, 0x15555u},
                                 {0x488u, 0x3FFFFu},
                                 {0x508u, 0x3FFFFu},
                                 {0x480u, 0x2AAA9u},
                                 {0x500u, 0x15556u},
                                 {0x488u, 0u},
                                 {0x508u, 0u}}) {
        auto write = Access(pacing(), true, offset, 0xF, value);
        auto read = Access(pacing(), false, offset, 0, 0);
        session.insert(session.end(), write.begin(), write.end());
        session.insert(session.end(), read.begin(), read.end());
    }
    runs.push_back({"the tool's session", session, 1});
    std::vector<uint8_t> strobes;
    for (uint32_t offset : {0x480u, 0x488u, 0x500u, 0x508u, 0x484u, 0x7FCu, 0u}) {
        for (uint32_t strobe = 0; strobe <= 0xF; ++strobe) {
            auto write = Access(pacing(), true, offset, strobe, 0x01234567u * (strobe + 1));
            auto read = Access(pacing(), false, offset, 0, 0);
            strobes.insert(strobes.end(), write.begin(), write.end());
            strobes.insert(strobes.end(), read.begin(), read.end());
        }
    }
    runs.push_back({"every strobe", strobes, 2});
    std::mt19937 random(20261222);
    for (int run = 0; run < 40; ++run) {
        std::vector<uint8_t> bytes(boardsim::rtl::kLockstepAccessBytes * 64);
        for (auto& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        runs.push_back({"random run " + std::to_string(run + 1), bytes, runs.size() + 1});
    }
    return runs;
}

// Every run through the board's model and a `Block` beside it (the bus
// resetting both in the middle of accesses now and then): empty when they
// agreed throughout, else the first run's first difference, said once,
// with how many runs differed. The bus's coverage is added to `coverage`.
// Given `waveform`, the first run that differed is run again with the
// block traced into that file, which the difference then names.
template <class Block>
std::string Lockstep(const std::vector<Run>& runs, boardsim::rtl::BusCoverage* coverage = nullptr,
                     const std::string& waveform = "") {
    std::string first;
    const Run* failing = nullptr;
    size_t differing = 0;
    for (const auto& run : runs) {
        GpioRegisters model;
        // What the block did wrong is in the difference: not said again.
        Block block(nullptr, {}, {.seed = run.seed, .resets_mid_access = true});
        const std::string difference =
            FirstDifference(model, block, run.bytes.data(), run.bytes.size());
        if (!difference.empty() && differing++ == 0) {
            first = run.name + ", bus seed " + std::to_string(run.seed) + ": " + difference;
            failing = &run;
        }
        if (coverage != nullptr) {
            *coverage += block.master().coverage();
        }
    }
    if (differing == 0) {
        return "";
    }
    std::string traced;
    if (!waveform.empty()) {
        GpioRegisters model;
        Block block(nullptr, {}, {.seed = failing->seed, .resets_mid_access = true});
        std::filesystem::create_directories(std::filesystem::path(waveform).parent_path());
        const int fd = open(waveform.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            block.StartTrace(fd, waveform);
            // Said as the traced run has it: its cycles are the waveform's.
            first = failing->name + ", bus seed " + std::to_string(failing->seed) + ": " +
                    FirstDifference(model, block, failing->bytes.data(), failing->bytes.size());
            block.StopTrace();
            traced = "; its waveform: " + waveform;
        }
    }
    return first + " (" + std::to_string(differing) + " of " + std::to_string(runs.size()) +
           " runs differ" + traced + ")";
}

// Over a bus paced every way an interconnect paces it: every way counted
// (the line in the log), and each must have happened.
TEST(RtlLockstep, TheRtlBlockReadsAndDrivesAsTheModelDoes) {
    boardsim::rtl::BusCoverage coverage;
    // A block of one's own that differs leaves its waveform in the build tree.
    EXPECT_EQ(Lockstep<boardsim::rtl::RtlRegisters>(Runs(), &coverage,
                                                    TAVRO_TEST_FAILURE_DIR "/lockstep.vcd"),
              "");
    boardsim::rtl::RtlRegisters rtl;
    rtl.Write(GpioRegisters::kGpio1Data, 0x2AAAA, boardsim::kAllBytes);
    EXPECT_EQ(rtl.Read(GpioRegisters::kGpio1Data) & boardsim::rtl::kPinMask, rtl.pins().level1);
    std::printf("bus coverage: %s\n", coverage.Text().c_str());
    EXPECT_EQ(coverage.Missing(), "") << "never exercised";
}

// A block that differs is told once, however many runs it differs in.
TEST(RtlLockstep, ABlockWhoseUnknownOffsetsReadZeroIsTold) {
    // Every run ends by reading the words beside the registers.
    EXPECT_EQ(Lockstep<boardsim::rtl::AxiBus<Vunknown_reads_zero>>(Runs()),
              "the tool's session, bus seed 1: the read of 0x47C (not a register) after the last "
              "access: 0xFFFFFFFF in the board model, 0x00000000 in the block (42 of 42 runs "
              "differ)");
}

// A register that the reset leaves alone starts from the random state, the
// same for a seed each time: told from the reset on, in every run.
TEST(RtlLockstep, ABlockWhoseResetForgetsARegisterIsTold) {
    using Forgets = boardsim::rtl::AxiBus<Vforgets_a_reset>;
    const std::string told = Lockstep<Forgets>(Runs());
    EXPECT_TRUE(Match(told,
                      "the tool's session, bus seed 1: after reset: bank 1 bits [0-9]+ \\(D[0-9] "
                      "(red|green)'s first pin\\), .* are floating \\(set low\\) in the board "
                      "model, floating \\(set high\\) in the block(; .*)? \\(42 of 42 runs "
                      "differ\\)"))
        << told;
    std::set<uint32_t> levels;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        const uint32_t level = Forgets(stderr, {}, {.seed = seed}).pins().level1;
        EXPECT_EQ(Forgets(stderr, {}, {.seed = seed}).pins().level1, level) << "seed " << seed;
        levels.insert(level);
    }
    EXPECT_GT(levels.size(), 4u);
}

// A pin that differs is named by bank, bit and the LED colour it drives,
// with its state in the board model, then in the block; pins that differ
// alike are said together, the first few by name.
TEST(RtlLockstep, APinDifferenceNamesThePinItsLedAndBothSides) {
    using boardsim::Pins;
    const struct {
        Pins model, block;
        const char* says;
    } cases[] = {
        {{0, 0, 0x100, 0x100},
         {0, 0, 0, 0x100},
         "bank 2 bit 8 (D5 red's second pin) is driven high in the board model, driven low in "
         "the block"},
        {{1u << 17, 0, 0, 0},
         {1u << 17, 1u << 17, 0, 0},
         "bank 1 bit 17 (D9 green's first pin) is floating (set high) in the board model, driven "
         "high in the block"},
        {{0x3F, 0, 0, 0},
         {0, 0, 1, 0},
         "bank 1 bits 0 (D1 red's first pin), 1 (D1 green's first pin), 2 (D2 red's first pin), "
         "3 (D2 green's first pin) and 2 more are floating (set high) in the board model, "
         "floating (set low) in the block; bank 2 bit 0 (D1 red's second pin) is floating (set "
         "low) in the board model, floating (set high) in the block"},
        // Bits above 17 are no pins.
        {{0xFFFC0000, 0xFFFC0000, 0, 0}, {0, 0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boardsim::rtl::PinDifferences(c.model, c.block), c.says);
    }
    EXPECT_EQ(boardsim::rtl::RegisterAt(GpioRegisters::kGpio2Enable), "GPIO2_ENABLE (0x508)");
    EXPECT_EQ(boardsim::rtl::RegisterAt(0x7FC), "0x7FC (not a register)");
}

std::string Text(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, n);
    }
    return text;
}

// The lockstep over the runs between the model and `Model`.
template <class Model>
std::string LockstepOf() {
    return Lockstep<boardsim::rtl::AxiBus<Model>>(Runs());
}

// Blocks that read and write as the model does over a friendly bus, each
// with one fault an interconnect finds: the lockstep names what it did.
TEST(RtlLockstep, ABlockThatBreaksTheBusProtocolIsToldWhatItDid) {
    const std::string at = "at ([A-Z0-9_]+ \\(0x[0-9A-F]{3}\\)|0x[0-9A-F]{3} \\(not a register\\))";
    // Broken at the block's ports, by the rules bound to it (axi_lite_rules.sv).
    auto rule = [](const std::string& what) {
        return "AXI rule broken: " + what + " channel\\) at cycle [0-9]+";
    };
    const struct {
        const char* block;
        std::string (*difference)();
        std::string says;  // a regular expression
    } cases[] = {
        {"drops_write_response", LockstepOf<Vdrops_write_response>,
         rule("BVALID dropped before BREADY \\(B")},
        {"drops_read_response", LockstepOf<Vdrops_read_response>,
         rule("RVALID dropped before RREADY \\(R")},
        {"rdata_changes_while_waiting", LockstepOf<Vrdata_changes_while_waiting>,
         rule("RDATA changed while RVALID waited \\(R")},
        {"answers_before_data", LockstepOf<Vanswers_before_data>,
         // Where its data comes in the cycle before the early answer, the
         // answer is in time but the data it landed is the old one.
         "(the block answered the write " + at + " before taking its data \\(W\\)|" +
             rule("BVALID before the write's data was taken \\(B") + "|bank [12] .*)"},
        {"takes_write_while_answer_waits", LockstepOf<Vtakes_write_while_answer_waits>,
         rule("no BVALID within 16 cycles of a write \\(B")},
        {"uses_live_address_and_data", LockstepOf<Vuses_live_address_and_data>,
         "(0x[0-9A-F]{8} in the board model, 0x[0-9A-F]{8} in the block|bank [12] .*)"},
        {"reads_answer_slverr", LockstepOf<Vreads_answer_slverr>,
         "the block answered the read " + at + " with SLVERR \\(RRESP 2\\), not OKAY"},
        {"reset_leaves_bvalid", LockstepOf<Vreset_leaves_bvalid>,
         rule("BVALID high during or just after reset \\(B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const std::string difference = c.difference();
        std::printf("%s: %s\n", c.block, difference.c_str());
        EXPECT_TRUE(Match(difference, "[^:]+, bus seed [0-9]+: [^:]+: (" + c.says +
                                          ") \\([0-9]+ of 42 runs differ\\)"))
            << difference;
    }
}

// A broken rule's run is run again traced: the waveform named holds the
// rising edge at which it broke, at its cycle's time (10 ns a cycle).
TEST(RtlLockstep, ABrokenRuleNamesTheWaveformOfItsRun) {
    testsupport::TempDir dir;
    const std::string waveform = dir.path() + "/failing/run.vcd";
    const std::string difference =
        Lockstep<boardsim::rtl::AxiBus<Vdrops_read_response>>(Runs(), nullptr, waveform);
    const auto found = Match(difference,
                             ".*AXI rule broken: RVALID dropped before RREADY \\(R channel\\) at "
                             "cycle ([0-9]+) \\([0-9]+ of 42 runs differ; its waveform: " +
                                 waveform + "\\)");
    ASSERT_TRUE(found) << difference;
    const std::string vcd = testsupport::ReadFile(waveform);
    const uint64_t cycle = std::stoull((*found)[1]);
    EXPECT_NE(vcd.find("\n#" + std::to_string(cycle * 10) + "\n"), std::string::npos)
        << "no time step of cycle " << cycle;
}

// As tavro-boardsim --rtl has it: a broken rule is said once with its
// cycle and where its waveform is (or how to get one), and the board is
// told to stop.
TEST(RtlBus, ABrokenRuleIsSaidWithItsCycleAndWaveformAndStopsTheBoard) {
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        testsupport::TempDir dir;
        const std::string path = dir.path() + "/rtl.vcd";
        std::FILE* errors = std::tmpfile();
        ASSERT_NE(errors, nullptr);
        int ended = 0;
        {
            boardsim::rtl::AxiBus<Vdrops_read_response> block(errors, [&ended] { ++ended; });
            if (traced) {
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                block.StartTrace(fd, path);
            }
            // Until the bus holds RREADY low while the response waits.
            for (int i = 0; i < 200 && block.end().empty(); ++i) {
                block.Read(GpioRegisters::kGpio1Data);
            }
            EXPECT_TRUE(block.StopTrace());
        }
        EXPECT_EQ(ended, 1);
        const auto found = Match(
            Text(errors),
            "tavro-boardsim: AXI rule broken: RVALID dropped before RREADY \\(R channel\\) at "
            "cycle ([0-9]+)" +
                (traced ? ", traced in " + path
                        : std::string(" \\(--rtl-trace FILE records the block's signals\\)")) +
                "; stopping the board\n");
        ASSERT_TRUE(found) << Text(errors);
        if (traced) {
            EXPECT_NE(testsupport::ReadFile(path).find(
                          "\n#" + std::to_string(std::stoull((*found)[1]) * 10) + "\n"),
                      std::string::npos);
        }
        std::fclose(errors);
    }
}

// A block that breaks the protocol is said once on the error stream, and
// the board goes on with what it answers.
TEST(RtlBus, ABlockThatBreaksTheProtocolIsSaidOnceAndServesOn) {
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
    {
        boardsim::rtl::AxiBus<Vreads_answer_slverr> block(errors);
        block.Write(GpioRegisters::kGpio1Data, 0x2AAAA, boardsim::kAllBytes);
        EXPECT_EQ(block.Read(GpioRegisters::kGpio1Data), 0x2AAAAu);
        EXPECT_EQ(block.Read(GpioRegisters::kGpio1Enable), 0u);
        EXPECT_FALSE(block.broken());
    }
    EXPECT_EQ(Text(errors),
              "tavro-boardsim: the RTL register block broke the AXI4-Lite protocol: it answered "
              "the read at GPIO1_DATA (0x480) with SLVERR (RRESP 2), not OKAY (said once; the "
              "board goes on)\n");
    std::fclose(errors);
}

// A block that takes each request once its VALID has been up for
// `latency` cycles (a write's not while a write response waits, as the
// reference) and answers it at once.
class SlowBlock {
  public:
    explicit SlowBlock(int latency) : latency_(latency) {}
    boardsim::rtl::SlaveSignals Outputs() const {
        return {aw_up_ >= latency_ && !bvalid_,
                w_up_ >= latency_ && !bvalid_,
                0,
                bvalid_,
                ar_up_ >= latency_ && !rvalid_,
                0x1234,
                0,
                rvalid_};
    }
    // The rising edge.
    void Clock(const boardsim::rtl::MasterSignals& in) {
        const auto out = Outputs();
        bvalid_ = bvalid_ && !in.bready;
        rvalid_ = (rvalid_ && !in.rready) || (in.arvalid && out.arready);
        aw_ = aw_ || (in.awvalid && out.awready);
        w_ = w_ || (in.wvalid && out.wready);
        if (aw_ && w_) {
            bvalid_ = true;
            aw_ = w_ = false;
        }
        // It starts on a write only once the last one's response is taken.
        aw_up_ = in.awvalid && !out.awready ? aw_up_ + !out.bvalid : 0;
        w_up_ = in.wvalid && !out.wready ? w_up_ + !out.bvalid : 0;
        ar_up_ = in.arvalid && !out.arready ? ar_up_ + 1 : 0;
    }

  private:
    int latency_;
    bool aw_ = false, w_ = false, bvalid_ = false, rvalid_ = false;
    int aw_up_ = 0, w_up_ = 0, ar_up_ = 0;
};

// The bound on a wait counts only the cycles in which the block could act:
// not those in which the master delays a VALID or holds a response of the
// block's back, so that a slow block is not given up for the master's
// pacing, and one slower than the bound still is.
TEST(RtlBus, TheBoundCountsOnlyTheCyclesInWhichTheBlockCouldAct) {
    // AW, W and AR each after 7 cycles; the first write's response left
    // waiting, and taken 7 cycles into the second write's request.
    constexpr uint32_t kLate = 7 | 7 << 3, kLeaves = kLate | 1 << 14, kHeld = kLate | 7 << 15;
    const struct {
        int latency;
        const char* timeout;
    } cases[] = {
        {60, ""},
        {80, "did not take the write at GPIO1_DATA (0x480) within 64 cycles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latency);
        boardsim::rtl::AxiMaster master;
        SlowBlock block(c.latency);
        auto run = [&] {
            while (master.busy() && !master.gave_up()) {
                const auto in = master.Inputs();
                master.Clock(block.Outputs());
                block.Clock(in);
            }
        };
        master.Pace(kLeaves);
        master.Write(0x480, 1, 0xF);
        run();
        master.Pace(kHeld);
        master.Write(0x488, 2, 0xF);
        run();
        master.Pace(kLate);
        master.Read(0x480);
        run();
        EXPECT_EQ(master.timeout(), c.timeout);
        EXPECT_EQ(master.value(), *c.timeout ? 0u : 0x1234u);
    }
}

// The test block's source, as Verilator names it in messages.
std::string BlockSource() {
    return TAVRO_TEST_RTL_DIR "/ends_the_simulation.sv";
}

// The threads of this process, as the kernel lists them.
int Threads() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// One block is one thread, the caller's: a pool of workers per block would
// idle, and pile up where blocks come and go (a fuzz run makes one an input).
TEST(RtlBus, ABlockTracedOrNotStartsNoThread) {
    const int before = Threads();
    for (const char* name : {"rtl.vcd", "rtl.fst"}) {
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        // The FST's first folder in the test's own.
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string saved = tmpdir != nullptr ? tmpdir : "";
        setenv("TMPDIR", dir.path().c_str(), 1);
        boardsim::rtl::RtlRegisters rtl;
        const std::string path = dir.path() + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        rtl.StartTrace(fd, path);
        tmpdir != nullptr ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
        rtl.Write(GpioRegisters::kGpio1Enable, 0x3FFFF, boardsim::kAllBytes);
        EXPECT_EQ(rtl.Read(GpioRegisters::kGpio1Enable), 0x3FFFFu);
        EXPECT_EQ(Threads(), before);
        EXPECT_TRUE(rtl.StopTrace()) << rtl.trace_error();
        EXPECT_FALSE(testsupport::ReadFile(path).empty());
    }
    EXPECT_EQ(Threads(), before);
}

// A block that ends the simulation ($stop, $fatal, $finish, or a loop that
// Verilator gives up on) is said once, with what it did and where, and the
// program goes on: the window then reads all ones, and the one who asked
// for it (the board, to stop) is told once. Its final blocks run when the
// bus goes, after a $finish only; one that ends the simulation is said.
TEST(RtlBus, ABlockThatEndsTheSimulationIsSaidWithWhereAndTheProgramGoesOn) {
    const std::string final_fatal =
        "tavro-boardsim: the RTL register block ended the simulation "
        "($stop, $error or $fatal at " +
        BlockSource() + ":64) in a final block\n";
    const struct {
        uint32_t offset;
        std::string end;
        bool final_blocks_run;
    } cases[] = {
        {0x7E0, "$stop, $error or $fatal at " + BlockSource() + ":43", false},
        {0x7E4, "$stop, $error or $fatal at " + BlockSource() + ":44", false},
        {0x7E8, "$finish at " + BlockSource() + ":45", true},
        {0x7EC, "Verilator's error at " + BlockSource() + ":9: Active region did not converge.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        std::FILE* errors = std::tmpfile();
        ASSERT_NE(errors, nullptr);
        int ended = 0;
        {
            boardsim::rtl::AxiBus<Vends_the_simulation> block(errors, [&ended] { ++ended; });
            block.Write(0x7F4, 1, boardsim::kAllBytes);  // a $fatal in its final block
            block.Write(GpioRegisters::kGpio1Enable, 0x3FFFF, boardsim::kAllBytes);
            EXPECT_EQ(block.Read(GpioRegisters::kGpio1Enable), 0x3FFFFu);
            EXPECT_EQ(ended, 0);
            block.Write(c.offset, 1, boardsim::kAllBytes);
            EXPECT_EQ(block.end(), c.end);
            EXPECT_EQ(ended, 1);
            EXPECT_TRUE(block.broken());
            EXPECT_EQ(block.Read(GpioRegisters::kGpio1Enable), 0xFFFFFFFFu);
            block.Write(c.offset, 1, boardsim::kAllBytes);
        }
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(Text(errors), "tavro-boardsim: the RTL register block ended the simulation (" +
                                    c.end + "); stopping the board\n" +
                                    (c.final_blocks_run ? final_fatal : ""));
        std::fclose(errors);
    }
}

// The context's time runs with the block's clock, a period of 10 ns, its
// rising edges at whole periods: a block's $time says when it took a
// write, and its final block runs, after the last edge, when the bus goes.
TEST(RtlBus, ABlocksTimeIsItsClocksAndItsFinalBlockRunsAtTheEnd) {
    testing::internal::CaptureStdout();
    {
        boardsim::rtl::AxiBus<Vdisplays_time> block(nullptr);
        block.Write(GpioRegisters::kGpio1Data, 1, boardsim::kAllBytes);
        block.Write(GpioRegisters::kGpio1Data, 2, boardsim::kAllBytes);
        EXPECT_EQ(block.Read(GpioRegisters::kGpio1Data), 2u);
    }
    std::fflush(stdout);
    const std::string said = testing::internal::GetCapturedStdout();
    const auto m = Match(said,
                         "write of 00000001 at ([0-9]+) ns\n"
                         "write of 00000002 at ([0-9]+) ns\n"
                         "final at ([0-9]+) ns\n");
    ASSERT_TRUE(m) << said;
    const int first = std::stoi((*m)[1]), second = std::stoi((*m)[2]), end = std::stoi((*m)[3]);
    // After the reset's cycles, each write at a rising edge (a whole number
    // of periods), the end after both.
    EXPECT_GT(first, 30);
    EXPECT_EQ(first % 10, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(second % 10, 0);
    EXPECT_GT(end, second);
}

// An access the block never returns from (a loop in it that never ends)
// gives the board up, in the bound's time or, told to stop, soon: said,
// the socket removed, exit 1.
TEST(RtlBus, AnAccessThatNeverReturnsGivesTheBoardUpAndRemovesItsSocket) {
    const struct {
        const char* what;
        std::chrono::milliseconds bound;
        bool told_to_stop;
        const char* says;
    } cases[] = {
        {"the bound", std::chrono::milliseconds(100), false,
         "tavro-boardsim: the RTL register block did not return from the write at 0x7F0 "
         "within 100 ms of work \\(a loop in it that never ends\\?\\); the board stops"},
        {"a stop signal", std::chrono::minutes(10), true,
         "tavro-boardsim: told to stop while the RTL register block was in the write at 0x7F0, "
         "from which it did not return; the board stops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RuntimeDir runtime;
        const pid_t parent = getpid();
        EXPECT_EXIT(
            {
                // A block that spins must not outlive a test that is killed.
                testsupport::DieWithParent(parent);
                boardsim::Server server(boardsim::Config{});
                std::string error;
                if (!server.Listen(bivrax::kDeviceName, &error)) {
                    std::exit(3);
                }
                boardsim::rtl::AxiBus<Vends_the_simulation> block(stderr);
                boardsim::WatchedBlock watched(&block, &server, c.bound);
                // As the stop signal's handler does, until the program ends.
                std::thread stopper([&c] {
                    while (c.told_to_stop) {
                        boardsim::WatchedBlock::Hurry();
                        poll(nullptr, 0, 10);
                    }
                });
                stopper.detach();
                watched.Write(GpioRegisters::kGpio1Data, 1, boardsim::kAllBytes);
                watched.Write(0x7F0, 1, boardsim::kAllBytes);
                std::exit(4);
            },
            testing::ExitedWithCode(1), c.says);
        struct stat st;
        EXPECT_NE(lstat(runtime.socket().c_str(), &st), 0);
    }
}

// A block that never takes a transaction: each access gives up after a
// bounded wait, the first says so once, and the window then reads all ones.
TEST(RtlBus, ABlockThatNeverAnswersIsSaidOnceAndReadsAllOnes) {
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
    {
        boardsim::rtl::AxiBus<Vnever_answers> stuck(errors);
        EXPECT_EQ(stuck.Read(GpioRegisters::kGpio1Data), 0xFFFFFFFFu);
        EXPECT_TRUE(stuck.broken());
        stuck.Write(GpioRegisters::kGpio1Enable, 0x3FFFF, boardsim::kAllBytes);
        EXPECT_EQ(stuck.Read(GpioRegisters::kGpio1Enable), 0xFFFFFFFFu);
    }
    std::rewind(errors);
    char text[512] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, errors);
    std::fclose(errors);
    EXPECT_EQ(std::string(text, length),
              "tavro-boardsim: the RTL register block did not take the read address at GPIO1_DATA "
              "(0x480) within 64 cycles; from now on the window reads all ones and ignores "
              "writes\n");
}

}  // namespace
