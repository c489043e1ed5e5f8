// The block's own signals over time, as Verilator's VCD writer (into a
// VcdOutput) or its FST writer (through an FstOutput) dumps them, whichever
// the model was verilated for. Time is in nanoseconds (the file's
// timescale, 1 ns); the bus (axi_bus.h) says when each signal is dumped.
//
// Beside the block's signals, under `tavro_board`, `request_us`: the time
// of the request being served on the board's time axis, microseconds since
// it started, which is --vcd's (its time step of that request's changes
// has the same time), so that the cycles of a request are found from it.
#pragma once

#include <verilated.h>
#include <verilated_fst_c.h>
#include <verilated_vcd_c.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "fst_output.h"
#include "vcd_output.h"

namespace boardsim::rtl {

// Verilator makes a model for one format: the one its trace() takes.
template <class Model>
using TraceOf = std::conditional_t<
    std::is_invocable_v<decltype(&Model::trace), Model&, VerilatedFstC*, int, int>, VerilatedFstC,
    VerilatedVcdC>;

template <class TraceC>
class BlockTrace {
    static constexpr bool kFst = std::is_same_v<TraceC, VerilatedFstC>;
    using Writer = std::remove_pointer_t<decltype(std::declval<TraceC&>().spTrace())>;
    using Output = std::conditional_t<kFst, FstOutput, VcdOutput>;

  public:
    // Into `fd`, the file `path` open for writing (taken); a write that
    // fails is said at once on `errors`.
    template <class Model>
    BlockTrace(Model& model, int fd, const std::string& path, std::FILE* errors)
        : output_(std::make_unique<Output>(fd, path, errors)) {
        if constexpr (kFst) {
            trace_ = std::make_unique<TraceC>();
        } else {
            trace_ = std::make_unique<TraceC>(output_.get());
        }
        trace_->set_time_unit("1ns");
        trace_->set_time_resolution("1ns");
        model.trace(trace_.get(), 99);
        Writer* writer = trace_->spTrace();
        writer->addInitCb(&Declare, this);
        writer->addFullCb(&Full, this);
        writer->addChgCb(&Change, this);
        if constexpr (kFst) {
            if (!output_->failed()) {
                trace_->open(output_->name().c_str());
            }
        } else {
            trace_->open(path.c_str());
        }
    }
    BlockTrace(const BlockTrace&) = delete;
    BlockTrace& operator=(const BlockTrace&) = delete;

    void Dump(uint64_t time_ns) {
        if (trace_->isOpen()) {
            trace_->dump(time_ns);
            last_ = time_ns;
        }
    }
    // What is dumped so far goes to the file (the VCD's; an FST's is
    // written whole at the end), the last clock cycle in it `cycle`.
    void Flush(uint64_t cycle) {
        if constexpr (!kFst) {
            trace_->flush();
            output_->Mark(cycle);
        }
    }
    void SetRequestTime(uint64_t us) { request_us_ = us; }

    // Closes it; false, with error() saying why, when it or a write failed.
    bool Close() {
        if (closed_) {
            return !failed();
        }
        closed_ = true;
        trace_->close();
        if constexpr (kFst) {
            // Also where the writer could not open its file: nothing reads
            // back then, which is said.
            output_->Finish(last_);
        }
        return !failed();
    }
    bool failed() const { return output_->failed(); }
    std::string error() const { return output_->error(); }

  private:
    static void Declare(void* self, Writer* writer, uint32_t code) {
        auto* trace = static_cast<BlockTrace*>(self);
        trace->code_ = code;
        writer->pushNamePrefix("tavro_board ");
        if constexpr (kFst) {
            writer->declQuad(code, "request_us", -1, FST_VD_IMPLICIT, FST_VT_VCD_WIRE, false, -1,
                             63, 0);
        } else {
            writer->declQuad(code, "request_us", false, -1, 63, 0);
        }
        writer->popNamePrefix();
    }
    static void Full(void* self, typename Writer::Buffer* buffer) {
        auto* trace = static_cast<BlockTrace*>(self);
        buffer->fullQData(buffer->oldp(trace->code_), trace->request_us_, 64);
    }
    static void Change(void* self, typename Writer::Buffer* buffer) {
        auto* trace = static_cast<BlockTrace*>(self);
        buffer->chgQData(buffer->oldp(trace->code_), trace->request_us_, 64);
    }

    std::unique_ptr<Output> output_;  // outlives the writer, which writes to it
    std::unique_ptr<TraceC> trace_;
    uint32_t code_ = 0;
    uint64_t request_us_ = 0;
    uint64_t last_ = 0;
    bool closed_ = false;
};

}  // namespace boardsim::rtl
