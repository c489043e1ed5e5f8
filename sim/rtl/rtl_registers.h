// The register window served by RTL: the block this build verilated (the
// reference tavro_gpio.sv, or the one TAVRO_RTL_SOURCE names), driven over
// AXI4-Lite one transaction per access by a master that paces every channel
// on its own and checks the block (axi_master.h), on the caller's thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "axi_master.h"
#include "registers.h"

namespace boardsim::rtl {

class RtlRegisters final : public RegisterBlock {
  public:
    // A block that stops answering, or ends the simulation, is said once on
    // `errors`; `ended` (may be empty) is called when it ends the simulation.
    explicit RtlRegisters(std::FILE* errors = stderr, std::function<void()> ended = {},
                          MasterOptions options = {});
    ~RtlRegisters();
    RtlRegisters(const RtlRegisters&) = delete;
    RtlRegisters& operator=(const RtlRegisters&) = delete;

    uint32_t Read(uint32_t offset) const override;
    void Write(uint32_t offset, uint32_t value, uint32_t strobe) override;
    Pins pins() const override;

    // What the block did to end the simulation, and where; empty while it
    // has not.
    std::string end() const;

    // The master that drives it: its pacing, what it found, its coverage.
    AxiMaster& master();
    const AxiMaster& master() const;

    // The block's bus and pins traced to `fd`, the file `path` open for
    // writing (taken): as FST where `path` ends in ".fst", else as a Value
    // Change Dump; from a reset at time 0, a clock cycle 10 ns (axi_bus.h).
    // Call before the first access. A write that fails is said at once on
    // `errors`, and the block runs on.
    void StartTrace(int fd, const std::string& path);
    // The request being served came at `us`, on the board's time axis:
    // shown in the trace beside its cycles.
    void SetRequestTime(uint64_t us);
    // Closes it; false, with trace_error() saying why, when a write failed.
    bool StopTrace();
    bool trace_failed() const;
    std::string trace_error() const;

    class Bus;  // the block as verilated for one trace format

  private:
    std::FILE* errors_;
    std::function<void()> ended_;
    MasterOptions options_;
    std::unique_ptr<Bus> bus_;
};

}  // namespace boardsim::rtl
