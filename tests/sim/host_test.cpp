// The simulator's command line, trace lines and status report, as scripts and
// the Wine test driver's control tool rely on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options.h"
#include "status.h"
#include "trace.h"

namespace {

using bivrax::Request;
using boardsim::host::Command;
using boardsim::host::Options;

// tavro-boardsim's command line, or with `for_boardsim` false the control
// tool's.
bool Parse(std::vector<std::string> args, Options* options, std::string* error,
           bool for_boardsim = true) {
    // Parsing starts after a program name, as with main's argv, so one goes in first. This must
    // happen before the pointers below are taken, since an insert moves the strings.
    args.insert(args.begin(), "tavro-boardsim");
    // Holds pointers into the strings of `args`, not copies: `args` must stay unchanged until
    // ParseCommandLine has returned.
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return boardsim::host::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options,
                                            error, for_boardsim);
}

// The options a help text lists, in order: each line's first word that
// starts with "--", and whether a value's name follows it.
struct Listed {
    std::string name;
    // Whether the option's column is followed by a value's name, so the tests can tell how to call
    // it.
    bool takes_value;
    // Compares both members: an option that is listed with a value in one text and without one in
    // the other counts as different.
    bool operator==(const Listed&) const = default;
};
// Walks the text line by line. Only "--" right after a two-space indent counts, so a command line
// such as "  status [--json]" adds nothing.
std::vector<Listed> OptionsIn(const std::string& help) {
    std::vector<Listed> options;
    for (size_t at = 0; at < help.size();) {
        size_t end = help.find('\n', at);
        // A last line without a newline ends at the end of the text.
        end = end == std::string::npos ? help.size() : end;
        const std::string line = help.substr(at, end - at);
        if (line.rfind("  --", 0) == 0) {
            // The search starts behind the indent. An option that ends its line has no space after
            // it, and min() turns npos into the line's length.
            const size_t space = std::min(line.find(' ', 2), line.size());
            // One space before the next word means a value's name, two or more mean the
            // description. In "  --base ADDR" the space is at 8 and line[9] is 'A', so the name is
            // "--base" and it takes a value.
            options.push_back(
                {line.substr(2, space - 2), space + 1 < line.size() && line[space + 1] != ' '});
        }
        // After an unterminated last line this is one past the size, which ends the loop.
        at = end + 1;
    }
    return options;
}

TEST(Options, BoardOptionsAndFaultRules) {
    Options o;
    std::string error;
    // Mixes the two spellings, "--option value" and "--option=value". In
    // "--fail=WriteMemory=0xFFFF" only the first '=' ends the option's name; the second belongs to
    // the rule.
    ASSERT_TRUE(Parse({"--board-id", "7", "--pci-id", "0x0004187D", "--base=0xFEB0000C",
                       "--refuse-map", "--fail", "ReadPciConfig:2=1234", "--fail", "MapMemory",
                       "--fail=WriteMemory=0xFFFF", "--trace", "/tmp/t.jsonl"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.command, Command::Serve);
    EXPECT_EQ(o.config.board_id, 7);
    EXPECT_EQ(o.config.pci_id, 0x0004187Du);
    EXPECT_EQ(o.config.base, 0xFEB0000Cu);
    EXPECT_TRUE(o.config.refuse_map);
    // The rules are kept in the order given, so the indexes below follow the command line.
    ASSERT_EQ(o.config.fault_count, 3);
    EXPECT_EQ(o.config.faults[0].request, Request::ReadPciConfig);
    EXPECT_EQ(o.config.faults[0].nth, 2u);
    EXPECT_EQ(o.config.faults[0].error, 1234u);
    EXPECT_EQ(o.config.faults[1].request, Request::MapMemory);
    EXPECT_EQ(o.config.faults[1].nth, 0u);  // every one
    // "MapMemory" names neither an occurrence nor an error, so this is the default error.
    EXPECT_EQ(o.config.faults[1].error, 31u);
    EXPECT_EQ(o.config.faults[2].error, 0xFFFFu);  // the widest code
    EXPECT_EQ(o.trace_path, "/tmp/t.jsonl");

    Options defaults;
    ASSERT_TRUE(Parse({}, &defaults, &error));
    EXPECT_EQ(defaults.config.board_id, 12);
    EXPECT_EQ(defaults.config.fault_count, 0);
}

TEST(Options, Commands) {
    Options o;
    std::string error;
    // The same Options goes through all three parses, so each step checks only what its own
    // command sets.
    ASSERT_TRUE(Parse({"status", "--json"}, &o, &error));
    EXPECT_EQ(o.command, Command::Status);
    EXPECT_TRUE(o.json);
    // The largest of both: 0x7FC is the last aligned offset before 0x800, where the window ends,
    // and the value fills 32 bits.
    ASSERT_TRUE(Parse({"poke", "0x7FC", "0xFFFFFFFF"}, &o, &error));
    EXPECT_EQ(o.command, Command::Poke);
    EXPECT_EQ(o.offset, 0x7FCu);
    EXPECT_EQ(o.value, 0xFFFFFFFFu);
    // Offsets are read in decimal too: 1280 is 0x500.
    ASSERT_TRUE(Parse({"peek", "1280"}, &o, &error));
    EXPECT_EQ(o.offset, 0x500u);
}

TEST(Options, BadInputIsRefusedWithAMessage) {
    // Several rows are one past a limit: 65536 for a 16-bit board id or error, 0x100000000 for a
    // 32-bit value. "Int15Call:0" is refused although nth 0 is what a rule without an occurrence
    // stores, meaning every one.
    const std::vector<std::vector<std::string>> cases = {
        {"--board-id", "65536"},
        {"--board-id", "-1"},
        {"--board-id"},
        {"--pci-id", "0x100000000"},
        {"--pci-id", "0xG"},
        {"--base", ""},
        {"--base", "12abc"},
        {"--board-id", "1a"},  // a is ten: no decimal digit
        {"--refuse-map=1"},
        {"--fail", "Int15"},
        {"--fail", "Int15Call:0"},
        {"--fail", "Int15Call:"},
        {"--fail", "Int15Call=0"},
        {"--fail", "Int15Call=x"},
        {"--fail", "Int15Call=65536"},  // wider than a Win32 error code
        {"--fail", "Int15Call=0xFFFFFFFF"},
        {"--fail", "int15call"},
        {"--trace"},
        {"--bogus"},
        {"extra"},
        {"status", "--text"},
        {"peek"},
        {"peek", "0x802"},
        {"peek", "0x481"},
        {"poke", "0x480"},
        {"poke", "0x480", "0x100000000"},
        {"poke", "0x480", "1", "2"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        // New for each row, so that a message from the row before can't pass for this one's.
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(args, &o, &error));
        EXPECT_FALSE(error.empty());
    }
    // A bad offset says which way it is wrong.
    const struct {
        const char* offset;
        const char* says;
    } offsets[] = {
        {"0x800", "outside the register window"},
        {"0x481", "not 4-byte aligned"},
        {"0x7FE", "not 4-byte aligned"},
    };
    // Each row breaks one rule only, or the message could be about the other: 0x800 is aligned but
    // outside, 0x7FE is inside but 2 past a multiple of 4.
    for (const auto& c : offsets) {
        Options o;
        std::string error;
        EXPECT_FALSE(Parse({"peek", c.offset}, &o, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << c.offset << ": " << error;
    }
    std::vector<std::string> many;
    // The `<=` makes one rule more than kMaxFaults. Each is valid by itself, so the number of them
    // is what gets refused.
    for (int i = 0; i <= boardsim::kMaxFaults; ++i) {
        many.push_back("--fail");
        many.push_back("Int15Call");
    }
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(many, &o, &error));
}

// The control tool configures a driver: it has no window to show and no
// file to write, and takes none of those options rather than drop it.
TEST(Options, OnlyTheSimulatorShowsAWindowOrWritesAWaveform) {
    const std::string help = boardsim::host::BoardOptionsHelp();
    for (const char* word : {"--view", "--vcd", "--trace", "--rtl-trace"}) {
        EXPECT_EQ(help.find(word), std::string::npos) << word;
        Options o;
        std::string error;
        // "x.vcd" follows even --view, which takes no value. The exact message below shows that
        // the option itself was refused, not the word after it.
        EXPECT_FALSE(Parse({word, "x.vcd"}, &o, &error, /*for_boardsim=*/false)) << word;
        EXPECT_EQ(error, std::string("unknown option '") + word + "' (see --help)");
    }
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--vcd", "s.vcd", "--view"}, &o, &error)) << error;
    EXPECT_EQ(o.vcd_path, "s.vcd");
    EXPECT_TRUE(o.view);
}

// The control tool's usage lists the board options from the table its parser
// reads: each one it lists, it takes; each other one of the simulator's but
// --help and --version, it refuses; and tavro-boardsim's help lists them the
// same.
TEST(Options, TheControlToolListsTheOptionsItTakes) {
    const std::string board = boardsim::host::BoardOptionsHelp();
    const std::string all = boardsim::host::HelpText("tavro-boardsim");
    EXPECT_NE(all.find("Board options:\n" + board), std::string::npos);
    const std::vector<Listed> listed = OptionsIn(board);
    // Vector equality checks the order as well as the names and whether each takes a value.
    EXPECT_EQ(listed, (std::vector<Listed>{{"--board-id", true},
                                           {"--pci-id", true},
                                           {"--base", true},
                                           {"--refuse-map", false},
                                           {"--fail", true}}));
    for (const Listed& option : OptionsIn(all)) {
        if (option.name == "--help" || option.name == "--version") {
            continue;
        }
        std::vector<std::string> args = {option.name};
        if (option.takes_value) {
            // The value has to be one the option accepts, or a listed option would be refused for
            // its value: --fail wants a request's name, the other listed ones a number.
            args.push_back(option.name == "--fail" ? "MapMemory" : "1");
        }
        Options o;
        std::string error;
        const bool listed_here = std::find(listed.begin(), listed.end(), option) != listed.end();
        // Checks both directions at once: a listed option that is refused fails here, and so does
        // an unlisted one that is taken.
        EXPECT_EQ(Parse(args, &o, &error, /*for_boardsim=*/false), listed_here)
            << option.name << ": " << error;
    }
}

TEST(Trace, OneLinePerRequestWithItsDecodedFields) {
    boardsim::TraceEvent int15;
    int15.known = true;
    int15.decoded = int15.succeeded = true;
    int15.words_out[0] = 12;
    // The last of the ten words, at the largest 16-bit value, shows that the whole array is
    // printed and unsigned.
    int15.words_in[9] = 65535;

    boardsim::TraceEvent pci;
    pci.known = true;
    pci.request = Request::ReadPciConfig;
    pci.decoded = pci.succeeded = true;
    pci.bus = 1;
    pci.device = 2;  // each its own, none 0: a field in the other's place shows
    pci.function = 6;
    pci.offset = 16;
    pci.access = 3;
    // 0xFEB00000, above the signed 32-bit range: printed as signed it would come out negative.
    pci.value = 4272947200;

    boardsim::TraceEvent map;
    map.known = true;
    map.request = Request::MapMemory;
    // Decoded but not succeeded: the line still carries the request's fields beside the failing
    // status.
    map.decoded = true;
    map.status = 8;
    map.physical = 4272947200;
    map.length = 2048;

    // Picked for the hex text "000aff10": leading zeros stay and the digits are lower case. The
    // events below refer to this array, so it has to outlive the formatting.
    const uint8_t bytes[] = {0x00, 0x0A, 0xFF, 0x10};
    boardsim::TraceEvent write;
    write.known = true;
    write.request = Request::WriteMemory;
    write.decoded = write.succeeded = true;
    write.has_window_offset = true;
    write.window_offset = 1280;
    write.length = 4;
    write.data = bytes;
    write.data_length = 4;

    // The copy keeps the old offset and the four data bytes. The expected line has null and ""
    // instead, so the formatter must go by the flags, not by what is left in the fields.
    boardsim::TraceEvent outside = write;
    outside.request = Request::ReadMemory;
    outside.succeeded = false;
    outside.has_window_offset = false;
    outside.status = 87;

    // `decoded` stays false, so the line ends after the status, with no physical address or length
    // made up.
    boardsim::TraceEvent short_buffer;
    short_buffer.known = true;
    short_buffer.request = Request::UnmapMemory;
    short_buffer.status = 87;

    // With `known` false the line says "unknown" and adds the raw code in decimal: 0x00224000 is
    // 2244608.
    boardsim::TraceEvent unknown;
    unknown.code = 0x00224000;
    unknown.status = 1;

    struct Case {
        const boardsim::TraceEvent& event;
        const char* line;
    } cases[] = {
        {int15, R"({"seq":1,"request":"Int15Call","status":0,"words_in":[0,0,0,0,0,0,0,0,0,65535],)"
                R"("words_out":[12,0,0,0,0,0,0,0,0,0]})"},
        {pci, R"({"seq":2,"request":"ReadPciConfig","status":0,"bus":1,"device":2,"function":6,)"
              R"("offset":16,"access":3,"value":4272947200})"},
        {map, R"({"seq":3,"request":"MapMemory","status":8,"physical":4272947200,"length":2048})"},
        {write, R"({"seq":4,"request":"WriteMemory","status":0,"window_offset":1280,"length":4,)"
                R"("data":"000aff10"})"},
        {outside, R"({"seq":5,"request":"ReadMemory","status":87,"window_offset":null,"length":4,)"
                  R"("data":""})"},
        {short_buffer, R"({"seq":6,"request":"UnmapMemory","status":87})"},
        {unknown, R"({"seq":7,"request":"unknown","status":1,"code":2244608})"},
    };
    uint64_t seq = 0;
    for (const Case& c : cases) {
        // Numbers start at 1 because of the pre-increment. The rows leave out the newline that
        // ends each trace line, so it is added here.
        EXPECT_EQ(boardsim::host::FormatTraceLine(++seq, c.event), std::string(c.line) + "\n");
    }
}

TEST(Status, FormatsOneStateAsExactJsonAndAsText) {
    boardsim::Status s;
    s.mapped = true;
    s.window = 1610612736;
    s.registers[0] = 0;
    s.registers[1] = 0x3FFFF;
    s.registers[2] = 0x21;
    s.registers[3] = 0x3FFFF;
    s.requests[int(Request::WriteMemory)] = 74;
    // Set by hand and deliberately at odds with the registers: 0x21 in both data and enable would
    // light D3 green, but D3 is expected dark. The formatter has to print the LEDs it is given,
    // not work them out.
    s.leds[0].red = true;
    s.leds[8].green = true;
    s.opened = 5;
    s.closed = 4;
    EXPECT_EQ(boardsim::host::FormatStatusJson(s),
              R"({"mapped":true,"window":1610612736,)"
              R"("registers":{"0x480":0,"0x488":262143,"0x500":33,"0x508":262143},)"
              R"("requests":{"Int15Call":0,"ReadPciConfig":0,"MapMemory":0,"UnmapMemory":0,)"
              R"("ReadMemory":0,"WriteMemory":74},)"
              R"("leds":{"D1":{"red":true,"green":false},"D2":{"red":false,"green":false},)"
              R"("D3":{"red":false,"green":false},"D4":{"red":false,"green":false},)"
              R"("D5":{"red":false,"green":false},"D6":{"red":false,"green":false},)"
              R"("D7":{"red":false,"green":false},"D8":{"red":false,"green":false},)"
              R"("D9":{"red":false,"green":true}},)"
              R"("handles":{"opened":5,"closed":4}})"
              "\n");
    // The text form is checked in pieces, but the spaces inside a piece count: "lit" is padded to
    // the width of "dark" so the green column lines up.
    std::string text = boardsim::host::FormatStatusText(s);
    EXPECT_NE(text.find("5 opened, 4 closed"), std::string::npos) << text;
    EXPECT_NE(text.find("mapped at 0x60000000"), std::string::npos) << text;
    EXPECT_NE(text.find("0x500=0x00000021"), std::string::npos) << text;
    EXPECT_NE(text.find("WriteMemory=74"), std::string::npos) << text;
    EXPECT_NE(text.find("D1  red lit   green dark"), std::string::npos) << text;
    EXPECT_NE(text.find("D9  red dark  green lit"), std::string::npos) << text;

    // A default Status is unmapped, and its window prints as null rather than 0. Position 1 is
    // right behind the opening brace, so these two fields come first.
    boardsim::Status unmapped;
    EXPECT_EQ(boardsim::host::FormatStatusJson(unmapped).find(R"("mapped":false,"window":null,)"),
              1u);
}

}  // namespace
