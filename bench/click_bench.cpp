// A click end to end on Linux: the program's window built and brought up
// against a simulator of its own, then one LED button clicked N times as the
// user's click arrives (QAbstractButton::click): the latching, the handler,
// its ReadMemory and WriteMemory and their replies. The simulator runs on the
// CPUs this process may use (pin both with taskset).
//
//   bench-click N    prints the median time of one click in microseconds,
//                    after checking that each click made exactly two requests
#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Int15fun.h"
#include "Mainf.h"
#include "program_icon.h"
#include "sim_launcher.h"
#include "temp_dir.h"

int main(int argc, char** argv) {
    const long count = argc == 2 ? std::atol(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench-click N\n");
        return 2;
    }
    testsupport::RuntimeDir runtime;
    testsupport::Simulator simulator(runtime);
    if (!simulator.started()) {
        std::fprintf(stderr, "no simulated board: %s\n", simulator.Errors().c_str());
        return 1;
    }
    using gui::Application;
    Application->Initialize();
    Application->SetTitle(layout::kCaption);
    Application->SetIcon(ProgramIcon());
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
    const testsupport::BoardStatus before = simulator.Status();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        button->click();
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
    }
    const testsupport::BoardStatus after = simulator.Status();
    auto served = [&](const char* request) {
        const auto now = after.requests.find(request);
        const auto was = before.requests.find(request);
        return (now != after.requests.end() ? now->second : 0) -
               (was != before.requests.end() ? was->second : 0);
    };
    int requests = 0;
    for (const auto& [name, times_served] : after.requests) {
        requests += times_served;
    }
    for (const auto& [name, times_served] : before.requests) {
        requests -= times_served;
    }
    if (served("ReadMemory") != count || served("WriteMemory") != count || requests != 2 * count) {
        std::fprintf(stderr,
                     "%ld clicks made %d requests, not a ReadMemory and a WriteMemory each\n",
                     count, requests);
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2]);
    // Ends as the program does: the forms go before the application.
    Application->Terminate();
    Application->Run();
    return 0;
}
