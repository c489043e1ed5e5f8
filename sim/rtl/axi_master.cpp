/*
 * Plays the master's side of an AXI4-Lite bus one clock cycle at a time and judges what the block
 * on the other side does. Read and Write start an access through Begin, which draws one
 * pseudo-random word whose bits pace it. Then, each cycle, the caller drives the block with
 * Inputs, lets its outputs settle and hands them to Clock, which advances the access until it
 * finishes or times out. A write may finish with its response still untaken; held_ carries that
 * response into the accesses that follow. The first fault is kept as text, and the coverage
 * counters record which bus situations came up.
 */
#include "axi_master.h"

#include <cstdio>

#include "names.h"

namespace boardsim::rtl {

namespace {

// The one list that adding, printing and the search for gaps walk through. A counter without a row
// here would be left out of sums and reports alike.
constexpr struct {
    const char* name;
    uint64_t BusCoverage::*count;
} kClasses[] = {
    {"AW before W", &BusCoverage::aw_before_w},
    {"W before AW", &BusCoverage::w_before_aw},
    {"AW with W", &BusCoverage::aw_with_w},
    {"AW late", &BusCoverage::aw_late},
    {"W late", &BusCoverage::w_late},
    {"AR late", &BusCoverage::ar_late},
    {"B held", &BusCoverage::b_held},
    {"R held", &BusCoverage::r_held},
    {"write while a response waits", &BusCoverage::write_beside_response},
    {"reads back to back", &BusCoverage::back_to_back_reads},
    {"reset mid-access", &BusCoverage::reset_mid_access},
};

const char* ResponseName(uint32_t resp) {
    static constexpr const char* kNames[] = {"OKAY", "EXOKAY", "SLVERR", "DECERR"};
    // The mask keeps the index inside the four names.
    return kNames[resp & 3];
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// splitmix64: small, fast, and the same on every machine.
uint64_t Next(uint64_t& state) {
    // The state steps on before it is mixed, so the sequence depends on the seed alone.
    uint64_t z = state += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

BusCoverage& BusCoverage::operator+=(const BusCoverage& other) {
    for (const auto& c : kClasses) {
        this->*c.count += other.*c.count;
    }
    return *this;
}

std::string BusCoverage::Text() const {
    std::string text;
    for (const auto& c : kClasses) {
        text +=
            (text.empty() ? "" : ", ") + std::string(c.name) + " " + std::to_string(this->*c.count);
    }
    return text;
}

// The classes never hit, separated by commas; empty once each has a count.
std::string BusCoverage::Missing() const {
    std::string text;
    for (const auto& c : kClasses) {
        if (this->*c.count == 0) {
            text += (text.empty() ? "" : ", ") + std::string(c.name);
        }
    }
    return text;
}

// Junk has a stream of its own, seeded with the complement. It is drawn every cycle, so from a
// shared stream a slower block would shift the words that pace later accesses.
AxiMaster::AxiMaster(MasterOptions options)
    : options_(options), state_(options.seed), junk_state_(~options.seed) {}

void AxiMaster::Reset(int cycles) {
    // One cycle more than the reset itself: Inputs holds aresetn low while resetting_ is above 1,
    // then spends a cycle with reset released and no request. Reset(4) counts from 5: low at 5, 4,
    // 3 and 2, high at 1.
    resetting_ = cycles + 1;
    // Still set after an earlier reset mid-access; left so, Clock would repeat the last access
    // when this reset ends.
    mid_access_ = false;
}

void AxiMaster::Read(uint32_t offset) {
    Begin(Kind::kRead, offset, 0, 0);
}

void AxiMaster::Write(uint32_t offset, uint32_t value, uint32_t strobe) {
    Begin(Kind::kWrite, offset, value, strobe);
}

void AxiMaster::Begin(Kind kind, uint32_t offset, uint32_t value, uint32_t strobe) {
    after_read_ = last_was_read_;
    last_was_read_ = false;
    kind_ = kind;
    offset_ = offset;
    data_ = value;
    strobe_ = strobe;
    word_ = Draw();
    done_ = false;
    age_ = 0;
    aw_taken_ = w_taken_ = ar_taken_ = false;
    answered_ = false;
    // A response left over from an earlier write is already traffic in flight, so a reset now
    // counts as mid-access even before this access raises a VALID.
    raised_ = held_;
    beside_response_ = false;
    taken_beside_.clear();
    stalled_ = 0;
}

uint32_t AxiMaster::Draw() {
    // A word given from outside replaces one draw and leaves the generator's state where it was.
    if (given_) {
        const uint32_t word = *given_;
        given_.reset();
        return word;
    }
    return static_cast<uint32_t>(Next(state_));
}

void AxiMaster::Finish() {
    if (kind_ == Kind::kRead && after_read_ && RequestDelay() == 0) {
        ++coverage_.back_to_back_reads;
    }
    if (kind_ == Kind::kWrite && beside_response_) {
        ++coverage_.write_beside_response;
    }
    last_was_read_ = kind_ == Kind::kRead;
    done_ = true;
}

// The age at which the whole request is out: a read's address uses the AW delay, a write needs the
// later of address and data.
int AxiMaster::RequestDelay() const {
    return kind_ == Kind::kRead ? AwDelay() : (AwDelay() > WDelay() ? AwDelay() : WDelay());
}

bool AxiMaster::ResetsAt(int cycle) const {
    // Five set bits choose about one access in 32, and three more choose its age, 1 to 8. With
    // those three bits at 2 the reset comes at age 3, if the access is still running then.
    return (word_ >> 18 & 0x1F) == 0x1F && cycle == 1 + static_cast<int>(word_ >> 23 & 7);
}

// READY for the access's response in the given cycle after its request was
// taken (0 before).
bool AxiMaster::ReadyIn(int cycle) const {
    // Bits 6 to 13 hold back READY for cycles 0 to 7 where they are set. From cycle 8 on it is
    // high, so the stalling ends.
    return cycle >= 8 || (word_ >> (6 + cycle) & 1) == 0;
}

bool AxiMaster::BReady() const {
    if (held_) {
        // Low while idle, because Clock returns early then and would miss the handshake. During an
        // access it rises only some cycles after the request is out: with a request delay of 2 and
        // a spell of 3, from age 5.
        return !done_ && age_ >= RequestDelay() + HeldSpell();
    }
    if (done_ || kind_ != Kind::kWrite) {
        return true;
    }
    // READY stays low for the whole write, so that its response is still waiting when the access
    // finishes.
    if (LeavesResponse()) {
        return false;
    }
    return ReadyIn(aw_taken_ && w_taken_ ? age_ - taken_age_ : 0);
}

// Depends on the state alone: Clock calls it again and must get the very values the block was
// driven with this cycle.
MasterSignals AxiMaster::Inputs() const {
    MasterSignals in;
    // Lines whose VALID is low carry junk: a block must take address, data
    // and strobe at their handshake, not later.
    in.awaddr = static_cast<uint32_t>(junk_) & 0x7FC;
    // The mask 0x7FC makes a junk address a multiple of four below 0x800.
    in.araddr = static_cast<uint32_t>(junk_ >> 11) & 0x7FC;
    in.wdata = static_cast<uint32_t>(junk_ >> 32);
    in.wstrb = static_cast<uint32_t>(junk_ >> 22) & 0xF;
    in.aresetn = resetting_ <= 1;
    if (resetting_ > 0) {
        return in;
    }
    if (!done_ && kind_ == Kind::kWrite) {
        in.awvalid = !aw_taken_ && age_ >= AwDelay();
        in.wvalid = !w_taken_ && age_ >= WDelay();
        if (in.awvalid) {
            in.awaddr = offset_;
        }
        if (in.wvalid) {
            in.wdata = data_;
            in.wstrb = strobe_;
        }
    }
    if (!done_ && kind_ == Kind::kRead) {
        in.arvalid = !ar_taken_ && age_ >= AwDelay();
        if (in.arvalid) {
            in.araddr = offset_;
        }
    }
    in.bready = BReady();
    in.rready = done_ || kind_ != Kind::kRead || ReadyIn(ar_taken_ ? age_ - taken_age_ : 0);
    return in;
}

std::string AxiMaster::Access() const {
    return std::string(kind_ == Kind::kRead ? "the read at " : "the write at ") +
           RegisterAt(offset_);
}

void AxiMaster::Fault(const std::string& what) {
    // Later faults may only follow from the first, so the first is kept.
    if (fault_.empty()) {
        fault_ = what;
    }
}

// The access's response, seen: the first time, it must be OKAY, and it is
// counted in `held` when it waits on us.
void AxiMaster::Answered(uint32_t resp, const char* field, bool ready, uint64_t& held) {
    if (answered_) {
        return;
    }
    answered_ = true;
    if (resp != 0) {
        Fault("answered " + Access() + " with " + ResponseName(resp) + " (" + field + " " +
              std::to_string(resp) + "), not OKAY");
    }
    held += ready ? 0 : 1;
}

// Checks the B channel for one cycle. A waiting response is compared with the cycle before, then a
// new one is matched to its write: the held one first, else the current access.
void AxiMaster::CheckWriteResponse(const MasterSignals& in, const SlaveSignals& block) {
    auto held = [this] { return "the write at " + RegisterAt(held_ ? held_offset_ : offset_); };
    if (b_waiting_) {
        // Set again below if the response still waits, so each stalled cycle is compared with the
        // one before it.
        b_waiting_ = false;
        if (!block.bvalid) {
            Fault("withdrew its response to " + held() +
                  " before it was taken (BVALID fell while BREADY was low)");
            // Taken as answered: the block may never answer it again.
            if (held_) {
                held_ = false;
            } else if (!done_ && kind_ == Kind::kWrite) {
                Finish();
            }
            return;
        }
        if (block.bresp != b_resp_) {
            Fault("changed BRESP while its response to " + held() + " waited for BREADY");
        }
    }
    if (!block.bvalid) {
        return;
    }
    // This answers the earlier write; the current access goes on unanswered.
    if (held_) {
        if (in.bready) {
            held_ = false;
        } else {
            b_waiting_ = true;
            b_resp_ = block.bresp;
        }
        return;
    }
    if (done_ || kind_ != Kind::kWrite) {
        Fault("raised BVALID with no write to answer");
        return;
    }
    if (!aw_taken_ || !w_taken_) {
        Fault("answered " + Access() + " before taking its " +
              (aw_taken_  ? "data (W)"
               : w_taken_ ? "address (AW)"
                          : "address and data"));
        Finish();
        return;
    }
    Answered(block.bresp, "BRESP", in.bready, coverage_.b_held);
    if (in.bready) {
        Finish();
        return;
    }
    b_waiting_ = true;
    b_resp_ = block.bresp;
    if (LeavesResponse()) {
        // The write is over for the caller, while b_waiting_ stays set, so the next access checks
        // that the response is still there.
        held_ = true;
        held_offset_ = offset_;
        Finish();
    }
}

void AxiMaster::CheckReadResponse(const MasterSignals& in, const SlaveSignals& block) {
    if (r_waiting_) {
        r_waiting_ = false;
        if (!block.rvalid) {
            Fault("withdrew its response to " + Access() +
                  " before it was taken (RVALID fell while RREADY was low)");
            // The read gives the data last seen, instead of waiting for an answer that may not
            // come again.
            value_ = r_data_;
            Finish();
            return;
        }
        if (block.rdata != r_data_) {
            Fault("changed RDATA from " + Hex(r_data_, 8) + " to " + Hex(block.rdata, 8) +
                  " while its response to " + Access() + " waited for RREADY");
        } else if (block.rresp != r_resp_) {
            Fault("changed RRESP while its response to " + Access() + " waited for RREADY");
        }
    }
    if (!block.rvalid) {
        return;
    }
    if (done_ || kind_ != Kind::kRead) {
        Fault("raised RVALID with no read to answer");
        return;
    }
    // A fault, yet the response is still used, so the read can finish with its data.
    if (!ar_taken_) {
        Fault("answered " + Access() + " before taking its address (AR)");
    }
    Answered(block.rresp, "RRESP", in.rready, coverage_.r_held);
    if (in.rready) {
        value_ = block.rdata;
        Finish();
        return;
    }
    r_waiting_ = true;
    r_data_ = block.rdata;
    r_resp_ = block.rresp;
}

// Takes the block's outputs as settled just before the rising edge, and moves the access on by
// that one edge.
void AxiMaster::Clock(const SlaveSignals& block) {
    const MasterSignals in = Inputs();
    junk_ = Next(junk_state_);
    if (resetting_ > 0) {
        if (--resetting_ == 0 && mid_access_) {
            // Made again on the fresh block; what was in flight is gone.
            ++resets_;
            coverage_.reset_mid_access += raised_ ? 1 : 0;
            held_ = b_waiting_ = r_waiting_ = false;
            last_was_read_ = false;
            // Begin draws a new word, so the repeated access has new delays and may itself be
            // reset again.
            Begin(kind_, offset_, data_, strobe_);
        }
        return;
    }
    if (done_) {
        return;  // idle
    }
    const bool answered_before = answered_;
    // The responses first, against what was taken before this edge.
    CheckWriteResponse(in, block);
    CheckReadResponse(in, block);
    const bool aw = in.awvalid && block.awready;
    const bool w = in.wvalid && block.wready;
    const bool ar = in.arvalid && block.arready;
    if (in.awvalid || in.wvalid || in.arvalid) {
        raised_ = true;
        // Only while the old response is really stalled; a cycle in which it is taken does not
        // count.
        beside_response_ |= held_ && !in.bready && (in.awvalid || in.wvalid);
    }
    if (aw) {
        aw_taken_ = true;
        aw_age_ = age_;
        coverage_.aw_late += AwDelay() > 0 ? 1 : 0;
    }
    if (w) {
        w_taken_ = true;
        w_age_ = age_;
        coverage_.w_late += WDelay() > 0 ? 1 : 0;
    }
    if (ar) {
        ar_taken_ = true;
        taken_age_ = age_ + 1;
        coverage_.ar_late += AwDelay() > 0 ? 1 : 0;
    }
    if ((aw || w) && held_ && taken_beside_.empty()) {
        taken_beside_ = "the write at " + RegisterAt(held_offset_);
    }
    // True at the one edge that completes the pair. AW taken at age 0 and W at age 2 count as AW
    // before W, and the READY pattern starts at age 3.
    if ((aw || w) && aw_taken_ && w_taken_) {
        taken_age_ = age_ + 1;
        coverage_.aw_before_w += aw_age_ < w_age_ ? 1 : 0;
        coverage_.w_before_aw += w_age_ < aw_age_ ? 1 : 0;
        coverage_.aw_with_w += aw_age_ == w_age_ ? 1 : 0;
    }
    // The block could have acted in this cycle unless a response of its
    // waited on us.
    const bool held_back = (block.bvalid && !in.bready) || (block.rvalid && !in.rready);
    const bool requested = kind_ == Kind::kWrite ? aw_taken_ && w_taken_ : ar_taken_;
    const bool waited = (in.awvalid && !aw) || (in.wvalid && !w) || (in.arvalid && !ar) ||
                        (requested && !answered_);
    if (aw || w || ar || answered_ != answered_before || done_) {
        // Any progress restarts the count. Cycles held back by our own READY neither add to it nor
        // clear it, so the limit measures the block's delay alone.
        stalled_ = 0;
    } else if (waited && !held_back && ++stalled_ >= kMaxCycles) {
        const char* what = kind_ == Kind::kRead
                               ? (ar_taken_ ? "answer the read" : "take the read address")
                               : (requested ? "answer the write" : "take the write");
        timeout_ = std::string("did not ") + what + " at " + RegisterAt(offset_) + " within " +
                   std::to_string(kMaxCycles) + " cycles";
        if (!taken_beside_.empty()) {
            timeout_ += " (taken while its response to " + taken_beside_ + " waited)";
        }
        Fault(timeout_);
        // Ended without Finish, so an access that timed out adds nothing to the counts made there.
        done_ = true;
        return;
    }
    if (done_) {
        return;
    }
    ++age_;
    // Tested on the new age, so the reset begins with the next cycle, and only for an access still
    // unfinished.
    if (options_.resets_mid_access && ResetsAt(age_)) {
        resetting_ = ResetCycles() + 1;
        mid_access_ = true;
    }
}

}  // namespace boardsim::rtl
