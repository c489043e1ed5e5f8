// Fuzz target: the board's own register block (GpioRegisters) and the
// verilated RTL block driven in lockstep by the same reads and writes, every
// offset of the window and every strobe, the bus paced as each access's
// bytes say and reset in the middle of an access now and then (the model
// with it); the input format is lockstep.h's. Checked: every value read and
// every pin the same, from reset to the end, and the block keeping to the
// bus's protocol. At the end the run's bus coverage is said on stderr.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lockstep.h"
#include "require.h"
#include "rtl_registers.h"

namespace {

// How the whole run paced the bus, said once the fuzzer ends.
struct RunCoverage {
    boardsim::rtl::BusCoverage total;
    ~RunCoverage() { std::fprintf(stderr, "bus coverage: %s\n", total.Text().c_str()); }
} run_coverage;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boardsim::GpioRegisters model;
    boardsim::rtl::RtlRegisters rtl(stderr, {}, {.resets_mid_access = true});
    const std::string difference = boardsim::rtl::FirstDifference(model, rtl, data, size);
    run_coverage.total += rtl.master().coverage();
    if (!difference.empty()) {
        std::fprintf(stderr, "the model and the RTL differ: %s\n", difference.c_str());
    }
    fuzz::Require(difference.empty());
    return 0;
}
