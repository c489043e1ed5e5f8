// The program's own start-up, built from its sources with one difference: it
// ends once its window is first painted (ready_qt.h). The shipped entry point
// is app/TAVRO_FPGA_IO.cpp; this one does what it does.
#include <QApplication>

#include "Int15fun.h"
#include "Mainf.h"
#include "program_data.h"
#include "ready_qt.h"

int main(int, char**) {
    using gui::Application;
    Application->Initialize();
    bench::ReadyWatch ready([] { return WindowAddress != kMapFailed; });
    Application->SetTitle(layout::kCaption);
    Application->SetIcon(ProgramIcon());
    Application->CreateForm(Form1);
    Application->Run();
    return 1;  // the window was never painted
}
