/*
 * Forwards each register access, pin read and trace request to an AxiBus around the verilated
 * Vgpio_block, keeping the Verilator headers out of rtl_registers.h.
 */
#include "rtl_registers.h"

#include "Vgpio_block.h"
#include "axi_bus.h"

namespace boardsim::rtl {

class RtlRegisters::Bus final : public AxiBus<Vgpio_block> {
  public:
    using AxiBus::AxiBus;
};

RtlRegisters::RtlRegisters(std::FILE* errors) : bus_(std::make_unique<Bus>(errors)) {}
// Defined here because unique_ptr can delete Bus only where its type is complete.
RtlRegisters::~RtlRegisters() = default;

uint32_t RtlRegisters::Read(uint32_t offset) const {
    return bus_->Read(offset);
}
void RtlRegisters::Write(uint32_t offset, uint32_t value, uint32_t strobe) {
    bus_->Write(offset, value, strobe);
}
Pins RtlRegisters::pins() const {
    return bus_->pins();
}
bool RtlRegisters::StartTrace(const std::string& path, std::string* error) {
    return bus_->StartTrace(path, error);
}

}  // namespace boardsim::rtl
