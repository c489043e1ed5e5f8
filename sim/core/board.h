// The simulated TAVRO board together with its board-support driver: it decodes
// the driver's device-control requests, keeps the mappings, checks every bound,
// applies the configured faults, reports each request as a trace event and
// models the board behind it (identity, PCI configuration space, LEDs). The
// register window's accesses go to its register block (registers.h).
//
// Written once for two hosts, the Linux simulator and the Wine test kernel
// driver, so it uses only the language's freestanding headers: no OS calls, no
// heap, no exceptions, no RTTI and no static constructors (a Board is constant-
// initialised). The host supplies the caller's memory and the trace sink.
//
// Not thread-safe: the host serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bivrax.h"
#include "boardctl.h"
#include "registers.h"

namespace boardsim {

// The registers a status report carries, in this order.
inline constexpr uint32_t kStatusRegisters[boardctl::kStatusRegisterCount] = {
    GpioRegisters::kGpio1Data, GpioRegisters::kGpio1Enable, GpioRegisters::kGpio2Data,
    GpioRegisters::kGpio2Enable};

inline constexpr int kLedCount = 9;  // D1..D9
inline constexpr int kMaxMappings = 8;
inline constexpr int kMaxFaults = static_cast<int>(boardctl::configure::kMaxRules);
// Longest copy one ReadMemory/WriteMemory may move.
inline constexpr uint32_t kMaxCopy = 4096;
// Longest range one MapMemory may map.
inline constexpr uint32_t kMaxMapLength = 0x00FFF000;

// A request kind that fails with a given error, every time or only once.
struct FaultRule {
    bivrax::Request request = bivrax::Request::Int15Call;
    uint32_t nth = 0;  // the Nth request of that kind, counted from 1; 0: every one
    uint32_t error = win32::ERROR_GEN_FAILURE;
};

// What the board is and how it fails. The defaults are the board the program
// expects.
struct Config {
    uint16_t board_id = 12;
    uint32_t pci_id = 0x0004187C;  // configuration dword 0x00 of bus 1, device 0, function 0
    uint32_t base = 0xFEB00000;    // configuration dword 0x10 (memory BAR)
    bool refuse_map = false;       // every MapMemory fails with ERROR_NOT_ENOUGH_MEMORY
    FaultRule faults[kMaxFaults] = {};
    int fault_count = 0;
};

// How the host reaches the caller's memory: read or write `length` bytes
// at a 32-bit address of the requesting caller. False when that memory cannot
// be reached (the request then fails with ERROR_NOACCESS).
struct CallerAccess {
    void* context = nullptr;
    bool (*read)(void* context, uint32_t address, uint8_t* into, uint32_t length) = nullptr;
    bool (*write)(void* context, uint32_t address, const uint8_t* from, uint32_t length) = nullptr;
};

// One of the six requests as the driver received it. Fields are valid as the
// flags say: `decoded` when the buffer lengths were right (inputs), `succeeded`
// for the outputs (words_out, value, window; data holds the bytes moved).
// `data` points into the board's own copy buffer and lives only while the
// sink's emit runs: the board's next request writes over it. A sink that keeps
// an event past its call keeps a copy of the bytes.
struct TraceEvent {
    uint32_t code = 0;
    bool known = false;  // code is one of the six; `request` names it
    bivrax::Request request = bivrax::Request::Int15Call;
    uint32_t status = 0;
    bool decoded = false;
    bool succeeded = false;
    uint16_t words_in[bivrax::int15::kWords] = {};
    uint16_t words_out[bivrax::int15::kWords] = {};
    uint8_t bus = 0, device = 0, function = 0, offset = 0, access = 0;
    uint32_t value = 0;
    uint32_t physical = 0;           // MapMemory
    uint32_t length = 0;             // MapMemory, UnmapMemory, ReadMemory, WriteMemory
    uint32_t window = 0;             // MapMemory's answer; UnmapMemory's input
    bool has_window_offset = false;  // the window-side range lies in a mapping
    uint32_t window_offset = 0;      // window-side address minus its mapping's start
    const uint8_t* data = nullptr;   // bytes moved, in memory order
    uint32_t data_length = 0;
};

struct TraceSink {
    void* context = nullptr;
    void (*emit)(void* context, const TraceEvent& event) = nullptr;
};

struct LedState {
    bool red = false;
    bool green = false;
};

struct Status {
    bool mapped = false;
    uint32_t window = 0;  // the oldest live mapping, when mapped
    uint32_t registers[boardctl::kStatusRegisterCount] = {};  // kStatusRegisters
    uint32_t requests[bivrax::kRequestCount] = {};            // served, by request kind
    LedState leds[kLedCount] = {};                            // D1..D9
    uint32_t opened = 0;  // the device's handles opened so far (the asker's included)
    uint32_t closed = 0;  // and closed
};

// The status report's wire form (boardctl::kStatus), both ways.
void EncodeStatus(const Status& status, uint8_t out[boardctl::status::kSize]);
Status DecodeStatus(const uint8_t in[boardctl::status::kSize]);
// The configuration's wire form (boardctl::kConfigure). Decoding refuses an
// unknown request, an error of 0 or above 0xFFFF, or too many rules.
void EncodeConfig(const Config& config, uint8_t out[boardctl::configure::kSize]);
bool DecodeConfig(const uint8_t in[boardctl::configure::kSize], Config* config);

// The hardware's wiring of the breakout board: both pins of LED Dn's red
// colour are bit 2(n-1) of the two data registers, green is bit 2(n-1)+1.
constexpr uint32_t RedBit(int led) {
    return uint32_t{1} << (2 * led);
}  // led 0 is D1
constexpr uint32_t GreenBit(int led) {
    return uint32_t{1} << (2 * led + 1);
}

// The word of lit colours that the status report and the live view carry:
// RedBit(n) and GreenBit(n) set for each lit colour of LED n.
constexpr uint32_t LitWord(const LedState leds[kLedCount]) {
    uint32_t word = 0;
    for (int led = 0; led < kLedCount; ++led) {
        word |= (leds[led].red ? RedBit(led) : 0) | (leds[led].green ? GreenBit(led) : 0);
    }
    return word;
}
constexpr void LedsOfWord(uint32_t word, LedState leds[kLedCount]) {
    for (int led = 0; led < kLedCount; ++led) {
        leds[led].red = (word & RedBit(led)) != 0;
        leds[led].green = (word & GreenBit(led)) != 0;
    }
}

class Board {
  public:
    constexpr Board() = default;

    // Replaces identity and faults; mappings, registers and counters stay.
    void Configure(const Config& config) { config_ = config; }
    const Config& config() const { return config_; }
    void SetTraceSink(TraceSink sink) { sink_ = sink; }

    // One buffered device-control request from `owner` (the host's name for
    // the open device it came through). `in` and `out` may be the same buffer.
    // Returns 0 or the Win32 error code; *returned gets the bytes of output.
    // The six requests are traced; the private ones (boardctl.h) are not.
    uint32_t Dispatch(uint64_t owner, uint32_t code, const uint8_t* in, uint32_t in_length,
                      uint8_t* out, uint32_t out_length, uint32_t* returned,
                      const CallerAccess& caller);

    // The host opened the device for a new owner (counted for the status).
    void Opened() { ++opened_; }
    // Releases every mapping `owner` made, as a driver's cleanup does when its
    // device is closed, and counts the close.
    void ReleaseOwner(uint64_t owner);

    // A register changed or read from outside the program (not traced). The
    // offset must be 4-byte aligned inside the window; an unknown register
    // reads all ones and ignores writes.
    bool Peek(uint32_t offset, uint32_t* value) const;
    bool Poke(uint32_t offset, uint32_t value);

    Status GetStatus() const;
    // The register block behind the window from now on, in place of the
    // board's own GpioRegisters; null: its own again. Not owned.
    void SetRegisterBlock(RegisterBlock* block) { block_ = block; }

    // The pins its register block drives now.
    Pins GetPins() const { return registers().pins(); }

  private:
    struct Mapping {
        bool used = false;
        uint64_t owner = 0;
        uint32_t physical = 0;
        uint32_t length = 0;
        uint32_t window = 0;
        uint32_t serial = 0;  // order of creation, for "the oldest"
    };

    // A ReadMemory or WriteMemory as decoded: its window-side address, the
    // caller's address, the length, and the owner's mapping that holds the
    // window-side range (null when none does).
    struct Copy {
        uint32_t window = 0;
        uint32_t caller = 0;
        uint32_t length = 0;
        const Mapping* mapping = nullptr;
    };

    static uint32_t CheckLengths(const uint8_t* in, uint32_t in_length, uint32_t want_in,
                                 const uint8_t* out, uint32_t out_length, uint32_t want_out);
    uint32_t ServeRequest(uint64_t owner, const bivrax::RequestInfo& info, const uint8_t* in,
                          uint32_t in_length, uint8_t* out, uint32_t out_length, uint32_t* returned,
                          const CallerAccess& caller, TraceEvent* event);
    Copy Decode(uint64_t owner, bivrax::Request request, const uint8_t* in,
                TraceEvent* event) const;
    uint32_t Serve(uint64_t owner, bivrax::Request request, uint8_t* buffer, const Copy& copy,
                   const CallerAccess& caller, TraceEvent* event);
    uint32_t ServeInt15Call(uint8_t* buffer, TraceEvent* event);
    uint32_t ServeReadPciConfig(uint8_t* buffer, TraceEvent* event);
    uint32_t ServeMapMemory(uint64_t owner, uint8_t* buffer, TraceEvent* event);
    uint32_t ServeUnmapMemory(uint64_t owner, TraceEvent* event);
    uint32_t ServeReadMemory(const Copy& copy, const CallerAccess& caller, TraceEvent* event);
    uint32_t ServeWriteMemory(const Copy& copy, const CallerAccess& caller, TraceEvent* event);
    uint32_t ServePrivate(uint32_t code, const uint8_t* in, uint32_t in_length, uint8_t* out,
                          uint32_t out_length, uint32_t* returned);
    uint32_t FaultFor(bivrax::Request request, uint32_t occurrence) const;
    void ReadPci(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t size,
                 uint32_t* value) const;
    const Mapping* FindRange(uint64_t owner, uint32_t window, uint32_t length) const;
    void ReadPhysical(uint32_t physical, uint8_t* into, uint32_t length) const;
    void WritePhysical(uint32_t physical, const uint8_t* from, uint32_t length);

    Config config_{};
    TraceSink sink_{};
    // The register block behind the window; the rest of the board reaches it
    // through the interface only.
    GpioRegisters gpio_{};
    RegisterBlock* block_ = nullptr;  // another block standing in for gpio_
    RegisterBlock& registers() {
        return block_ != nullptr ? *block_ : static_cast<RegisterBlock&>(gpio_);
    }
    const RegisterBlock& registers() const {
        return block_ != nullptr ? *block_ : static_cast<const RegisterBlock&>(gpio_);
    }
    Mapping mappings_[kMaxMappings] = {};
    uint32_t next_serial_ = 0;
    uint32_t served_[bivrax::kRequestCount] = {};
    uint32_t opened_ = 0;
    uint32_t closed_ = 0;
    uint8_t scratch_[kMaxCopy] = {};  // the bytes of one copy, also shown to the trace
};

// Whether each colour of each LED is lit, from the four GPIO registers: a
// colour is lit when both its pins are enabled, its first pin drives 0 and
// its second drives 1.
void LedsFrom(uint32_t data1, uint32_t enable1, uint32_t data2, uint32_t enable2,
              LedState leds[kLedCount]);

}  // namespace boardsim
