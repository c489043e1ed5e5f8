// Where Verilator's FST writer writes the block's trace. The writer opens
// its file by name, unlinking whatever is at the path first and following
// a link planted after that, and writes a second file beside it
// (NAME.hier), so it is given a folder of its own instead (mode 0700, under
// TMPDIR or /tmp), which no one else can plant anything in. Once it has
// closed the file, Finish() reads the file back (an FST is only whole once
// closed: its hierarchy goes in last) and copies it into the output the
// caller opened by the simulator's rules for its outputs; the folder goes
// with this object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace boardsim::rtl {

class FstOutput {
  public:
    // Takes `fd`, open for writing; `path` names it in messages.
    FstOutput(int fd, std::string path, std::FILE* errors);
    ~FstOutput();
    FstOutput(const FstOutput&) = delete;
    FstOutput& operator=(const FstOutput&) = delete;

    // The file the writer is to open: in the private folder; empty, with
    // failed(), when there is no folder.
    const std::string& name() const { return name_; }
    // The writer has closed name(), whose last time step is `end`: reads it
    // back and copies it into the output. False, said at once on the error
    // stream, when either fails; the output is then left empty.
    bool Finish(uint64_t end);
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    void Fail(const std::string& reason);

    int fd_;
    std::string path_;
    std::FILE* errors_;
    std::string folder_;
    std::string name_;
    std::string error_;
};

}  // namespace boardsim::rtl
