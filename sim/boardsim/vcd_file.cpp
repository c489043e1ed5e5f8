#include "vcd_file.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace boardsim {

namespace {

// The LED pins: bits 0 to 17 of each of the two banks, named by the bank's
// data register.
constexpr int kPinsPerBank = 2 * kLedCount;
constexpr uint32_t kBankData[] = {GpioRegisters::kGpio1Data, GpioRegisters::kGpio2Data};
constexpr int kBankCount = sizeof kBankData / sizeof kBankData[0];

// Every variable has a fixed place, and its identifier code follows from it:
// each pin's level and enable, the LEDs, the session, the registers' bits.
// sigrok numbers its channels in that order, the one-bit ones first.
constexpr int kRegisterBits = 32;
constexpr int kPinVars = 0;
constexpr int kLedVars = kPinVars + 2 * kPinsPerBank * kBankCount;
constexpr int kMappedVar = kLedVars + 2 * kLedCount;
constexpr int kMapVar = kMappedVar + 1;
constexpr int kUnmapVar = kMapVar + 1;
constexpr int kClientGoneVar = kUnmapVar + 1;
constexpr int kRegisterVars = kClientGoneVar + 1;

int RegisterVar(int index, int bit) {
    return kRegisterVars + kRegisterBits * index + bit;
}
int PinVar(int bank, int bit, bool enable) {
    return kPinVars + 2 * (bank * kPinsPerBank + bit) + (enable ? 1 : 0);
}
int LedVar(int led, bool green) {
    return kLedVars + 2 * led + (green ? 1 : 0);
}

// Identifier codes are printable ASCII from '!' to '~', shortest first.
std::string Code(int var) {
    constexpr int kFirst = '!';
    constexpr int kDigits = '~' - '!' + 1;
    std::string code(1, static_cast<char>(kFirst + var % kDigits));
    for (var /= kDigits; var > 0; var /= kDigits) {
        --var;
        code += static_cast<char>(kFirst + var % kDigits);
    }
    return code;
}

std::string OffsetText(uint32_t offset) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (; offset != 0; offset >>= 4) {
        text.insert(text.begin(), kDigits[offset & 0xF]);
    }
    return text;
}

std::string Var(const char* type, int var, const std::string& name) {
    return std::string("$var ") + type + " 1 " + Code(var) + " " + name + " $end\n";
}

std::string Scope(const std::string& name) {
    return "$scope module " + name + " $end\n";
}

constexpr const char* kUpscope = "$upscope $end\n";

std::string Definitions(const std::string& version) {
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %z", local);
    }
    std::string text = "$date\n\t" + std::string(date) +
                       "\n$end\n"
                       "$version\n\t" +
                       version +
                       "\n$end\n"
                       "$comment\n"
                       "\tThe simulated TAVRO board: its GPIO registers, its LED pins (each\n"
                       "\tenabled or not, and the level it drives, z when it drives none),\n"
                       "\tits LEDs, and when the register window was mapped and unmapped\n"
                       "\tand a client went away. Time: microseconds since the board started.\n"
                       "$end\n"
                       "$timescale 1 us $end\n" +
                       Scope("tavro_board") + Scope("pins");
    for (int bank = 0; bank < kBankCount; ++bank) {
        const std::string data = OffsetText(kBankData[bank]);
        text += Scope("gpio_0x" + data);
        for (int bit = 0; bit < kPinsPerBank; ++bit) {
            const std::string pin = "pin" + data + "_" + std::to_string(bit);
            text += Var("wire", PinVar(bank, bit, false), pin);
            text += Var("wire", PinVar(bank, bit, true), pin + "_en");
        }
        text += kUpscope;
    }
    text += std::string(kUpscope) + Scope("leds");
    for (int led = 0; led < kLedCount; ++led) {
        const std::string name = "D" + std::to_string(led + 1);
        text += Var("wire", LedVar(led, false), name + "_red");
        text += Var("wire", LedVar(led, true), name + "_green");
    }
    // Events show as a mark in GTKWave; PulseView reads wires only, and
    // shows the mapping by `mapped`.
    text += std::string(kUpscope) + Scope("session") + Var("wire", kMappedVar, "mapped") +
            Var("event", kMapVar, "map") + Var("event", kUnmapVar, "unmap") +
            Var("event", kClientGoneVar, "client_gone") + kUpscope + Scope("registers");
    // Each register as its 32 bits, which viewers put together as one
    // vector (GTKWave as a split vector, "[]" in its search): Debian 12's
    // sigrok (libsigrok 0.5.2, PulseView's) reads values of one bit only and
    // stops reading a file at the first wider one.
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        const uint32_t offset = kStatusRegisters[i];
        const bool enable =
            offset == GpioRegisters::kGpio1Enable || offset == GpioRegisters::kGpio2Enable;
        const std::string name =
            std::string(enable ? "enable" : "data") + "_0x" + OffsetText(offset);
        for (int bit = kRegisterBits - 1; bit >= 0; --bit) {
            text += Var("reg", RegisterVar(i, bit), name + " [" + std::to_string(bit) + "]");
        }
    }
    text += std::string(kUpscope) + kUpscope + "$enddefinitions $end\n";
    return text;
}

std::string Bit(bool value, int var) {
    return (value ? "1" : "0") + Code(var) + "\n";
}

}  // namespace

VcdFile::VcdFile(Clock clock, std::FILE* errors) : clock_(std::move(clock)), file_(errors) {}

uint64_t VcdFile::SteadyMicroseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t VcdFile::Now() const {
    const uint64_t now = clock_() - start_;
    // A clock that went back (it must not) still gives ordered time steps.
    return now < file_.last_time ? file_.last_time : now;
}

VcdFile::Shown VcdFile::ShownOf(const Status& status, const Pins& pins) {
    Shown shown;
    shown.pins = pins;
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        shown.registers[i] = status.registers[i];
    }
    for (int led = 0; led < kLedCount; ++led) {
        shown.leds[led] = status.leds[led];
    }
    shown.mapped = status.mapped;
    return shown;
}

// Every variable whose value differs from `before`; all of them without it.
std::string VcdFile::Changes(const Shown& now, const Shown* before) const {
    std::string text;
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        const uint32_t changed =
            before == nullptr ? ~uint32_t{0} : now.registers[i] ^ before->registers[i];
        for (int bit = kRegisterBits - 1; bit >= 0; --bit) {
            if ((changed >> bit) & 1) {
                text += Bit((now.registers[i] >> bit) & 1, RegisterVar(i, bit));
            }
        }
    }
    for (int bank = 0; bank < kBankCount; ++bank) {
        for (int bit = 0; bit < kPinsPerBank; ++bit) {
            const uint32_t mask = uint32_t{1} << bit;
            auto enabled = [&](const Shown& s) {
                return ((bank == 0 ? s.pins.enable1 : s.pins.enable2) & mask) != 0;
            };
            auto level = [&](const Shown& s) {
                const uint32_t levels = bank == 0 ? s.pins.level1 : s.pins.level2;
                return !enabled(s) ? 'z' : (levels & mask) ? '1' : '0';
            };
            if (before == nullptr || level(now) != level(*before)) {
                text += level(now) + Code(PinVar(bank, bit, false)) + "\n";
            }
            if (before == nullptr || enabled(now) != enabled(*before)) {
                text += Bit(enabled(now), PinVar(bank, bit, true));
            }
        }
    }
    for (int led = 0; led < kLedCount; ++led) {
        if (before == nullptr || now.leds[led].red != before->leds[led].red) {
            text += Bit(now.leds[led].red, LedVar(led, false));
        }
        if (before == nullptr || now.leds[led].green != before->leds[led].green) {
            text += Bit(now.leds[led].green, LedVar(led, true));
        }
    }
    if (before == nullptr || now.mapped != before->mapped) {
        text += Bit(now.mapped, kMappedVar);
    }
    return text;
}

// One time step: its time, unless the step before had the same, and its
// changes, as one entry of the file.
bool VcdFile::WriteStep(uint64_t time, const std::string& changes) {
    const bool same_time = stamped_ && time == file_.last_time;
    // Its time before it is appended, which may write it out.
    file_.last_time = time;
    if (!file_.Append((same_time ? "" : "#" + std::to_string(time) + "\n") + changes)) {
        return false;
    }
    stamped_ = true;
    return true;
}

bool VcdFile::Open(const std::string& path, const std::string& version, const Status& initial,
                   const Pins& pins, std::string* error, bool* refused) {
    if (!file_.Open(path, error, refused)) {
        return false;
    }
    start_ = clock_();
    shown_ = ShownOf(initial, pins);
    // A failure here is the file's first, kept as the later ones are.
    stamped_ =
        file_.Write(Definitions(version) + "#0\n$dumpvars\n" + Changes(shown_, nullptr) + "$end\n");
    return true;
}

bool VcdFile::Sample(const Status& status, const Pins& pins, VcdMarks marks,
                     std::optional<uint64_t> at) {
    if (failed()) {
        return false;
    }
    const Shown now = ShownOf(status, pins);
    std::string changes = Changes(now, &shown_);
    if (marks.map) {
        changes += Bit(true, kMapVar);
    }
    if (marks.unmap) {
        changes += Bit(true, kUnmapVar);
    }
    if (marks.client_gone) {
        changes += Bit(true, kClientGoneVar);
    }
    if (changes.empty()) {
        return true;
    }
    if (!WriteStep(at ? std::max(*at, file_.last_time) : Now(), changes)) {
        return false;
    }
    shown_ = now;
    return true;
}

bool VcdFile::Close() {
    if (stamped_ && !failed()) {
        // After the last change, so that viewers show its values for a while
        // (sigrok's reader drops the changes of a file's last time step).
        const uint64_t now = Now();
        WriteStep(now > file_.last_time ? now : file_.last_time + 1, "");
    }
    return file_.Close();
}

std::string VcdFile::Output::Holds(uint64_t entries) const {
    if (entries == 0) {
        return "it holds nothing, not even its definitions";
    }
    return "it holds the board up to time " + std::to_string(file_time) +
           " (microseconds), later changes are not recorded";
}

std::string VcdFile::Output::CutOff(uint64_t) const {
    return "its last time step is cut off, which a viewer may refuse";
}

std::string VcdFile::Output::MayLack(uint64_t) const {
    return "it may lack some of its time steps";
}

}  // namespace boardsim
