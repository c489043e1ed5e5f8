#include "rtl_registers.h"

#include <utility>

#include "Vgpio_block.h"
#include "axi_bus.h"

namespace boardsim::rtl {

class RtlRegisters::Bus final : public AxiBus<Vgpio_block> {
  public:
    using AxiBus::AxiBus;
};

RtlRegisters::RtlRegisters(std::FILE* errors, std::function<void()> ended, MasterOptions options)
    : bus_(std::make_unique<Bus>(errors, std::move(ended), options)) {}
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
std::string RtlRegisters::end() const {
    return bus_->end();
}
AxiMaster& RtlRegisters::master() {
    return bus_->master();
}
const AxiMaster& RtlRegisters::master() const {
    return bus_->master();
}
void RtlRegisters::StartTrace(int fd, const std::string& path) {
    bus_->StartTrace(fd, path);
}
bool RtlRegisters::StopTrace() {
    return bus_->StopTrace();
}
bool RtlRegisters::trace_failed() const {
    return bus_->trace_failed();
}
std::string RtlRegisters::trace_error() const {
    return bus_->trace_error();
}

}  // namespace boardsim::rtl
