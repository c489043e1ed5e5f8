// The program's side of the real-input click: its window built from its own
// sources and brought up against a simulator of its own, shown on the X
// display, then "Red LED" of D5 clicked through XTest (real_click.h). The
// simulator runs on the CPUs this process may use (pin both with taskset).
//
//   bench-real-click N [SPACING_MS]   prints the medians of press to reply,
//                                     press to the new look, and the handler
//                                     alone, in microseconds, after checking
//                                     that each click made exactly two requests
#include <QAbstractButton>
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "Int15fun.h"
#include "Mainf.h"
#include "program_icon.h"
#include "real_click.h"
#include "sim_launcher.h"
#include "temp_dir.h"

int main(int argc, char** argv) {
    const long count = argc >= 2 ? std::atol(argv[1]) : 0;
    const int spacing_ms = argc >= 3 ? std::atoi(argv[2]) : 10;
    if (count <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: bench-real-click N [SPACING_MS]\n");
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
    gui::TSpeedButton* control = Form1->RedButton[4];
    QAbstractButton* button = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (button == nullptr) {
            button = window->findChild<QAbstractButton*>(QString::fromStdString(control->Name));
        }
    }
    if (button == nullptr) {
        std::fprintf(stderr, "no button %s\n", control->Name.c_str());
        return 1;
    }
    const gui::TNotifyEvent handler = control->OnClick;
    control->OnClick = [&handler](gui::TObject* sender) {
        realclick::HandlerBegins();
        handler(sender);
        realclick::HandlerEnds();
    };
    const testsupport::BoardStatus before = simulator.Status();
    const int result = realclick::Run(button, count, spacing_ms);
    if (result != 0) {
        return result;
    }
    const testsupport::BoardStatus after = simulator.Status();
    int reads = 0, writes = 0, requests = 0;
    for (const auto* status : {&after, &before}) {
        const int sign = status == &after ? 1 : -1;
        for (const auto& [name, times_served] : status->requests) {
            requests += sign * times_served;
            reads += name == "ReadMemory" ? sign * times_served : 0;
            writes += name == "WriteMemory" ? sign * times_served : 0;
        }
    }
    if (reads != count || writes != count || requests != 2 * count) {
        std::fprintf(stderr,
                     "%ld clicks made %d requests, not a ReadMemory and a WriteMemory each\n",
                     count, requests);
        return 1;
    }
    // Ends as the program does: the forms go before the application.
    Application->Terminate();
    Application->Run();
    return 0;
}
