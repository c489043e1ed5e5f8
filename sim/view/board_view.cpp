#include "board_view.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QRadialGradient>
#include <QRasterWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "led_positions.h"

extern const uint8_t kBoardViewPhotoJpeg[];
extern const size_t kBoardViewPhotoJpegSize;

namespace boardview {

namespace {

// Only D1 to D9 are wired to the FPGA; D10 stays dark.
constexpr int kWiredLeds = 9;

// A glance at a connecting display should be quick; past this the simulator
// gives up on the view rather than hold up serving.
constexpr auto kOpenTimeout = std::chrono::seconds(15);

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

class ViewWindow : public QRasterWindow {
  public:
    explicit ViewWindow(LitLeds lit) : lit_(std::move(lit)) {
        photo_.loadFromData(kBoardViewPhotoJpeg, static_cast<int>(kBoardViewPhotoJpegSize), "JPG");
        if (photo_.isNull()) {
            std::fprintf(stderr,
                         "tavro-boardsim: warning: the view cannot decode the board photograph; "
                         "drawing a plain board\n");
        }
        const QSize size(photo::kWidth, photo::kHeight);
        setTitle(kTitle);
        setMinimumSize(size);
        setMaximumSize(size);
        resize(size);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (photo_.isNull()) {
            p.fillRect(0, 0, photo::kWidth, photo::kHeight, QColor(28, 98, 52));
            p.setPen(QColor(240, 240, 232));
            p.setBrush(QColor(220, 222, 214));
            for (const photo::LedSpot& led : photo::kLeds) {
                p.drawEllipse(QPointF(led.x, led.y), led.radius, led.radius);
            }
        } else {
            p.drawImage(0, 0, photo_);
        }
        const uint32_t lit = lit_();
        for (int n = 0; n < kWiredLeds; ++n) {
            const bool red = (lit >> (2 * n)) & 1;
            const bool green = (lit >> (2 * n + 1)) & 1;
            if (red || green) {
                DrawGlow(p, photo::kLeds[n], red && green ? kAmber : red ? kRed : kGreen);
            }
        }
    }

  private:
    LitLeds lit_;
    QImage photo_;
};

// The platform Qt should try: the user's choice, else the session's kind of
// display, with "offscreen" behind it so that an unreachable display ends in
// a warning here instead of Qt aborting the whole simulator.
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
    std::mutex mutex;
    // Set while the view's event loop runs; null before and after.
    QGuiApplication* app = nullptr;
    ViewWindow* window = nullptr;
    // Open gave up waiting: the thread must not open a window any more.
    bool abandoned = false;
    // A repaint is already on its way; further changes ride on it.
    std::atomic<bool> repaint_pending{false};
    std::thread thread;
};

namespace {

void RunView(std::shared_ptr<BoardView::State> s, std::promise<bool> opened) {
    bool offscreen_is_failure = true;
    std::string platforms = Platforms(offscreen_is_failure);
    char arg0[] = "tavro-boardsim";
    char arg1[] = "-platform";
    char* argv[] = {arg0, arg1, platforms.data(), nullptr};
    int argc = 3;
    QGuiApplication app(argc, argv);
    if (offscreen_is_failure && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        opened.set_value(false);
        return;
    }
    ViewWindow window(s->lit);
    {
        std::lock_guard lock(s->mutex);
        if (s->abandoned) {
            return;
        }
        window.show();
        s->app = &app;
        s->window = &window;
    }
    opened.set_value(true);
    QGuiApplication::exec();
    std::lock_guard lock(s->mutex);
    s->app = nullptr;
    s->window = nullptr;
}

}  // namespace

std::unique_ptr<BoardView> BoardView::Open(LitLeds lit) {
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "tavro-boardsim: warning: --view needs a display (DISPLAY or WAYLAND_DISPLAY "
                     "is unset); serving without the view\n");
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->lit = std::move(lit);
    std::promise<bool> opened;
    std::future<bool> result = opened.get_future();
    state->thread = std::thread(RunView, state, std::move(opened));

    if (result.wait_for(kOpenTimeout) != std::future_status::ready) {
        std::lock_guard lock(state->mutex);
        state->abandoned = true;
        state->thread.detach();
        std::fprintf(stderr,
                     "tavro-boardsim: warning: the display does not answer; serving without the "
                     "view\n");
        return nullptr;
    }
    if (!result.get()) {
        state->thread.join();
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "tavro-boardsim: warning: cannot open a window on display '%s'; serving "
                     "without the view\n",
                     display ? display : "");
        return nullptr;
    }
    return std::unique_ptr<BoardView>(new BoardView(std::move(state)));
}

BoardView::BoardView(std::shared_ptr<State> state) : state_(std::move(state)) {}

BoardView::~BoardView() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->app != nullptr) {
            QMetaObject::invokeMethod(
                state_->app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        }
    }
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

namespace {

void NotifyChanged(BoardView::State* s) {
    if (s->repaint_pending.exchange(true)) {
        return;
    }
    std::lock_guard lock(s->mutex);
    if (s->window == nullptr) {
        s->repaint_pending = false;
        return;
    }
    QMetaObject::invokeMethod(
        s->window,
        [s] {
            // Cleared before painting, so a change during the paint asks again.
            s->repaint_pending = false;
            s->window->update();
        },
        Qt::QueuedConnection);
}

}  // namespace

void BoardView::Changed() {
    NotifyChanged(state_.get());
}

std::function<void()> BoardView::Notifier() const {
    return [state = state_] { NotifyChanged(state.get()); };
}

}  // namespace boardview
