// Fuzz target: the board's own register block (GpioRegisters) and the
// verilated RTL block driven in lockstep by the same reads and writes, every
// offset of the window and every strobe, the bus paced as each access's
// bytes say and reset in the middle of an access now and then (the model
// with it); the input format is lockstep.h's. Checked: every value read and
// every pin the same, from reset to the end, and the block keeping to the
// bus's protocol. The block starts from a random state of the input's own.
// At the end the run's bus coverage is said on stderr.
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

// The bus's seed (the block's initial state, the idle lines' junk) from
// the input as a whole (FNV-1a): each input starts the block from a state
// of its own, and the same input from the same one again.
uint64_t SeedOf(const uint8_t* data, size_t size) {
    uint64_t seed = 0xCBF29CE484222325;
    for (size_t i = 0; i < size; ++i) {
        seed = (seed ^ data[i]) * 0x100000001B3;
    }
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boardsim::GpioRegisters model;
    const uint64_t seed = SeedOf(data, size);
    boardsim::rtl::RtlRegisters rtl(stderr, {}, {.seed = seed, .resets_mid_access = true});
    const std::string difference = boardsim::rtl::FirstDifference(model, rtl, data, size);
    run_coverage.total += rtl.master().coverage();
    if (!difference.empty()) {
        std::fprintf(stderr, "the board model and the RTL block differ (bus seed 0x%016llX): %s\n",
                     static_cast<unsigned long long>(seed), difference.c_str());
    }
    fuzz::Require(difference.empty());
    return 0;
}
