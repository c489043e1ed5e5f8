// The simulator's output files, written as whole entries (the trace's lines,
// the waveform's time steps): each entry, or a batch of entries kept back
// and written together, goes out with one checked write. The first failure
// ends the file at its last whole entry and is kept as a message for people;
// an entry or batch cut off by it is removed where the file allows that, and
// named in the message where it does not. Readers of the file, even while it
// is written, so find whole entries only. The file says its failure itself,
// once, when it happens, on the error stream it was given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace boardsim {

// Opens `path` for writing from its start, as a careful tool opens its
// output: a new file, or a regular file of this user's, emptied. Never
// through a symbolic link at the path (another user's, planted in a folder
// others can write, would make its target the output), never a FIFO or a
// device (opening or writing one can block the board for good), never a file
// of another user's. `what` names the file in messages ("the trace file").
// The descriptor, or -1 with a message; *refused (may be null) says the path
// is one of those, a fault of the command line rather than of the system.
int OpenOutputFile(const std::string& path, const std::string& what, std::string* error,
                   bool* refused);

class OutputFile {
  public:
    virtual ~OutputFile();  // closes it, unchecked: call Close() to know
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or empties the file at `path` (OpenOutputFile); false with a
    // message, and *refused (may be null) as OpenOutputFile says.
    bool Open(const std::string& path, std::string* error, bool* refused = nullptr);
    // Appends `entry` at once. False once the file has failed, now or
    // before; nothing is written after the first failure.
    bool Write(const std::string& entry);
    // Keeps `entry` back, to be written with the others kept by Flush(), or
    // at once when they come to kFlushBound bytes. False as Write().
    bool Append(const std::string& entry);
    // Writes the entries kept back, in one go. False as Write().
    bool Flush();
    // Writes what is kept back and closes the file; false when that or an
    // earlier write failed, so that the file is not the whole run.
    bool Close();

    static constexpr size_t kFlushBound = 64 * 1024;

    // Entries are kept back, to be written by Flush().
    bool pending() const { return !pending_.empty(); }
    bool failed() const { return !error_.empty(); }
    // Why the file failed and what it holds, for people; empty while it has not.
    const std::string& error() const { return error_; }
    // Whole entries in the file so far, not counting those kept back.
    uint64_t entries() const { return entries_; }

  protected:
    // `what` names the file in messages: "the trace file". Its failure is
    // said on `errors`, unless that is null.
    OutputFile(std::string what, std::FILE* errors) : what_(std::move(what)), errors_(errors) {}

    // What its first `entries` entries hold, and that later ones are lost.
    virtual std::string Holds(uint64_t entries) const = 0;
    // Entry `entries` + 1, cut off by the failure and left in the file.
    virtual std::string CutOff(uint64_t entries) const = 0;
    // What a file closed with an error may lack.
    virtual std::string MayLack(uint64_t entries) const = 0;
    // Every entry so far has reached the file.
    virtual void Flushed() {}

  private:
    std::string Reason(int error_number) const;
    // The first failure: kept, and said.
    void Fail(std::string error);

    std::string what_;
    std::FILE* errors_;
    std::string path_;
    int fd_ = -1;
    uint64_t entries_ = 0;
    uint64_t whole_ = 0;   // bytes in them
    std::string pending_;  // entries kept back
    uint64_t pending_entries_ = 0;
    std::string error_;
};

}  // namespace boardsim
