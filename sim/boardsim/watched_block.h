// A register block whose every access is bounded: a block of one's own may
// never return from one (a loop in it that does not end), and the serving
// thread is then lost with it: no stop signal is heard any more, and the
// socket would stay behind. A timer of the process's CPU time (which a
// spinning block spends and a busy machine does not) ticks once a bound; an
// access still under way at two ticks in a row has worked a bound at least,
// and the board is given up from the signal's handler: said on stderr, its
// socket removed, exit 1. A stop signal during an access gives it a short
// while of real time to return (Hurry()), then the same. An access itself
// only sets a few flags: accesses are the board's hot path.
#pragma once

#include <chrono>
#include <cstdint>

#include "registers.h"
#include "server.h"

namespace boardsim {

class WatchedBlock final : public RegisterBlock {
  public:
    // Accesses to `block` (which must outlive this) for `server`, whose
    // socket is removed when one does not return. One at a time: it owns the
    // process's SIGALRM.
    WatchedBlock(RegisterBlock* block, const Server* server, std::chrono::milliseconds bound);
    ~WatchedBlock();
    WatchedBlock(const WatchedBlock&) = delete;
    WatchedBlock& operator=(const WatchedBlock&) = delete;

    uint32_t Read(uint32_t offset) const override;
    void Write(uint32_t offset, uint32_t value, uint32_t strobe) override;
    Pins pins() const override;  // the block's outputs as they are: not watched

    // From a stop signal's handler: an access under way has kHurried to
    // return. Async-signal-safe.
    static void Hurry();
    static constexpr std::chrono::milliseconds kHurried{200};

  private:
    class Watch;
    RegisterBlock* block_;
};

}  // namespace boardsim
