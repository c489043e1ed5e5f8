/*
 * Weighs a reply's header fields against the request and the reply's own length, and fills *fields
 * only once every test has passed.
 */
#include "deviceio/unix/reply_check.h"

#include "bivrax.h"
#include "simlink.h"

namespace deviceio::emulation {

bool CheckReply(const uint8_t* reply, size_t length, uint32_t out_length, bool want_back,
                uint32_t caller_length, Reply* fields) {
    namespace rp = simlink::reply;
    if (length < rp::kHeaderSize || bivrax::Load32(reply + rp::kMagic) != simlink::kReplyMagic) {
        return false;
    }
    Reply r;
    r.status = bivrax::Load32(reply + rp::kStatus);
    r.out_bytes = bivrax::Load32(reply + rp::kReturned);
    r.back = bivrax::Load32(reply + rp::kCallerLength);
    // With out_length 8 and no caller bytes, a reply that names 4 output bytes must be exactly
    // kHeaderSize + 4 long.
    if (r.out_bytes > out_length ||
        (r.back != 0 && !(want_back && r.status == 0 && r.back == caller_length)) ||
        length != rp::kHeaderSize + size_t{r.out_bytes} + r.back) {
        return false;
    }
    *fields = r;
    return true;
}

}  // namespace deviceio::emulation
