// The moment a Qt program is ready: its window's first paint has been drawn
// and handed to the display. Then "ready" goes to standard output and the
// process ends at once, so that only the start-up is measured.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace bench {

class ReadyWatch : public QObject {
  public:
    // `ok` says whether the program came up as it should (a window painted
    // after a failed bring-up is not ready).
    explicit ReadyWatch(std::function<bool()> ok) : ok_(std::move(ok)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* target, QEvent* event) override {
        if (!fired_ && event->type() == QEvent::Paint && target->isWidgetType() &&
            static_cast<QWidget*>(target)->isWindow()) {
            fired_ = true;
            // The paint event comes before the window's children paint and
            // the result is flushed: a zero timer runs once that is done.
            QTimer::singleShot(0, [this] {
                const bool ok = ok_();
                const char* line = ok ? "ready\n" : "not ready\n";
                (void)!write(1, line, std::char_traits<char>::length(line));
                _exit(ok ? 0 : 1);
            });
        }
        return false;
    }

  private:
    std::function<bool()> ok_;
    bool fired_ = false;
};

}  // namespace bench
