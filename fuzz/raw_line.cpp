// Fuzz target: a raw request line as the Wine tools read it (sim/wine/raw.h),
// and the request it makes as the test driver serves it. The input is text,
// one line a request, against one fresh board; the word SCRATCH names the
// caller's 64 bytes at 0x1000. Each line that reads is buffered as the
// driver gets a buffered request (one system buffer of the larger length,
// the input at its start, for input and output), served by the board core,
// and each trace event is encoded as the driver keeps it and decoded back
// as the control tool reads it (driverctl.h).
// Checked: no crash or sanitizer report; a line read gives no more input or
// output than the largest buffer; a served request returns no more than its
// output; every encoded event decodes, from exactly its own size and not from less,
// to the event it was made from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"
#include "driverctl.h"
#include "raw.h"
#include "require.h"

namespace {

constexpr uint32_t kCallerAddress = 0x1000;
constexpr uint32_t kCallerSize = 64;
constexpr uint64_t kOwner = 7;  // the driver's file object

struct Caller {
    uint8_t bytes[kCallerSize] = {};
    static bool Reaches(uint32_t at, uint32_t n) {
        return at >= kCallerAddress && uint64_t{at} + n <= kCallerAddress + kCallerSize;
    }
    static bool Read(void* context, uint32_t at, uint8_t* into, uint32_t n) {
        if (!Reaches(at, n)) {
            return false;
        }
        std::memcpy(into, static_cast<Caller*>(context)->bytes + (at - kCallerAddress), n);
        return true;
    }
    static bool Write(void* context, uint32_t at, const uint8_t* from, uint32_t n) {
        if (!Reaches(at, n)) {
            return false;
        }
        std::memcpy(static_cast<Caller*>(context)->bytes + (at - kCallerAddress), from, n);
        return true;
    }
};

bool SameEvent(const boardsim::TraceEvent& a, const boardsim::TraceEvent& b) {
    uint32_t a_length = a.data != nullptr ? a.data_length : 0;
    uint32_t b_length = b.data != nullptr ? b.data_length : 0;
    return a.code == b.code && a.known == b.known && a.request == b.request &&
           a.status == b.status && a.decoded == b.decoded && a.succeeded == b.succeeded &&
           std::equal(a.words_in, a.words_in + bivrax::int15::kWords, b.words_in) &&
           std::equal(a.words_out, a.words_out + bivrax::int15::kWords, b.words_out) &&
           a.bus == b.bus && a.device == b.device && a.function == b.function &&
           a.offset == b.offset && a.access == b.access && a.value == b.value &&
           a.physical == b.physical && a.length == b.length && a.window == b.window &&
           a.has_window_offset == b.has_window_offset && a.window_offset == b.window_offset &&
           a_length == b_length && (a_length == 0 || std::memcmp(a.data, b.data, a_length) == 0);
}

// The driver's trace sink, with the control tool's reading of each event.
void RoundTrip(void*, const boardsim::TraceEvent& event) {
    uint32_t data_length = event.data != nullptr ? event.data_length : 0;
    uint32_t size = winedriver::EncodedEventSize(data_length);
    std::vector<uint8_t> encoded(size, 0xA5);
    winedriver::EncodeTraceEvent(event, encoded.data());
    boardsim::TraceEvent back;
    uint32_t used = 0;
    fuzz::Require(winedriver::DecodeTraceEvent(encoded.data(), size, &back, &used));
    fuzz::Require(used == size);
    fuzz::Require(SameEvent(event, back));
    boardsim::TraceEvent cut;
    fuzz::Require(!winedriver::DecodeTraceEvent(encoded.data(), size - 1, &cut, &used));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static boardsim::Board board;
    board = boardsim::Board();
    board.SetTraceSink({nullptr, &RoundTrip});
    Caller caller;
    for (uint32_t i = 0; i < kCallerSize; ++i) {
        caller.bytes[i] = static_cast<uint8_t>(i);
    }
    boardsim::CallerAccess access{&caller, &Caller::Read, &Caller::Write};
    const winedriver::RawWord words[] = {{"SCRATCH", kCallerAddress}};

    std::string_view text(reinterpret_cast<const char*>(data), size);
    winedriver::RawRequest request;
    std::string error;
    std::vector<uint8_t> buffer;
    while (!text.empty()) {
        size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        error.clear();
        if (!winedriver::ParseRawLine(line, words, &request, &error)) {
            fuzz::Require(!error.empty());
            continue;
        }
        fuzz::Require(request.in.size() <= winedriver::kMaxRawBuffer);
        fuzz::Require(request.out_length <= winedriver::kMaxRawBuffer);

        auto in_length = static_cast<uint32_t>(request.in.size());
        buffer.assign(std::max(in_length, request.out_length), 0);
        std::copy(request.in.begin(), request.in.end(), buffer.begin());
        uint8_t* system_buffer = buffer.empty() ? nullptr : buffer.data();
        uint32_t returned = 0;
        board.Dispatch(kOwner, request.code, system_buffer, in_length, system_buffer,
                       request.out_length, &returned, access);
        fuzz::Require(returned <= request.out_length);
    }
    return 0;
}
