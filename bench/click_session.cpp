// A long session of clicks on Linux, to see whether anything grows with use:
// the program's window brought up against a simulator of its own, then one
// LED button clicked N times through Qt (QAbstractButton::click), as
// bench-click does. The simulator runs on the CPUs this process may use (pin
// both with taskset).
//
//   bench-click-session N    N at least 2000; prints one line:
//       first_us last_us rss_first_kib rss_last_kib sim_rss_first_kib sim_rss_last_kib
//   the median time of one click over the first 1000 clicks and over the last
//   1000, and the resident set (VmRSS) of this process and of the simulator
//   after the first 1000 and after all N, after checking that each click made
//   one ReadMemory and one WriteMemory.
#include <QAbstractButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Mainf.h"
#include "program_window.h"

namespace {

constexpr long kWindow = 1000;  // clicks at each end of the session

// The resident set of a process now, in KiB (0 if unknown).
long ResidentKiB(const std::string& pid) {
    for (const std::string& line :
         testsupport::Lines(testsupport::ReadFile("/proc/" + pid + "/status"))) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

double Median(std::vector<double>::const_iterator from, std::vector<double>::const_iterator to) {
    std::vector<double> values(from, to);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc == 2 ? std::atol(argv[1]) : 0;
    if (count < 2 * kWindow) {
        std::fprintf(stderr, "usage: bench-click-session N (N at least %ld)\n", 2 * kWindow);
        return 2;
    }
    bench::ProgramWindow program;
    if (!program.Open()) {
        return 1;
    }
    QAbstractButton* button = bench::ProgramWindow::WidgetOf(*Form1->GreenButton[2]);
    if (button == nullptr) {
        return 1;
    }
    const std::string self = "self";
    const std::string board = std::to_string(program.simulator().pid());
    const testsupport::BoardStatus before = program.simulator().Status();
    // Filled from the start, so that its pages are no growth of the session's.
    std::vector<double> times(static_cast<size_t>(count));
    // The first reading brings in the pages of reading itself (file and
    // string code not yet used): taken once here, it adds nothing between the
    // two readings that count.
    ResidentKiB(self);
    ResidentKiB(board);
    long rss_first = 0, sim_rss_first = 0;
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        button->click();
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        times[static_cast<size_t>(i)] = took.count();
        if (i + 1 == kWindow) {
            rss_first = ResidentKiB(self);
            sim_rss_first = ResidentKiB(board);
        }
    }
    const long rss_last = ResidentKiB(self);
    const long sim_rss_last = ResidentKiB(board);
    if (!program.EachClickReadAndWrote(before, count)) {
        return 1;
    }
    std::printf("%.3f %.3f %ld %ld %ld %ld\n", Median(times.begin(), times.begin() + kWindow),
                Median(times.end() - kWindow, times.end()), rss_first, rss_last, sim_rss_first,
                sim_rss_last);
    bench::ProgramWindow::Close();
    return 0;
}
