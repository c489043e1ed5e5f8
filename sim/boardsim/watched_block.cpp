#include "watched_block.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace boardsim {

namespace {

// What the handler needs, set up before any access, read from the handler.
struct Watcher {
    const Server* server = nullptr;
    timer_t spent = nullptr;  // the bound, in CPU time
    timer_t stop = nullptr;   // a stop signal's grace, in real time
    long bound_ms = 0;
    volatile sig_atomic_t inside = 0;  // an access is under way
    volatile sig_atomic_t hurried = 0;
    char bound_message[256] = "";  // for the access under way
    char stop_message[256] = "";
};
Watcher g_watcher;

void Set(timer_t timer, long ms) {
    itimerspec when{};
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = (ms % 1000) * 1000000L;
    timer_settime(timer, 0, &when, nullptr);
}

extern "C" void OnTimeUp(int) {
    if (g_watcher.inside == 0) {
        return;  // the access returned meanwhile
    }
    const char* message = g_watcher.hurried ? g_watcher.stop_message : g_watcher.bound_message;
    ssize_t ignored = write(STDERR_FILENO, message, std::strlen(message));
    (void)ignored;
    g_watcher.server->RemoveSocketNow();
    _exit(1);
}

}  // namespace

class WatchedBlock::Watch {
  public:
    Watch(const char* what, uint32_t offset) {
        std::snprintf(g_watcher.bound_message, sizeof g_watcher.bound_message,
                      "tavro-boardsim: the RTL register block did not return from the %s at "
                      "0x%03X within %ld ms of work (a loop in it that never ends?); the board "
                      "stops\n",
                      what, static_cast<unsigned>(offset), g_watcher.bound_ms);
        std::snprintf(g_watcher.stop_message, sizeof g_watcher.stop_message,
                      "tavro-boardsim: told to stop while the RTL register block was in the %s "
                      "at 0x%03X, from which it did not return; the board stops\n",
                      what, static_cast<unsigned>(offset));
        g_watcher.hurried = 0;
        g_watcher.inside = 1;
        Set(g_watcher.spent, g_watcher.bound_ms);
    }
    ~Watch() {
        g_watcher.inside = 0;
        Set(g_watcher.spent, 0);
        Set(g_watcher.stop, 0);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

WatchedBlock::WatchedBlock(RegisterBlock* block, const Server* server,
                           std::chrono::milliseconds bound)
    : block_(block) {
    g_watcher.server = server;
    g_watcher.bound_ms = static_cast<long>(bound.count());
    struct sigaction action {};
    action.sa_handler = OnTimeUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a late one, after the access, interrupts nothing
    sigaction(SIGALRM, &action, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &g_watcher.spent);
    timer_create(CLOCK_MONOTONIC, &event, &g_watcher.stop);
}

WatchedBlock::~WatchedBlock() {
    timer_delete(g_watcher.spent);
    timer_delete(g_watcher.stop);
    signal(SIGALRM, SIG_DFL);
    g_watcher.server = nullptr;
}

uint32_t WatchedBlock::Read(uint32_t offset) const {
    Watch watch("read", offset);
    return block_->Read(offset);
}

void WatchedBlock::Write(uint32_t offset, uint32_t value, uint32_t strobe) {
    Watch watch("write", offset);
    block_->Write(offset, value, strobe);
}

Pins WatchedBlock::pins() const {
    return block_->pins();
}

void WatchedBlock::Hurry() {
    // Once: signal after signal must not put it off.
    if (g_watcher.inside != 0 && g_watcher.hurried == 0) {
        g_watcher.hurried = 1;
        Set(g_watcher.stop, kHurried.count());
    }
}

}  // namespace boardsim
