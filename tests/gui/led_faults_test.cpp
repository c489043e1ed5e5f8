// The LED buttons when the board fails them: a request that fails, and a board
// that is gone. The program shows nothing, keeps running and still closes.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "Int15fun.h"
#include "Mainf.h"
#include "board_support.h"
#include "gui/qt/qt_peers.h"
#include "regwindow.h"

using gui::qt::WidgetOf;

namespace {

constexpr uint32_t kD1Red = 1u << 0;  // D1's red colour: bit 0 of register 0x500

class LedFaults : public guitest::BoardTest {
  protected:
    // The ready main window, shown, and its "Red LED" button of D1.
    QAbstractButton* ShowWindow() {
        EXPECT_TRUE(CreateMainForm().empty());
        QWidget* window = WidgetOf(*Form1);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window->findChild<QAbstractButton*>("RedButton1");
    }

    // A click, answering any message box it might show; returns what they said.
    std::vector<guitest::Message> Click(QAbstractButton* button) {
        guitest::MessageCatcher catcher;
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(50);  // room for a box to open, were one shown
        return catcher.caught();
    }
};

struct FailedCopy {
    const char* name;
    const char* fail;             // --fail for the first click's request
    uint32_t after_first;         // D1 red's bit after the first click
    uint32_t after_second;        // and after the next one
    uint32_t shadow_after_first;  // what the program last meant
};

class LedFailedCopy : public LedFaults, public ::testing::WithParamInterface<FailedCopy> {};

TEST_P(LedFailedCopy, ShowsNothingAndTheNextClickWorks) {
    const FailedCopy& row = GetParam();
    StartSim({"--fail", row.fail});
    QAbstractButton* button = ShowWindow();
    ASSERT_NE(button, nullptr);

    EXPECT_TRUE(Click(button).empty());
    EXPECT_EQ(sim().Status().Register(0x500) & kD1Red, row.after_first);
    EXPECT_EQ(RegShadow[0x500] & kD1Red, row.shadow_after_first);

    EXPECT_TRUE(Click(button).empty());
    EXPECT_EQ(sim().Status().Register(0x500) & kD1Red, row.after_second);
    EXPECT_EQ(LastError, 0u);
}

INSTANTIATE_TEST_SUITE_P(, LedFailedCopy,
                         ::testing::Values(
                             // The prepare writes are the first 72: the 73rd is the click's own.
                             FailedCopy{"write", "WriteMemory:73=31", 0, kD1Red, kD1Red},
                             // A failed read yields 0, so the click still switches the colour on.
                             FailedCopy{"read", "ReadMemory:1=31", kD1Red, 0, kD1Red}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LedFaults, ClicksOnADeadBoardDoNothingAndClosingStillEnds) {
    StartSim();
    QAbstractButton* button = ShowWindow();
    ASSERT_NE(button, nullptr);
    sim().Kill();

    EXPECT_TRUE(Click(button).empty());
    EXPECT_EQ(LastError, deviceio::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(Click(button).empty());

    // The close box: the release and the unmapping fail unseen, the device
    // is closed and the application ends.
    guitest::MessageCatcher catcher;
    EXPECT_TRUE(WidgetOf(*Form1)->close());
    EXPECT_TRUE(catcher.caught().empty());
    EXPECT_EQ(DriverHandle, deviceio::InvalidHandle());
    EXPECT_TRUE(app().Terminated());
}

}  // namespace
