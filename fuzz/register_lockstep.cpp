// Fuzz target: the board's own register block (GpioRegisters) and the
// verilated RTL block driven in lockstep by the same reads and writes, every
// offset of the window and every strobe; the input format is lockstep.h's.
// Checked: every value read and every pin the same, from reset to the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lockstep.h"
#include "require.h"
#include "rtl_registers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boardsim::GpioRegisters model;
    boardsim::rtl::RtlRegisters rtl;
    const std::string difference = boardsim::rtl::FirstDifference(model, rtl, data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "the model and the RTL differ: %s\n", difference.c_str());
    }
    fuzz::Require(difference.empty());
    return 0;
}
