// The program's entry point: the application, its main window, the event loop.
#include "Mainf.h"
#include "program_data.h"

int main(int argc, char** argv) {
    using gui::Application;
    try {
        Application->Initialize(argc, argv, ProgramIdentity());
        Application->SetTitle(layout::kCaption);
        Application->SetIcon(ProgramIcon());
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception& e) {
        // Anything that escapes gets the application's standard display.
        Application->ShowException(e);
    }
    Application->Shutdown();
    return 0;
}
