/*
 * Answers the requests of a PCI driver, and the board's private status, peek, poke and configure
 * codes, against a simulated register block. Dispatch() is the way in: driver requests go through
 * ServeRequest(), which checks lengths, decodes, looks for a configured fault and only then
 * serves, while private codes go to ServePrivate() and leave no trace. A memory copy finds its
 * mapping in mappings_, passes its bytes through scratch_ and reaches the registers by
 * ReadPhysical() or WritePhysical(). Since scratch_ is shared and the trace event points into it,
 * one request has to end, its event emitted, before the next begins.
 */
#include "board.h"

namespace boardsim {

namespace {

using bivrax::Load16;
using bivrax::Load32;
using bivrax::Store16;
using bivrax::Store32;

// The FPGA on the PCI bus.
constexpr uint8_t kFpgaBus = 1;
constexpr uint8_t kFpgaDevice = 0;
constexpr uint8_t kFpgaFunction = 0;
constexpr uint32_t kPciConfigSize = 256;
// Configuration dwords besides the identity (0x00) and the BAR (0x10).
constexpr uint32_t kPciCommandStatus = 0x00100006;  // memory space and bus master on
constexpr uint32_t kPciClassRevision = 0x11800001;  // signal processing controller, rev 1
// The low four bits of a memory BAR are flags; the window decodes at the rest.
constexpr uint32_t kBarFlags = 0xF;

// Window addresses are opaque to the caller: each mapping slot owns a 16 MiB
// span from here, and the window keeps the physical address's page offset.
constexpr uint32_t kWindowSpace = 0x60000000;
constexpr uint32_t kSlotSpan = 0x01000000;
// The part of a physical address that its window address keeps: 0xF0001234 keeps 0x234.
constexpr uint32_t kPageMask = 0xFFF;
// Even the last slot's span ends below the top of the 32-bit space, so a window address never
// wraps.
static_assert(kWindowSpace + kMaxMappings * kSlotSpan < 0xFFFFFFFFu);
// The longest mapping still fits its slot when it starts at the last byte of a page; without this,
// two slots' windows could overlap and FindRange() could pick the wrong one.
static_assert(kPageMask + kMaxMapLength <= kSlotSpan);

// The number serves both as the index into served_ and as the request's number in an encoded fault
// rule, so renumbering the requests changes the configuration's format too.
constexpr int Index(bivrax::Request r) {
    return static_cast<int>(r);
}

// Copies towards the side the source lies on, so that no byte is overwritten before it has been
// read. With a length of 0 neither pointer is touched, so both may be null then.
void CopyBytes(uint8_t* to, const uint8_t* from, uint32_t length) {
    // memmove semantics without <cstring>: callers pass overlapping buffers.
    if (to < from) {
        for (uint32_t i = 0; i < length; ++i) {
            to[i] = from[i];
        }
    } else {
        for (uint32_t i = length; i > 0; --i) {
            to[i - 1] = from[i - 1];
        }
    }
}

}  // namespace

// An LED is lit when both its pins are enabled, the first driven low and the second high. With
// both enables at 0b11, data1 at 0b01 and data2 at 0b11, only bit 1 is lit: bit 0 has both its
// pins high.
void LedsFrom(uint32_t data1, uint32_t enable1, uint32_t data2, uint32_t enable2,
              LedState leds[kLedCount]) {
    LedsOfWord(enable1 & enable2 & ~data1 & data2, leds);
}

// The exact counterpart of DecodeStatus(): a field added to one has to be added to the other at
// the same offset. The LEDs travel as one word of lit bits rather than as separate states.
void EncodeStatus(const Status& status, uint8_t out[boardctl::status::kSize]) {
    namespace st = boardctl::status;
    Store32(out + st::kMapped, status.mapped ? 1 : 0);
    Store32(out + st::kWindow, status.window);
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        Store32(out + st::kRegisters + 4 * i, status.registers[i]);
    }
    for (int i = 0; i < bivrax::kRequestCount; ++i) {
        Store32(out + st::kRequests + 4 * i, status.requests[i]);
    }
    Store32(out + st::kLeds, LitWord(status.leds));
    Store32(out + st::kOpened, status.opened);
    Store32(out + st::kClosed, status.closed);
}

Status DecodeStatus(const uint8_t in[boardctl::status::kSize]) {
    namespace st = boardctl::status;
    Status status;
    // Any nonzero word counts as mapped, though EncodeStatus() writes only 0 or 1.
    status.mapped = Load32(in + st::kMapped) != 0;
    status.window = Load32(in + st::kWindow);
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        status.registers[i] = Load32(in + st::kRegisters + 4 * i);
    }
    for (int i = 0; i < bivrax::kRequestCount; ++i) {
        status.requests[i] = Load32(in + st::kRequests + 4 * i);
    }
    LedsOfWord(Load32(in + st::kLeds), status.leds);
    status.opened = Load32(in + st::kOpened);
    status.closed = Load32(in + st::kClosed);
    return status;
}

void EncodeConfig(const Config& config, uint8_t out[boardctl::configure::kSize]) {
    namespace cf = boardctl::configure;
    // Only fault_count rules are written below, so the unused rule slots would otherwise carry
    // whatever the caller's buffer held.
    for (uint32_t i = 0; i < cf::kSize; ++i) {
        out[i] = 0;
    }
    Store32(out + cf::kBoardId, config.board_id);
    Store32(out + cf::kPciId, config.pci_id);
    Store32(out + cf::kBase, config.base);
    Store32(out + cf::kFlags, config.refuse_map ? cf::kRefuseMap : 0);
    // The count is stored as it stands, while the loop below stops at kMaxFaults so as not to read
    // past config.faults. A count above kMaxRules is then turned down by DecodeConfig().
    Store32(out + cf::kRuleCount, static_cast<uint32_t>(config.fault_count));
    for (int i = 0; i < config.fault_count && i < kMaxFaults; ++i) {
        uint8_t* rule = out + cf::kRules + cf::kRuleSize * i;
        Store32(rule + cf::kRuleRequest, static_cast<uint32_t>(Index(config.faults[i].request)));
        Store32(rule + cf::kRuleNth, config.faults[i].nth);
        Store32(rule + cf::kRuleError, config.faults[i].error);
    }
}

// Builds the result in a local and assigns it only after the last check, so a false return leaves
// *config as it was, even when a late rule is the bad one.
bool DecodeConfig(const uint8_t in[boardctl::configure::kSize], Config* config) {
    namespace cf = boardctl::configure;
    Config decoded;
    uint32_t board_id = Load32(in + cf::kBoardId);
    uint32_t count = Load32(in + cf::kRuleCount);
    // The identifier travels in 32 bits but is kept in 16, so a larger one is refused rather than
    // cut short. The count is checked here because it bounds the loop over the rules, and unknown
    // flag bits are refused rather than ignored.
    if (board_id > 0xFFFF || count > cf::kMaxRules ||
        (Load32(in + cf::kFlags) & ~cf::kRefuseMap) != 0) {
        return false;
    }
    decoded.board_id = static_cast<uint16_t>(board_id);
    decoded.pci_id = Load32(in + cf::kPciId);
    decoded.base = Load32(in + cf::kBase);
    decoded.refuse_map = (Load32(in + cf::kFlags) & cf::kRefuseMap) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rule = in + cf::kRules + cf::kRuleSize * i;
        uint32_t request = Load32(rule + cf::kRuleRequest);
        uint32_t err = Load32(rule + cf::kRuleError);
        // The request becomes an index into served_ and so has to be in range. An error of 0 is
        // refused because FaultFor() returns 0 for "no fault": such a rule would match and do
        // nothing.
        if (request >= static_cast<uint32_t>(bivrax::kRequestCount) || err == 0 ||
            err > win32::kLargestErrorCode) {
            return false;
        }
        decoded.faults[i].request = static_cast<bivrax::Request>(request);
        decoded.faults[i].nth = Load32(rule + cf::kRuleNth);
        decoded.faults[i].error = err;
    }
    decoded.fault_count = static_cast<int>(count);
    *config = decoded;
    return true;
}

// Returns a Win32 error code, with *returned at 0 unless output was written. A code that
// FindRequest() does not know is still traced, as ERROR_INVALID_FUNCTION, but counts towards no
// request.
uint32_t Board::Dispatch(uint64_t owner, uint32_t code, const uint8_t* in, uint32_t in_length,
                         uint8_t* out, uint32_t out_length, uint32_t* returned,
                         const CallerAccess& caller) {
    *returned = 0;
    // The board's own private requests are answered without a trace; every
    // other code, known or not, is a request the driver received.
    if (code == boardctl::kStatus || code == boardctl::kPeek || code == boardctl::kPoke ||
        code == boardctl::kConfigure) {
        return ServePrivate(code, in, in_length, out, out_length, returned);
    }
    TraceEvent event;
    event.code = code;
    const bivrax::RequestInfo* info = bivrax::FindRequest(code);
    event.status = info == nullptr ? win32::ERROR_INVALID_FUNCTION
                                   : ServeRequest(owner, *info, in, in_length, out, out_length,
                                                  returned, caller, &event);
    // The event's data points at scratch_, which the next copy overwrites: a sink that wants the
    // bytes later has to copy them during this call.
    if (sink_.emit != nullptr) {
        sink_.emit(sink_.context, event);
    }
    return event.status;
}

// Each buffer's size is checked before anything is read from it.
uint32_t Board::CheckLengths(const uint8_t* in, uint32_t in_length, uint32_t want_in,
                             const uint8_t* out, uint32_t out_length, uint32_t want_out) {
    // The input has to match exactly, and is judged before the output: when both are wrong, the
    // caller hears ERROR_INVALID_PARAMETER. A null pointer passes only with a length of 0.
    if (in_length != want_in || (in_length != 0 && in == nullptr)) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    // Too short and too long an output buffer give different errors. Where 4 bytes are wanted, 3
    // answer ERROR_INSUFFICIENT_BUFFER and 5 ERROR_INVALID_PARAMETER.
    if (out_length < want_out || (out_length != 0 && out == nullptr)) {
        return win32::ERROR_INSUFFICIENT_BUFFER;
    }
    return out_length > want_out ? win32::ERROR_INVALID_PARAMETER : win32::ERROR_SUCCESS;
}

// One of the six requests: lengths, then the inputs decoded for the trace,
// then a configured fault, then the request served.
uint32_t Board::ServeRequest(uint64_t owner, const bivrax::RequestInfo& info, const uint8_t* in,
                             uint32_t in_length, uint8_t* out, uint32_t out_length,
                             uint32_t* returned, const CallerAccess& caller, TraceEvent* event) {
    event->known = true;
    event->request = info.request;
    // Counted before any check, so a request with wrong lengths or one answered by a fault uses up
    // an occurrence too. The first is number 1: a rule with nth 2 hits the second request
    // received, even if the first was malformed.
    uint32_t occurrence = ++served_[Index(info.request)];
    if (uint32_t e =
            CheckLengths(in, in_length, info.input_length, out, out_length, info.output_length)) {
        return e;  // nothing in a buffer of the wrong size is looked at
    }
    // Holds the input and then the output of the request in place, so what a server leaves alone
    // goes back to the caller as it was sent, or as 0 beyond the input's length.
    uint8_t buffer[bivrax::int15::kSize] = {};  // the largest of the six
    static_assert(bivrax::int15::kSize >= bivrax::copy::kSize);
    CopyBytes(buffer, in, in_length);  // `out` may be `in`
    Copy copy = Decode(owner, info.request, buffer, event);
    // A fault answers in place of the driver: the inputs are still decoded
    // for the trace, but nothing is served.
    if (uint32_t fault = FaultFor(info.request, occurrence)) {
        return fault;
    }
    // On failure `out` is not written at all, and *returned keeps the 0 that Dispatch() gave it.
    uint32_t status = Serve(owner, info.request, buffer, copy, caller, event);
    if (status == win32::ERROR_SUCCESS) {
        CopyBytes(out, buffer, info.output_length);
        *returned = info.output_length;
    }
    return status;
}

// The first matching rule wins, so a rule with nth 0, which matches every occurrence, hides later
// rules for the same request. ERROR_SUCCESS means that no rule applies.
uint32_t Board::FaultFor(bivrax::Request request, uint32_t occurrence) const {
    for (int i = 0; i < config_.fault_count && i < kMaxFaults; ++i) {
        const FaultRule& rule = config_.faults[i];
        if (rule.request == request && (rule.nth == 0 || rule.nth == occurrence)) {
            return rule.error;
        }
    }
    return win32::ERROR_SUCCESS;
}

// The request's inputs, as the trace shows them whether or not it is served,
// and for a copy what serving it needs.
Board::Copy Board::Decode(uint64_t owner, bivrax::Request request, const uint8_t* in,
                          TraceEvent* event) const {
    event->decoded = true;
    Copy copy;
    switch (request) {
        case bivrax::Request::Int15Call:
            for (int i = 0; i < bivrax::int15::kWords; ++i) {
                event->words_in[i] = Load16(in + 2 * i);
            }
            break;
        case bivrax::Request::ReadPciConfig:
            event->bus = in[bivrax::pci::kBus];
            event->device = in[bivrax::pci::kDevice];
            event->function = in[bivrax::pci::kFunction];
            event->offset = in[bivrax::pci::kOffset];
            event->access = in[bivrax::pci::kAccess];
            break;
        case bivrax::Request::MapMemory:
            event->physical = Load32(in + bivrax::map::kPhysical);
            event->length = Load32(in + bivrax::map::kLength);
            break;
        case bivrax::Request::UnmapMemory:
            event->window = Load32(in + bivrax::unmap::kMapped);
            event->length = Load32(in + bivrax::unmap::kLength);
            break;
        case bivrax::Request::ReadMemory:
        case bivrax::Request::WriteMemory: {
            // ReadMemory copies from the window, WriteMemory into it.
            namespace cp = bivrax::copy;
            bool read = request == bivrax::Request::ReadMemory;
            uint32_t destination = Load32(in + cp::kDestination);
            uint32_t source = Load32(in + cp::kSource);
            copy.window = read ? source : destination;
            copy.caller = read ? destination : source;
            copy.length = Load32(in + cp::kLength);
            // Null when the range is not wholly inside one mapping of this owner. That is no error
            // yet, as the request is still traced; ServeReadMemory() and ServeWriteMemory() refuse
            // it. The pointer goes into mappings_ and is good only while this request is served.
            copy.mapping = FindRange(owner, copy.window, copy.length);
            event->length = copy.length;
            // Set before any bytes are there: data_length is what tells how many are valid, and it
            // is set only once the copy has succeeded.
            event->data = scratch_;
            if (copy.mapping != nullptr) {
                event->has_window_offset = true;
                // Counted from the mapping's start, not from the register window's: with a mapping
                // at 0x60000010, a copy at 0x60000014 has offset 4.
                event->window_offset = copy.window - copy.mapping->window;
            }
            break;
        }
    }
    return copy;
}

// Serves a decoded request, leaving its output in `buffer`.
uint32_t Board::Serve(uint64_t owner, bivrax::Request request, uint8_t* buffer, const Copy& copy,
                      const CallerAccess& caller, TraceEvent* event) {
    switch (request) {
        case bivrax::Request::Int15Call:
            return ServeInt15Call(buffer, event);
        case bivrax::Request::ReadPciConfig:
            return ServeReadPciConfig(buffer, event);
        case bivrax::Request::MapMemory:
            return ServeMapMemory(owner, buffer, event);
        case bivrax::Request::UnmapMemory:
            return ServeUnmapMemory(owner, event);
        case bivrax::Request::ReadMemory:
            return ServeReadMemory(copy, caller, event);
        case bivrax::Request::WriteMemory:
            return ServeWriteMemory(copy, caller, event);
    }
    return win32::ERROR_INVALID_FUNCTION;
}

uint32_t Board::ServeInt15Call(uint8_t* buffer, TraceEvent* event) {
    // Word 0 answers with the board identifier; the others come back as sent.
    Store16(buffer, config_.board_id);
    // Read back after the store, so the trace shows the identifier in word 0 beside the echoed
    // words.
    for (int i = 0; i < bivrax::int15::kWords; ++i) {
        event->words_out[i] = Load16(buffer + 2 * i);
    }
    event->succeeded = true;
    return win32::ERROR_SUCCESS;
}

uint32_t Board::ServeReadPciConfig(uint8_t* buffer, TraceEvent* event) {
    namespace pci = bivrax::pci;
    uint32_t size = 0;
    switch (event->access) {
        case pci::kAccessByte:
            size = 1;
            break;
        case pci::kAccessWord:
            size = 2;
            break;
        case pci::kAccessDword:
            size = 4;
            break;
        default:
            return win32::ERROR_INVALID_PARAMETER;
    }
    // Natural alignment keeps an access within one configuration dword, which ReadPci() relies on:
    // it fetches a single dword and shifts. A word at offset 3 would need two and is refused.
    if (event->offset % size != 0) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    uint32_t value = 0;
    // An address where no function answers is still a success, with all ones as its value, which
    // is how a bus scan finds empty places.
    ReadPci(event->bus, event->device, event->function, event->offset, size, &value);
    Store32(buffer + pci::kValue, value);
    event->value = value;
    event->succeeded = true;
    return win32::ERROR_SUCCESS;
}

uint32_t Board::ServeMapMemory(uint64_t owner, uint8_t* buffer, TraceEvent* event) {
    // Summed in 64 bits, as 32 would wrap. A range may end exactly at 4 GiB: 0xFFFFF000 with
    // length 0x1000 passes, with 0x1001 it does not. ReadPhysical() and WritePhysical() can
    // therefore add an offset within a mapping without wrapping.
    if (event->length == 0 || uint64_t{event->physical} + event->length > uint64_t{0x100000000}) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    if (config_.refuse_map || event->length > kMaxMapLength) {
        return win32::ERROR_NOT_ENOUGH_MEMORY;
    }
    // Takes the lowest free slot, so a window address can come back after an unmap. The physical
    // range need not touch the register window: what lies outside it is dealt with when it is
    // accessed.
    for (int slot = 0; slot < kMaxMappings; ++slot) {
        Mapping& m = mappings_[slot];
        if (m.used) {
            continue;
        }
        m.used = true;
        m.owner = owner;
        m.physical = event->physical;
        m.length = event->length;
        // Slot 1 with physical 0xF0001234 gives 0x60000000 + 0x01000000 + 0x234 = 0x61000234.
        m.window =
            kWindowSpace + static_cast<uint32_t>(slot) * kSlotSpan + (event->physical & kPageMask);
        // Slots are reused, so their order says nothing of age; GetStatus() finds the oldest
        // mapping by this number.
        m.serial = ++next_serial_;
        Store32(buffer + bivrax::map::kMapped, m.window);
        event->window = m.window;
        event->succeeded = true;
        return win32::ERROR_SUCCESS;
    }
    return win32::ERROR_NOT_ENOUGH_MEMORY;
}

uint32_t Board::ServeUnmapMemory(uint64_t owner, TraceEvent* event) {
    for (Mapping& m : mappings_) {
        // Owner, address and length all have to be those of the mapping: a part of one cannot be
        // unmapped, nor another client's. A refused unmap leaves the mapping in place.
        if (m.used && m.owner == owner && m.window == event->window && m.length == event->length) {
            m = Mapping{};
            event->succeeded = true;
            return win32::ERROR_SUCCESS;
        }
    }
    return win32::ERROR_INVALID_PARAMETER;
}

uint32_t Board::ServeReadMemory(const Copy& copy, const CallerAccess& caller, TraceEvent* event) {
    // Decode() finds a mapping for a copy of any length, so the bound of scratch_ has to be
    // checked here, before it is filled.
    if (copy.mapping == nullptr || copy.length > kMaxCopy) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    // The registers are read before the caller's memory is tried: if that write then fails, the
    // reads have happened all the same.
    ReadPhysical(copy.mapping->physical + (copy.window - copy.mapping->window), scratch_,
                 copy.length);
    // A copy of length 0 succeeds without calling back, so the caller's address does not matter
    // then; a mapping is needed nonetheless.
    if (copy.length != 0 && (caller.write == nullptr ||
                             !caller.write(caller.context, copy.caller, scratch_, copy.length))) {
        return win32::ERROR_NOACCESS;
    }
    event->data_length = copy.length;
    event->succeeded = true;
    return win32::ERROR_SUCCESS;
}

uint32_t Board::ServeWriteMemory(const Copy& copy, const CallerAccess& caller, TraceEvent* event) {
    if (copy.mapping == nullptr || copy.length > kMaxCopy) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    // The caller's bytes are fetched whole before the first register is written, so a failure here
    // leaves the registers untouched.
    if (copy.length != 0 && (caller.read == nullptr ||
                             !caller.read(caller.context, copy.caller, scratch_, copy.length))) {
        return win32::ERROR_NOACCESS;
    }
    WritePhysical(copy.mapping->physical + (copy.window - copy.mapping->window), scratch_,
                  copy.length);
    event->data_length = copy.length;
    event->succeeded = true;
    return win32::ERROR_SUCCESS;
}

// Neither counted in served_ nor subject to fault rules, so a test can look at the board without
// shifting the occurrences its rules wait for.
uint32_t Board::ServePrivate(uint32_t code, const uint8_t* in, uint32_t in_length, uint8_t* out,
                             uint32_t out_length, uint32_t* returned) {
    auto sizes = [&](uint32_t want_in, uint32_t want_out) {
        return CheckLengths(in, in_length, want_in, out, out_length, want_out);
    };
    switch (code) {
        case boardctl::kStatus: {
            if (uint32_t e = sizes(0, boardctl::status::kSize)) {
                return e;
            }
            EncodeStatus(GetStatus(), out);
            *returned = boardctl::status::kSize;
            return win32::ERROR_SUCCESS;
        }
        case boardctl::kPeek: {
            if (uint32_t e = sizes(boardctl::peek::kInputSize, boardctl::peek::kOutputSize)) {
                return e;
            }
            uint32_t value = 0;
            // The offset is loaded before anything is stored to `out`, so the two buffers may be
            // the same.
            if (!Peek(Load32(in + boardctl::peek::kOffset), &value)) {
                return win32::ERROR_INVALID_PARAMETER;
            }
            Store32(out + boardctl::peek::kValue, value);
            *returned = boardctl::peek::kOutputSize;
            return win32::ERROR_SUCCESS;
        }
        case boardctl::kPoke: {
            if (uint32_t e = sizes(boardctl::poke::kInputSize, 0)) {
                return e;
            }
            return Poke(Load32(in + boardctl::poke::kOffset), Load32(in + boardctl::poke::kValue))
                       ? win32::ERROR_SUCCESS
                       : win32::ERROR_INVALID_PARAMETER;
        }
        case boardctl::kConfigure: {
            if (uint32_t e = sizes(boardctl::configure::kSize, 0)) {
                return e;
            }
            Config config;
            // A configuration refused here changes nothing: the one in force stays.
            if (!DecodeConfig(in, &config)) {
                return win32::ERROR_INVALID_PARAMETER;
            }
            Configure(config);
            return win32::ERROR_SUCCESS;
        }
        default:
            return win32::ERROR_INVALID_FUNCTION;
    }
}

// Frees whatever the owner left mapped, so its slots can be used again. The close is counted even
// when it had no mapping.
void Board::ReleaseOwner(uint64_t owner) {
    for (Mapping& m : mappings_) {
        if (m.used && m.owner == owner) {
            m = Mapping{};
        }
    }
    ++closed_;
}

void Board::ReadPci(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t size,
                    uint32_t* value) const {
    // Size 4 stands apart because shifting a 32-bit value by 32 is undefined. Size 1 gives 0xFF
    // and size 2 0xFFFF; the same value later serves as the mask that cuts the result to size.
    uint32_t all_ones = size == 4 ? 0xFFFFFFFF : (uint32_t{1} << (8 * size)) - 1;
    if (bus != kFpgaBus || device != kFpgaDevice || function != kFpgaFunction) {
        *value = all_ones;  // no function there: the bus reads all ones
        return;
    }
    static_assert(kPciConfigSize == 256, "an 8-bit offset always lies inside");
    uint32_t dword = 0;
    // Picks the dword, of which the low two offset bits then pick the bytes. A byte at 0x0B takes
    // the dword at 0x08, 0x11800001, and shifts it by 24, giving 0x11.
    switch (offset & ~3u) {
        case 0x00:
            dword = config_.pci_id;
            break;
        case 0x04:
            dword = kPciCommandStatus;
            break;
        case 0x08:
            dword = kPciClassRevision;
            break;
        case 0x10:
            dword = config_.base;
            break;
        case 0x2C:
            dword = config_.pci_id;  // subsystem: the board's own identity
            break;
        default:
            dword = 0;  // implemented but unused registers read 0
            break;
    }
    *value = (dword >> (8 * (offset & 3u))) & all_ones;
}

// The whole range has to lie in one mapping, and another owner's mappings are passed over as if
// absent. The ends are compared in 64 bits, so a huge length cannot wrap round into a match.
// Length 0 matches anywhere from the mapping's start up to and including its end.
const Board::Mapping* Board::FindRange(uint64_t owner, uint32_t window, uint32_t length) const {
    for (const Mapping& m : mappings_) {
        if (m.used && m.owner == owner && window >= m.window &&
            uint64_t{window} + length <= uint64_t{m.window} + m.length) {
            return &m;
        }
    }
    return nullptr;
}

// The bus: the register window decodes at the BAR's address and nothing else
// does. Each register a range touches is read or written once, with a byte
// strobe for the bytes of it that the range covers, as a bus bridge turns a
// narrow access into a whole-word one.
void Board::ReadPhysical(uint32_t physical, uint8_t* into, uint32_t length) const {
    uint32_t start = config_.base & ~kBarFlags;
    uint32_t i = 0;
    while (i < length) {
        uint32_t at = physical + i - start;
        // The first test catches addresses below the window, for which `at` has wrapped to a large
        // number. Judged byte by byte, so a range may begin outside the window and run into it.
        if (physical + i < start || at >= kRegisterWindowSize) {
            into[i++] = 0xFF;  // nothing decodes there
            continue;
        }
        uint32_t word_at = at & ~3u;
        // One Read() serves all the bytes wanted of this register. Six bytes from window offset 2
        // make two reads: register 0 for its bytes 2 and 3, then register 4 for all four.
        uint32_t word = registers().Read(word_at);
        // Moves `at` along with i and stops at the next register's first byte, where the outer
        // loop checks the window again. Byte 0 of a register is its lowest eight bits.
        for (; i < length && (at = physical + i - start) - word_at < 4; ++i) {
            into[i] = static_cast<uint8_t>(word >> (8 * (at % 4)));
        }
    }
}

void Board::WritePhysical(uint32_t physical, const uint8_t* from, uint32_t length) {
    uint32_t start = config_.base & ~kBarFlags;
    uint32_t i = 0;
    while (i < length) {
        uint32_t at = physical + i - start;
        if (physical + i < start || at >= kRegisterWindowSize) {
            ++i;  // nothing decodes there: the write is lost
            continue;
        }
        uint32_t word_at = at & ~3u;
        uint32_t word = 0;
        uint32_t strobe = 0;
        // Gathers the bytes for one register before it is written. Bytes 0xAA and 0xBB at window
        // offset 5 give word_at 4, word 0x00BBAA00 and strobe 0b0110, which leaves bytes 0 and 3
        // out of the write.
        for (; i < length && (at = physical + i - start) - word_at < 4; ++i) {
            word |= uint32_t{from[i]} << (8 * (at % 4));
            strobe |= 1u << (at % 4);
        }
        registers().Write(word_at, word, strobe);
    }
}

// Takes an offset into the register window, not an address, so it works with nothing mapped and
// whatever the configured base. Offsets beyond the window or not on a register's first byte are
// refused, and *value is then left alone.
bool Board::Peek(uint32_t offset, uint32_t* value) const {
    if (offset >= kRegisterWindowSize || offset % 4 != 0) {
        return false;
    }
    *value = registers().Read(offset);
    return true;
}

bool Board::Poke(uint32_t offset, uint32_t value) {
    if (offset >= kRegisterWindowSize || offset % 4 != 0) {
        return false;
    }
    // Strobes every byte, so the whole register is written, unlike a narrow copy through
    // WritePhysical().
    registers().Write(offset, value, kAllBytes);
    return true;
}

Status Board::GetStatus() const {
    Status status;
    const Mapping* oldest = nullptr;
    for (const Mapping& m : mappings_) {
        // The oldest mapping of all owners, by serial: if slot 0 was freed and taken again while
        // slot 1 stayed mapped, slot 1's window is the one reported.
        if (m.used && (oldest == nullptr || m.serial < oldest->serial)) {
            oldest = &m;
        }
    }
    status.mapped = oldest != nullptr;
    status.window = oldest != nullptr ? oldest->window : 0;
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        status.registers[i] = registers().Read(kStatusRegisters[i]);
    }
    for (int i = 0; i < bivrax::kRequestCount; ++i) {
        status.requests[i] = served_[i];
    }
    // The LEDs are worked out from the levels and enables that the block drives on its pins, not
    // from the register values read above.
    Pins pins = registers().pins();
    LedsFrom(pins.level1, pins.enable1, pins.level2, pins.enable2, status.leds);
    status.opened = opened_;
    status.closed = closed_;
    return status;
}

}  // namespace boardsim
