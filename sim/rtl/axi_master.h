// The AXI4-Lite master that drives a verilated register block (axi_bus.h),
// paced as the interconnects a block meets pace it rather than as a friendly
// test bench does: each request channel's VALID raised after a delay of its
// own (so a write's address comes before its data, after it or with it),
// the responses' READY held low for spells, a write's response left waiting
// into the next access (so a write comes while a response waits), reads
// back to back, address and data lines carrying junk whenever their VALID is
// low, and, where the caller allows it, a reset in the middle of an access.
// What the block does is checked at every cycle: a response only for a
// request it took, held with its payload until taken, and OKAY.
//
// It works a cycle at a time: the bus drives Inputs() in the clock's low
// phase and gives Clock() the block's outputs just before the rising edge.
//
// Its pacing is one 32-bit word an access, drawn from a seeded generator or
// given by the caller (the lockstep's input); 0 is a master with no delays
// and READY always high:
//   bits 0-2    the delay of AW (of AR, for a read) from the access's start
//   bits 3-5    the delay of W
//   bits 6-13   the response's READY: bit 6+k holds it low in the k-th cycle
//               after the request was taken (high from the 8th on)
//   bit 14      a write ends as soon as its response is there, leaving it
//               waiting with READY low into the next access...
//   bits 15-17  ...which takes it once its own request has been out for
//               that many cycles more than its delay
//   bits 18-22  all set: the block is reset during the access (if allowed),
//   bits 23-25  in its cycle 1 + this,
//   bits 26-27  for 1 + this cycles; the access is then made again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace boardsim::rtl {

// What the master drives.
struct MasterSignals {
    bool aresetn = false;
    uint32_t awaddr = 0;
    bool awvalid = false;
    uint32_t wdata = 0;
    uint32_t wstrb = 0;
    bool wvalid = false;
    bool bready = false;
    uint32_t araddr = 0;
    bool arvalid = false;
    bool rready = false;
};

// What the block drives back.
struct SlaveSignals {
    bool awready = false;
    bool wready = false;
    uint32_t bresp = 0;
    bool bvalid = false;
    bool arready = false;
    uint32_t rdata = 0;
    uint32_t rresp = 0;
    bool rvalid = false;
};

// How often each way of pacing the bus happened: whether a run of accesses
// exercised the block in every one.
struct BusCoverage {
    uint64_t aw_before_w = 0;  // a write's address taken before its data
    uint64_t w_before_aw = 0;
    uint64_t aw_with_w = 0;              // both in the same cycle
    uint64_t aw_late = 0;                // AWVALID raised after a delay
    uint64_t w_late = 0;                 // WVALID
    uint64_t ar_late = 0;                // ARVALID
    uint64_t b_held = 0;                 // a write response kept waiting, BREADY low
    uint64_t r_held = 0;                 // a read response kept waiting, RREADY low
    uint64_t write_beside_response = 0;  // a write issued while a response waited
    uint64_t back_to_back_reads = 0;     // AR up in the cycle after a read's R
    uint64_t reset_mid_access = 0;       // a reset with a transaction in flight

    BusCoverage& operator+=(const BusCoverage& other);
    // "AW before W 12, W before AW 9, ...": every class with its count.
    std::string Text() const;
    // The classes never exercised, separated by commas; empty when none.
    std::string Missing() const;
};

struct MasterOptions {
    // The pacing's generator, and the block's state before its reset
    // (axi_bus.h). tavro-boardsim --rtl keeps this one, so that a session
    // repeats from one start to the next; the tests and fuzzing try many.
    uint64_t seed = 0x7A5C0;
    // The block may be reset in the middle of an access; the caller resets
    // its own model with it (resets() counts them). Not for a board that
    // serves a user: the reset would lose the state the user set.
    bool resets_mid_access = false;
};

class AxiMaster {
  public:
    // Cycles a block may take to take a request or to answer it, counted
    // only where it could act: not while the master delays a VALID or holds
    // a response back.
    static constexpr int kMaxCycles = 64;

    explicit AxiMaster(MasterOptions options = {});

    // Holds the block in reset for `cycles` cycles, as at power-up, then one
    // cycle out of reset with no VALID: AXI4-Lite lets a master raise one
    // only after a rising edge with ARESETn high.
    void Reset(int cycles);
    // Begins an access; Clock() then carries it on until busy() is false.
    void Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value, uint32_t strobe);
    // The next access's pacing word, in place of one drawn.
    void Pace(uint32_t word) { given_ = word; }

    // What to drive in this cycle's low phase.
    MasterSignals Inputs() const;
    // The block's outputs just before the rising edge that ends the cycle.
    void Clock(const SlaveSignals& block);

    // An access or a reset is in progress.
    bool busy() const { return resetting_ > 0 || !done_; }
    // The value of the last read.
    uint32_t value() const { return value_; }
    // The block took kMaxCycles without doing what it was waited for: the
    // access is given up, and timeout() says what it did not do.
    bool gave_up() const { return !timeout_.empty(); }
    // "did not take the read address at GPIO1_DATA (0x480) within 64 cycles".
    const std::string& timeout() const { return timeout_; }
    // The first thing the block did against the protocol (or the timeout),
    // as "answered the read at GPIO1_DATA (0x480) with SLVERR, not OKAY";
    // empty while there was none.
    const std::string& fault() const { return fault_; }
    // Resets in the middle of an access so far.
    uint64_t resets() const { return resets_; }
    const BusCoverage& coverage() const { return coverage_; }

  private:
    enum class Kind { kRead, kWrite };

    void Begin(Kind kind, uint32_t offset, uint32_t value, uint32_t strobe);
    void Finish();
    void Answered(uint32_t resp, const char* field, bool ready, uint64_t& held);
    void CheckWriteResponse(const MasterSignals& in, const SlaveSignals& block);
    void CheckReadResponse(const MasterSignals& in, const SlaveSignals& block);
    void Fault(const std::string& what);
    std::string Access() const;  // "the write at GPIO1_DATA (0x480)"
    uint32_t Draw();
    bool ReadyIn(int cycle) const;
    bool BReady() const;
    int RequestDelay() const;

    // The pacing word's fields (above).
    int AwDelay() const { return word_ & 7; }
    int WDelay() const { return word_ >> 3 & 7; }
    bool LeavesResponse() const { return (word_ >> 14 & 1) != 0; }
    int HeldSpell() const { return word_ >> 15 & 7; }
    bool ResetsAt(int cycle) const;
    int ResetCycles() const { return 1 + (word_ >> 26 & 3); }

    MasterOptions options_;
    uint64_t state_;       // the pacing words' generator
    uint64_t junk_state_;  // the idle lines' generator
    uint64_t junk_ = 0;    // on the idle lines in this cycle
    std::optional<uint32_t> given_;

    // The access in progress.
    Kind kind_ = Kind::kRead;
    uint32_t offset_ = 0;
    uint32_t data_ = 0;
    uint32_t strobe_ = 0;
    uint32_t word_ = 0;
    bool done_ = true;
    int age_ = 0;  // its cycles so far
    bool aw_taken_ = false;
    bool w_taken_ = false;
    bool ar_taken_ = false;
    int aw_age_ = 0;
    int w_age_ = 0;
    int taken_age_ = 0;  // the first cycle after its request was all taken
    bool answered_ = false;
    bool raised_ = false;           // a VALID of ours has been up, or a response waited
    bool beside_response_ = false;  // offered while an earlier response waited
    bool after_read_ = false;       // the access before it was a read
    bool last_was_read_ = false;
    std::string taken_beside_;  // the earlier write its request was taken beside

    // A write's response left waiting (READY low) into later accesses.
    bool held_ = false;
    uint32_t held_offset_ = 0;

    // A response that waited in the last cycle, READY low: it must still be
    // there in this one, unchanged.
    bool b_waiting_ = false;
    uint32_t b_resp_ = 0;
    bool r_waiting_ = false;
    uint32_t r_data_ = 0;
    uint32_t r_resp_ = 0;

    int resetting_ = 0;  // cycles of the reset left, its last out of reset
    bool mid_access_ = false;
    int stalled_ = 0;  // cycles of the present wait in which the block could act
    uint32_t value_ = 0;
    uint64_t resets_ = 0;
    std::string fault_;
    std::string timeout_;
    BusCoverage coverage_;
};

}  // namespace boardsim::rtl
