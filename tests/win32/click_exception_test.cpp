// A form with one latching speed button whose OnClick throws, for the Wine
// test of what the Win32 back end does with an exception from a handler: the
// application's exception display (an error box under the title, the
// message ending in a full stop), after which the event loop goes on and
// the button keeps latching. A second button asks a string for more than it
// can hold: the standard library's own error, through the helpers the
// program links in place of the runtime's, is shown the same way. A third
// throws what is no exception class at all (an int), which is shown as an
// unknown exception, not let through the system's frames. Closing the form
// ends the program with 0.
#include <string>

#include "gui/forms.h"

namespace {

class TClickForm : public gui::TForm {
  public:
    TClickForm() {
        SetCaption("TAVRO GPIO GUI");
        SetClientSize(200, 130);
        ApplyStyle();
        auto* button = Add<gui::TSpeedButton>();
        button->Name = "SpeedButton1";
        button->SetBounds(50, 35, 100, 30);
        button->SetCaption("Throw");
        button->GroupIndex = 1;
        button->AllowAllUp = true;
        button->OnClick = [](gui::TObject*) { throw gui::Exception("The handler failed"); };
        auto* overflow = Add<gui::TSpeedButton>();
        overflow->Name = "SpeedButton2";
        overflow->SetBounds(50, 70, 100, 25);
        overflow->SetCaption("Overflow");
        overflow->OnClick = [](gui::TObject*) {
            std::string text;
            text.reserve(text.max_size() + 1);
        };
        auto* foreign = Add<gui::TSpeedButton>();
        foreign->Name = "SpeedButton3";
        foreign->SetBounds(50, 100, 100, 25);
        foreign->SetCaption("Throw int");
        foreign->OnClick = [](gui::TObject*) { throw 42; };
    }
};

TClickForm* ClickForm = nullptr;

}  // namespace

int main(int, char**) {
    using gui::Application;
    try {
        Application->Initialize();
        Application->SetTitle("TAVRO GPIO GUI");
        Application->CreateForm(ClickForm);
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    Application->Shutdown();
    return 0;
}
