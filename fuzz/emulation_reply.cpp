// Fuzz target: the device emulation's check of a reply from the simulator,
// which trusts nothing in it beyond what the request allows. The input is the
// request's side (2 bytes output length, 1 byte whether it takes caller bytes
// back, 2 bytes their length, all little-endian) and then the reply's bytes.
// Checked: no crash or sanitizer report (the check reads nothing past the
// reply), and a reply it accepts is exactly as long as its header says, with
// no more output than the request's buffer, and caller bytes only for a
// request that takes them back, only on success and all of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deviceio/unix/reply_check.h"
#include "require.h"
#include "simlink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rp = simlink::reply;
    if (size < 5) {
        return 0;
    }
    uint32_t out_length = data[0] | (uint32_t{data[1]} << 8);
    bool want_back = (data[2] & 1) != 0;
    uint32_t caller_length = data[3] | (uint32_t{data[4]} << 8);
    std::vector<uint8_t> reply(data + 5, data + size);

    deviceio::emulation::Reply fields;
    if (!deviceio::emulation::CheckReply(reply.data(), reply.size(), out_length, want_back,
                                         caller_length, &fields)) {
        return 0;
    }
    fuzz::Require(reply.size() == rp::kHeaderSize + size_t{fields.out_bytes} + fields.back);
    fuzz::Require(fields.out_bytes <= out_length);
    fuzz::Require(fields.back == 0 ||
                  (want_back && fields.status == 0 && fields.back == caller_length));
    return 0;
}
