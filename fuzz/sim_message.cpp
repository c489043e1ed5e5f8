// Fuzz target: the simulator's answer to one message from a client, bytes in
// and the reply out, as tavro-boardsim serves it. The input is a run of
// messages to one fresh board, each a 2-byte little-endian length and that
// many bytes, so that a mapping made by one can be used by the next.
// Checked: no crash or sanitizer report; every reply fits the reply buffer and
// passes the device emulation's own check of a reply to that request; a
// malformed message is refused with ERROR_INVALID_PARAMETER alone; a refused
// request changes no state.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bivrax.h"
#include "board.h"
#include "board_state.h"
#include "deviceio/unix/reply_check.h"
#include "server.h"
#include "simlink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rq = simlink::request;
    namespace rp = simlink::reply;
    static boardsim::Board board;
    board = boardsim::Board();
    static std::vector<uint8_t> reply(rp::kMaxSize);
    size_t at = 0;
    while (size - at >= 2) {
        size_t length = data[at] | (size_t{data[at + 1]} << 8);
        at += 2;
        if (size - at < length) {
            length = size - at;
        }
        // The message in a buffer of its own size, so that a read past its
        // end is the sanitizer's to see.
        std::vector<uint8_t> message(data + at, data + at + length);
        at += length;

        fuzz::BoardState before(board);
        bool reached = true;
        size_t answer = boardsim::AnswerMessage(board, 1, message.data(), message.size(),
                                                reply.data(), &reached);
        fuzz::Require(answer >= rp::kHeaderSize && answer <= rp::kMaxSize);
        fuzz::Require(bivrax::Load32(reply.data() + rp::kMagic) == simlink::kReplyMagic);
        uint32_t status = bivrax::Load32(reply.data() + rp::kStatus);
        if (!reached) {
            fuzz::Require(answer == rp::kHeaderSize && status == win32::ERROR_INVALID_PARAMETER);
            fuzz::Require(fuzz::BoardState(board) == before);
            continue;
        }
        uint32_t out_length = bivrax::Load32(message.data() + rq::kOutLength);
        uint32_t flags = bivrax::Load32(message.data() + rq::kCallerFlags);
        uint32_t caller_length = bivrax::Load32(message.data() + rq::kCallerLength);
        deviceio::emulation::Reply fields;
        fuzz::Require(deviceio::emulation::CheckReply(reply.data(), answer, out_length,
                                                      (flags & simlink::kCallerBytesOut) != 0,
                                                      caller_length, &fields));
        if (status != 0) {
            fuzz::Require(fields.out_bytes == 0 && fields.back == 0);
            fuzz::Require(fuzz::BoardState(board) == before);
        }
    }
    return 0;
}
