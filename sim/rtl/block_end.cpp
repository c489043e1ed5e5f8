// Verilator's hooks for the end of a simulation, in place of its runtime's
// (which this build compiles with VL_USER_STOP, VL_USER_FINISH and
// VL_USER_FATAL), and the rules' own: each throws BlockEnded.
#include <verilated.h>

#include <string>

#include "block_end.h"

namespace {

std::string Where(const char* filename, int linenum) {
    if (filename == nullptr || filename[0] == '\0') {
        return "";
    }
    return " at " + std::string(filename) + ":" + std::to_string(linenum);
}

}  // namespace

// $stop, and $error and $fatal, which Verilator makes a $stop after their
// message (on standard output).
void vl_stop(const char* filename, int linenum, const char*) {
    Verilated::threadContextp()->gotFinish(true);
    throw boardsim::rtl::BlockEnded("$stop, $error or $fatal" + Where(filename, linenum));
}

void vl_finish(const char* filename, int linenum, const char*) {
    Verilated::threadContextp()->gotFinish(true);
    throw boardsim::rtl::BlockEnded("$finish" + Where(filename, linenum), true);
}

// Verilator's own: "Active region did not converge." and the like.
void vl_fatal(const char* filename, int linenum, const char*, const char* msg) {
    Verilated::threadContextp()->gotFinish(true);
    throw boardsim::rtl::BlockEnded("Verilator's error" + Where(filename, linenum) + ": " +
                                    std::string(msg != nullptr ? msg : ""));
}

// Imported by axi_lite_rules.sv (DPI-C), called where an assertion fails.
extern "C" void tavro_axi_rule_broken(const char* text) {
    throw boardsim::rtl::RuleBroken(text != nullptr ? text : "AXI rule broken");
}
