// The GUI classes on the Qt back end, each on its own or on the main window
// as a stage: how a latching button looks and keeps Qt's checked state, what
// a handler's exception or refused close does to the event loop, a picture
// Qt cannot decode, the exception display, and the Qt application's life.
#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

#include "Mainf.h"
#include "gui/qt/qt_peers.h"
#include "gui_support.h"
#include "program_data.h"

using gui::qt::WidgetOf;

namespace {

class QtSpeedButton : public guitest::AppTest {};
class QtEventLoop : public guitest::AppTest {};
class QtImage : public guitest::AppTest {};
class QtIcon : public guitest::AppTest {};
class QtExceptionDisplay : public guitest::AppTest {};

// The mean relative luminance (sRGB) of a part of a picture.
double MeanLuminance(const QImage& image, const QRect& part) {
    auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    double sum = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum +=
                0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
        }
    }
    return sum / (part.width() * part.height());
}

double ContrastRatio(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Light, QColor(90, 90, 90));
    dark.setColor(QPalette::Midlight, QColor(70, 70, 70));
    dark.setColor(QPalette::Mid, QColor(40, 40, 40));
    dark.setColor(QPalette::Dark, QColor(25, 25, 25));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// A down button stands out plainly from an up one, as on Windows, whatever
// the palette: over each button's whole face, edges and caption included,
// the mean luminance of a down one against an up one with the same caption
// is at least 3:1, and buttons in one state look alike.
TEST_F(QtSpeedButton, DownButtonsStandOutFromUpOnes) {
    QPalette pale = QApplication::palette();
    pale.setColor(QPalette::Highlight, QColor(204, 232, 255));  // a pale selection
    pale.setColor(QPalette::HighlightedText, Qt::black);
    const std::pair<const char*, QPalette> palettes[] = {
        {"light (the style's own)", QApplication::palette()},
        {"dark", DarkPalette()},
        {"light with a pale highlight", pale},
    };
    struct Restore {
        QPalette original = QApplication::palette();
        ~Restore() { QApplication::setPalette(original); }
    } restore;
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        TForm1 form;
        // D1 red, D3 green and D8 red down as a click leaves them, without the
        // handler, which needs a board.
        form.RedButton[0]->SetDown(true);
        form.GreenButton[2]->SetDown(true);
        form.RedButton[7]->SetDown(true);
        QWidget* window = WidgetOf(form);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        auto face = [&](const gui::TSpeedButton* button) {
            QWidget* widget = WidgetOf(*button);
            return MeanLuminance(shown, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
        };
        const std::pair<const gui::TSpeedButton*, const gui::TSpeedButton*> pairs[] = {
            {form.RedButton[0], form.RedButton[1]},
            {form.GreenButton[2], form.GreenButton[0]},
            {form.RedButton[7], form.RedButton[8]},
        };
        for (const auto& [down, up] : pairs) {
            const double ratio = ContrastRatio(face(down), face(up));
            std::printf("%s: %s down %.3f, %s up %.3f, contrast %.2f:1\n", name, down->Name.c_str(),
                        face(down), up->Name.c_str(), face(up), ratio);
            EXPECT_GE(ratio, 3.0) << down->Name << " against " << up->Name;
        }
        EXPECT_NEAR(face(form.RedButton[0]), face(form.RedButton[7]), 0.005);
        EXPECT_NEAR(face(form.RedButton[1]), face(form.RedButton[8]), 0.005);
    }
}

// The back end's side of a latching button: Qt's checked state is always
// the control's Down, whether the user clicked it or the program set it.
TEST_F(QtSpeedButton, ButtonsShowTheirControlsDownState) {
    gui::TForm form;
    form.Name = "Form";
    form.SetClientSize(200, 100);
    auto* first = form.Add<gui::TSpeedButton>();
    auto* second = form.Add<gui::TSpeedButton>();
    first->Name = "First";
    second->Name = "Second";
    first->SetBounds(0, 0, 80, 30);
    second->SetBounds(100, 0, 80, 30);
    first->GroupIndex = second->GroupIndex = 1;  // one group: a click on one raises the other
    int clicks = 0;
    first->OnClick = second->OnClick = [&](gui::TObject*) { ++clicks; };

    QWidget* window = WidgetOf(form);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* one = qobject_cast<QAbstractButton*>(WidgetOf(*first));
    auto* two = qobject_cast<QAbstractButton*>(WidgetOf(*second));
    ASSERT_TRUE(one && two);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool first_down, second_down;
        int clicks;
    };
    const Step steps[] = {
        {"click first", [&] { QTest::mouseClick(one, Qt::LeftButton); }, true, false, 1},
        {"click first again: stays down without AllowAllUp",
         [&] { QTest::mouseClick(one, Qt::LeftButton); }, true, false, 2},
        {"click second", [&] { QTest::mouseClick(two, Qt::LeftButton); }, false, true, 3},
        {"AllowAllUp, click second",
         [&] {
             second->AllowAllUp = true;
             QTest::mouseClick(two, Qt::LeftButton);
         },
         false, false, 4},
        {"program sets first down", [&] { first->SetDown(true); }, true, false, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(first->Down(), step.first_down);
        EXPECT_EQ(second->Down(), step.second_down);
        EXPECT_EQ(one->isChecked(), step.first_down);
        EXPECT_EQ(two->isChecked(), step.second_down);
        EXPECT_EQ(clicks, step.clicks);
    }
}

// An exception from a handler gets the standard display and the program
// goes on, one of no exception class as an unknown exception; a close the
// handler refuses leaves the window open.
TEST_F(QtEventLoop, HandlersCannotBreakTheEventLoop) {
    gui::TForm form;
    form.SetClientSize(200, 100);
    auto* button = form.Add<gui::TSpeedButton>();
    button->SetBounds(0, 0, 80, 30);
    button->GroupIndex = 1;  // latching: the look stays what the latch made it
    button->OnClick = [](gui::TObject*) { throw gui::Exception("Register window gone"); };
    auto* foreign = form.Add<gui::TSpeedButton>();
    foreign->SetBounds(0, 40, 80, 30);
    foreign->OnClick = [](gui::TObject*) { throw 42; };
    bool may_close = false;
    int close_asked = 0;
    form.OnClose = [&](gui::TObject*, gui::TCloseAction& action) {
        ++close_asked;
        if (!may_close) {
            action = gui::TCloseAction::caNone;
        }
    };

    QWidget* window = WidgetOf(form);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    guitest::MessageCatcher catcher;
    QTest::mouseClick(WidgetOf(*button), Qt::LeftButton);
    ASSERT_EQ(catcher.caught().size(), 1u);
    EXPECT_EQ(catcher.caught()[0].caption, "TAVRO GPIO GUI");
    EXPECT_EQ(catcher.caught()[0].text, "Register window gone.");
    EXPECT_TRUE(catcher.caught()[0].critical);
    EXPECT_TRUE(catcher.caught()[0].ok_only);
    EXPECT_TRUE(button->Down());
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(WidgetOf(*button))->isChecked());
    QTest::mouseClick(WidgetOf(*foreign), Qt::LeftButton);
    ASSERT_EQ(catcher.caught().size(), 2u);
    EXPECT_EQ(catcher.caught()[1].text, "Unknown exception.");
    EXPECT_TRUE(catcher.caught()[1].critical);

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app().Terminated());
    may_close = true;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(close_asked, 2);
}

// A picture Qt cannot decode is a clear error, not a blank or a crash.
TEST_F(QtImage, UnreadablePictureIsAnError) {
    gui::TForm form;
    auto* image = form.Add<gui::TImage>();
    image->Name = "Image1";
    static const uint8_t not_jpeg[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_THROW(image->LoadPicture({not_jpeg, sizeof not_jpeg}), gui::Exception);
}

// The icon goes with the desktop entry's id, by which a desktop (Wayland's
// above all) ties the window to its entry, the entry's icon and name.
TEST_F(QtIcon, IconNamesTheDesktopEntry) {
    app().SetIcon(ProgramIcon());
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "com.tavro.GpioGui");
}

// The window icon is, size for size, Qt's own decode of each PNG the program
// carries: the back end shows the build's decode of them, which must be that.
TEST_F(QtIcon, WindowIconIsQtsOwnDecodeOfEachPng) {
    const gui::TIcon icon = ProgramIcon();
    app().SetIcon(icon);
    const QIcon shown = QGuiApplication::windowIcon();
    ASSERT_EQ(shown.availableSizes().size(), static_cast<qsizetype>(icon.Images.size()));
    for (const gui::TIcon::Png& png : icon.Images) {
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(png.data, static_cast<int>(png.size), "PNG"));
        SCOPED_TRACE(decoded.width());
        const QImage expected = QPixmap::fromImage(decoded).toImage();
        EXPECT_EQ(shown.pixmap(decoded.size()).toImage(), expected);
    }
}

// The exception display ends the message in one full stop: added where the
// message has none, never a second one.
TEST_F(QtExceptionDisplay, ExceptionDisplayEndsTheMessageInOneFullStop) {
    const std::pair<const char*, const char*> cases[] = {
        {"Register window gone", "Register window gone."},
        {"Register window gone.", "Register window gone."},
        {"Wait...", "Wait..."},
        {"Version 1.2 failed", "Version 1.2 failed."},
        {"", "."},
    };
    for (const auto& [message, shown] : cases) {
        guitest::MessageCatcher catcher;
        app().ShowException(gui::Exception(message));
        ASSERT_EQ(catcher.caught().size(), 1u) << message;
        EXPECT_EQ(catcher.caught()[0].text, shown);
        EXPECT_EQ(catcher.caught()[0].caption, "TAVRO GPIO GUI");
        EXPECT_TRUE(catcher.caught()[0].critical);
    }
}

// Without a Qt application of the caller's, the application object makes
// its own, on the platform the environment names, and takes it down again.
TEST(QtApplication, LivesAsLongAsTheApplicationObject) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    {
        gui::TApplication app;
        gui::TApplication* saved = gui::Application;
        gui::Application = &app;
        app.Initialize();
        app.SetTitle("TAVRO GPIO GUI");
        ASSERT_NE(QCoreApplication::instance(), nullptr);
        EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
        EXPECT_EQ(QCoreApplication::applicationName(), "TAVRO GPIO GUI");
        app.Run();  // no main form: returns at once
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        gui::Application = saved;
    }
}

// A stop signal (SIGTERM) while a message box shows over the running window
// takes the box as its OK would, and then the window as its close box would:
// OnClose runs and the loop ends.
TEST(QtApplication, AStopSignalWhileAMessageShowsClosesTheWindowOnceTheBoxGoes) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    gui::TApplication app;
    gui::TApplication* saved = gui::Application;
    gui::Application = &app;
    app.Initialize();  // the program's own application: it takes the stop signals
    gui::TForm* form = nullptr;
    app.CreateForm(form);
    bool closed = false;
    form->OnClose = [&](gui::TObject*, gui::TCloseAction&) { closed = true; };
    bool box_gone = false;
    bool open_after_box = false;
    QTimer::singleShot(0, [&] {
        // Comes from the box's own loop.
        QTimer::singleShot(0, [] { raise(SIGTERM); });
        app.ShowException(gui::Exception("Shown while the window runs"));
        box_gone = true;
        // After what the box's going queued for the window.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (!closed) {
                    open_after_box = true;
                    WidgetOf(*form)->close();
                }
            },
            Qt::QueuedConnection);
    });
    app.Run();
    EXPECT_TRUE(box_gone);
    EXPECT_FALSE(open_after_box) << "the window stayed once the box had gone";
    EXPECT_TRUE(closed);
    gui::Application = saved;
}

}  // namespace
