// The Wine test driver's own private requests, beside the board's (protocol/
// boardctl.h): the trace, fetched a batch at a time, the asker as the driver
// sees it, and the processes it opened (the board's status counts the
// device's handles). Only the
// driver and its control tool speak them. Each traced request crosses as one
// self-contained encoded event of little-endian fields. Freestanding: the kernel
// driver includes it.
#pragma once

#include <cstdint>

#include "bivrax.h"
#include "board.h"

namespace winedriver {

// Input: the index of the first event wanted (4 bytes). Output: a reply
// header followed by as many whole encoded events, from that index on, as fit.
inline constexpr uint32_t kReadTrace = bivrax::ControlCode(0x810);

// No input; output the asker as the driver sees it: the process it reads and
// writes caller memory in, whether that is a 32- or a 64-bit process, and the
// driver's own bits (which build serves).
inline constexpr uint32_t kCaller = bivrax::ControlCode(0x812);
namespace caller {
inline constexpr uint32_t kProcess = 0;     // process id
inline constexpr uint32_t kBits = 4;        // the caller's: 32 or 64
inline constexpr uint32_t kDriverBits = 8;  // the driver's: 32 or 64
inline constexpr uint32_t kSize = 12;
}  // namespace caller

// No input; output two 32-bit counts: the requesting processes the driver
// opened so far to reach their memory, and closed. It keeps one open for
// each open file object of the device that has copied.
inline constexpr uint32_t kProcesses = bivrax::ControlCode(0x813);
inline constexpr uint32_t kProcessesSize = 8;

namespace reply {
inline constexpr uint32_t kTotal = 0;     // events traced so far
inline constexpr uint32_t kFirst = 4;     // index of the first event below
inline constexpr uint32_t kCount = 8;     // events in this reply
inline constexpr uint32_t kDropped = 12;  // events lost because the log was full
inline constexpr uint32_t kHeader = 16;
}  // namespace reply

namespace event {
inline constexpr uint32_t kCode = 0;
inline constexpr uint32_t kFlags = 4;
inline constexpr uint32_t kRequest = 8;
inline constexpr uint32_t kStatus = 12;
inline constexpr uint32_t kWordsIn = 16;
inline constexpr uint32_t kWordsOut = kWordsIn + bivrax::int15::kSize;
inline constexpr uint32_t kPci = kWordsOut + bivrax::int15::kSize;  // bus..access, 5 bytes
inline constexpr uint32_t kValue = kPci + 8;
inline constexpr uint32_t kPhysical = kValue + 4;
inline constexpr uint32_t kLength = kPhysical + 4;
inline constexpr uint32_t kWindow = kLength + 4;
inline constexpr uint32_t kWindowOffset = kWindow + 4;
inline constexpr uint32_t kDataLength = kWindowOffset + 4;
inline constexpr uint32_t kData = kDataLength + 4;

inline constexpr uint32_t kKnown = 1, kDecoded = 2, kSucceeded = 4, kHasWindowOffset = 8;
}  // namespace event

constexpr uint32_t EncodedEventSize(uint32_t data_length) {
    return event::kData + ((data_length + 3) & ~uint32_t{3});
}

inline void EncodeTraceEvent(const boardsim::TraceEvent& e, uint8_t* out) {
    using namespace event;
    bivrax::Store32(out + kCode, e.code);
    bivrax::Store32(out + kFlags, (e.known ? kKnown : 0) | (e.decoded ? kDecoded : 0) |
                                      (e.succeeded ? kSucceeded : 0) |
                                      (e.has_window_offset ? kHasWindowOffset : 0));
    bivrax::Store32(out + kRequest, static_cast<uint32_t>(e.request));
    bivrax::Store32(out + kStatus, e.status);
    for (int i = 0; i < bivrax::int15::kWords; ++i) {
        bivrax::Store16(out + kWordsIn + 2 * i, e.words_in[i]);
        bivrax::Store16(out + kWordsOut + 2 * i, e.words_out[i]);
    }
    const uint8_t pci[8] = {e.bus, e.device, e.function, e.offset, e.access, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        out[kPci + i] = pci[i];
    }
    bivrax::Store32(out + kValue, e.value);
    bivrax::Store32(out + kPhysical, e.physical);
    bivrax::Store32(out + kLength, e.length);
    bivrax::Store32(out + kWindow, e.window);
    bivrax::Store32(out + kWindowOffset, e.window_offset);
    uint32_t data_length = e.data != nullptr ? e.data_length : 0;
    bivrax::Store32(out + kDataLength, data_length);
    for (uint32_t i = 0; i < EncodedEventSize(data_length) - kData; ++i) {
        out[kData + i] = i < data_length ? e.data[i] : 0;
    }
}

// The event encoded at `in`; its data points into the encoding. False when
// it does not fit in `available` bytes or names an unknown request.
inline bool DecodeTraceEvent(const uint8_t* in, uint32_t available, boardsim::TraceEvent* e,
                             uint32_t* size) {
    using namespace event;
    if (available < kData) {
        return false;
    }
    uint32_t data_length = bivrax::Load32(in + kDataLength);
    if (data_length > boardsim::kMaxCopy || EncodedEventSize(data_length) > available) {
        return false;
    }
    uint32_t request = bivrax::Load32(in + kRequest);
    if (request >= static_cast<uint32_t>(bivrax::kRequestCount)) {
        return false;
    }
    uint32_t flags = bivrax::Load32(in + kFlags);
    e->code = bivrax::Load32(in + kCode);
    e->known = (flags & kKnown) != 0;
    e->decoded = (flags & kDecoded) != 0;
    e->succeeded = (flags & kSucceeded) != 0;
    e->has_window_offset = (flags & kHasWindowOffset) != 0;
    e->request = static_cast<bivrax::Request>(request);
    e->status = bivrax::Load32(in + kStatus);
    for (int i = 0; i < bivrax::int15::kWords; ++i) {
        e->words_in[i] = bivrax::Load16(in + kWordsIn + 2 * i);
        e->words_out[i] = bivrax::Load16(in + kWordsOut + 2 * i);
    }
    e->bus = in[kPci];
    e->device = in[kPci + 1];
    e->function = in[kPci + 2];
    e->offset = in[kPci + 3];
    e->access = in[kPci + 4];
    e->value = bivrax::Load32(in + kValue);
    e->physical = bivrax::Load32(in + kPhysical);
    e->length = bivrax::Load32(in + kLength);
    e->window = bivrax::Load32(in + kWindow);
    e->window_offset = bivrax::Load32(in + kWindowOffset);
    e->data_length = data_length;
    e->data = data_length != 0 ? in + kData : nullptr;
    *size = EncodedEventSize(data_length);
    return true;
}

}  // namespace winedriver
