// The register window served by RTL: the block this build verilated (the
// reference tavro_gpio.sv, or the one TAVRO_RTL_SOURCE names), driven over
// AXI4-Lite one transaction per access (axi_bus.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "registers.h"

namespace boardsim::rtl {

class RtlRegisters final : public RegisterBlock {
  public:
    // A block that stops answering is said once on `errors`.
    explicit RtlRegisters(std::FILE* errors = stderr);
    ~RtlRegisters();
    RtlRegisters(const RtlRegisters&) = delete;
    RtlRegisters& operator=(const RtlRegisters&) = delete;

    uint32_t Read(uint32_t offset) const override;
    void Write(uint32_t offset, uint32_t value, uint32_t strobe) override;
    Pins pins() const override;

    // The block's bus and pins as a Value Change Dump, in clock cycles.
    bool StartTrace(const std::string& path, std::string* error);

  private:
    class Bus;
    std::unique_ptr<Bus> bus_;
};

}  // namespace boardsim::rtl
