// The GUI classes the program is written against: an application object, a
// form with OnCreate/OnClose, panel, label, image, group box and latching speed
// button, a modal message box, IntToHex and the Exception class.
//
// The classes keep the state and the behaviour that must be the same on every
// platform (a speed button's latching, the close action, the exception display);
// each control has a native peer from the back end the build picks (qt/ or
// win32/, see backend.h) that draws it and reports the user's input.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui {

class TObject {
  public:
    virtual ~TObject() = default;
};

// The class library's exception: what escapes a handler is shown, not fatal.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// `value` in `digits` uppercase hexadecimal digits, zero-padded on the left
// (more digits when the value needs them).
std::string IntToHex(uint32_t value, int digits);

using TNotifyEvent = std::function<void(TObject* sender)>;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = 11;  // character height in pixels
    bool operator==(const TFont&) const = default;
};

using TColor = uint32_t;
inline constexpr TColor clBtnFace = 0x8000000F;  // the system's button-face colour

enum class ControlKind { Form, Panel, Label, Image, GroupBox, SpeedButton };

// What changed in a control, for its peer to show.
enum class Change { Bounds, Caption, Font, Style, Picture, Down };

class ControlPeer;
class TWinControl;

class TControl : public TObject {
  public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    ControlKind Kind() const { return kind_; }
    TWinControl* Parent() const { return parent_; }

    std::string Name;
    int Tag = 0;

    // Position relative to the parent's client area, in pixels.
    void SetBounds(int left, int top, int width, int height);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    void SetCaption(std::string caption);
    const std::string& Caption() const { return caption_; }

    void SetFont(TFont font);
    const TFont& Font() const { return font_; }

    ControlPeer* Peer() const { return peer_.get(); }

  protected:
    TControl(ControlKind kind, TWinControl* parent);
    void Changed(Change what);
    // Called once the derived object is complete: creates the native peer.
    void CreatePeer();

  private:
    ControlKind kind_;
    TWinControl* parent_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    std::string caption_;
    TFont font_;  // a new control takes its parent's font
    std::unique_ptr<ControlPeer> peer_;
};

// A control that holds others; it owns its children and destroys them with it.
class TWinControl : public TControl {
  public:
    ~TWinControl() override;

    template <class T, class... Args>
    T* Add(Args&&... args) {
        auto child = std::unique_ptr<T>(new T(this, std::forward<Args>(args)...));
        T* raw = child.get();
        children_.push_back(std::move(child));
        return raw;
    }
    const std::vector<std::unique_ptr<TControl>>& Children() const { return children_; }

    int TabOrder = 0;

  protected:
    using TControl::TControl;

  private:
    std::vector<std::unique_ptr<TControl>> children_;
};

class TPanel : public TWinControl {
  public:
    explicit TPanel(TWinControl* parent);
};

class TLabel : public TControl {
  public:
    explicit TLabel(TWinControl* parent);
};

class TGroupBox : public TWinControl {
  public:
    explicit TGroupBox(TWinControl* parent);
};

// A picture as the program carries it: the bytes of a JPEG file and, where
// its build decoded them already, their pixels. Both stay the program's and
// must outlive the image that shows them.
struct TPicture {
    const uint8_t* jpeg = nullptr;
    size_t jpeg_size = 0;
    // width x height pixels, row by row, each 0xffRRGGBB, as the back end's
    // toolkit decodes the JPEG: a back end may show them in place of decoding
    // it. Null where the build did not decode it.
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

class TImage : public TControl {
  public:
    explicit TImage(TWinControl* parent);
    // With AutoSize the control takes the picture's size, which the back end
    // reports through PictureSized. A picture the back end cannot show is an
    // Exception.
    void LoadPicture(const TPicture& picture);
    const TPicture& Picture() const { return picture_; }
    void PictureSized(int width, int height);

    bool AutoSize = false;

  private:
    TPicture picture_;
};

// A flat button. With a GroupIndex it latches: a click puts it down and raises
// the others of its group under the same parent; with AllowAllUp a click on a
// button that is down raises it.
class TSpeedButton : public TControl {
  public:
    explicit TSpeedButton(TWinControl* parent);

    int GroupIndex = 0;
    bool AllowAllUp = false;
    TNotifyEvent OnClick;

    bool Down() const { return down_; }
    void SetDown(bool down);
    // The user's click, as the peer reports it: latches, then runs OnClick.
    // What OnClick throws goes on to the peer: the back end shows it where
    // the toolkit calls into the program, as for every other event.
    void Click();
    // The same click in its two halves, for a toolkit that repaints the
    // button between its own toggle and its report of the click: Latch in
    // place of the toggle, so that repaint already shows the new Down, then
    // ClickLatched (OnClick) where the click is reported.
    void Latch();
    void ClickLatched();

  private:
    bool down_ = false;
};

// A window of the program's: of a fixed size (its client area's), with a
// single border, the system menu and the close box alone (no minimise or
// maximise box), centred on the screen when first shown.
class TForm : public TWinControl {
  public:
    TForm();
    ~TForm() override;

    void SetClientSize(int width, int height);
    int ClientWidth() const { return client_width_; }
    int ClientHeight() const { return client_height_; }

    TColor Color = clBtnFace;
    // Applies Color to the native window.
    void ApplyStyle() { Changed(Change::Style); }

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

    // Runs OnCreate; the application calls it once the form is constructed.
    void DoCreate();
    // The user asked to close the window (its close box): runs OnClose and
    // returns whether the window may close. Closing the main form ends the
    // application.
    bool DoClose();

  private:
    int client_width_ = 0, client_height_ = 0;
};

// The program's icon, which the system shows with its windows. The program
// gives it as its build carries it; each back end takes the form its system
// shows.
struct TIcon {
    // The icon among the program's resources, by name (a Windows program
    // carries its icon so, for its file as for its windows).
    std::string ResourceName;
    // The icon as PNG images, one per size, built into the program. The
    // bytes stay the program's and must outlive the application.
    struct Png {
        const uint8_t* data;
        size_t size;
        // Where the build decoded it already: side x side pixels, row by row,
        // each 0xAARRGGBB (not premultiplied), which a back end may show in
        // place of decoding the PNG. Null where the build did not.
        const uint32_t* pixels = nullptr;
        int side = 0;
    };
    std::vector<Png> Images;
    // The id of the desktop entry the windows belong to (its file's name
    // without ".desktop"): a desktop that matches windows to their entries
    // (Wayland) shows the entry's icon.
    std::string DesktopId;
};

inline constexpr int MB_OK = 0;
inline constexpr int IDOK = 1;

// How the program answers on its command line, where its system starts it
// with one (Linux): its name and version, which --version shows, and the
// text --help shows. The Windows program takes no arguments.
struct TProgramIdentity {
    std::string Name;
    std::string Version;
    std::string Help;
};

class ApplicationPeer;

class TApplication {
  public:
    TApplication();
    ~TApplication();

    void Initialize();
    // Initialize with the program's command line, which the back end reads:
    // the toolkit's own options, and on Linux --help and --version, which it
    // answers from `identity` on standard output and ends the program with,
    // showing nothing.
    void Initialize(int argc, char** argv, const TProgramIdentity& identity);
    void SetTitle(std::string title);
    // Set before the first form: a back end may take it for every window
    // as the first one is made.
    void SetIcon(TIcon icon);

    // Creates a form and runs its OnCreate; the first form is the main form.
    // Only one copy of an application (by its title) runs at a time: when
    // another copy runs already, that one is brought to the front instead
    // and this one creates no form and ends (Run returns at once).
    template <class T>
    void CreateForm(T*& reference) {
        if (!SoleCopy()) {
            return;
        }
        auto form = std::make_unique<T>();
        reference = form.get();
        AdoptForm(std::move(form));
    }
    TForm* MainForm() const { return main_form_; }

    // Shows the main form and handles events until Terminate, then shuts
    // down. Returns at once if the application was told to terminate before
    // it started.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Destroys the forms, then the native application; once done, again does
    // nothing. Run ends with it, and the entry point calls it before it
    // returns, whatever happened (Run may not have run): a toolkit left to
    // static exit goes down after the libraries it needs.
    void Shutdown();

    // A modal message box with `text`, `caption` and an OK button; no icon.
    int MessageBox(const std::string& text, const std::string& caption, int flags);
    // The standard display of an exception that escaped: an error box with the
    // title as caption and the message, ending in a full stop, as text.
    void ShowException(const std::exception& e);
    // Inside a catch block, where the system calls into the program and
    // nothing may escape back into it: shows the exception being handled,
    // whatever its type, with ShowException (one of no standard type as
    // "Unknown exception"). Should the display itself fail, nothing is left
    // to tell the user with, and it ends there.
    void HandleException() noexcept;

    ApplicationPeer* Peer() const { return peer_.get(); }

  private:
    void AdoptForm(std::unique_ptr<TForm> form);
    bool SoleCopy();

    std::string title_;
    TIcon icon_;
    int argc_ = 0;  // the toolkit may keep a reference to it
    char** argv_ = nullptr;
    bool terminated_ = false;
    enum class Copy { kUnclaimed, kSole, kSecond } copy_ = Copy::kUnclaimed;
    TForm* main_form_ = nullptr;
    std::vector<std::unique_ptr<TForm>> forms_;
    std::unique_ptr<ApplicationPeer> peer_;
};

extern TApplication* Application;

}  // namespace gui
