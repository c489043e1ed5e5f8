// The Windows program's own start-up, built from its sources with one
// difference: once its window has painted it says "ready" and closes as its
// close box would (win_watch.h). The shipped entry point is
// app/TAVRO_FPGA_IO.cpp; this one does what it does.
#include "Int15fun.h"
#include "Mainf.h"
#include "program_data.h"
#include "win_watch.h"

int main(int, char**) {
    using gui::Application;
    try {
        Application->Initialize();
        bench::WatchFirstPaint([] { return WindowAddress != kMapFailed; });
        Application->SetTitle(layout::kCaption);
        Application->SetIcon(ProgramIcon());
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
