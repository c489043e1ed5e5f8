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
#include <cstdio>
#include <cstdlib>

#include "Mainf.h"
#include "program_window.h"
#include "real_click.h"

int main(int argc, char** argv) {
    const long count = argc >= 2 ? std::atol(argv[1]) : 0;
    const int spacing_ms = argc >= 3 ? std::atoi(argv[2]) : 10;
    if (count <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: bench-real-click N [SPACING_MS]\n");
        return 2;
    }
    bench::ProgramWindow program;
    if (!program.Open()) {
        return 1;
    }
    gui::TSpeedButton* control = Form1->RedButton[4];
    QAbstractButton* button = bench::ProgramWindow::WidgetOf(*control);
    if (button == nullptr) {
        return 1;
    }
    const gui::TNotifyEvent handler = control->OnClick;
    control->OnClick = [&handler](gui::TObject* sender) {
        realclick::HandlerBegins();
        handler(sender);
        realclick::HandlerEnds();
    };
    const testsupport::BoardStatus before = program.simulator().Status();
    const int result = realclick::Run(button, count, spacing_ms);
    if (result != 0) {
        return result;
    }
    if (!program.EachClickReadAndWrote(before, count)) {
        return 1;
    }
    bench::ProgramWindow::Close();
    return 0;
}
