/*
 * Keeps the state of the program's controls and passes each change to a native peer, whose user
 * input comes back as calls such as Click, DoClose and PictureSized. Setters store the new value
 * first and then call Changed, because the peer reads the control itself once told what changed.
 * The application object owns the forms and the native application: Initialize must come before
 * Run, and Shutdown destroys the forms before the application's peer.
 */
#include "gui/forms.h"

#include "backend.h"

namespace gui {

namespace {
TApplication the_application;
}  // namespace

TApplication* Application = &the_application;

// Formatted by hand: on Windows, snprintf would link mingw's own printf
// family into the program, some 27 KiB of the .exe, for this one number.
std::string IntToHex(uint32_t value, int digits) {
    // Digits come lowest first, so each goes in at the front, and the do-while gives 0 its one
    // digit. `digits` is a minimum, never a cut: 0x2F with 4 gives "F", "2F", then "002F", while
    // 0x12345 with 4 keeps all five.
    std::string text;
    do {
        text.insert(text.begin(), "0123456789ABCDEF"[value % 16]);
        value /= 16;
    } while (value != 0);
    if (digits > static_cast<int>(text.size())) {
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    }
    return text;
}

// --- controls ---------------------------------------------------------------

TControl::TControl(ControlKind kind, TWinControl* parent) : kind_(kind), parent_(parent) {
    if (parent != nullptr) {
        font_ = parent->Font();
    }
}

TControl::~TControl() = default;

// Called from each concrete class's constructor, not from TControl's, where the object is not yet
// of its concrete class.
void TControl::CreatePeer() {
    peer_ = backend::CreatePeer(*this);
}

void TControl::Changed(Change what) {
    if (peer_) {
        peer_->Update(what);
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Changed(Change::Bounds);
}

void TControl::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Changed(Change::Caption);
}

void TControl::SetFont(TFont font) {
    font_ = std::move(font);
    Changed(Change::Font);
}

// Children go before their parent, so that no native child outlives its window.
TWinControl::~TWinControl() {
    // The peer belongs to the TControl base, which is destroyed only after this body, so the
    // window is still there while the children go.
    while (!children_.empty()) {
        children_.pop_back();
    }
}

TPanel::TPanel(TWinControl* parent) : TWinControl(ControlKind::Panel, parent) {
    CreatePeer();
}

TLabel::TLabel(TWinControl* parent) : TControl(ControlKind::Label, parent) {
    CreatePeer();
}

TGroupBox::TGroupBox(TWinControl* parent) : TWinControl(ControlKind::GroupBox, parent) {
    CreatePeer();
}

TImage::TImage(TWinControl* parent) : TControl(ControlKind::Image, parent) {
    CreatePeer();
}

void TImage::LoadPicture(const TPicture& picture) {
    picture_ = picture;
    Changed(Change::Picture);
}

// The new bounds go back to the peer through Changed, so it gets an Update while still inside this
// call.
void TImage::PictureSized(int width, int height) {
    if (AutoSize) {
        SetBounds(Left(), Top(), width, height);
    }
}

TSpeedButton::TSpeedButton(TWinControl* parent) : TControl(ControlKind::SpeedButton, parent) {
    CreatePeer();
}

void TSpeedButton::SetDown(bool down) {
    // Stops repeated updates, and passes over siblings that are already up.
    if (down == down_) {
        return;
    }
    down_ = down;
    // Pressing one button of a group releases the others under the same parent. Each release
    // passes false and so skips this loop, which keeps the recursion one level deep. Group 0 means
    // no group.
    if (down && GroupIndex != 0 && Parent() != nullptr) {
        for (const auto& sibling : Parent()->Children()) {
            if (sibling.get() != this && sibling->Kind() == ControlKind::SpeedButton) {
                auto* other = static_cast<TSpeedButton*>(sibling.get());
                if (other->GroupIndex == GroupIndex) {
                    other->SetDown(false);
                }
            }
        }
    }
    Changed(Change::Down);
}

void TSpeedButton::Click() {
    // Latching first lets OnClick see the new state.
    Latch();
    ClickLatched();
}

// Only here does AllowAllUp count: without it, a click on the group's pressed button leaves it
// down, though SetDown(false) would still release it.
void TSpeedButton::Latch() {
    if (GroupIndex != 0) {
        if (!down_) {
            SetDown(true);
        } else if (AllowAllUp) {
            SetDown(false);
        }
    }
}

void TSpeedButton::ClickLatched() {
    if (OnClick) {
        OnClick(this);
    }
}

TForm::TForm() : TWinControl(ControlKind::Form, nullptr) {
    CreatePeer();
}

TForm::~TForm() = default;

void TForm::SetClientSize(int width, int height) {
    client_width_ = width;
    client_height_ = height;
    Changed(Change::Bounds);
}

void TForm::DoCreate() {
    if (OnCreate) {
        OnCreate(this);
    }
}

bool TForm::DoClose() {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) {
        try {
            OnClose(this, action);
        } catch (...) {
            // Must stay inside the catch block, since HandleException rethrows the current
            // exception. A handler that throws before choosing caNone does not keep the form open.
            Application->HandleException();
        }
    }
    if (action == TCloseAction::caNone) {
        return false;
    }
    if (Application->MainForm() == this) {
        Application->Terminate();
    }
    return true;
}

// --- application ------------------------------------------------------------

TApplication::TApplication() = default;

TApplication::~TApplication() {
    Shutdown();
}

void TApplication::Initialize() {
    Initialize(0, nullptr, TProgramIdentity{});
}

void TApplication::Initialize(int argc, char** argv, const TProgramIdentity& identity) {
    // A second call changes nothing. A title or icon set earlier was only stored, so it is handed
    // over here.
    if (!peer_) {
        argc_ = argc;
        argv_ = argv;
        peer_ = backend::CreateApplication(argc_, argv_, identity);
        peer_->SetTitle(title_);
        peer_->SetIcon(icon_);
    }
}

void TApplication::SetTitle(std::string title) {
    title_ = std::move(title);
    if (peer_) {
        peer_->SetTitle(title_);
    }
}

void TApplication::SetIcon(TIcon icon) {
    icon_ = std::move(icon);
    if (peer_) {
        peer_->SetIcon(icon_);
    }
}

// Claimed once, for the whole run, before the first form: creating it is
// where the program starts to act (its OnCreate brings the board up). An
// application with no title, or with no native application yet, has no name
// to be known by and is not held to one copy.
bool TApplication::SoleCopy() {
    // While the peer or title is missing the state stays unclaimed, so a later call can still
    // claim.
    if (copy_ == Copy::kUnclaimed && peer_ && !title_.empty()) {
        copy_ = peer_->ClaimSoleCopy(title_) ? Copy::kSole : Copy::kSecond;
        if (copy_ == Copy::kSecond) {
            Terminate();
        }
    }
    return copy_ != Copy::kSecond;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
    TForm* raw = form.get();
    forms_.push_back(std::move(form));
    // The first form adopted becomes the main one, before DoCreate, so its OnCreate already finds
    // it as MainForm().
    if (main_form_ == nullptr) {
        main_form_ = raw;
    }
    raw->DoCreate();
}

void TApplication::Run() {
    // Terminate may have been called before Run, by a second copy for instance; the event loop is
    // then never entered.
    if (!terminated_ && main_form_ != nullptr) {
        peer_->Run(*main_form_);
    }
    Shutdown();
}

void TApplication::Terminate() {
    terminated_ = true;
    if (peer_) {
        peer_->Quit();
    }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int) {
    if (peer_) {
        peer_->ShowMessage(text, caption, false);
    }
    return IDOK;
}

void TApplication::ShowException(const std::exception& e) {
    std::string text = e.what();
    if (text.empty() || text.back() != '.') {
        text += '.';
    }
    if (peer_) {
        peer_->ShowMessage(text, title_, true);
    }
}

void TApplication::HandleException() noexcept {
    try {
        try {
            // Rethrows the exception being handled to learn its type; called outside a catch
            // block, this would end the program.
            throw;
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ShowException(Exception("Unknown exception"));
        }
    } catch (...) {
        // The display itself failed: there is nothing left to tell the user with.
    }
}

void TApplication::Shutdown() {
    // Cleared first, so MainForm() never points to a form being destroyed. Run and the destructor
    // both come here; the second pass finds nothing left.
    main_form_ = nullptr;
    while (!forms_.empty()) {
        forms_.pop_back();
    }
    peer_.reset();
}

}  // namespace gui
