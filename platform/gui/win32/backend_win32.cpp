// The GUI classes on native Win32: user32 windows and controls, GDI painting,
// and the JPEG decoded by Windows' own OleLoadPicture.
//
// As in the class library, the panel draws its non-windowed children (labels,
// image) itself, in creation order, so that the photograph paints over the
// labels; group boxes and speed buttons are real child windows. A speed button
// is a push-like check box whose check state is only ever set from Down().
//
// The windows are made when the form is first shown, each in one call with
// its place, size and caption as they are by then and its font given once:
// a window made as its control is constructed would be created empty and
// then moved, captioned and given a font in separate calls. At the end,
// destroying the form's window destroys the rest with it.

// forms.h names constants that <windows.h> makes macros of (MB_OK, IDOK): it
// goes first, so that its declarations are read before those macros exist.
#include "backend.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <olectl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gui {
namespace {

constexpr char kFormClass[] = "TavroForm";
constexpr char kPanelClass[] = "TavroPanel";

COLORREF ColorOf(TColor color) {
    // The high bit marks a system colour, its low byte the index.
    if ((color & 0x80000000u) != 0) {
        return GetSysColor(static_cast<int>(color & 0xFFu));
    }
    return static_cast<COLORREF>(color & 0xFFFFFFu);
}

RECT BoundsOf(const TControl& control) {
    return RECT{control.Left(), control.Top(), control.Left() + control.Width(),
                control.Top() + control.Height()};
}

class Peer;
class WindowedPeer;
class FormPeer;

// The application's part: window classes, fonts and the loop.
class Win32Application : public ApplicationPeer {
  public:
    Win32Application();
    ~Win32Application() override;

    void SetTitle(const std::string& title) override { title_ = title; }
    void SetIcon(const TIcon& icon) override { icon_resource_ = icon.ResourceName; }
    bool ClaimSoleCopy(const std::string& name) override;
    void Run(TForm& main_form) override;
    void Quit() override;
    void ShowMessage(const std::string& text, const std::string& caption, bool error_icon) override;

    HFONT Font(const TFont& font);

    HINSTANCE Instance() const { return instance_; }
    // The forms' window class, registered with the icon the program gave
    // when the first form's window is made.
    const char* FormClass();
    void SetMainWindow(FormPeer* form) { main_window_ = form; }
    // Marks a form's window as this copy's, for a later copy to find.
    void MarkWindow(HWND window) const;

  private:
    HINSTANCE instance_;
    bool com_ready_ = false;
    bool running_ = false;
    bool quitting_ = false;
    std::string title_;
    std::string icon_resource_;
    bool form_class_ready_ = false;
    // The few fonts the forms use, each made once; a list, as a map would
    // link the standard library's tree into the program for three entries.
    std::vector<std::pair<TFont, HFONT>> fonts_;
    FormPeer* main_window_ = nullptr;
    HANDLE sole_copy_ = nullptr;  // the named mutex that says this copy runs
    std::string window_mark_;     // the property its windows carry
};

Win32Application* the_application = nullptr;

// --- peers --------------------------------------------------------------------

class Peer : public ControlPeer {
  public:
    explicit Peer(TControl& control) : control_(control) {}
    TControl& Control() const { return control_; }
    // The control's own window; null for a control its parent draws.
    virtual HWND Window() const { return nullptr; }
    // Non-windowed controls draw themselves into their parent's window.
    virtual void Paint(HDC) {}
    // Makes the control's window, if it has one, and then its children's.
    virtual void Realize() {}

  protected:
    // The window that holds this control: its parent's.
    HWND ParentWindow() const {
        if (control_.Parent() == nullptr || control_.Parent()->Peer() == nullptr) {
            return nullptr;
        }
        return static_cast<Peer*>(control_.Parent()->Peer())->Window();
    }

    TControl& control_;
};

LRESULT CALLBACK RouteMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WindowedPeer* PeerOf(HWND window);

// A control with a window of its own. Its messages come here through
// RouteMessage, and Handle dispatches them to plain member functions.
class WindowedPeer : public Peer {
  public:
    using Peer::Peer;
    ~WindowedPeer() override {
        if (window_ != nullptr) {
            SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }
    HWND Window() const override { return window_; }

    void Realize() override {
        if (window_ != nullptr) {
            return;
        }
        Create();
        if (window_ == nullptr) {
            return;
        }
        if (control_.Kind() == ControlKind::Form || control_.Kind() == ControlKind::Panel ||
            control_.Kind() == ControlKind::GroupBox) {
            for (const auto& child : static_cast<TWinControl&>(control_).Children()) {
                if (auto* peer = static_cast<Peer*>(child->Peer())) {
                    peer->Realize();
                }
            }
        }
    }
    // The window has gone, with its parent's (WM_NCDESTROY).
    void Detach() {
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
    }

    virtual LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) {
        return Default(message, wparam, lparam);
    }
    // A click on a button that reported to us.
    virtual void Clicked() {}

    // Until the window exists there is nothing to show: it is made from the
    // control's state as it is then.
    void Update(Change what) override {
        if (window_ == nullptr) {
            return;
        }
        switch (what) {
            case Change::Bounds:
                MoveWindow(window_, control_.Left(), control_.Top(), control_.Width(),
                           control_.Height(), TRUE);
                break;
            case Change::Caption:
                SetWindowTextA(window_, control_.Caption().c_str());
                break;
            case Change::Font:
                SendMessageA(window_, WM_SETFONT,
                             reinterpret_cast<WPARAM>(the_application->Font(control_.Font())),
                             TRUE);
                break;
            default:
                break;
        }
    }

  protected:
    virtual void Create() = 0;
    // Creates a child window of the parent control's window, in its place
    // with its caption and font. It needs no id: a click finds its button by
    // the button's window, which carries its peer. The parent is not shown
    // yet, so the font needs no redraw.
    void CreateChild(const char* window_class, DWORD style) {
        Attach(CreateWindowExA(0, window_class, control_.Caption().c_str(),
                               WS_CHILD | WS_VISIBLE | style, control_.Left(), control_.Top(),
                               control_.Width(), control_.Height(), ParentWindow(), nullptr,
                               the_application->Instance(), this));
        if (window_ != nullptr) {
            SendMessageA(window_, WM_SETFONT,
                         reinterpret_cast<WPARAM>(the_application->Font(control_.Font())), FALSE);
        }
    }
    void Attach(HWND window) {
        window_ = window;
        if (window_ != nullptr) {
            SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
    }
    virtual LRESULT Default(UINT message, WPARAM wparam, LPARAM lparam) {
        return DefWindowProcA(window_, message, wparam, lparam);
    }
    // WM_COMMAND from a child button: its window, in lparam, carries its peer.
    LRESULT OnCommand(WPARAM wparam, LPARAM lparam) {
        if (HIWORD(wparam) == BN_CLICKED) {
            if (WindowedPeer* button = PeerOf(reinterpret_cast<HWND>(lparam))) {
                button->Clicked();
            }
        }
        return 0;
    }
    LRESULT OnEraseBackground(HDC dc, TColor color) {
        RECT client;
        GetClientRect(window_, &client);
        HBRUSH brush = CreateSolidBrush(ColorOf(color));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        return 1;
    }

    HWND window_ = nullptr;
};

// The peer rides in the window's user data, which the window's own process
// reads without asking the system (under Wine a window property is a
// round trip to its server, on every message). Null for a window that is
// not, or no longer, a control's.
WindowedPeer* PeerOf(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    auto* peer = reinterpret_cast<WindowedPeer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return peer != nullptr && peer->Window() == window ? peer : nullptr;
}

// Hands a message to its window's peer. No C++ exception may unwind through
// the system's frames: whatever a handler throws gets the application's
// display, and the message counts as handled.
LRESULT Dispatch(WindowedPeer& peer, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    try {
        result = peer.Handle(message, wparam, lparam);
    } catch (...) {
        Application->HandleException();
    }
    if (message == WM_NCDESTROY) {
        peer.Detach();
    }
    return result;
}

// The window procedure of our own window classes, which carry their peer
// from the moment the window is made.
LRESULT CALLBACK RouteMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    WindowedPeer* peer = PeerOf(window);
    if (peer == nullptr) {
        return DefWindowProcA(window, message, wparam, lparam);
    }
    return Dispatch(*peer, message, wparam, lparam);
}

// The subclass procedure in front of a system control's own (comctl32's
// subclassing, which keeps the chain of procedures for us); what its peer
// leaves goes on to the control with DefSubclassProc.
constexpr UINT_PTR kSubclassId = 1;

LRESULT CALLBACK RouteSubclassed(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                 DWORD_PTR) {
    WindowedPeer* peer = PeerOf(window);
    const LRESULT result = peer != nullptr ? Dispatch(*peer, message, wparam, lparam)
                                           : DefSubclassProc(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &RouteSubclassed, kSubclassId);
    }
    return result;
}

class FormPeer : public WindowedPeer {
  public:
    explicit FormPeer(TForm& form) : WindowedPeer(form), form_(form) {}

    void Update(Change what) override {
        if (window_ == nullptr) {
            return;
        }
        switch (what) {
            case Change::Bounds:
                Resize();
                break;
            case Change::Caption:
                SetWindowTextA(window_, form_.Caption().c_str());
                break;
            case Change::Style:
                InvalidateRect(window_, nullptr, TRUE);
                break;
            default:
                break;
        }
    }

    void Show() {
        Realize();
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }

    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override {
        switch (message) {
            case WM_CLOSE:
                return OnCloseBox();
            case WM_ERASEBKGND:
                return OnEraseBackground(reinterpret_cast<HDC>(wparam), form_.Color);
            case WM_COMMAND:
                return OnCommand(wparam, lparam);
            default:
                return Default(message, wparam, lparam);
        }
    }

  private:
    // A single border, the system menu and its close box, and no other box.
    static constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

    // The window in its place, with its style, caption and outer size for
    // the form's client size.
    void Create() override {
        int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
        if (form_.ClientWidth() > 0 && form_.ClientHeight() > 0) {
            RECT frame = {0, 0, form_.ClientWidth(), form_.ClientHeight()};
            AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
            width = frame.right - frame.left;
            height = frame.bottom - frame.top;
            CentreOnScreen(width, height, &x, &y);
        }
        Attach(CreateWindowExA(0, the_application->FormClass(), form_.Caption().c_str(), kStyle, x,
                               y, width, height, nullptr, nullptr, the_application->Instance(),
                               this));
        the_application->MarkWindow(window_);
    }

    // Centred on the screen, but never above or left of its work area: a
    // window larger than the screen keeps its caption on it.
    static void CentreOnScreen(int width, int height, int* x, int* y) {
        *x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        *y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        RECT work;
        if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
            *x = std::max(*x, static_cast<int>(work.left));
            *y = std::max(*y, static_cast<int>(work.top));
        }
    }

    // The window's outer size for the form's client size, under its style.
    void Resize() {
        if (form_.ClientWidth() <= 0 || form_.ClientHeight() <= 0) {
            return;
        }
        RECT frame = {0, 0, form_.ClientWidth(), form_.ClientHeight()};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(window_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(window_, GWL_EXSTYLE)));
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The close box: the form decides, and hides once it may close.
    LRESULT OnCloseBox() {
        if (form_.DoClose()) {
            ShowWindow(window_, SW_HIDE);
        }
        return 0;
    }

    TForm& form_;
};

// A panel: a window that draws its bevel and its non-windowed children.
class PanelPeer : public WindowedPeer {
  public:
    using WindowedPeer::WindowedPeer;

    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override {
        switch (message) {
            case WM_PAINT:
                return OnPaint();
            case WM_ERASEBKGND:
                return OnEraseBackground(reinterpret_cast<HDC>(wparam), clBtnFace);
            case WM_COMMAND:
                return OnCommand(wparam, lparam);
            default:
                return Default(message, wparam, lparam);
        }
    }

  protected:
    void Create() override { CreateChild(kPanelClass, WS_CLIPCHILDREN); }

  private:
    LRESULT OnPaint() {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window_, &paint);
        RECT client;
        GetClientRect(window_, &client);
        DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
        for (const auto& child : static_cast<TWinControl&>(control_).Children()) {
            auto* peer = static_cast<Peer*>(child->Peer());
            if (peer != nullptr && peer->Window() == nullptr) {
                peer->Paint(dc);
            }
        }
        EndPaint(window_, &paint);
        return 0;
    }
};

// One of the system's controls with our procedure in front of its own, for
// the messages we must see before it does.
class SystemControlPeer : public WindowedPeer {
  public:
    SystemControlPeer(TControl& control, const char* window_class, DWORD style)
        : WindowedPeer(control), window_class_(window_class), style_(style) {}
    // The window goes next, without us in front of it.
    ~SystemControlPeer() override {
        if (window_ != nullptr) {
            RemoveWindowSubclass(window_, &RouteSubclassed, kSubclassId);
        }
    }

  protected:
    void Create() override {
        CreateChild(window_class_, style_);
        if (window_ != nullptr) {
            SetWindowSubclass(window_, &RouteSubclassed, kSubclassId, 0);
        }
    }
    LRESULT Default(UINT message, WPARAM wparam, LPARAM lparam) override {
        return DefSubclassProc(window_, message, wparam, lparam);
    }

  private:
    const char* window_class_;
    DWORD style_;
};

// A group box: the clicks of the buttons inside it go on to those buttons.
class GroupBoxPeer : public SystemControlPeer {
  public:
    explicit GroupBoxPeer(TControl& control)
        : SystemControlPeer(control, "BUTTON", BS_GROUPBOX | WS_CLIPCHILDREN) {}

    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override {
        switch (message) {
            case WM_COMMAND:
                return OnCommand(wparam, lparam);
            case WM_ERASEBKGND:
                // The system's group box leaves its inside to the parent, which
                // clips its children and so never paints there.
                return OnEraseBackground(reinterpret_cast<HDC>(wparam), clBtnFace);
            default:
                return Default(message, wparam, lparam);
        }
    }
};

// A latching speed button: a push-like check box that never checks itself.
// Only the mouse works it: a speed button never takes the keyboard focus (so
// it draws no focus rectangle), and the keys a focused system button would
// take are kept from it.
class SpeedButtonPeer : public SystemControlPeer {
  public:
    explicit SpeedButtonPeer(TSpeedButton& button)
        : SystemControlPeer(button, "BUTTON", BS_CHECKBOX | BS_PUSHLIKE), button_(button) {}

    void Realize() override {
        SystemControlPeer::Realize();
        if (button_.Down()) {
            Update(Change::Down);
        }
    }

    void Update(Change what) override {
        if (what == Change::Down) {
            if (window_ == nullptr) {
                return;
            }
            SendMessageA(window_, BM_SETCHECK, button_.Down() ? BST_CHECKED : BST_UNCHECKED, 0);
            return;
        }
        WindowedPeer::Update(what);
    }

    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override {
        switch (message) {
            case WM_KEYDOWN:
            case WM_KEYUP:
            case WM_CHAR:
                return 0;
            case WM_SETFOCUS:
                // The system button takes the focus on a click, before it
                // captures the mouse: hand it straight to the form, unseen by
                // the button, whose click goes on as before.
                SetFocus(GetAncestor(window_, GA_ROOT));
                return 0;
            case WM_KILLFOCUS:
                return 0;
            default:
                return Default(message, wparam, lparam);
        }
    }

    void Clicked() override { button_.Click(); }

  private:
    TSpeedButton& button_;
};

// A label, drawn by its parent.
class LabelPeer : public Peer {
  public:
    using Peer::Peer;
    ~LabelPeer() override { Invalidate(); }

    void Update(Change what) override {
        if (what == Change::Bounds) {
            Invalidate();
            shown_ = BoundsOf(control_);
        }
        Invalidate();
    }

    void Paint(HDC dc) override {
        RECT bounds = BoundsOf(control_);
        HGDIOBJ previous = SelectObject(dc, the_application->Font(control_.Font()));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextA(dc, control_.Caption().c_str(), -1, &bounds, DT_LEFT | DT_EXPANDTABS);
        SelectObject(dc, previous);
    }

  private:
    void Invalidate() {
        if (HWND parent = ParentWindow()) {
            InvalidateRect(parent, &shown_, TRUE);
        }
    }

    RECT shown_ = {0, 0, 0, 0};
};

// An image: the JPEG decoded by the system, drawn by its parent at the
// control's top left corner and clipped to its bounds.
class ImagePeer : public Peer {
  public:
    explicit ImagePeer(TImage& image) : Peer(image), image_(image) {}
    ~ImagePeer() override {
        Invalidate();
        if (picture_ != nullptr) {
            picture_->Release();
        }
    }

    void Update(Change what) override {
        if (what == Change::Picture) {
            Load();
        }
        if (what == Change::Bounds) {
            Invalidate();
            shown_ = BoundsOf(control_);
        }
        Invalidate();
    }

    void Paint(HDC dc) override {
        if (bitmap_ == nullptr) {
            return;
        }
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ previous = SelectObject(source, bitmap_);
        int width = std::min(width_, control_.Width());
        int height = std::min(height_, control_.Height());
        BitBlt(dc, control_.Left(), control_.Top(), width, height, source, 0, 0, SRCCOPY);
        SelectObject(source, previous);
        DeleteDC(source);
    }

  private:
    // A picture the system cannot decode is an error, as in the Qt back end:
    // the image stays empty and the exception goes to whoever loaded it.
    // The system decodes the JPEG itself: pixels a build decoded for another
    // toolkit are not its own.
    void Load() {
        if (picture_ != nullptr) {
            picture_->Release();
            picture_ = nullptr;
            bitmap_ = nullptr;
        }
        const TPicture& given = image_.Picture();
        if (given.jpeg == nullptr || given.jpeg_size == 0) {
            return;
        }
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, given.jpeg_size);
        if (memory == nullptr) {
            return;
        }
        void* bytes = GlobalLock(memory);
        std::memcpy(bytes, given.jpeg, given.jpeg_size);
        GlobalUnlock(memory);
        IStream* stream = nullptr;
        if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
            GlobalFree(memory);
            return;
        }
        HRESULT loaded = OleLoadPicture(stream, static_cast<LONG>(given.jpeg_size), FALSE,
                                        IID_IPicture, reinterpret_cast<void**>(&picture_));
        stream->Release();
        OLE_HANDLE handle = 0;
        BITMAP info;
        if (FAILED(loaded) || picture_ == nullptr || FAILED(picture_->get_Handle(&handle)) ||
            GetObjectA(reinterpret_cast<HGDIOBJ>(static_cast<UINT_PTR>(handle)), sizeof info,
                       &info) == 0) {
            if (picture_ != nullptr) {
                picture_->Release();
                picture_ = nullptr;
            }
            throw Exception("The picture of " + image_.Name +
                            " is not a JPEG image the system can read");
        }
        bitmap_ = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
        width_ = info.bmWidth;
        height_ = info.bmHeight;
        image_.PictureSized(width_, height_);
    }

    void Invalidate() {
        if (HWND parent = ParentWindow()) {
            InvalidateRect(parent, &shown_, TRUE);
        }
    }

    TImage& image_;
    IPicture* picture_ = nullptr;
    HBITMAP bitmap_ = nullptr;  // owned by picture_
    int width_ = 0, height_ = 0;
    RECT shown_ = {0, 0, 0, 0};
};

// --- application ----------------------------------------------------------------

Win32Application::Win32Application() : instance_(GetModuleHandleA(nullptr)) {
    the_application = this;
    com_ready_ = SUCCEEDED(CoInitialize(nullptr));

    WNDCLASSEXA panel_class = {};
    panel_class.cbSize = sizeof panel_class;
    panel_class.lpfnWndProc = &RouteMessage;
    panel_class.hInstance = instance_;
    panel_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    panel_class.lpszClassName = kPanelClass;
    RegisterClassExA(&panel_class);
}

const char* Win32Application::FormClass() {
    if (form_class_ready_) {
        return kFormClass;
    }
    form_class_ready_ = true;
    WNDCLASSEXA form_class = {};
    form_class.cbSize = sizeof form_class;
    form_class.lpfnWndProc = &RouteMessage;
    form_class.hInstance = instance_;
    form_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // The program's icon from its resources, with the small size for the
    // caption; Windows' default application icon when it named none the
    // module has.
    if (!icon_resource_.empty()) {
        form_class.hIcon = LoadIconA(instance_, icon_resource_.c_str());
        form_class.hIconSm = static_cast<HICON>(
            LoadImageA(instance_, icon_resource_.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    }
    if (form_class.hIcon == nullptr) {
        form_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    }
    form_class.lpszClassName = kFormClass;
    RegisterClassExA(&form_class);
    return kFormClass;
}

Win32Application::~Win32Application() {
    for (auto& [key, font] : fonts_) {
        DeleteObject(font);
    }
    if (sole_copy_ != nullptr) {
        CloseHandle(sole_copy_);
    }
    if (com_ready_) {
        CoUninitialize();
    }
    the_application = nullptr;
}

// --- one running copy -------------------------------------------------------------

namespace {

// The name in the system's object and atom names: no backslash (it would
// name a namespace) and nothing outside printable ASCII.
std::string ObjectNameOf(const std::string& name) {
    std::string object;
    for (unsigned char c : name) {
        object += (c > ' ' && c < 0x7F && c != '\\') ? static_cast<char>(c) : '_';
    }
    return object;
}

struct WindowSearch {
    const char* mark;
    HWND found;
};

BOOL CALLBACK FindMarkedWindow(HWND window, LPARAM search_param) {
    auto* search = reinterpret_cast<WindowSearch*>(search_param);
    char window_class[sizeof kFormClass + 1] = {};
    GetClassNameA(window, window_class, sizeof window_class);
    if (std::strcmp(window_class, kFormClass) == 0 && IsWindowVisible(window) &&
        GetPropA(window, search->mark) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// A mutex named in the session's namespace says whether a copy runs; the
// system closes it with the last process that holds it, however that ends.
// The running copy's form windows carry a property by the same name, which a
// later copy looks for; the later copy, just started by the user, may bring
// it to the front itself.
bool Win32Application::ClaimSoleCopy(const std::string& name) {
    const std::string object = "TavroSoleCopy." + ObjectNameOf(name);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Local\\" + object).c_str());
    const DWORD error = GetLastError();
    if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
        sole_copy_ = mutex;
        window_mark_ = object;
        return true;
    }
    if (mutex != nullptr) {
        CloseHandle(mutex);
    } else if (error != ERROR_ACCESS_DENIED) {
        return true;  // the system cannot tell: run
    }
    // Another copy has the name (or runs with rights that keep this one from
    // opening its mutex, which the system then denies).
    WindowSearch search = {object.c_str(), nullptr};
    EnumWindows(&FindMarkedWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
        if (IsIconic(search.found)) {
            ShowWindow(search.found, SW_RESTORE);
        }
        // Its message box, while one shows, else the window itself.
        SetForegroundWindow(GetLastActivePopup(search.found));
    }
    return false;
}

void Win32Application::MarkWindow(HWND window) const {
    if (window != nullptr && !window_mark_.empty()) {
        SetPropA(window, window_mark_.c_str(), reinterpret_cast<HANDLE>(1));
    }
}

void Win32Application::Run(TForm& main_form) {
    auto* form = static_cast<FormPeer*>(main_form.Peer());
    if (form == nullptr || quitting_) {
        return;
    }
    SetMainWindow(form);
    running_ = true;
    form->Show();
    MSG message;
    while (!quitting_ && GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    running_ = false;
    main_window_ = nullptr;
    // The forms go next: the top window takes its children with it in one
    // call, rather than one call per control as each peer goes.
    if (form->Window() != nullptr) {
        DestroyWindow(form->Window());
    }
}

// Before the loop runs there is nothing to leave: a quit message would only
// end the next modal box early.
void Win32Application::Quit() {
    quitting_ = true;
    if (running_) {
        PostQuitMessage(0);
    }
}

void Win32Application::ShowMessage(const std::string& text, const std::string& caption,
                                   bool error_icon) {
    HWND owner = nullptr;
    if (main_window_ != nullptr && IsWindowVisible(main_window_->Window())) {
        owner = main_window_->Window();
    }
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | (error_icon ? MB_ICONERROR : 0));
}

// The nearest font the system has: the mapper picks it when the face is missing.
HFONT Win32Application::Font(const TFont& font) {
    for (const auto& [made, handle] : fonts_) {
        if (made == font) {
            return handle;
        }
    }
    HFONT created = CreateFontA(-font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, font.Name.c_str());
    if (created == nullptr) {
        created = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    fonts_.emplace_back(font, created);
    return created;
}

}  // namespace

namespace backend {

std::unique_ptr<ControlPeer> CreatePeer(TControl& control) {
    if (the_application == nullptr) {
        return nullptr;
    }
    switch (control.Kind()) {
        case ControlKind::Form:
            return std::make_unique<FormPeer>(static_cast<TForm&>(control));
        case ControlKind::Panel:
            return std::make_unique<PanelPeer>(control);
        case ControlKind::Label:
            return std::make_unique<LabelPeer>(control);
        case ControlKind::Image:
            return std::make_unique<ImagePeer>(static_cast<TImage&>(control));
        case ControlKind::GroupBox:
            return std::make_unique<GroupBoxPeer>(control);
        case ControlKind::SpeedButton:
            return std::make_unique<SpeedButtonPeer>(static_cast<TSpeedButton&>(control));
    }
    return nullptr;
}

// The Windows program takes no arguments.
std::unique_ptr<ApplicationPeer> CreateApplication(int&, char**, const TProgramIdentity&) {
    return std::make_unique<Win32Application>();
}

}  // namespace backend
}  // namespace gui
