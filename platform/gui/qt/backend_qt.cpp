// The GUI classes on Qt 6 Widgets: one widget per control, parented as the
// controls are, and a QApplication for the application object.
#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <qdrawutil.h>
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "backend.h"
#include "exit_check_qt.h"
#include "frame_x11.h"
#include "gui/forms.h"
#include "gui/qt/qt_peers.h"
#include "sole_copy_qt.h"

namespace gui {

namespace qt {
namespace {

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Qt calls into the program from its event loop; nothing may escape back
// into Qt, so whatever a handler throws gets the application's display.
template <class F>
void Shielded(F&& run) noexcept {
    try {
        run();
    } catch (...) {
        Application->HandleException();
    }
}

// The families of the fonts registered below, which the font database has
// for certain.
QStringList& RegisteredFamilies() {
    static QStringList families;
    return families;
}

// The Windows fonts the layout names ship with Wine on Debian but are not
// known to fontconfig; where they are missing the default sans serif stands in.
void RegisterWindowsFonts() {
    for (const char* path :
         {"/usr/share/wine/fonts/ms_sans_serif.ttf", "/usr/share/wine/fonts/tahoma.ttf"}) {
        if (QFile::exists(QString::fromLatin1(path))) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            if (id >= 0) {
                RegisteredFamilies() += QFontDatabase::applicationFontFamilies(id);
            }
        }
    }
}

// What to draw a font name in: its own family where the system has it, else
// the default sans serif. Asking the font database costs a search through
// every family it knows, and through fontconfig's aliases, and every control
// names one of a few fonts, so each name is resolved once, and a family of
// the fonts registered above is taken as it is.
struct Family {
    QString name;
    bool stand_in;
};

const Family& FamilyFor(const std::string& name) {
    static std::map<std::string, Family> resolved;
    auto found = resolved.find(name);
    if (found == resolved.end()) {
        const QString family = ToQString(name);
        Family used =
            !family.isEmpty() && (RegisteredFamilies().contains(family, Qt::CaseInsensitive) ||
                                  QFontDatabase::hasFamily(family))
                ? Family{family, false}
                : Family{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), true};
        found = resolved.emplace(name, used).first;
    }
    return found->second;
}

QFont ToQFont(const TFont& font) {
    QFont result;
    const Family& family = FamilyFor(font.Name);
    if (family.stand_in) {
        result.setStyleHint(QFont::SansSerif);
    }
    result.setFamily(family.name);
    if (font.Height > 0) {
        result.setPixelSize(font.Height);
    }
    return result;
}

QColor ToQColor(TColor color, const QPalette& palette) {
    if (color == clBtnFace) {
        return palette.color(QPalette::Button);
    }
    if ((color & 0x80000000u) != 0) {  // another system colour: the window's own
        return palette.color(QPalette::Window);
    }
    // 0x00BBGGRR
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// --- peers -------------------------------------------------------------------

class WidgetPeer : public ControlPeer {
  public:
    ~WidgetPeer() override { delete widget_.data(); }
    QWidget* widget() const { return widget_.data(); }

    // Shows the control's whole state; the widget then follows each change.
    void Init(QWidget* widget) {
        widget_ = widget;
        widget->setObjectName(ToQString(control_.Name));
        for (Change what : {Change::Style, Change::Font, Change::Bounds, Change::Caption,
                            Change::Picture, Change::Down}) {
            Update(what);
        }
        if (control_.Parent() != nullptr) {
            widget->show();  // shown along with its window
        }
    }

    void Update(Change what) override {
        if (!widget_) {
            return;
        }
        // The name is a plain field, set after construction: keep up with it.
        widget_->setObjectName(ToQString(control_.Name));
        switch (what) {
            case Change::Bounds:
                widget_->setGeometry(control_.Left(), control_.Top(), control_.Width(),
                                     control_.Height());
                break;
            case Change::Font:
                widget_->setFont(ToQFont(control_.Font()));
                break;
            case Change::Caption:
                ShowCaption(ToQString(control_.Caption()));
                break;
            default:
                break;
        }
    }

  protected:
    explicit WidgetPeer(TControl& control) : control_(control) {}
    virtual void ShowCaption(const QString&) {}

    TControl& control_;

  private:
    QPointer<QWidget> widget_;
};

QWidget* ParentWidget(const TControl& control) {
    return control.Parent() != nullptr ? WidgetOf(*control.Parent()) : nullptr;
}

// --- form --------------------------------------------------------------------

class FormWidget : public QWidget {
  public:
    explicit FormWidget(TForm& form) : form_(form) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        bool may_close = false;
        Shielded([&] { may_close = form_.DoClose(); });
        if (may_close) {
            event->accept();
        } else {
            event->ignore();
        }
    }

    void showEvent(QShowEvent* event) override {
        // Before the native window is mapped, so it appears in place.
        if (!event->spontaneous()) {
            CentreOnScreen();
        }
        QWidget::showEvent(event);
    }

  private:
    // The window as the user sees it, frame and all, centred on the screen
    // and kept inside its available area (clear of panels): where it does
    // not fit, its top left corner at the area's, so that its title bar
    // stays in reach. The frame is the window manager's, asked for now;
    // the client area goes where that frame puts it.
    void CentreOnScreen() {
        QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        if (on == nullptr) {
            return;
        }
        const QMargins frame = ExpectedFrame(*this);
        const QSize outer = size().grownBy(frame);
        const QRect whole = on->geometry();
        const QRect available = on->availableGeometry();
        auto place = [](int centred, int first, int room, int length) {
            return std::max(first, std::min(centred, first + room - length));
        };
        const QPoint corner(place(whole.left() + (whole.width() - outer.width()) / 2,
                                  available.left(), available.width(), outer.width()),
                            place(whole.top() + (whole.height() - outer.height()) / 2,
                                  available.top(), available.height(), outer.height()));
        setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), size()));
    }

    TForm& form_;
};

class FormPeer : public WidgetPeer {
  public:
    explicit FormPeer(TForm& form) : WidgetPeer(form), form_(form) { Init(new FormWidget(form)); }

    void Update(Change what) override {
        QWidget* w = widget();
        if (w == nullptr) {
            return;
        }
        switch (what) {
            case Change::Style:
                ApplyStyle(*w);
                ApplySize(*w);
                break;
            case Change::Bounds:
                ApplySize(*w);
                break;
            default:
                WidgetPeer::Update(what);
                break;
        }
    }

  protected:
    void ShowCaption(const QString& caption) override { widget()->setWindowTitle(caption); }

  private:
    void ApplyStyle(QWidget& w) {
        // The title bar with the system menu and the close box, and no other.
        w.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

        QPalette palette = w.palette();
        palette.setColor(QPalette::Window, ToQColor(form_.Color, palette));
        w.setPalette(palette);
        w.setAutoFillBackground(true);
    }

    void ApplySize(QWidget& w) {
        // The form's size is that of its client area; Qt's widget size is too.
        const int width = form_.ClientWidth() > 0 ? form_.ClientWidth() : form_.Width();
        const int height = form_.ClientHeight() > 0 ? form_.ClientHeight() : form_.Height();
        w.setFixedSize(width, height);
    }

    TForm& form_;
};

// --- panel, label, group box ---------------------------------------------------

class PanelWidget : public QFrame {
  public:
    explicit PanelWidget(QWidget* parent) : QFrame(parent) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
    }
    QString caption;

  protected:
    void paintEvent(QPaintEvent* event) override {
        // A child's repaint (a button's, at every click) has Qt paint the
        // panel beneath it too. Without a caption the panel draws only its
        // frame, which lies outside such a region: nothing to draw there.
        if (caption.isEmpty() && contentsRect().contains(event->rect())) {
            return;
        }
        QFrame::paintEvent(event);
        if (!caption.isEmpty()) {
            QPainter painter(this);
            painter.drawText(contentsRect(), Qt::AlignCenter, caption);
        }
    }
};

class PanelPeer : public WidgetPeer {
  public:
    explicit PanelPeer(TControl& control) : WidgetPeer(control) {
        panel_ = new PanelWidget(ParentWidget(control));
        Init(panel_);
    }

  protected:
    void ShowCaption(const QString& caption) override {
        panel_->caption = caption;
        panel_->update();
    }

  private:
    PanelWidget* panel_;
};

// Windows draws a label's line with its baseline one character height below
// the cell's top (for MS Sans Serif and Tahoma the ascent GDI gives is the
// character height: the internal leading sits above the glyphs), where Qt
// puts it one ascent below. Qt's line for these fonts has no leading, so
// its text would start higher in the cell than the Windows program's.
class LabelWidget : public QLabel {
  public:
    explicit LabelWidget(QWidget* parent) : QLabel(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int drop = std::max(0, font().pixelSize() - fontMetrics().ascent());
        style()->drawItemText(&painter, contentsRect().translated(0, drop), alignment(), palette(),
                              isEnabled(), text(), foregroundRole());
    }
};

class LabelPeer : public WidgetPeer {
  public:
    explicit LabelPeer(TControl& control) : WidgetPeer(control) {
        label_ = new LabelWidget(ParentWidget(control));
        label_->setTextFormat(Qt::PlainText);
        label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Init(label_);
    }

  protected:
    void ShowCaption(const QString& caption) override { label_->setText(caption); }

  private:
    QLabel* label_;
};

class GroupBoxPeer : public WidgetPeer {
  public:
    explicit GroupBoxPeer(TControl& control) : WidgetPeer(control) {
        box_ = new QGroupBox(ParentWidget(control));
        Init(box_);
    }

  protected:
    void ShowCaption(const QString& caption) override { box_->setTitle(caption); }

  private:
    QGroupBox* box_;
};

// --- image -------------------------------------------------------------------

class ImageWidget : public QWidget {
  public:
    explicit ImageWidget(QWidget* parent) : QWidget(parent) {}
    QPixmap picture;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!picture.isNull()) {
            QPainter(this).drawPixmap(0, 0, picture);
        }
    }
};

class ImagePeer : public WidgetPeer {
  public:
    explicit ImagePeer(TImage& image) : WidgetPeer(image), image_(image) {
        view_ = new ImageWidget(ParentWidget(image));
        Init(view_);
    }

    void Update(Change what) override {
        if (what != Change::Picture) {
            WidgetPeer::Update(what);
            return;
        }
        const TPicture& given = image_.Picture();
        QPixmap picture;
        if (given.pixels != nullptr && given.width > 0 && given.height > 0) {
            // Decoded by the build with Qt's own reader: the same pixels, with
            // no decode and no image plugin to load at start.
            picture =
                QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(given.pixels), given.width,
                                          given.height, given.width * 4, QImage::Format_RGB32));
        } else if (given.jpeg != nullptr && given.jpeg_size > 0 &&
                   !picture.loadFromData(given.jpeg, static_cast<uint>(given.jpeg_size), "JPG")) {
            throw Exception("The picture of " + image_.Name + " is not a JPEG image Qt can read");
        }
        view_->picture = picture;
        view_->update();
        if (!picture.isNull()) {
            image_.PictureSized(picture.width(), picture.height());
        }
    }

  private:
    TImage& image_;
    ImageWidget* view_;
};

// --- speed button ----------------------------------------------------------------

// Relative luminance of an sRGB colour, and the contrast of two colours, as
// legibility guidelines reckon them: 1 for equal luminance up to 21.
double Luminance(const QColor& colour) {
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// A down button's face is the palette's highlight, as Windows fills a
// checked push-like button; where that lies too near the up face in
// luminance (a pale highlight, a dark palette's mid blue), it is taken
// darker or lighter, away from the up face, until it stands out at a glance.
// The caption's pixels pull the two looks together, hence the margin.
constexpr double kDownFaceContrast = 7.0;

QColor DownFace(const QPalette& palette) {
    const QColor up = palette.color(QPalette::Button);
    // Below this luminance white contrasts more with a colour than black does.
    const QColor away = Luminance(up) > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
    const QColor highlight = palette.color(QPalette::Highlight);
    for (int step = 0; step < 20; ++step) {
        const QColor face = Mix(highlight, away, step / 20.0);
        if (Contrast(face, up) >= kDownFaceContrast) {
            return face;
        }
    }
    return away;
}

// The highlight's own text colour where it reads on the face (the contrast
// asked of body text), else black or white, whichever reads better.
QColor DownText(const QPalette& palette, const QColor& face) {
    const QColor text = palette.color(QPalette::HighlightedText);
    if (Contrast(text, face) >= 4.5) {
        return text;
    }
    return Contrast(Qt::black, face) > Contrast(Qt::white, face) ? QColor(Qt::black)
                                                                 : QColor(Qt::white);
}

class SpeedButtonWidget : public QToolButton {
  public:
    SpeedButtonWidget(TSpeedButton& button, QWidget* parent)
        : QToolButton(parent), button_(button) {}

  protected:
    // The control latches; the checked state only ever shows its Down().
    // Qt toggles here, inside its click and just before the one repaint it
    // gives the release: latching here, that repaint draws the new Down, and
    // the handler's requests (after it, on clicked) need no repaint after.
    void nextCheckState() override {
        Shielded([this] { button_.Latch(); });
    }

    // Down, the button is sunk and filled with the highlight, its caption
    // pressed one pixel down and right, as Windows draws a checked button;
    // styles on Linux draw it barely darker than an up one.
    void paintEvent(QPaintEvent* event) override {
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QColor face = DownFace(palette());
        const QBrush fill(face);
        qDrawShadePanel(&painter, rect(), palette(), true, 1, &fill);
        painter.setPen(DownText(palette(), face));
        painter.drawText(rect().translated(1, 1), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }

  private:
    TSpeedButton& button_;
};

class SpeedButtonPeer : public WidgetPeer {
  public:
    explicit SpeedButtonPeer(TSpeedButton& button) : WidgetPeer(button), button_(button) {
        button_widget_ = new SpeedButtonWidget(button, ParentWidget(button));
        button_widget_->setCheckable(true);
        button_widget_->setFocusPolicy(Qt::NoFocus);  // a speed button never takes the focus
        button_widget_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QObject::connect(button_widget_, &QAbstractButton::clicked,
                         [this] { Shielded([this] { button_.ClickLatched(); }); });
        Init(button_widget_);
    }

    void Update(Change what) override {
        if (what == Change::Down) {
            button_widget_->setChecked(button_.Down());
        } else {
            WidgetPeer::Update(what);
        }
    }

  protected:
    void ShowCaption(const QString& caption) override { button_widget_->setText(caption); }

  private:
    TSpeedButton& button_;
    SpeedButtonWidget* button_widget_;
};

// --- command line --------------------------------------------------------------

// Qt reads "-name" and "--name" alike.
bool IsOption(const char* arg, const char* name) {
    if (arg[0] == '-' && arg[1] == '-') {
        ++arg;
    }
    return arg[0] == '-' && std::strcmp(arg + 1, name) == 0;
}

// Whether the command line names the display or the platform itself.
bool ChoosesDisplay(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (IsOption(argv[i], "display") || IsOption(argv[i], "platform")) {
            return true;
        }
    }
    return false;
}

// --help and --version need no display: they are answered before Qt starts,
// and end the program as QCommandLineParser's do. What the program gave no
// text for is left to Qt.
void AnswerHelpAndVersion(int argc, char** argv, const TProgramIdentity& identity) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        std::string text;
        if (std::strcmp(argv[i], "--help") == 0) {
            text = identity.Help;
        } else if (std::strcmp(argv[i], "--version") == 0 && !identity.Version.empty()) {
            text = identity.Name + " " + identity.Version + "\n";
        }
        if (!text.empty()) {
            std::fputs(text.c_str(), stdout);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
    }
}

// --- stop signals ----------------------------------------------------------------

// SIGTERM (log-out, kill), SIGINT (Ctrl-C) and SIGHUP (the terminal closed)
// must end the program as its close box does, so that the board is released.
// A signal handler may do next to nothing: it writes to a pipe, which the
// event loop reads on the GUI thread. The handlers come first, before Qt
// starts: a stop that comes meanwhile waits in the pipe until the loop runs.
std::atomic<int> stop_pipe_input{-1};

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const int fd = stop_pipe_input.load();
    if (fd >= 0) {
        const char byte = 0;
        if (write(fd, &byte, 1) < 0) {
            // Full already: a stop is pending anyway.
        }
    }
    errno = saved;
}

// The pipe's output, readable once a stop signal came; -1 where there is no
// pipe (the signals keep their usual effect then). The pipe stays open to
// the end: a handler on another thread may be writing to it at any time.
int InstallStopHandlers() {
    static int pipe_fds[2] = {-1, -1};
    if (pipe_fds[0] >= 0) {
        return pipe_fds[0];
    }
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_fds[0] = pipe_fds[1] = -1;
        return -1;
    }
    stop_pipe_input.store(pipe_fds[1]);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue;  // ignored by whoever started it (nohup, a background job)
        }
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
    return pipe_fds[0];
}

// The event loop's side of the pipe: `on_stop` runs for the stops that came.
class StopSignals {
  public:
    StopSignals(int output, std::function<void()> on_stop) {
        if (output < 0) {
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(output, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [output, on_stop] {
            char bytes[16];
            while (read(output, bytes, sizeof bytes) > 0) {
            }
            on_stop();
        });
    }

    // The handlers stay, doing nothing now: a signal while the program ends
    // must not cut its end short.
    ~StopSignals() { stop_pipe_input.store(-1); }

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

// --- the display -------------------------------------------------------------------

// Qt aborts the process (after "Reinstalling the application may fix this
// problem") when its platform finds no display to connect to. The X11
// platform says which display it tried just before; the program says that
// in one line instead and ends as with no display at all. Anything else Qt
// says goes on to its own handler.
class DisplayWatch {
  public:
    // While Qt starts (the QApplication is made).
    static void Opening(bool opening) { opening_ = opening; }

    // Takes what Qt says while it starts; true when it is the program's to say.
    static bool Take(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!opening_) {
            return false;
        }
        static const QLatin1String kCouldNotConnect("could not connect to display ");
        const QLatin1String category(context.category != nullptr ? context.category : "");
        if (category == QLatin1String("qt.qpa.xcb") && text.startsWith(kCouldNotConnect)) {
            unreachable_ = text.mid(kCouldNotConnect.size()).trimmed().toStdString();
            return true;
        }
        if (unreachable_.empty()) {
            return false;
        }
        if (type == QtFatalMsg) {
            NoDisplay("can't open display " + unreachable_);
        }
        // The plugin's own words on the same failure.
        return category == QLatin1String("qt.qpa.plugin");
    }

    // Says why there is no window to show and ends the program.
    [[noreturn]] static void NoDisplay(const std::string& why) {
        std::fprintf(stderr,
                     "No display to show the window on: %s "
                     "(QT_QPA_PLATFORM=offscreen runs without one)\n",
                     why.c_str());
        std::_Exit(1);  // nothing of the program's is open yet, and Qt may be half made
    }

  private:
    static inline bool opening_ = false;
    static inline std::string unreachable_;
};

// --- application ---------------------------------------------------------------

class QtApplication : public ApplicationPeer {
  public:
    QtApplication(int& argc, char** argv, const TProgramIdentity& identity) {
        // Without a command line, the one the process was started with names it.
        static int no_argc = 1;
        static char* no_argv[] = {program_invocation_name, nullptr};
        int& qt_argc = argv != nullptr && argc > 0 ? argc : no_argc;
        char** qt_argv = argv != nullptr && argc > 0 ? argv : no_argv;
        if (QCoreApplication::instance() == nullptr) {
            // The program's own application (not a test's) ends as the user
            // would end it when told to from outside, from its first moment.
            stop_output_ = InstallStopHandlers();
            AnswerHelpAndVersion(qt_argc, qt_argv, identity);
            // Qt aborts the process when it finds no display; say so plainly
            // instead (no window exists yet to say it in).
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
                qEnvironmentVariableIsEmpty("DISPLAY") &&
                qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                !ChoosesDisplay(qt_argc, qt_argv)) {
                DisplayWatch::NoDisplay("DISPLAY is not set");
            }
            CheckLeaksOnceAlone();  // before Qt registers exit handlers of its own
            CatchQtMessages();
            DisplayWatch::Opening(true);
            owned_ = std::make_unique<QApplication>(qt_argc, qt_argv);
            DisplayWatch::Opening(false);
            stop_signals_ = std::make_unique<StopSignals>(stop_output_, [this] { Stop(); });
            CatchExitFromLoop();
        }
        // The loop ends when the application is told to terminate, not when
        // the last window (perhaps a message box) closes.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        RegisterWindowsFonts();
    }

    ~QtApplication() override {
        if (live_ == this) {
            live_ = nullptr;
        }
    }

    void SetTitle(const std::string& title) override {
        // Not the display name: Qt would append that to every window title.
        QCoreApplication::setApplicationName(ToQString(title));
    }

    // Every window's, message boxes' too. Qt's programs carry no resources:
    // the images it is given are the icon.
    void SetIcon(const TIcon& icon) override {
        QIcon shown;
        for (const TIcon::Png& png : icon.Images) {
            QPixmap pixmap;
            if (png.pixels != nullptr && png.side > 0) {
                // Decoded by the build as Qt decodes the PNG: the same pixmap.
                pixmap =
                    QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(png.pixels), png.side,
                                              png.side, png.side * 4, QImage::Format_ARGB32));
            } else {
                pixmap.loadFromData(png.data, static_cast<uint>(png.size), "PNG");
            }
            if (!pixmap.isNull()) {
                shown.addPixmap(pixmap);
            }
        }
        QGuiApplication::setWindowIcon(shown);
        QGuiApplication::setDesktopFileName(ToQString(icon.DesktopId));
    }

    void Run(TForm& main_form) override {
        QWidget* window = WidgetOf(main_form);
        if (window == nullptr) {
            return;
        }
        main_form_ = &main_form;
        main_window_ = window;
        window->show();
        running_ = true;
        if (stop_requested_) {
            // Told to stop before there was a window to close.
            QMetaObject::invokeMethod(
                qApp, [this] { CloseMainWindow(); }, Qt::QueuedConnection);
        }
        ++loops_;
        QApplication::exec();
        --loops_;
        running_ = false;
        window->hide();
    }

    void Quit() override {
        if (running_) {
            QCoreApplication::exit(0);
        }
    }

    bool ClaimSoleCopy(const std::string& name) override {
        std::string refusal;
        switch (sole_copy_.Take(
            name, [this] { return ToFront(); }, stop_output_, &refusal)) {
            case SoleCopy::Claim::kSole:
                return true;
            case SoleCopy::Claim::kOther:
                return false;
            case SoleCopy::Claim::kRefused:
                break;
        }
        // Not knowing whether another copy runs, this one does not start.
        const std::string why = "Can't tell whether another copy runs: " + refusal;
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
        ShowMessage(why + ".", name, true);
        return false;
    }

    void ShowMessage(const std::string& text, const std::string& caption,
                     bool error_icon) override {
        if (stop_requested_ || display_gone_) {
            return;  // as if dismissed at once: the program is ending
        }
        QString shown = ToQString(text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box;
        box.setWindowTitle(ToQString(caption));
        box.setTextFormat(Qt::PlainText);
        box.setText(shown);
        box.setIcon(error_icon ? QMessageBox::Critical : QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setIcon(QIcon());  // some styles add a tick
        QMessageBox* outer = box_;
        box_ = &box;
        ++loops_;
        box.exec();
        --loops_;
        box_ = outer;
        if (stop_requested_) {
            // Stopped while the box showed: once back in the loop, the
            // window goes as well.
            QMetaObject::invokeMethod(
                qApp, [this] { CloseMainWindow(); }, Qt::QueuedConnection);
        }
    }

  private:
    // A stop signal: a message box showing goes as its OK button would take
    // it, and the main window as its close box would.
    void Stop() {
        if (stop_requested_) {
            return;
        }
        stop_requested_ = true;
        if (box_ != nullptr) {
            box_->button(QMessageBox::Ok)->click();  // ShowMessage goes on from there
        } else {
            CloseMainWindow();
        }
    }

    void CloseMainWindow() {
        if (running_ && main_window_ && !Application->Terminated()) {
            main_window_->close();
        }
    }

    // Qt's X11 platform ends the program with exit(1) from inside the event
    // loop when its connection to the display breaks. Left to that, exit
    // runs the static destructors: the device emulation's go first, and the
    // widgets are destroyed after parts of Qt they need: a crash, with the
    // board's pins still enabled. Qt warns just before it calls exit, while
    // all is still in place; the board is released then, as the close box
    // would release it (the device calls need no display), and the process
    // ends there. Should exit come from the loop without that warning, it
    // still ends without running the destructors.
    void CatchExitFromLoop() {
        live_ = this;
        gui_thread_ = std::this_thread::get_id();
        static bool installed = false;
        if (!installed) {
            installed = true;
            std::atexit([] { EndWithoutDisplay(false); });
        }
    }

    static void CatchQtMessages() {
        static bool installed = false;
        if (!installed) {
            installed = true;
            qt_messages_ = qInstallMessageHandler(OnQtMessage);
        }
    }

    static void OnQtMessage(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
        if (DisplayWatch::Take(type, context, text)) {
            return;
        }
        if (qt_messages_ != nullptr) {
            qt_messages_(type, context, text);
        }
        if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"))) {
            EndWithoutDisplay(true);
        }
    }

    // Releases the board if it can be done safely, says so and ends the
    // process; does nothing when no loop of ours runs (the program's own end).
    static void EndWithoutDisplay(bool may_release) {
        QtApplication* self = live_;
        if (self == nullptr || self->loops_ == 0) {
            return;
        }
        live_ = nullptr;
        self->display_gone_ = true;
        const bool open =
            self->running_ && self->main_form_ != nullptr && !Application->Terminated();
        const char* board = "";
        if (open && may_release && std::this_thread::get_id() == self->gui_thread_) {
            self->running_ = false;  // no loop to end now
            self->main_form_->DoClose();
            board = "; the board was released";
        } else if (open) {
            board = "; the board could not be released";
        }
        std::fprintf(stderr, "%s: the connection to the display was lost%s\n",
                     program_invocation_short_name, board);
        std::_Exit(1);
    }

    static inline QtApplication* live_ = nullptr;
    static inline QtMessageHandler qt_messages_ = nullptr;

    // A later copy was started: this one's window (its message box, while one
    // shows) comes to the front in its place. Not once this copy is ending:
    // the later one then waits for it to end, and takes its place.
    bool ToFront() {
        if (stop_requested_ || display_gone_ || Application->Terminated()) {
            return false;
        }
        QWidget* window = QApplication::activeModalWidget();
        if (window == nullptr) {
            window = main_window_.data();
        }
        if (window == nullptr || !window->isVisible()) {
            return false;
        }
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
        return true;
    }

    std::unique_ptr<QApplication> owned_;
    int stop_output_ = -1;  // readable once a stop signal came
    std::unique_ptr<StopSignals> stop_signals_;
    TForm* main_form_ = nullptr;
    QPointer<QWidget> main_window_;
    QMessageBox* box_ = nullptr;  // the message box showing, if any
    int loops_ = 0;               // event loops of ours running
    bool running_ = false;
    bool stop_requested_ = false;
    bool display_gone_ = false;
    std::thread::id gui_thread_;
    SoleCopy sole_copy_;  // ends before the application it needs (declared after)
};

}  // namespace

QWidget* WidgetOf(const TControl& control) {
    auto* peer = dynamic_cast<WidgetPeer*>(control.Peer());
    return peer != nullptr ? peer->widget() : nullptr;
}

}  // namespace qt

namespace backend {

std::unique_ptr<ControlPeer> CreatePeer(TControl& control) {
    if (QCoreApplication::instance() == nullptr) {
        throw Exception("Controls need the application: call Application->Initialize() first");
    }
    switch (control.Kind()) {
        case ControlKind::Form:
            return std::make_unique<qt::FormPeer>(static_cast<TForm&>(control));
        case ControlKind::Panel:
            return std::make_unique<qt::PanelPeer>(control);
        case ControlKind::Label:
            return std::make_unique<qt::LabelPeer>(control);
        case ControlKind::Image:
            return std::make_unique<qt::ImagePeer>(static_cast<TImage&>(control));
        case ControlKind::GroupBox:
            return std::make_unique<qt::GroupBoxPeer>(control);
        case ControlKind::SpeedButton:
            return std::make_unique<qt::SpeedButtonPeer>(static_cast<TSpeedButton&>(control));
    }
    throw Exception("Unknown kind of control");
}

std::unique_ptr<ApplicationPeer> CreateApplication(int& argc, char** argv,
                                                   const TProgramIdentity& identity) {
    return std::make_unique<qt::QtApplication>(argc, argv, identity);
}

}  // namespace backend
}  // namespace gui
