// Fuzz target: the board core's handling of device-control requests, with
// separate input and output buffers or one buffer for both (as a buffered
// driver gets them). The input is a run of requests against one fresh board:
//   byte 0: the request (its low 3 bits pick one of the six, a private one or,
//           with 7, a raw 32-bit code from the next 4 bytes);
//   byte 1: bit 0 one shared buffer, bit 1 no output buffer at all;
//   byte 2, 3: input and output lengths; then the input bytes.
// The caller's memory is 64 bytes at 0x1000. Checked: no crash or sanitizer
// report; a refused request changes no state, returns nothing, leaves a
// separate output buffer and the caller's memory as they were; a served one
// returns no more than its output buffer holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bivrax.h"
#include "board.h"
#include "board_state.h"
#include "boardctl.h"

namespace {

constexpr uint32_t kCallerAddress = 0x1000;
constexpr uint32_t kCallerSize = 64;

struct Caller {
    uint8_t bytes[kCallerSize] = {};
    static bool Read(void* context, uint32_t at, uint8_t* into, uint32_t n) {
        auto* self = static_cast<Caller*>(context);
        if (at < kCallerAddress || uint64_t{at} + n > kCallerAddress + kCallerSize) {
            return false;
        }
        std::memcpy(into, self->bytes + (at - kCallerAddress), n);
        return true;
    }
    static bool Write(void* context, uint32_t at, const uint8_t* from, uint32_t n) {
        auto* self = static_cast<Caller*>(context);
        if (at < kCallerAddress || uint64_t{at} + n > kCallerAddress + kCallerSize) {
            return false;
        }
        std::memcpy(self->bytes + (at - kCallerAddress), from, n);
        return true;
    }
};

constexpr uint32_t kPrivate[] = {boardctl::kStatus, boardctl::kPeek, boardctl::kPoke,
                                 boardctl::kConfigure};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static boardsim::Board board;
    board = boardsim::Board();
    Caller caller;
    for (uint32_t i = 0; i < kCallerSize; ++i) {
        caller.bytes[i] = static_cast<uint8_t>(i);
    }
    boardsim::CallerAccess access{&caller, &Caller::Read, &Caller::Write};
    std::vector<uint8_t> in, out, before_out;

    size_t at = 0;
    while (size - at >= 4) {
        uint8_t pick = data[at];
        uint8_t flags = data[at + 1];
        uint32_t in_length = data[at + 2];
        uint32_t out_length = data[at + 3];
        at += 4;
        uint32_t code;
        if ((pick & 7) < bivrax::kRequestCount) {
            code = bivrax::kRequests[pick & 7].code;
        } else if ((pick & 7) == 6) {
            code = kPrivate[(pick >> 3) % 4];
        } else {
            if (size - at < 4) {
                break;
            }
            code = bivrax::Load32(data + at);
            at += 4;
        }
        if (size - at < in_length) {
            break;
        }
        bool shared = (flags & 1) != 0;
        bool no_output = (flags & 2) != 0;
        in.assign(data + at, data + at + in_length);
        at += in_length;
        out.assign(out_length, 0xA5);
        if (shared) {
            in.resize(in_length > out_length ? in_length : out_length, 0);
        }
        uint8_t* out_buffer = no_output ? nullptr : (shared ? in.data() : out.data());
        before_out = out;
        fuzz::BoardState before(board);
        uint8_t caller_before[kCallerSize];
        std::memcpy(caller_before, caller.bytes, kCallerSize);

        uint32_t returned = 0;
        uint32_t status = board.Dispatch(7, code, in_length != 0 ? in.data() : nullptr, in_length,
                                         out_buffer, no_output ? 0 : out_length, &returned, access);
        if (status != 0) {
            fuzz::Require(fuzz::BoardState(board) == before);
            fuzz::Require(returned == 0);
            fuzz::Require(std::memcmp(caller.bytes, caller_before, kCallerSize) == 0);
            if (!shared) {
                fuzz::Require(out == before_out);
            }
        } else {
            fuzz::Require(returned <= (no_output ? 0 : out_length));
        }
    }
    return 0;
}
