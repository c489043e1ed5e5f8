// A click end to end on Linux: the program's window built and brought up
// against the simulator (XDG_RUNTIME_DIR names it), then one LED button
// clicked N times as the user's click arrives (QAbstractButton::click): the
// latching, the handler, its ReadMemory and WriteMemory and their replies.
//
//   bench-click N    prints the median time of one click in microseconds
#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Int15fun.h"
#include "Mainf.h"

int main(int argc, char** argv) {
    const long count = argc == 2 ? std::atol(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench-click N\n");
        return 2;
    }
    using gui::Application;
    Application->Initialize();
    Application->SetTitle(layout::kCaption);
    Application->CreateForm(Form1);
    if (WindowAddress == kMapFailed) {
        std::fprintf(stderr, "no board: the bring-up failed\n");
        return 1;
    }
    QAbstractButton* button = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (button == nullptr) {
            button = window->findChild<QAbstractButton*>("RedButton5");
        }
    }
    if (button == nullptr) {
        std::fprintf(stderr, "no button RedButton5\n");
        return 1;
    }
    std::vector<double> times;
    times.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        button->click();
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2]);
    // Ends as the program does: the forms go before the application.
    Application->Terminate();
    Application->Run();
    return 0;
}
