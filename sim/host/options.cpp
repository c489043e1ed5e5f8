/*
 * Turns a command line into an Options value and writes the help text. ParseCommandLine takes one
 * of two paths: a client command in the first word has its own small parser, and anything else is
 * read as a run of options. Each option is looked up in the kOptions table, given its value and
 * applied through the table's function pointer; the same table produces the option help, so
 * parsing and help share one list. Failures return false with a message in *error, and the
 * caller's Options is replaced only when the whole line was accepted.
 */
#include "options.h"

#include "hex.h"

namespace boardsim::host {

namespace {

std::string Quote(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Offsets name a 32-bit register inside the window.
bool ParseOffset(std::string_view text, uint32_t* offset, std::string* error) {
    if (!ParseNumber(text, 0xFFFFFFFF, offset)) {
        *error = "bad register offset " + Quote(text) + ": expected a number such as 0x480";
        return false;
    }
    // The range is tested before the alignment, so 0x801 is reported as outside the window and
    // 0x482 as misaligned. The largest offset that passes both is 0x7FC.
    if (*offset >= kRegisterWindowSize) {
        *error = "register offset " + Quote(text) +
                 " is outside the register window: it must be a multiple of 4 below 0x800";
        return false;
    }
    if (*offset % 4 != 0) {
        *error = "register offset " + Quote(text) +
                 " is not 4-byte aligned: registers are 32 bits at multiples of 4";
        return false;
    }
    return true;
}

}  // namespace

// Reads unsigned decimal or 0x-prefixed hex and writes *value only on success, so callers can pass
// a field that holds a default. The result is narrowed to 32 bits at the end, so max must not
// exceed 0xFFFFFFFF.
bool ParseNumber(std::string_view text, uint64_t max, uint32_t* value) {
    int base = 10;
    // A bare "0x" is too short to count as a prefix; it is read as decimal and refused at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // The limit of 16 applies to the digits after the prefix, leading zeros included.
    if (text.empty() || text.size() > 16) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        // HexDigit knows the letters a to f whatever the base, so the second test is what refuses
        // "1a" as decimal. Signs and spaces give -1 and fail the first.
        if (digit < 0 || digit >= base) {
            return false;
        }
        // This can't overflow: result is at most max before the step, and 16 times 0xFFFFFFFF plus
        // 15 fits easily in 64 bits.
        result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (result > max) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

// The match is exact, including case, and *request is left alone when no name fits.
bool ParseRequestName(std::string_view name, bivrax::Request* request) {
    for (const bivrax::RequestInfo& info : bivrax::kRequests) {
        if (name == info.name) {
            *request = info.request;
            return true;
        }
    }
    return false;
}

// Splits REQUEST[:NTH][=ERROR] from the right: "ReadMemory:3=5" first gives up the code "5", then
// the occurrence "3", leaving the name "ReadMemory". In the other order, "ReadMemory=5:3", the
// code would be "5:3", which is refused as a number.
bool ParseFailRule(std::string_view text, FaultRule* rule, std::string* error) {
    // Starts with FaultRule's defaults, which stand for the parts left out: every occurrence, and
    // ERROR_GEN_FAILURE. *rule is written only once all the parts are valid.
    FaultRule parsed;
    std::string_view name = text;
    std::string_view nth;
    std::string_view code;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
        code = name.substr(eq + 1);
        name = name.substr(0, eq);
        // Refused here because further down an empty code means that none was given, and
        // "MapMemory=" would quietly get the default error.
        if (code.empty()) {
            *error = "--fail " + Quote(text) + ": missing error code after '='";
            return false;
        }
    }
    if (size_t colon = name.find(':'); colon != std::string_view::npos) {
        nth = name.substr(colon + 1);
        name = name.substr(0, colon);
        if (nth.empty()) {
            *error = "--fail " + Quote(text) + ": missing occurrence after ':'";
            return false;
        }
    }
    if (!ParseRequestName(name, &parsed.request)) {
        std::string names;
        for (const bivrax::RequestInfo& info : bivrax::kRequests) {
            names += names.empty() ? "" : ", ";
            names += info.name;
        }
        *error = "--fail " + Quote(text) + ": unknown request " + Quote(name) + " (one of " +
                 names + ")";
        return false;
    }
    // An explicit 0 is refused because FaultRule uses nth 0 for "every one"; that meaning is
    // reached by leaving the occurrence out.
    if (!nth.empty() && (!ParseNumber(nth, 0xFFFFFFFF, &parsed.nth) || parsed.nth == 0)) {
        *error = "--fail " + Quote(text) + ": occurrence " + Quote(nth) +
                 " must be a number from 1 (the first request of that kind)";
        return false;
    }
    // An error of 0 would mean success to the caller, and DecodeConfig refuses it as well.
    if (!code.empty() &&
        (!ParseNumber(code, win32::kLargestErrorCode, &parsed.error) || parsed.error == 0)) {
        *error = "--fail " + Quote(text) + ": error " + Quote(code) +
                 " must be a Win32 error code from 1 to 65535";
        return false;
    }
    *rule = parsed;
    return true;
}

namespace {

// --- The client commands ------------------------------------------------------

bool ParseStatus(int argc, const char* const* argv, int i, Options* parsed, std::string* error) {
    parsed->command = Command::Status;
    // Repeating --json is harmless, and no argument at all leaves the text form.
    for (; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--json") {
            *error = "status: unexpected argument " + Quote(argv[i]) + " (only --json)";
            return false;
        }
        parsed->json = true;
    }
    return true;
}

bool ParsePeekOrPoke(bool poke, int argc, const char* const* argv, int i, Options* parsed,
                     std::string* error) {
    parsed->command = poke ? Command::Poke : Command::Peek;
    // Counts the words after the command. The exact match is what makes argv[i], and argv[i + 1]
    // for poke, valid below.
    if (argc - i != (poke ? 2 : 1)) {
        *error = poke ? "usage: poke OFFSET VALUE" : "usage: peek OFFSET";
        return false;
    }
    if (!ParseOffset(argv[i], &parsed->offset, error)) {
        return false;
    }
    if (poke && !ParseNumber(argv[i + 1], 0xFFFFFFFF, &parsed->value)) {
        *error = "bad value " + Quote(argv[i + 1]) + ": expected a 32-bit number";
        return false;
    }
    return true;
}

// --- The serving options --------------------------------------------------------

// Which command lines take an option.
enum class Scope {
    kBoard,      // the board's identity and faults: both programs
    kSimulator,  // tavro-boardsim's own: a window to show, a file to write
    kAbout,      // --help, --version: both programs
};

// One option: its spelling, the name of its value in the help (empty when it
// takes none), the help text (lines after the first indented by the help's
// layout) and what it does to the options.
struct OptionSpec {
    std::string_view name;
    std::string_view alias;  // a short spelling, or empty
    // Also steers ParseOption: an empty name means a value is refused, any other means one is
    // required.
    std::string_view value;
    std::string_view help;
    Scope scope;
    // A plain function pointer, so a lambda in the table can't capture anything. Options without a
    // value are called with an empty one.
    bool (*apply)(std::string_view value, Options* options, std::string* error);
};

bool ApplyBoardId(std::string_view value, Options* options, std::string* error) {
    uint32_t id = 0;
    // The limit of 0xFFFF keeps the cast to 16 bits below from losing anything.
    if (!ParseNumber(value, 0xFFFF, &id)) {
        *error = "--board-id " + Quote(value) + ": expected a number from 0 to 65535";
        return false;
    }
    options->config.board_id = static_cast<uint16_t>(id);
    return true;
}

bool ApplyPciId(std::string_view value, Options* options, std::string* error) {
    if (!ParseNumber(value, 0xFFFFFFFF, &options->config.pci_id)) {
        *error = "--pci-id " + Quote(value) + ": expected a 32-bit number such as 0x0004187C";
        return false;
    }
    return true;
}

bool ApplyBase(std::string_view value, Options* options, std::string* error) {
    if (!ParseNumber(value, 0xFFFFFFFF, &options->config.base)) {
        *error = "--base " + Quote(value) + ": expected a 32-bit address such as 0xFEB00000";
        return false;
    }
    return true;
}

bool ApplyFail(std::string_view value, Options* options, std::string* error) {
    Config& config = options->config;
    // Must come before the parse, which writes to faults[fault_count]; with a full table that slot
    // lies past the array's end.
    if (config.fault_count >= kMaxFaults) {
        *error = "too many --fail rules (at most " + std::to_string(kMaxFaults) + ")";
        return false;
    }
    if (!ParseFailRule(value, &config.faults[config.fault_count], error)) {
        return false;
    }
    // Counted only after a successful parse, so the entries below fault_count are complete rules
    // in command-line order.
    ++config.fault_count;
    return true;
}

bool ApplyTrace(std::string_view value, Options* options, std::string* error) {
    // Catches "--trace=" and an empty word; a missing next word is already reported by
    // ParseOption.
    if (value.empty()) {
        *error = "--trace needs a file name";
        return false;
    }
    options->trace_path = value;
    return true;
}

bool ApplyVcd(std::string_view value, Options* options, std::string* error) {
    if (value.empty()) {
        *error = "--vcd needs a file name";
        return false;
    }
    options->vcd_path = value;
    return true;
}

bool ApplyRtlTrace(std::string_view value, Options* options, std::string* error) {
    if (value.empty()) {
        *error = "--rtl-trace needs a file name";
        return false;
    }
    options->rtl = true;
    options->rtl_trace_path = value;
    return true;
}

// The order here is the order in the help. Defaults and limits quoted in the texts are written by
// hand, so a change to Config or FaultRule needs the matching change here.
constexpr OptionSpec kOptions[] = {
    {"--board-id", "", "N", "board identifier in word 0 of Int15Call (default 12)", Scope::kBoard,
     ApplyBoardId},
    {"--pci-id", "", "0xDDDDVVVV",
     "configuration dword 0x00 of the FPGA at bus 1, device 0,\n"
     "function 0 (default 0x0004187C)",
     Scope::kBoard, ApplyPciId},
    {"--base", "", "0xADDR",
     "configuration dword 0x10, the register window's base\n"
     "(default 0xFEB00000; its low four bits are BAR flags)",
     Scope::kBoard, ApplyBase},
    {"--refuse-map", "", "", "every MapMemory fails with error 8 (not enough memory)",
     Scope::kBoard,
     [](std::string_view, Options* options, std::string*) {
         options->config.refuse_map = true;
         return true;
     }},
    {"--fail", "", "REQUEST[:NTH][=ERROR]",
     "REQUEST (Int15Call, ReadPciConfig, MapMemory, UnmapMemory,\n"
     "ReadMemory, WriteMemory) fails with the Win32 error ERROR\n"
     "(1 to 65535, default 31): only its NTH occurrence,\n"
     "counted from 1, or every one; repeatable, the first\n"
     "matching rule applies",
     Scope::kBoard, ApplyFail},
    {"--trace", "", "FILE",
     "write every request as one JSON object per line:\n"
     "seq, request, status and the decoded fields",
     Scope::kSimulator, ApplyTrace},
    {"--vcd", "", "FILE",
     "write the GPIO registers, LED pins and LEDs as a waveform\n"
     "(a Value Change Dump, as GTKWave and PulseView read it),\n"
     "each change at its time in microseconds",
     Scope::kSimulator, ApplyVcd},
    {"--rtl", "", "",
     "serve the register window from the GPIO block's RTL\n"
     "(verilated), one AXI4-Lite transaction per access",
     Scope::kSimulator,
     [](std::string_view, Options* options, std::string*) {
         options->rtl = true;
         return true;
     }},
    {"--rtl-trace", "", "FILE",
     "with --rtl (implied), write the RTL's bus and pins cycle by\n"
     "cycle (10 ns a cycle), as a Value Change Dump, or as FST\n"
     "where FILE ends in .fst",
     Scope::kSimulator, ApplyRtlTrace},
    {"--view", "", "",
     "also show the board in a window, each lit LED glowing\n"
     "(without a display: a warning, and serving goes on)",
     Scope::kSimulator,
     [](std::string_view, Options* options, std::string*) {
         options->view = true;
         return true;
     }},
    {"--help", "-h", "", "show this text", Scope::kAbout,
     [](std::string_view, Options* options, std::string*) {
         // Parsing goes on after this, so a later bad option still fails the line, and the last of
         // --help and --version decides the command.
         options->command = Command::Help;
         return true;
     }},
    {"--version", "", "", "show the version", Scope::kAbout,
     [](std::string_view, Options* options, std::string*) {
         options->command = Command::Version;
         return true;
     }},
};

const OptionSpec* FindOption(std::string_view arg, bool for_boardsim) {
    for (const OptionSpec& option : kOptions) {
        // Without the test for an empty alias, an empty argument would match the first option that
        // has none. A simulator option is skipped for the other program, which then reports it as
        // unknown.
        if ((arg == option.name || (!option.alias.empty() && arg == option.alias)) &&
            (for_boardsim || option.scope != Scope::kSimulator)) {
            return &option;
        }
    }
    return nullptr;
}

// The option at argv[*i] with its value ("--name=value" or "--name value"),
// applied; *i is left at the last word it took.
bool ParseOption(int argc, const char* const* argv, int* i, bool for_boardsim, Options* parsed,
                 std::string* error) {
    std::string_view arg = argv[*i];
    std::string_view value;
    bool has_value = false;
    // Only words starting with "--" are split, and at the first '=': "--fail=ReadMemory:3=5" gives
    // the value "ReadMemory:3=5" with its own '=' intact.
    if (size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        has_value = true;
    }
    const OptionSpec* option = FindOption(arg, for_boardsim);
    if (option == nullptr) {
        *error = "unknown option " + Quote(arg) + " (see --help)";
        return false;
    }
    // Uses has_value rather than the value's length, so that "--rtl=" is refused although nothing
    // follows the '='.
    if (option->value.empty() && has_value) {
        *error = std::string(arg) + " takes no value";
        return false;
    }
    if (!option->value.empty() && !has_value) {
        if (*i + 1 >= argc) {
            *error = std::string(arg) + " needs a value (see --help)";
            return false;
        }
        // Takes the next word as it stands, even one that starts with "--". Moving *i makes the
        // caller's loop continue after the value.
        value = argv[++*i];
    }
    return option->apply(value, parsed, error);
}

std::string OptionHelp(const OptionSpec& option) {
    std::string term(option.name);
    if (!option.value.empty()) {
        term += " " + std::string(option.value);
    }
    return HelpLine(term, option.help);
}

}  // namespace

std::string HelpLine(std::string_view term, std::string_view help) {
    constexpr size_t kColumn = 22;
    std::string line = "  " + std::string(term);
    // "  --pci-id 0xDDDDVVVV" has 21 characters and gets one space. A term that reaches column 22
    // would touch its help text, so the help starts on a new line instead.
    line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ')
                                  : "\n" + std::string(kColumn, ' ');
    for (char c : help) {
        line += c;
        // Indents each continuation line. Help text must not end in a newline itself, as one is
        // added at the end.
        if (c == '\n') {
            line += std::string(kColumn, ' ');
        }
    }
    return line + "\n";
}

bool IsClientCommand(std::string_view word) {
    return word == "status" || word == "peek" || word == "poke";
}

bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error,
                      bool for_boardsim) {
    // Starts from the defaults, not from what *options held, so a successful parse replaces the
    // caller's values instead of merging with them.
    Options parsed;
    bool ok = true;
    // A command counts only as the first word; after an option, "status" is taken as that option's
    // value or refused as unknown.
    if (argc > 1 && IsClientCommand(argv[1])) {
        std::string_view command = argv[1];
        ok = command == "status"
                 ? ParseStatus(argc, argv, 2, &parsed, error)
                 : ParsePeekOrPoke(command == "poke", argc, argv, 2, &parsed, error);
    } else {
        // Stops at the first failure, which keeps its message. With no arguments the loop doesn't
        // run and the defaults are accepted.
        for (int i = 1; ok && i < argc; ++i) {
            ok = ParseOption(argc, argv, &i, for_boardsim, &parsed, error);
        }
    }
    if (ok) {
        *options = parsed;
    }
    return ok;
}

std::string BoardOptionsHelp() {
    std::string text;
    for (const OptionSpec& option : kOptions) {
        // Leaves out --help and --version, although FindOption accepts them for both programs.
        if (option.scope == Scope::kBoard) {
            text += OptionHelp(option);
        }
    }
    return text;
}

std::string ClientCommandsHelp() {
    return HelpLine("status [--json]", "mapping, GPIO registers, requests served, LEDs") +
           HelpLine("peek OFFSET", "print the 32-bit register at OFFSET (0 to 0x7FC, 4-aligned)") +
           HelpLine("poke OFFSET VALUE",
                    "write a register, as a change outside the program\n"
                    "(shows in status, not in the trace)");
}

std::string HelpText(std::string_view program) {
    std::string p(program);
    std::string text =
        "Usage: " + p + " [OPTION]...\n" +      //
        "       " + p + " status [--json]\n" +  //
        "       " + p + " peek OFFSET\n" +      //
        "       " + p +
        " poke OFFSET VALUE\n"
        "\n"
        "A simulated TAVRO board with its board-support driver, reached by the\n"
        "program as the device \\\\.\\BivraxDevice0. Without a command it serves in the\n"
        "foreground until SIGINT, SIGTERM or SIGHUP, on the socket BivraxDevice0 in\n"
        "$XDG_RUNTIME_DIR/tavro/ (or /tmp/tavro-UID/ when XDG_RUNTIME_DIR is unset).\n"
        "\n"
        "Board options:\n";
    // Lists the options of all scopes, so this text suits the simulator; BoardOptionsHelp gives
    // the narrower list.
    for (const OptionSpec& option : kOptions) {
        text += OptionHelp(option);
    }
    return text + "\n" + "Commands, for a running simulator:\n" + ClientCommandsHelp() +
           "\n"
           "Numbers are decimal or 0x-prefixed hex. Exit status: 0 on success, 1 on a\n"
           "failure, 2 on a bad command line.\n";
}

}  // namespace boardsim::host
