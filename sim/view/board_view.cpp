#include "board_view.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "app_icon_qt.h"
#include "board.h"
#include "board_photo_pixels.h"
#include "led_positions.h"

namespace boardview {

namespace {

// Opening a window on a working display is quick; past this the simulator
// gives up on the view rather than hold up serving.
constexpr auto kOpenTimeout = std::chrono::seconds(15);
// How long a view told to close may take before it is killed.
constexpr auto kCloseTimeout = std::chrono::seconds(2);
// The view's exit status when its user closed the window, as against the
// simulator closing it or the display going.
constexpr int kExitClosedByUser = 3;

// The colours a two-colour LED shows: both dies together look amber.
const QColor kRed(255, 38, 28);
const QColor kGreen(48, 240, 72);
const QColor kAmber(255, 172, 24);

QColor WithAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

QColor Lighter(const QColor& c, double towards_white) {
    auto mix = [towards_white](int v) { return static_cast<int>(v + (255 - v) * towards_white); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

void DrawGlow(QPainter& p, const photo::LedSpot& led, const QColor& colour) {
    const QPointF centre(led.x, led.y);
    const double r = led.radius;
    p.setPen(Qt::NoPen);

    // Light spilling onto the board around the lens.
    const double halo_radius = r * 3.2;
    QRadialGradient halo(centre, halo_radius);
    halo.setColorAt(0.0, WithAlpha(colour, 235));
    halo.setColorAt(0.3, WithAlpha(colour, 150));
    halo.setColorAt(1.0, WithAlpha(colour, 0));
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.setBrush(halo);
    p.drawEllipse(centre, halo_radius, halo_radius);

    // The flange carries the light too, a little dimmer than the dome.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double flange = r * 1.2;
    p.setBrush(WithAlpha(colour.darker(125), 215));
    p.drawEllipse(centre, flange, flange);

    // The diffused lens, lit through and brightest over the die.
    QRadialGradient lens(centre, r);
    lens.setColorAt(0.0, Lighter(colour, 0.3));
    lens.setColorAt(0.6, colour);
    lens.setColorAt(1.0, colour.darker(115));
    p.setBrush(lens);
    p.drawEllipse(centre, r, r);

    // The room's light still glints on the dome.
    QRadialGradient glint(QPointF(led.x - 0.35 * r, led.y - 0.4 * r), 0.35 * r);
    glint.setColorAt(0.0, QColor(255, 255, 255, 170));
    glint.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(glint);
    p.drawEllipse(QPointF(led.x - 0.35 * r, led.y - 0.4 * r), 0.35 * r, 0.35 * r);
}

// D10 is on the photograph but has no buttons: the board's designers left it
// off the FPGA's pins. A tag beside it says so, where the LEDs are looked at.
void DrawNotWiredTag(QPainter& p, const photo::LedSpot& led) {
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    const QFontMetrics metrics(font);
    const QString lines[] = {QStringLiteral("not wired"), QStringLiteral("to the FPGA")};
    const int width =
        std::max(metrics.horizontalAdvance(lines[0]), metrics.horizontalAdvance(lines[1]));
    const int line = metrics.height();
    const int pad = 3;
    const QRect box(led.x + led.radius + 6, led.y - line - pad, width + 2 * pad,
                    2 * line + 2 * pad);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(QColor(255, 226, 120));
    for (int i = 0; i < 2; ++i) {
        p.drawText(QRect(box.x() + pad, box.y() + pad + i * line, width, line),
                   Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}

class ViewWindow : public QRasterWindow {
  public:
    ViewWindow() {
        const QSize size(photo::kWidth, photo::kHeight);
        setTitle(kTitle);
        setMinimumSize(size);
        setMaximumSize(size);
        resize(size);
    }

    bool closed_by_user() const { return closed_by_user_; }
    void Quit() {
        quitting_ = true;
        QCoreApplication::quit();
    }

    void SetLit(uint32_t lit) {
        if (lit != lit_) {
            lit_ = lit;
            update();  // coalesced into the next frame
        }
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        // Quitting closes the windows too: only a close before that is the user's.
        closed_by_user_ = closed_by_user_ || !quitting_;
        QRasterWindow::closeEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(0, 0, photo_);
        // Only D1 to D9 are wired to the FPGA; D10 stays dark.
        DrawNotWiredTag(p, photo::kLeds[boardsim::kLedCount]);
        boardsim::LedState leds[boardsim::kLedCount];
        boardsim::LedsOfWord(lit_, leds);
        for (int n = 0; n < boardsim::kLedCount; ++n) {
            const bool red = leds[n].red;
            const bool green = leds[n].green;
            if (red || green) {
                DrawGlow(p, photo::kLeds[n], red && green ? kAmber : red ? kRed : kGreen);
            }
        }
    }

  private:
    uint32_t lit_ = 0;
    bool closed_by_user_ = false;
    bool quitting_ = false;
    // As the build decoded it, the same pixels as the tool's window shows.
    const QImage photo_{reinterpret_cast<const uchar*>(kBoardPhotoPixels), photo::kWidth,
                        photo::kHeight, photo::kWidth * 4, QImage::Format_RGB32};
};

// The tool centres itself on the screen; the view goes above it, centred
// across the top of the free area, so that its LEDs stay in sight beside the
// tool's buttons on a screen as small as 1280 x 800, with a window manager or
// without. Set before the window is shown, the position is one a window
// manager honours as the program's own.
void PlaceAboveTool(QWindow& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect free = screen->availableGeometry();
    const int left = free.x() + std::max(0, (free.width() - window.width()) / 2);
    window.setFramePosition(QPoint(left, free.y()));
}

// The platform Qt should try: the user's choice, else the session's kind of
// display, with "offscreen" behind it so that an unreachable display ends in
// our warning instead of Qt's abort.
std::string Platforms(bool& offscreen_is_failure) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    std::string list;
    if (chosen != nullptr && *chosen != '\0') {
        list = chosen;
    } else if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        list = "wayland;xcb";
    } else {
        list = "xcb";
    }
    offscreen_is_failure = list.find("offscreen") == std::string::npos;
    if (offscreen_is_failure) {
        list += ";offscreen";
    }
    return list;
}

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

struct BoardView::State {
    LitLeds lit;
    Closed closed;
    pid_t child = -1;    // the view's process, reaped by `reaper` alone
    std::thread reaper;  // waits for the view's end
    std::mutex mutex;    // guards the fields below
    std::condition_variable reaped_changed;
    bool reaped = false;
    bool closing = false;  // the simulator is closing the view itself
    int fd = -1;           // our end of the LED messages; -1 once the view has gone
    uint32_t sent = 0;     // the last word the view received
    bool resend = false;
};

namespace {

// The view's process: one window, fed with the lit colours as 4-byte
// little-endian messages on `state_fd`; the simulator closing its end ends it.
[[noreturn]] void RunChild(int ready_fd, int state_fd) {
    // Should the simulator die without closing its end, go with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    bool offscreen_is_failure = true;
    std::string platforms = Platforms(offscreen_is_failure);
    char arg0[] = "tavro-boardsim";
    char arg1[] = "-platform";
    char* argv[] = {arg0, arg1, platforms.data(), nullptr};
    int argc = 3;
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        QGuiApplication::setWindowIcon(appicon::QtIcon());
        QGuiApplication::setDesktopFileName(QString::fromLatin1(appicon::kBoardDesktopId));
        const char opened =
            offscreen_is_failure && QGuiApplication::platformName() == QLatin1String("offscreen")
                ? 0
                : 1;
        if (opened) {
            ViewWindow window;
            QSocketNotifier notifier(state_fd, QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, [&window, state_fd] {
                uint8_t word[4];
                for (;;) {
                    const ssize_t n = recv(state_fd, word, sizeof word, MSG_DONTWAIT);
                    if (n == sizeof word) {
                        window.SetLit(bivrax::Load32(word));
                    } else if (n < 0 && errno == EINTR) {
                        continue;
                    } else {
                        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                            window.Quit();  // the simulator has gone
                        }
                        return;
                    }
                }
            });
            PlaceAboveTool(window);
            window.show();
            (void)!write(ready_fd, &opened, 1);
            close(ready_fd);
            status = QGuiApplication::exec();
            if (window.closed_by_user()) {
                status = kExitClosedByUser;
            }
        } else {
            (void)!write(ready_fd, &opened, 1);
        }
    }
    // Never the simulator's exit path: its destructors would remove its socket.
    _exit(status == 0 || status == kExitClosedByUser ? status : 1);
}

// Leaves the child only stdin, stdout, stderr and its two descriptors.
void CloseOthers(int a, int b) {
    const unsigned lo = static_cast<unsigned>(std::min(a, b));
    const unsigned hi = static_cast<unsigned>(std::max(a, b));
    if (lo > 3) {
        close_range(3, lo - 1, 0);
    }
    if (hi > lo + 1) {
        close_range(lo + 1, hi - 1, 0);
    }
    close_range(hi + 1, ~0U, 0);
}

// Waits for the child's word on `fd`: true when its window is up.
bool WaitOpened(int fd) {
    pollfd p{fd, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::milliseconds(kOpenTimeout).count());
    int ready;
    do {
        ready = poll(&p, 1, ms);
    } while (ready < 0 && errno == EINTR);
    char opened = 0;
    return ready == 1 && read(fd, &opened, 1) == 1 && opened == 1;
}

void Reap(pid_t child) {
    if (child < 0) {
        return;
    }
    // A view that does not end within a moment of being told is ended.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) != 0) {
            return;
        }
        usleep(10'000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

void NotifyChanged(BoardView::State* s) {
    std::lock_guard lock(s->mutex);
    if (s->fd < 0) {
        return;
    }
    const uint32_t lit = s->lit();
    if (lit == s->sent && !s->resend) {
        return;
    }
    uint8_t word[4];
    bivrax::Store32(word, lit);
    // Never blocks the board: a view that has fallen behind gets the state
    // with the next change; one that has gone is forgotten.
    const ssize_t n = send(s->fd, word, sizeof word, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == sizeof word) {
        s->sent = lit;
        s->resend = false;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        s->resend = true;
    } else {
        close(s->fd);
        s->fd = -1;
    }
}

// The reaper thread: waits for the view's process and, when its user closed
// the window, tells the simulator.
void AwaitEnd(BoardView::State* s) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(s->child), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    bool by_user;
    {
        // Reaped under the lock, so that the destructor never kills a pid
        // that is no longer the view's.
        std::lock_guard lock(s->mutex);
        int status = 0;
        by_user = waitpid(s->child, &status, 0) == s->child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == kExitClosedByUser && !s->closing;
        s->reaped = true;
    }
    s->reaped_changed.notify_all();
    if (by_user && s->closed) {
        s->closed();
    }
}

}  // namespace

std::unique_ptr<BoardView> BoardView::Open(LitLeds lit, Closed closed) {
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "tavro-boardsim: warning: --view needs a display (DISPLAY or WAYLAND_DISPLAY "
                     "is unset); serving without the view\n");
        return nullptr;
    }
    int ready[2];
    int link[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "tavro-boardsim: warning: --view: %s; serving without the view\n",
                     std::strerror(errno));
        return nullptr;
    }
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) {
        std::fprintf(stderr, "tavro-boardsim: warning: --view: %s; serving without the view\n",
                     std::strerror(errno));
        close(ready[0]);
        close(ready[1]);
        return nullptr;
    }
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t child = fork();
    if (child == 0) {
        CloseOthers(ready[1], link[1]);
        RunChild(ready[1], link[1]);
    }
    close(ready[1]);
    close(link[1]);
    if (child < 0) {
        std::fprintf(stderr, "tavro-boardsim: warning: --view: %s; serving without the view\n",
                     std::strerror(errno));
        close(ready[0]);
        close(link[0]);
        return nullptr;
    }
    const bool opened = WaitOpened(ready[0]);
    close(ready[0]);
    if (!opened) {
        close(link[0]);
        Reap(child);
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "tavro-boardsim: warning: cannot open a window on display '%s'; serving "
                     "without the view\n",
                     display ? display : "");
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->lit = std::move(lit);
    state->closed = std::move(closed);
    state->child = child;
    state->fd = link[0];
    state->resend = true;  // the board may not be dark any more
    NotifyChanged(state.get());
    state->reaper = std::thread(AwaitEnd, state.get());
    return std::unique_ptr<BoardView>(new BoardView(std::move(state)));
}

BoardView::BoardView(std::shared_ptr<State> state) : state_(std::move(state)) {}

BoardView::~BoardView() {
    {
        std::unique_lock lock(state_->mutex);
        state_->closing = true;
        if (state_->fd >= 0) {
            close(state_->fd);  // the view's cue to close its window
            state_->fd = -1;
        }
        if (!state_->reaped_changed.wait_for(lock, kCloseTimeout,
                                             [this] { return state_->reaped; })) {
            kill(state_->child, SIGKILL);  // not reaped yet, so still ours
        }
    }
    state_->reaper.join();
}

std::function<void()> BoardView::Notifier() const {
    return [state = state_] { NotifyChanged(state.get()); };
}

}  // namespace boardview
