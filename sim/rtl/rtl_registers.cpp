/*
 * Serves register accesses from a verilated block through an interface that hides which trace
 * format its model was built for. The constructor makes the plain model, StartTrace swaps in the
 * FST one when the path asks for it, and the other methods forward to whichever bus is current.
 * The error stream, callback and options are kept so that the second bus can be built like the
 * first.
 */
#include "rtl_registers.h"

#include <utility>

#include "Vgpio_block.h"
#include "Vgpio_block_fst.h"
#include "axi_bus.h"

namespace boardsim::rtl {

// The block as verilated for one trace format.
class RtlRegisters::Bus {
  public:
    virtual ~Bus() = default;
    virtual uint32_t Read(uint32_t offset) = 0;
    virtual void Write(uint32_t offset, uint32_t value, uint32_t strobe) = 0;
    virtual Pins pins() const = 0;
    virtual std::string end() const = 0;
    virtual AxiMaster& master() = 0;
    virtual void StartTrace(int fd, const std::string& path) = 0;
    virtual void SetRequestTime(uint64_t us) = 0;
    virtual bool StopTrace() = 0;
    virtual bool trace_failed() const = 0;
    virtual std::string trace_error() const = 0;
};

namespace {

// AxiBus<Model> is a distinct type for each generated model; this adapter gives them one base that
// a single pointer can hold.
template <class Model>
class BusOf final : public RtlRegisters::Bus {
  public:
    BusOf(std::FILE* errors, std::function<void()> ended, MasterOptions options)
        : bus_(errors, std::move(ended), options) {}
    uint32_t Read(uint32_t offset) override { return bus_.Read(offset); }
    void Write(uint32_t offset, uint32_t value, uint32_t strobe) override {
        bus_.Write(offset, value, strobe);
    }
    Pins pins() const override { return bus_.pins(); }
    std::string end() const override { return bus_.end(); }
    AxiMaster& master() override { return bus_.master(); }
    void StartTrace(int fd, const std::string& path) override { bus_.StartTrace(fd, path); }
    void SetRequestTime(uint64_t us) override { bus_.SetRequestTime(us); }
    bool StopTrace() override { return bus_.StopTrace(); }
    bool trace_failed() const override { return bus_.trace_failed(); }
    std::string trace_error() const override { return bus_.trace_error(); }

  private:
    AxiBus<Model> bus_;
};

// Compares the end of the path exactly: "run.fst" matches, "run.FST" does not. The length test
// comes first because the subtraction would wrap on a path shorter than the suffix.
bool IsFst(const std::string& path) {
    constexpr std::string_view kSuffix = ".fst";
    return path.size() >= kSuffix.size() &&
           path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace

// bus_ is declared last, so the members it is built from are already set. ended_ is copied into
// the bus, not moved, since StartTrace may need it again.
RtlRegisters::RtlRegisters(std::FILE* errors, std::function<void()> ended, MasterOptions options)
    : errors_(errors),
      ended_(std::move(ended)),
      options_(options),
      bus_(std::make_unique<BusOf<Vgpio_block>>(errors_, ended_, options_)) {}
// Defined here because unique_ptr needs the complete Bus to delete it.
RtlRegisters::~RtlRegisters() = default;

// Const covers the pointer, not the bus behind it, so this may call the bus's non-const Read.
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
// Fetch master() again after this call: an FST path destroys the bus that an earlier reference was
// obtained from.
void RtlRegisters::StartTrace(int fd, const std::string& path) {
    if (IsFst(path)) {
        // A model of its own: Verilator makes one for each format. Tracing
        // starts from a reset, so the block's state is that of a new one.
        bus_ = std::make_unique<BusOf<Vgpio_block_fst>>(errors_, ended_, options_);
    }
    bus_->StartTrace(fd, path);
}
void RtlRegisters::SetRequestTime(uint64_t us) {
    bus_->SetRequestTime(us);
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
