// Each LED button, clicked in the real window, against the simulated board:
// the board's own wiring says which colour lit, not the program's table.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <set>
#include <vector>

#include "Mainf.h"
#include "board_support.h"
#include "gui/qt/qt_peers.h"

using gui::qt::WidgetOf;

namespace {

struct Led {
    const char* button;
    const char* led;
    const char* colour;
    uint32_t bit;  // its second pin, in register 0x500
};

class LedButton : public guitest::BoardTest, public ::testing::WithParamInterface<Led> {};

TEST_P(LedButton, ClickTogglesExactlyItsColour) {
    const Led& p = GetParam();
    StartSim();
    ASSERT_TRUE(CreateMainForm().empty());
    QWidget* window = WidgetOf(*Form1);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* shown = window->findChild<QAbstractButton*>(p.button);
    ASSERT_NE(shown, nullptr);
    const gui::TSpeedButton* button = nullptr;
    for (const auto& buttons : {Form1->RedButton, Form1->GreenButton}) {
        for (const gui::TSpeedButton* b : buttons) {
            if (b->Name == p.button) {
                button = b;
            }
        }
    }
    ASSERT_NE(button, nullptr);
    const std::set<std::string> only_this = {std::string(p.led) + " " + p.colour};
    ASSERT_TRUE(sim().Status().lit.empty());

    // One click lights it and puts the button down.
    QTest::mouseClick(shown, Qt::LeftButton);
    EXPECT_EQ(sim().Status().lit, only_this);
    EXPECT_TRUE(button->Down());
    EXPECT_TRUE(shown->isChecked());

    // The next one puts both back.
    QTest::mouseClick(shown, Qt::LeftButton);
    testsupport::BoardStatus status = sim().Status();
    EXPECT_TRUE(status.lit.empty());
    EXPECT_EQ(status.Register(0x500), 0u);
    EXPECT_FALSE(button->Down());
    EXPECT_FALSE(shown->isChecked());

    // Lit from outside the program: the click inverts what the register holds.
    sim().Poke(0x500, p.bit);
    ASSERT_EQ(sim().Status().lit, only_this);
    QTest::mouseClick(shown, Qt::LeftButton);
    status = sim().Status();
    EXPECT_TRUE(status.lit.empty());
    EXPECT_EQ(status.Register(0x500) & p.bit, 0u);
    EXPECT_TRUE(button->Down());
    EXPECT_TRUE(shown->isChecked());
}

// Each paint of one widget: the checked look it drew, and whether the click's
// handler (and so its requests) had begun by then.
class PaintLog : public QObject {
  public:
    struct Paint {
        bool checked;
        bool in_handler;
    };
    explicit PaintLog(QAbstractButton* button) : button_(button) {
        button->installEventFilter(this);
    }
    std::vector<Paint> paints;
    bool in_handler = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::Paint) {
            paints.push_back({button_->isChecked(), in_handler});
        }
        return false;
    }

  private:
    QAbstractButton* button_;
};

// The latched look is drawn in Qt's own repaint of the release, before the
// handler's requests, and nothing of the button is repainted after them.
class LedButtonLook : public guitest::BoardTest {};

TEST_F(LedButtonLook, ClickPaintsTheLatchedLookBeforeItsRequests) {
    StartSim();
    ASSERT_TRUE(CreateMainForm().empty());
    QWidget* window = WidgetOf(*Form1);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    gui::TSpeedButton* button = Form1->GreenButton[4];
    auto* shown = qobject_cast<QAbstractButton*>(WidgetOf(*button));
    ASSERT_NE(shown, nullptr);
    PaintLog log(shown);
    const gui::TNotifyEvent handler = button->OnClick;
    button->OnClick = [&](gui::TObject* sender) {
        log.in_handler = true;
        handler(sender);
    };
    QTest::qWait(50);  // whatever the showing left to paint

    for (const bool down : {true, false, true}) {
        SCOPED_TRACE(down ? "clicked down" : "clicked up");
        log.paints.clear();
        log.in_handler = false;
        QTest::mouseClick(shown, Qt::LeftButton);
        // What the click left posted: a repaint after the handler, were one asked for.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.in_handler);
        ASSERT_EQ(button->Down(), down);
        std::vector<bool> before, after;  // the looks drawn before the handler and after
        for (const PaintLog::Paint& paint : log.paints) {
            (paint.in_handler ? after : before).push_back(paint.checked);
        }
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.back(), down);
        EXPECT_TRUE(after.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , LedButton,
    ::testing::Values(
        Led{"RedButton1", "D1", "red", 1u << 0}, Led{"GreenButton1", "D1", "green", 1u << 1},
        Led{"RedButton2", "D2", "red", 1u << 2}, Led{"GreenButton2", "D2", "green", 1u << 3},
        Led{"RedButton3", "D3", "red", 1u << 4}, Led{"GreenButton3", "D3", "green", 1u << 5},
        Led{"RedButton4", "D4", "red", 1u << 6}, Led{"GreenButton4", "D4", "green", 1u << 7},
        Led{"RedButton5", "D5", "red", 1u << 8}, Led{"GreenButton5", "D5", "green", 1u << 9},
        Led{"RedButton6", "D6", "red", 1u << 10}, Led{"GreenButton6", "D6", "green", 1u << 11},
        Led{"RedButton7", "D7", "red", 1u << 12}, Led{"GreenButton7", "D7", "green", 1u << 13},
        Led{"RedButton8", "D8", "red", 1u << 14}, Led{"GreenButton8", "D8", "green", 1u << 15},
        Led{"RedButton9", "D9", "red", 1u << 16}, Led{"GreenButton9", "D9", "green", 1u << 17}),
    [](const auto& row) { return std::string(row.param.button); });

}  // namespace
