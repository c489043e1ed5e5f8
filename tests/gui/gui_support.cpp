#include "gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

#include "Int15fun.h"
#include "Mainf.h"
#include "regwindow.h"
#include "temp_dir.h"

namespace guitest {

MessageCatcher::MessageCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
}

void MessageCatcher::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
        return;
    }
    Message seen;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.has_icon = box->icon() != QMessageBox::NoIcon;
    seen.critical = box->icon() == QMessageBox::Critical;
    const QList<QAbstractButton*> buttons = box->buttons();
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    seen.ok_only = buttons.size() == 1 && ok != nullptr;
    caught_.push_back(seen);
    if (ok != nullptr) {
        ok->click();
    } else {
        box->done(0);
    }
}

void AppTest::SetUp() {
    // The module state a fresh process starts with.
    if (DriverHandle != deviceio::InvalidHandle()) {
        CloseDriver();
    }
    LastError = 0;
    BoardId = kNoBoardId;
    std::fill(std::begin(RegShadow), std::end(RegShadow), 0u);
    BaseAddress = 0;
    WindowAddress = kMapFailed;
    Form1 = nullptr;

    static int argc = 1;
    static char name[] = "gui-test";
    static char* argv[] = {name, nullptr};
    qt_ = std::make_unique<QApplication>(argc, argv);
    saved_ = gui::Application;
    app_ = std::make_unique<gui::TApplication>();
    gui::Application = app_.get();
    app_->Initialize();
    app_->SetTitle("TAVRO GPIO GUI");
}

void AppTest::TearDown() {
    app_.reset();  // its forms and its peer
    gui::Application = saved_;
    Form1 = nullptr;
    qt_.reset();
}

}  // namespace guitest

int main(int argc, char** argv) {
    // No display needed: Qt draws into memory, on a screen wide enough for
    // the window (the default offscreen screen is narrower), unless told
    // otherwise.
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" GUI_TEST_SCREEN, 0);
    // Without XDG_RUNTIME_DIR Qt makes $TMPDIR/runtime-root and leaves it
    // there: a runtime folder of the run's own instead, removed at the end.
    testsupport::RuntimeDir run_runtime;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
