#include "watched_block.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace boardsim {

namespace {

enum Timer { kTick = 1, kStop = 2 };

// What the handler needs: set up before any access, then only flags and
// counters that the handler reads and an access sets.
struct Watcher {
    const Server* server = nullptr;
    timer_t tick = nullptr;  // every `bound_ms` of the process's CPU time
    timer_t stop = nullptr;  // a stop signal's grace, in real time
    long bound_ms = 0;
    volatile sig_atomic_t seq = 0;     // of the access under way, or the last
    volatile sig_atomic_t inside = 0;  // an access is under way
    volatile sig_atomic_t writing = 0;
    volatile sig_atomic_t offset = 0;
    volatile sig_atomic_t seen = 0;  // the access under way at the last tick
    volatile sig_atomic_t hurried = 0;
};
Watcher g_watcher;

void Set(timer_t timer, long first_ms, long every_ms) {
    itimerspec when{};
    when.it_value.tv_sec = first_ms / 1000;
    when.it_value.tv_nsec = (first_ms % 1000) * 1000000L;
    when.it_interval.tv_sec = every_ms / 1000;
    when.it_interval.tv_nsec = (every_ms % 1000) * 1000000L;
    timer_settime(timer, 0, &when, nullptr);
}

// A message built without the allocator, from a signal's handler.
class Text {
  public:
    Text& operator<<(const char* s) {
        for (; *s != '\0' && length_ < sizeof text_; ++s) {
            text_[length_++] = *s;
        }
        return *this;
    }
    Text& operator<<(long n) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0 && count < 23);
        while (count > 0 && length_ < sizeof text_) {
            text_[length_++] = digits[--count];
        }
        return *this;
    }
    Text& Hex3(unsigned n) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        *this << "0x";
        for (int shift = 8; shift >= 0; shift -= 4) {
            const char digit[2] = {kDigits[(n >> shift) & 0xF], '\0'};
            *this << digit;
        }
        return *this;
    }
    void Write() const {
        ssize_t ignored = write(STDERR_FILENO, text_, length_);
        (void)ignored;
    }

  private:
    char text_[256];
    size_t length_ = 0;
};

[[noreturn]] void GiveUp(bool stopped) {
    Text text;
    const char* what = g_watcher.writing ? "write" : "read";
    const auto offset = static_cast<unsigned>(g_watcher.offset);
    if (stopped) {
        text << "tavro-boardsim: told to stop while the RTL register block was in the " << what
             << " at ";
        text.Hex3(offset) << ", from which it did not return; the board stops\n";
    } else {
        text << "tavro-boardsim: the RTL register block did not return from the " << what << " at ";
        text.Hex3(offset) << " within " << g_watcher.bound_ms
                          << " ms of work (a loop in it that never ends?); the board stops\n";
    }
    text.Write();
    g_watcher.server->RemoveSocketNow();
    _exit(1);
}

extern "C" void OnTimer(int, siginfo_t* info, void*) {
    if (g_watcher.inside == 0) {
        g_watcher.seen = 0;
        return;
    }
    const int seq = g_watcher.seq;
    if (info->si_value.sival_int == kStop) {
        if (g_watcher.hurried == seq) {
            GiveUp(true);
        }
        return;
    }
    // The same access at two ticks has worked a whole bound without end.
    if (g_watcher.seen == seq) {
        GiveUp(false);
    }
    g_watcher.seen = seq;
}

timer_t MakeTimer(clockid_t clock, Timer which) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    event.sigev_value.sival_int = which;
    timer_t timer = nullptr;
    timer_create(clock, &event, &timer);
    return timer;
}

}  // namespace

// An access under way, as the handler sees it. A few stores: the accesses
// are the board's hot path.
class WatchedBlock::Watch {
  public:
    Watch(bool writing, uint32_t offset) {
        g_watcher.writing = writing ? 1 : 0;
        g_watcher.offset = static_cast<sig_atomic_t>(offset);
        // Never 0, which stands for none.
        g_watcher.seq = g_watcher.seq == 0x7FFFFFFF ? 1 : g_watcher.seq + 1;
        g_watcher.inside = 1;
    }
    ~Watch() { g_watcher.inside = 0; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

WatchedBlock::WatchedBlock(RegisterBlock* block, const Server* server,
                           std::chrono::milliseconds bound)
    : block_(block) {
    g_watcher.server = server;
    g_watcher.bound_ms = static_cast<long>(bound.count());
    struct sigaction action {};
    action.sa_sigaction = OnTimer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;  // a tick between accesses interrupts little
    sigaction(SIGALRM, &action, nullptr);
    g_watcher.tick = MakeTimer(CLOCK_PROCESS_CPUTIME_ID, kTick);
    g_watcher.stop = MakeTimer(CLOCK_MONOTONIC, kStop);
    // Ticks come only while the process works: none while the board is idle.
    Set(g_watcher.tick, g_watcher.bound_ms, g_watcher.bound_ms);
}

WatchedBlock::~WatchedBlock() {
    timer_delete(g_watcher.tick);
    timer_delete(g_watcher.stop);
    signal(SIGALRM, SIG_DFL);
    g_watcher.server = nullptr;
}

uint32_t WatchedBlock::Read(uint32_t offset) const {
    Watch watch(false, offset);
    return block_->Read(offset);
}

void WatchedBlock::Write(uint32_t offset, uint32_t value, uint32_t strobe) {
    Watch watch(true, offset);
    block_->Write(offset, value, strobe);
}

Pins WatchedBlock::pins() const {
    return block_->pins();
}

void WatchedBlock::Hurry() {
    // Once an access: signal after signal must not put it off.
    const int seq = g_watcher.seq;
    if (g_watcher.inside != 0 && g_watcher.hurried != seq) {
        g_watcher.hurried = seq;
        Set(g_watcher.stop, kHurried.count(), 0);
    }
}

}  // namespace boardsim
