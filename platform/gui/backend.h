// What a GUI back end provides for the classes in forms.h. Only back ends and
// forms.cpp include this header; the program never does.
#pragma once

#include <memory>
#include <string>

#include "gui/forms.h"

namespace gui {

// The native counterpart of one control. It reads the control's state when
// told what changed, and reports the user's input back to the control
// (TSpeedButton::Click, TForm::DoClose, TImage::PictureSized).
class ControlPeer {
  public:
    virtual ~ControlPeer() = default;
    virtual void Update(Change what) = 0;
};

class ApplicationPeer {
  public:
    virtual ~ApplicationPeer() = default;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetIcon(const TIcon& icon) = 0;
    // Shows the main form and handles events until Quit.
    virtual void Run(TForm& main_form) = 0;
    virtual void Quit() = 0;
    // Makes this process the one running copy of the application named
    // `name` for as long as the peer lives, and returns true. When another
    // copy is that already, asks it to bring its window to the front and
    // returns false. Where the system offers no way to tell, returns true.
    virtual bool ClaimSoleCopy(const std::string& name) = 0;
    // Modal; returns when the user dismisses it.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             bool error_icon) = 0;
};

namespace backend {
// The peer's parent, if any, is control.Parent()->Peer().
std::unique_ptr<ControlPeer> CreatePeer(TControl& control);
// `argc` and `argv` are the program's command line (0 and null when it gave
// none), which the back end answers from `identity`; it may keep a
// reference to `argc`.
std::unique_ptr<ApplicationPeer> CreateApplication(int& argc, char** argv,
                                                   const TProgramIdentity& identity);
}  // namespace backend

}  // namespace gui
