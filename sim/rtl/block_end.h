// A block that ends the simulation: its $stop, $finish, a failed $error or
// $fatal, or Verilator giving up on it (a combinational region that never
// settles); or the bus breaking an AXI4-Lite rule. Verilator's runtime would end the program there
// and then, with the board's socket left behind; this build's runtime calls the hooks of
// block_end.cpp instead, which throw BlockEnded out of the block's
// evaluation, to the bus that drives it (axi_bus.h).
#pragma once

#include <stdexcept>
#include <string>

namespace boardsim::rtl {

class BlockEnded : public std::runtime_error {
  public:
    // `what`: what the block did and where, "$finish at my_gpio.sv:12";
    // `finished`: it was a $finish, after which a simulation's final blocks
    // still run (not after $stop or an error).
    explicit BlockEnded(const std::string& what, bool finished = false)
        : std::runtime_error(what), finished_(finished) {}
    bool finished() const { return finished_; }

  private:
    bool finished_;
};

// An AXI4-Lite rule broken at the block's ports (axi_lite_rules.sv): `what`
// is "AXI rule broken: RULE (CH channel)".
class RuleBroken : public BlockEnded {
  public:
    using BlockEnded::BlockEnded;
};

}  // namespace boardsim::rtl
