// A Verilated register block behind the core's RegisterBlock: each Read is
// one AXI4-Lite read (AR, then R) and each Write one write (AW and W, then
// B), clocked here cycle by cycle. `Model` is the class Verilator made of a
// top module with the port list of tavro_gpio.sv.
//
// A block that does not answer within kMaxCycles of a handshake is broken:
// that is said once, on the error stream given, and from then on every read
// gives all ones (as a bus that nothing answers) and writes go nowhere. So
// is one that ends the simulation (block_end.h), said with what it did and
// where; then `ended`, when given, is called too (the board stops).
#pragma once

#include <verilated.h>
#include <verilated_vcd_c.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "block_end.h"
#include "registers.h"
#include "vcd_output.h"

namespace boardsim::rtl {

template <class Model>
class AxiBus : public RegisterBlock {
  public:
    // Cycles a block may take to take a request or to answer it.
    static constexpr int kMaxCycles = 64;

    explicit AxiBus(std::FILE* errors = stderr, std::function<void()> ended = {})
        : context_(std::make_unique<VerilatedContext>()),
          errors_(errors),
          ended_(std::move(ended)) {
        context_->traceEverOn(true);
        // Verilator's default is a pool of workers, one per core, for each
        // context; the block is verilated for one thread and is driven a
        // transaction at a time, so the workers would only idle (and, made
        // and ended for every block, pile up in a long fuzz run).
        context_->threads(1);
        model_ = std::make_unique<Model>(context_.get(), "block");
        model_->aresetn = 0;
        for (int i = 0; i < 4; ++i) {
            Cycle();
        }
        model_->aresetn = 1;
        Cycle();
    }
    ~AxiBus() { StopTrace(); }
    AxiBus(const AxiBus&) = delete;
    AxiBus& operator=(const AxiBus&) = delete;

    uint32_t Read(uint32_t offset) const override {
        if (broken_) {
            return 0xFFFFFFFF;
        }
        Model& m = *model_;
        m.s_axi_araddr = offset;
        m.s_axi_arvalid = 1;
        m.s_axi_rready = 1;
        if (!Await([&m] { return m.s_axi_arready != 0; }, "take the read address", offset)) {
            return 0xFFFFFFFF;
        }
        Cycle();
        m.s_axi_arvalid = 0;
        if (!Await([&m] { return m.s_axi_rvalid != 0; }, "answer the read", offset)) {
            return 0xFFFFFFFF;
        }
        // Taken before the edge that ends the handshake, as a master does.
        const uint32_t value = m.s_axi_rdata;
        Cycle();
        m.s_axi_rready = 0;
        Settle();
        return value;
    }

    void Write(uint32_t offset, uint32_t value, uint32_t strobe) override {
        if (broken_) {
            return;
        }
        Model& m = *model_;
        m.s_axi_awaddr = offset;
        m.s_axi_awvalid = 1;
        m.s_axi_wdata = value;
        m.s_axi_wstrb = strobe & kAllBytes;
        m.s_axi_wvalid = 1;
        m.s_axi_bready = 1;
        // Address and data are each taken on their own handshake, in
        // whichever cycle the block is ready for it.
        Settle();
        for (int cycles = 0; m.s_axi_awvalid || m.s_axi_wvalid; ++cycles) {
            if (!end_.empty()) {
                return;
            }
            if (cycles == kMaxCycles) {
                Broke("take the write", offset);
                return;
            }
            const bool aw = m.s_axi_awvalid && m.s_axi_awready;
            const bool w = m.s_axi_wvalid && m.s_axi_wready;
            Cycle();
            m.s_axi_awvalid = aw ? 0 : m.s_axi_awvalid;
            m.s_axi_wvalid = w ? 0 : m.s_axi_wvalid;
            Settle();
        }
        if (!Await([&m] { return m.s_axi_bvalid != 0; }, "answer the write", offset)) {
            return;
        }
        Cycle();
        m.s_axi_bready = 0;
        Settle();
    }

    Pins pins() const override {
        return Pins{model_->gpio1_level, model_->gpio1_enable, model_->gpio2_level,
                    model_->gpio2_enable};
    }

    bool broken() const { return broken_; }
    // It ended the simulation: what it did and where; else empty.
    const std::string& end() const { return end_; }

    // Writes the block's own signals to `fd` (the file `path`, open for
    // writing; taken) as a Value Change Dump, two time steps a clock cycle.
    // A write that fails is said at once on the error stream (vcd_output.h).
    void StartTrace(int fd, const std::string& path) {
        output_ = std::make_unique<VcdOutput>(fd, path, errors_);
        trace_ = std::make_unique<VerilatedVcdC>(output_.get());
        model_->trace(trace_.get(), 99);
        trace_->open(path.c_str());
        trace_->dump(2 * cycle_ + 1);
        trace_->flush();
        output_->Mark(cycle_);
    }
    // Writes what is kept back and closes the trace; false when that or an
    // earlier write failed, with trace_error() saying why.
    bool StopTrace() {
        if (trace_) {
            trace_->close();
            trace_.reset();
        }
        return !output_ || !output_->failed();
    }
    bool trace_failed() const { return output_ && output_->failed(); }
    std::string trace_error() const { return output_ ? output_->error() : ""; }

  private:
    // One clock cycle: the rising edge, where the block acts on the inputs
    // set before it, then the falling one.
    void Cycle() const {
        model_->aclk = 1;
        Eval();
        ++cycle_;
        if (trace_) {
            trace_->dump(2 * cycle_);
        }
        model_->aclk = 0;
        Eval();
        if (trace_) {
            trace_->dump(2 * cycle_ + 1);
            trace_->flush();
            output_->Mark(cycle_);
        }
    }
    // The block's outputs, recomputed after inputs changed between edges.
    void Settle() const { Eval(); }

    // Nothing more once the block has ended the simulation: its state is
    // that of an evaluation cut short.
    void Eval() const {
        if (!end_.empty()) {
            return;
        }
        try {
            model_->eval();
        } catch (const BlockEnded& ended) {
            end_ = ended.what();
            broken_ = true;
            if (errors_ != nullptr) {
                std::fprintf(
                    errors_,
                    "tavro-boardsim: the RTL register block ended the simulation (%s); %s\n",
                    ended.what(),
                    ended_ ? "stopping the board"
                           : "from now on the window reads all ones and ignores writes");
                std::fflush(errors_);
            }
            if (ended_) {
                ended_();
            }
        }
    }

    // Clocks until `ready` holds before an edge (the handshake's, which the
    // caller then takes). False, broken, after kMaxCycles.
    template <class Ready>
    bool Await(Ready ready, const char* what, uint32_t offset) const {
        Settle();
        for (int cycles = 0; !ready(); ++cycles) {
            if (!end_.empty()) {
                return false;
            }
            if (cycles == kMaxCycles) {
                Broke(what, offset);
                return false;
            }
            Cycle();
        }
        return true;
    }

    void Broke(const char* what, uint32_t offset) const {
        broken_ = true;
        if (errors_ != nullptr) {
            std::fprintf(errors_,
                         "tavro-boardsim: the RTL register block did not %s at 0x%03X within %d "
                         "cycles; from now on the window reads all ones and ignores writes\n",
                         what, static_cast<unsigned>(offset), kMaxCycles);
            std::fflush(errors_);
        }
    }

    std::unique_ptr<VerilatedContext> context_;
    std::unique_ptr<Model> model_;
    std::unique_ptr<VcdOutput> output_;  // outlives the trace, which writes to it
    std::unique_ptr<VerilatedVcdC> trace_;
    std::FILE* errors_;
    std::function<void()> ended_;
    mutable uint64_t cycle_ = 0;
    mutable bool broken_ = false;
    mutable std::string end_;
};

}  // namespace boardsim::rtl
