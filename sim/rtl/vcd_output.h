// Where Verilator writes the block's own Value Change Dump: a file already
// opened by the caller, written as the simulator's other outputs are. A
// write that fails is said at once on the error stream given, with its
// reason and what the file holds; the file is cut back to its last whole
// clock cycle where it allows that, and the rest of the run is dropped.
// Verilator itself is never told: its own answer to a failed write is to end
// the program (and, in its trace writer, to deadlock doing so), and one that
// returns nothing written makes it try again for ever.
#pragma once

#include <verilated_vcd_c.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace boardsim::rtl {

class VcdOutput final : public VerilatedVcdFile {
  public:
    // Takes `fd`, open for writing; `path` names it in messages.
    VcdOutput(int fd, std::string path, std::FILE* errors);
    ~VcdOutput() override;
    VcdOutput(const VcdOutput&) = delete;
    VcdOutput& operator=(const VcdOutput&) = delete;

    // Verilator's calls: the file is open already; every byte is taken.
    bool open(const std::string& name) override;
    void close() override;
    ssize_t write(const char* bytes, ssize_t length) override;

    // Everything written so far ends clock cycle `cycle`.
    void Mark(uint64_t cycle);
    bool failed() const { return !error_.empty(); }
    // Why it failed and what it holds, for people; empty while it has not.
    const std::string& error() const { return error_; }

  private:
    // `cut`: the cycle after the last whole one is in the file, in part.
    void Fail(const std::string& reason, bool cut);

    int fd_;
    std::string path_;
    std::FILE* errors_;
    uint64_t written_ = 0;
    uint64_t whole_ = 0;   // bytes up to the last mark
    bool marked_ = false;  // a whole cycle has been written
    uint64_t cycle_ = 0;   // of the last mark
    std::string error_;
};

}  // namespace boardsim::rtl
