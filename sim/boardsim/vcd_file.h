// The board's pins over time as a Value Change Dump (IEEE 1364), the text
// format of waveform viewers (GTKWave, PulseView): the four GPIO registers as
// vectors (split into their bits), each of the 36 LED pins as whether it is enabled and the level
// it drives (z while it drives none), each colour of D1 to D9 as whether it is lit, and beside them
// the moments a session's bring-up, clicks and close are told by: the register window mapped and
// unmapped, a client gone.
//
// Time is microseconds of a monotonic clock since the file was opened. The
// definitions and the state at time 0 are written at once; each later time
// step, stamped the moment it happens, is kept back and written with the
// others by Flush(), which the server calls before it waits (one write for
// all the changes of a busy moment rather than one each), or once they come
// to OutputFile::kFlushBound bytes. A viewer can so open the file while the
// board runs and find whole time steps up to its last wait; Close() writes
// the time it ended, after the last change, so that the last values show too.
// Written as the trace is: the first failure ends the file at its last whole
// time step and is kept as a message for people.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "board.h"
#include "output_file.h"

namespace boardsim {

// What happened at a time step besides the pins.
struct VcdMarks {
    bool map = false;          // a MapMemory succeeded
    bool unmap = false;        // an UnmapMemory succeeded
    bool client_gone = false;  // a client closed the device or went away
};

class VcdFile {
  public:
    // Microseconds since some fixed moment, never going back.
    using Clock = std::function<uint64_t()>;

    // Its failure is said on `errors`, unless that is null.
    explicit VcdFile(Clock clock = SteadyMicroseconds, std::FILE* errors = nullptr);

    // Creates or empties `path` and writes the definitions, naming
    // `version`, and the board's state `initial` with the pins its register
    // block drives at time 0. False with a
    // message when the file cannot be opened (*refused, may be null, as
    // OpenOutputFile says); a write that fails is kept in failed() as later
    // ones are.
    bool Open(const std::string& path, const std::string& version, const Status& initial,
              const Pins& pins, std::string* error, bool* refused = nullptr);
    // The board and its pins as they are now: what changed since the last call, with the
    // marks, as one time step, kept back, at `at` (from Now(); by default now);
    // nothing when nothing changed. False once the file has failed, now or before.
    bool Sample(const Status& status, const Pins& pins, VcdMarks marks = {},
                std::optional<uint64_t> at = std::nullopt);
    // The file's time now: microseconds since it was opened, never going back.
    uint64_t Now() const;
    // Writes the time steps kept back. False once the file has failed, now
    // or before.
    bool Flush() { return file_.Flush(); }
    // Time steps are kept back, to be written by Flush().
    bool pending() const { return file_.pending(); }
    // A last time step, then closes the file; false when that or an earlier
    // write failed.
    bool Close();

    bool failed() const { return file_.failed(); }
    const std::string& error() const { return file_.error(); }

    static uint64_t SteadyMicroseconds();

  private:
    class Output final : public OutputFile {
      public:
        explicit Output(std::FILE* errors) : OutputFile("the VCD file", errors) {}
        uint64_t last_time = 0;  // of the last time step, kept back or not
        uint64_t file_time = 0;  // of the last one in the file

      private:
        std::string Holds(uint64_t entries) const override;
        std::string CutOff(uint64_t entries) const override;
        std::string MayLack(uint64_t entries) const override;
        void Flushed() override { file_time = last_time; }
    };

    // What the file shows of the board, as last written.
    struct Shown {
        uint32_t registers[boardctl::kStatusRegisterCount] = {};
        Pins pins;
        LedState leds[kLedCount] = {};
        bool mapped = false;
    };

    bool WriteStep(uint64_t time, const std::string& changes);
    std::string Changes(const Shown& now, const Shown* before) const;
    static Shown ShownOf(const Status& status, const Pins& pins);

    Clock clock_;
    uint64_t start_ = 0;
    Output file_;
    Shown shown_;
    bool stamped_ = false;  // a time step has been written (time 0's included)
};

}  // namespace boardsim
