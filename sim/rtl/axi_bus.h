// A Verilated register block behind the core's RegisterBlock: each Read is
// one AXI4-Lite read and each Write one write, made by the master of
// axi_master.h, which paces every channel on its own and checks what the
// block does; clocked here cycle by cycle. `Model` is the class Verilator
// made of a top module with the port list of tavro_gpio.sv.
//
// A block that breaks the protocol is said once, on the error stream given,
// and goes on (master().fault() says it too). One that does not take or
// answer a request within AxiMaster::kMaxCycles is broken: that is said
// once, and from then on every read gives all ones (as a bus that nothing
// answers) and writes go nowhere. So is one that ends the simulation
// (block_end.h), said with what it did and where; then `ended`, when given,
// is called too (the board stops).
//
// The block starts from a random state drawn from the master's seed (it is
// verilated with --x-initial unique), so that a register its reset leaves
// alone shows, and the same seed gives the same state again. Its clock has
// a period of kClockPeriodNs, kept as the context's time, so that $time and
// $display in a block tell the cycle, and its trace has the same times;
// its final blocks run when the bus goes, as at the end of a simulation.
#pragma once

#include <verilated.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "axi_master.h"
#include "block_end.h"
#include "block_trace.h"
#include "registers.h"

namespace boardsim::rtl {

template <class Model>
class AxiBus : public RegisterBlock {
  public:
    // The clock's period, in the context's time: each cycle's falling edge,
    // where the master drives, then half a period later its rising edge,
    // the n-th at n periods.
    static constexpr int kClockPeriodNs = 10;
    // Cycles in reset at the start, as at power-up.
    static constexpr int kResetCycles = 4;

    explicit AxiBus(std::FILE* errors = stderr, std::function<void()> ended = {},
                    MasterOptions options = {})
        : context_(std::make_unique<VerilatedContext>()),
          errors_(errors),
          ended_(std::move(ended)),
          master_(options) {
        context_->traceEverOn(true);
        // Verilator's default is a pool of workers, one per core, for each
        // context; the block is verilated for one thread and is driven a
        // transaction at a time, so the workers would only idle (and, made
        // and ended for every block, pile up in a long fuzz run).
        context_->threads(1);
        // Drawn as the model is made: each variable random.
        context_->randReset(2);
        context_->randSeed(VerilatorSeed(options.seed));
        model_ = std::make_unique<Model>(context_.get(), "block");
        half_period_ = HalfPeriod(context_->timeprecision());
        // The clock starts low, so that the first cycle has its rising edge.
        model_->aclk = 0;
        master_.Reset(kResetCycles);
        Run();
        Cycle();
    }
    ~AxiBus() {
        StopTrace();
        Final();
    }
    AxiBus(const AxiBus&) = delete;
    AxiBus& operator=(const AxiBus&) = delete;

    uint32_t Read(uint32_t offset) const override {
        if (broken_) {
            return 0xFFFFFFFF;
        }
        master_.Read(offset);
        const bool answered = Run();
        FlushTrace();
        return answered ? master_.value() : 0xFFFFFFFF;
    }

    void Write(uint32_t offset, uint32_t value, uint32_t strobe) override {
        if (broken_) {
            return;
        }
        master_.Write(offset, value, strobe & kAllBytes);
        Run();
        FlushTrace();
    }

    Pins pins() const override {
        return Pins{model_->gpio1_level, model_->gpio1_enable, model_->gpio2_level,
                    model_->gpio2_enable};
    }

    bool broken() const { return broken_; }
    AxiMaster& master() { return master_; }
    const AxiMaster& master() const { return master_; }
    // It ended the simulation: what it did and where; else empty.
    const std::string& end() const { return end_; }

    // Traces the block's own signals to `fd` (the file `path`, open for
    // writing; taken), in the format the model was verilated for
    // (block_trace.h), from a reset of the block at time 0, where the
    // context's time starts again too: call before the first access. A
    // write that fails is said at once on the error stream.
    void StartTrace(int fd, const std::string& path) {
        trace_ = std::make_unique<BlockTrace<TraceOf<Model>>>(*model_, fd, path, errors_);
        trace_path_ = path;
        cycle_ = 0;
        context_->time(0);
        // In reset from the first rising edge on, the first of its cycles.
        master_.Reset(kResetCycles - 1);
        Drive(master_.Inputs());
        model_->aclk = 1;
        Eval();
        trace_->Dump(RisingEdge(0));
        Run();
        Cycle();
        FlushTrace();
    }
    // The time of the request being served, microseconds on the board's
    // time axis, for the trace to show beside its cycles.
    void SetRequestTime(uint64_t us) {
        if (trace_) {
            trace_->SetRequestTime(us);
        }
    }
    // Writes what is kept back and closes the trace; false when that or an
    // earlier write failed, with trace_error() saying why.
    bool StopTrace() {
        if (trace_) {
            // Half a cycle more, so that viewers show the last values.
            trace_->Dump(RisingEdge(cycle_) + kClockPeriodNs / 2);
        }
        return !trace_ || trace_->Close();
    }
    bool trace_failed() const { return trace_ && trace_->failed(); }
    std::string trace_error() const { return trace_ ? trace_->error() : ""; }

  private:
    // One clock cycle: the falling edge, where the master drives its
    // inputs; then, with the block's outputs settled, the master samples
    // them, and the rising edge, where the block acts on the inputs.
    void Cycle() const {
        context_->time(half_period_ * (2 * cycle_ + 1));
        model_->aclk = 0;
        Drive(master_.Inputs());
        Settle();
        master_.Clock(Outputs());
        ++cycle_;
        context_->time(half_period_ * 2 * cycle_);
        model_->aclk = 1;
        Eval();
        if (trace_) {
            trace_->Dump(RisingEdge(cycle_));
        }
    }
    // The block's outputs, recomputed after its inputs changed between
    // edges.
    void Settle() const {
        Eval();
        if (trace_) {
            trace_->Dump(RisingEdge(cycle_) + kClockPeriodNs / 2);
        }
    }
    // The trace's time, in nanoseconds, of the n-th rising edge.
    static uint64_t RisingEdge(uint64_t n) { return n * kClockPeriodNs; }
    // After each access, so that a viewer finds it in the file.
    void FlushTrace() const {
        if (trace_) {
            trace_->Flush(cycle_);
        }
    }

    void Drive(const MasterSignals& in) const {
        Model& m = *model_;
        m.aresetn = in.aresetn;
        m.s_axi_awaddr = in.awaddr;
        m.s_axi_awvalid = in.awvalid;
        m.s_axi_wdata = in.wdata;
        m.s_axi_wstrb = in.wstrb;
        m.s_axi_wvalid = in.wvalid;
        m.s_axi_bready = in.bready;
        m.s_axi_araddr = in.araddr;
        m.s_axi_arvalid = in.arvalid;
        m.s_axi_rready = in.rready;
    }
    SlaveSignals Outputs() const {
        const Model& m = *model_;
        return SlaveSignals{m.s_axi_awready != 0, m.s_axi_wready != 0,  m.s_axi_bresp,
                            m.s_axi_bvalid != 0,  m.s_axi_arready != 0, m.s_axi_rdata,
                            m.s_axi_rresp,        m.s_axi_rvalid != 0};
    }

    // Clocks the master's access (or reset) to its end: false if the block
    // ended the simulation or gave up on the way.
    bool Run() const {
        while (master_.busy()) {
            if (!end_.empty()) {
                return false;
            }
            Cycle();
            if (!end_.empty()) {
                return false;  // ended: its outputs, cut short, are not judged
            }
            if (master_.gave_up()) {
                Broke();
                return false;
            }
            if (!fault_said_ && !master_.fault().empty()) {
                fault_said_ = true;
                Say("tavro-boardsim: the RTL register block broke the AXI4-Lite protocol: it " +
                    master_.fault() + " (said once; the board goes on)");
            }
        }
        return end_.empty();
    }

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
            finished_ = ended.finished();
            broken_ = true;
            const bool rule = dynamic_cast<const RuleBroken*>(&ended) != nullptr;
            if (rule) {
                // The rules are checked at the rising edges, cycle_ the one
                // just evaluated: the trace's.
                end_ += " at cycle " + std::to_string(cycle_);
                if (trace_) {
                    trace_->Dump(RisingEdge(cycle_));
                    trace_->Flush(cycle_);
                }
            }
            if (errors_ != nullptr) {
                const std::string what =
                    !rule    ? "the RTL register block ended the simulation (" + end_ + ")"
                    : trace_ ? end_ + ", traced in " + trace_path_
                             : end_ + " (--rtl-trace FILE records the block's signals)";
                std::fprintf(errors_, "tavro-boardsim: %s; %s\n", what.c_str(),
                             ended_ ? "stopping the board"
                                    : "from now on the window reads all ones and ignores writes");
                std::fflush(errors_);
            }
            if (ended_) {
                ended_();
            }
        }
    }

    // The block's final blocks, as at the end of a simulation: not after a
    // $stop or an error, which end it at once. One that ends the simulation
    // there is said; the board is going anyway.
    void Final() {
        if (!end_.empty() && !finished_) {
            return;
        }
        try {
            model_->final();
        } catch (const BlockEnded& ended) {
            Say("tavro-boardsim: the RTL register block ended the simulation (" +
                std::string(ended.what()) + ") in a final block");
        }
    }

    // Verilator starts its generator from the seed in both halves of 64
    // bits, or their complement where few bits are set: from a small seed
    // its first values are nearly all ones. Mixed first (a 64-bit
    // finaliser), each seed starts a state of its own. Never 0, which would
    // have Verilator take one from the system.
    static int VerilatorSeed(uint64_t seed) {
        seed = (seed ^ (seed >> 33)) * 0xFF51AFD7ED558CCDull;
        seed = (seed ^ (seed >> 33)) * 0xC4CEB9FE1A85EC53ull;
        seed ^= seed >> 33;
        const int mixed = static_cast<int>(seed & 0x7FFFFFFF);
        return mixed != 0 ? mixed : 1;
    }

    // Half the clock's period in the context's steps, which the model made
    // the block's precision (10^precision s); at least one step, for a block
    // whose precision is coarser.
    static uint64_t HalfPeriod(int precision) {
        uint64_t half = uint64_t{kClockPeriodNs} * 1000 / 2;  // in picoseconds
        for (int exponent = precision; exponent < -12; ++exponent) {
            half *= 10;
        }
        for (int exponent = precision; exponent > -12; --exponent) {
            half /= 10;
        }
        return std::max<uint64_t>(1, half);
    }

    void Broke() const {
        broken_ = true;
        Say("tavro-boardsim: the RTL register block " + master_.timeout() +
            "; from now on the window reads all ones and ignores writes");
    }

    void Say(const std::string& text) const {
        if (errors_ != nullptr) {
            std::fprintf(errors_, "%s\n", text.c_str());
            std::fflush(errors_);
        }
    }

    std::unique_ptr<VerilatedContext> context_;
    std::unique_ptr<Model> model_;
    std::string trace_path_;
    std::unique_ptr<BlockTrace<TraceOf<Model>>> trace_;
    std::FILE* errors_;
    std::function<void()> ended_;
    uint64_t half_period_ = 1;  // in the context's steps
    mutable uint64_t cycle_ = 0;
    mutable AxiMaster master_;
    mutable bool broken_ = false;
    mutable bool fault_said_ = false;
    mutable std::string end_;
    mutable bool finished_ = false;  // it ended with $finish
};

}  // namespace boardsim::rtl
