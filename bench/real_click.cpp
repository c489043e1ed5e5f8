/*
 * Times synthetic mouse clicks on a Qt button, from just before the press to the end of the
 * button's handler and to its repaint. Run sends each press and release over its own X connection,
 * then waits in a nested event loop. The handler hooks and an event filter on the button stamp
 * their moments into one shared record, and whichever completes it ends the wait. The hooks and
 * Run have to share the GUI thread, since nothing guards that record.
 */
#include "real_click.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// After Qt's headers: Xlib's macros (Bool, Status, CursorShape) break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace realclick {

namespace {

using Clock = std::chrono::steady_clock;

// One click's moments; a zero time point is one not reached yet.
struct Click {
    Clock::time_point pressed, began, ended, looked;
    bool checked_before = false;
    QEventLoop* waiting = nullptr;

    // The handler's end and the repaint may come in either order, so both stamps are needed and
    // both places that set one call QuitWhenDone.
    bool Done() const { return ended != Clock::time_point{} && looked != Clock::time_point{}; }
    void QuitWhenDone() const {
        if (waiting != nullptr && Done()) {
            waiting->quit();
        }
    }
};

Click g_click;

// Stamps the button's first paint with its new look.
class LookWatch : public QObject {
  public:
    explicit LookWatch(QAbstractButton* button) : button_(button) {
        button->installEventFilter(this);
    }

  protected:
    // The filter runs before the button handles the event, so the stamp marks the start of the
    // paint. Repaints for hovering or pressing leave the checked state as it was and are passed
    // over, so the button has to be checkable. Returning false lets the paint go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::Paint &&
            g_click.pressed != Clock::time_point{} && g_click.looked == Clock::time_point{} &&
            button_->isChecked() != g_click.checked_before) {
            g_click.looked = Clock::now();
            g_click.QuitWhenDone();
        }
        return false;
    }

  private:
    QAbstractButton* button_;
};

// Runs the event loop until `done` or `bound_ms` pass; whether `done`.
template <class F>
bool SpinUntil(F done, int bound_ms) {
    // The condition is polled between event loop runs of about 5 ms, so it may be noticed that
    // much late. That suits the setup steps, not the click timing.
    const auto deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Events are still handled during the wait, which a plain sleep would hold up.
void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The list must not be empty. For an even number of values this is the upper of the middle two: 1,
// 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

void HandlerBegins() {
    g_click.began = Clock::now();
}

void HandlerEnds() {
    g_click.ended = Clock::now();
    g_click.QuitWhenDone();
}

int Run(QAbstractButton* button, long count, int spacing_ms) {
    Display* display = XOpenDisplay(nullptr);
    int event_base, error_base, major, minor;
    if (display == nullptr ||
        !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "no X display with the XTest extension\n");
        return 1;
    }
    QWidget* window = button->window();
    window->show();
    if (!SpinUntil(
            [&] {
                return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
            },
            10000)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    Idle(200);  // the first paints and the window's place settled
    const QPoint centre = button->mapToGlobal(button->rect().center());
    XTestFakeMotionEvent(display, -1, centre.x(), centre.y(), CurrentTime);
    XFlush(display);
    // Waiting for the pointer to arrive keeps the enter event and its hover repaint out of the
    // first click's time.
    if (!SpinUntil([&] { return button->underMouse(); }, 10000)) {
        std::fprintf(stderr, "the pointer never reached the button at %d, %d\n", centre.x(),
                     centre.y());
        return 1;
    }
    Idle(50);

    LookWatch watch(button);
    std::vector<double> reply, look, device;
    for (long i = 0; i < count; ++i) {
        // Clears the previous click's stamps; a leftover one would make Done true too early.
        g_click = Click{};
        g_click.checked_before = button->isChecked();
        access("/tavro-real-click", F_OK);
        QEventLoop waiting;
        g_click.waiting = &waiting;
        g_click.pressed = Clock::now();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        // Xlib buffers requests, so without the flush the press could sit unsent while the loop
        // below waits for its effects.
        XFlush(display);
        QTimer bound;
        // Ends the same loop after 10 seconds if the click never completes; the stamps then tell a
        // timeout from a finished click.
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &waiting, &QEventLoop::quit);
        bound.start(10000);
        waiting.exec();
        // The loop object dies with this iteration, so the shared pointer must not outlive it.
        g_click.waiting = nullptr;
        if (!g_click.Done() || g_click.began == Clock::time_point{}) {
            std::fprintf(stderr, "click %ld: %s\n", i + 1,
                         g_click.ended == Clock::time_point{} ? "no reply"
                                                              : "the new look was never painted");
            return 1;
        }
        reply.push_back(Micros(g_click.ended - g_click.pressed));
        look.push_back(Micros(g_click.looked - g_click.pressed));
        device.push_back(Micros(g_click.ended - g_click.began));
        // Spaced as a user's clicks are: whatever the click left to do is
        // done, and the program waits for input again.
        const auto next = g_click.pressed + std::chrono::milliseconds(spacing_ms);
        // The gap is counted from the press, not from the end of the click. With a spacing of 100
        // ms and 12.4 ms already gone, it idles 87 ms; a click that overran the spacing still gets
        // 1 ms.
        Idle(std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              next - Clock::now())
                                              .count())));
    }
    access("/tavro-real-clicks-done", F_OK);
    XCloseDisplay(display);
    std::printf("%.3f %.3f %.3f\n", Median(reply), Median(look), Median(device));
    return 0;
}

}  // namespace realclick
