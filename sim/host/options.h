// The simulator's command line, shared with the Wine test driver's control
// tool: board options (identity and faults), the trace file and the client
// commands. Hosted C++ only, no POSIX calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board.h"

namespace boardsim::host {

enum class Command {
    Serve,   // run the board until told to stop
    Status,  // print the running board's state
    Peek,    // print one register
    Poke,    // write one register
    Help,
    Version,  // print the program's version
};

struct Options {
    Command command = Command::Serve;
    Config config;
    std::string trace_path;      // empty: no trace
    std::string vcd_path;        // tavro-boardsim --vcd: the pins as a waveform; empty: none
    bool rtl = false;            // tavro-boardsim --rtl: the register window served by the RTL
    std::string rtl_trace_path;  // --rtl-trace: the RTL's own signals; empty: none
    bool json = false;           // status as JSON
    bool view = false;           // tavro-boardsim --view: show the board in a window
    uint32_t offset = 0;         // peek, poke
    uint32_t value = 0;          // poke
};

// Parses argv[1..]; false with a message for people in *error on bad input.
// `for_boardsim`: tavro-boardsim's own serving options (--trace, --vcd,
// --rtl, --rtl-trace, --view) are options too; the control tool configures a
// driver that has no window to show and no file to write, and takes only the
// board options, --help and --version.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error,
                      bool for_boardsim = false);

// tavro-boardsim's every option and command, for --help.
std::string HelpText(std::string_view program);
// The help's lines of the board options (identity and faults) alone, and of
// the client commands, for the control tool's usage.
std::string BoardOptionsHelp();
std::string ClientCommandsHelp();
// One line of a help text: `term` and its `help` beside it, in the column all
// of them share (the help's later lines indented to it).
std::string HelpLine(std::string_view term, std::string_view help);

// Whether `word` names one of the client commands (status, peek, poke).
bool IsClientCommand(std::string_view word);

// A number in decimal or 0x-prefixed hex that fits in `max`.
bool ParseNumber(std::string_view text, uint64_t max, uint32_t* value);
// REQUEST[:NTH][=ERROR], REQUEST one of the six request names.
bool ParseFailRule(std::string_view text, FaultRule* rule, std::string* error);
// The request named exactly `name`, or false.
bool ParseRequestName(std::string_view name, bivrax::Request* request);

}  // namespace boardsim::host
