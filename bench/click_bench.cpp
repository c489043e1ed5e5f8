// A click end to end on Linux: the program's window built and brought up
// against a simulator of its own, then one LED button clicked N times as the
// user's click arrives (QAbstractButton::click): the latching, the handler,
// its ReadMemory and WriteMemory and their replies. The simulator runs on the
// CPUs this process may use (pin both with taskset).
//
//   bench-click N    prints the median time of one click in microseconds,
//                    after checking that each click made exactly two requests
#include <QAbstractButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Mainf.h"
#include "program_window.h"

int main(int argc, char** argv) {
    const long count = argc == 2 ? std::atol(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench-click N\n");
        return 2;
    }
    bench::ProgramWindow program;
    if (!program.Open()) {
        return 1;
    }
    QAbstractButton* button = bench::ProgramWindow::WidgetOf(*Form1->RedButton[4]);
    if (button == nullptr) {
        return 1;
    }
    const testsupport::BoardStatus before = program.simulator().Status();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        button->click();
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
    }
    if (!program.EachClickReadAndWrote(before, count)) {
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2]);
    bench::ProgramWindow::Close();
    return 0;
}
