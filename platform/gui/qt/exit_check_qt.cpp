// Qt ends the threads it starts (the X event reader when the QApplication
// goes, the D-Bus connection in an exit handler of its own) by waiting until
// their work is done. They are detached threads, though: each still runs its
// own way out (thread-local destructors, the sanitizer's thread teardown, the
// kernel's) after that wait has returned. The leak checker's own exit check
// stops every thread of the process to scan it, and about every other exit
// it caught one of these half way out; now and then that crashed its tracer
// ("Tracer caught signal 11") and failed a run that had nothing wrong. So the
// check is made in an exit handler of ours instead, registered before Qt's,
// and so run after them, once the process has only the exiting thread left.
#include "exit_check_qt.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_LEAK_CHECK 1
#endif
#endif

#ifdef TAVRO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#endif

namespace gui {
namespace qt {

#ifdef TAVRO_LEAK_CHECK
namespace {

// Threads of this process the kernel still lists; 0 if it cannot tell.
long ThreadsLeft() {
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
        ++count;
    }
    return error ? 0 : count;
}

void CheckWhenAlone() {
    // A thread leaves the list once the kernel has reaped it, microseconds
    // after its last instruction. The bound is for a thread that never ends
    // (none of Qt's does); the check then runs as it would have anyway.
    for (int waits = 0; ThreadsLeft() > 1 && waits < 5000; ++waits) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reports as the exit check does (and ends the process with its exit
    // code on a leak); the checker's own exit check is then skipped.
    __lsan_do_leak_check();
}

}  // namespace

void CheckLeaksOnceAlone() {
    static const bool registered = std::atexit(CheckWhenAlone) == 0;
    (void)registered;
}
#else
void CheckLeaksOnceAlone() {}
#endif

}  // namespace qt
}  // namespace gui
