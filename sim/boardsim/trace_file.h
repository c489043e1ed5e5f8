// The request trace as a file: one whole line per request, each written with
// one checked write. The first failure ends the trace there and is kept as a
// message for people; a line cut off by it is removed where the file allows
// that, and named in the message where it does not.
#pragma once

#include <cstdint>
#include <string>

namespace boardsim {

class TraceFile {
  public:
    TraceFile() = default;
    ~TraceFile();  // closes it, unchecked: call Close() to know
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Creates or empties the file at `path`; false with a message.
    bool Open(const std::string& path, std::string* error);
    // Appends `line` (newline included). False once the trace has failed,
    // now or before; nothing is written after the first failure.
    bool Write(const std::string& line);
    // Closes the file; false when that or an earlier write failed.
    bool Close();

    bool failed() const { return !error_.empty(); }
    // Why the trace failed and what it holds, for people; empty while it has not.
    const std::string& error() const { return error_; }

  private:
    std::string path_;
    int fd_ = -1;
    uint64_t lines_ = 0;  // whole lines written
    uint64_t whole_ = 0;  // bytes in them
    std::string error_;
};

}  // namespace boardsim
