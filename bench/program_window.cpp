/*
 * Brings the main form up in the benchmark process, finds the widget behind a control, and checks
 * clicks against the simulator's request counts. Open comes first, because the counts are read
 * from the simulator it creates.
 */
#include "program_window.h"

#include <QApplication>
#include <cstdio>

#include "Int15fun.h"
#include "Mainf.h"
#include "program_data.h"

namespace bench {

bool ProgramWindow::Open() {
    simulator_.emplace(runtime_);
    if (!simulator_->started()) {
        std::fprintf(stderr, "no simulated board: %s\n", simulator_->Errors().c_str());
        return false;
    }
    using gui::Application;
    Application->Initialize();
    Application->SetTitle(layout::kCaption);
    Application->SetIcon(ProgramIcon());
    Application->CreateForm(Form1);
    // CreateForm's result is not returned, so the bring-up is judged by this global afterwards.
    if (WindowAddress == kMapFailed) {
        std::fprintf(stderr, "no board: the bring-up failed\n");
        return false;
    }
    return true;
}

QAbstractButton* ProgramWindow::WidgetOf(const gui::TSpeedButton& control) {
    // The control is matched by name alone and the first match wins, so a name shared between
    // windows would be ambiguous.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* button =
                window->findChild<QAbstractButton*>(QString::fromStdString(control.Name))) {
            return button;
        }
    }
    std::fprintf(stderr, "no button %s\n", control.Name.c_str());
    return nullptr;
}

bool ProgramWindow::EachClickReadAndWrote(const testsupport::BoardStatus& before,
                                          long clicks) const {
    const testsupport::BoardStatus after = simulator_->Status();
    long reads = 0, writes = 0, requests = 0;
    // Adding the later counts and subtracting the earlier ones also handles a name found in only
    // one snapshot: 7 after and 2 before give 5.
    for (const auto* status : {&after, &before}) {
        const int sign = status == &after ? 1 : -1;
        for (const auto& [name, times_served] : status->requests) {
            requests += sign * times_served;
            reads += name == "ReadMemory" ? sign * times_served : 0;
            writes += name == "WriteMemory" ? sign * times_served : 0;
        }
    }
    // The total exposes other requests: 3 clicks with 3 reads, 3 writes and one more make 7, not
    // 6.
    if (reads != clicks || writes != clicks || requests != 2 * clicks) {
        std::fprintf(stderr,
                     "%ld clicks made %ld requests (%ld ReadMemory, %ld WriteMemory), not a "
                     "ReadMemory and a WriteMemory each\n",
                     clicks, requests, reads, writes);
        return false;
    }
    return true;
}

void ProgramWindow::Close() {
    // The end is requested before Run is entered; Open stops short of running the application.
    gui::Application->Terminate();
    gui::Application->Run();
}

}  // namespace bench
