// The main window as Qt shows it, against the layout as the board's users
// were promised it (written out here on its own, not taken from the program's
// layout table, so a wrong entry there shows up), and the back end's own
// behaviour: latching buttons, the close box, the display of an exception.
#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Mainf.h"
#include "board_photo.h"
#include "gui/qt/qt_peers.h"
#include "gui_support.h"

using gui::qt::WidgetOf;

namespace {

enum class Kind { Panel, Label, Image, GroupBox, Button };

struct Expected {
    std::string name;
    Kind kind;
    std::string parent;
    QRect bounds;
    QString caption;
    std::string font;
    int font_height;
    int tag = 0;
    int group_index = 0;
    int tab_order = -1;  // -1: not a windowed control in tab order
};

std::vector<Expected> ExpectedLayout() {
    std::vector<Expected> rows = {
        {"Panel1", Kind::Panel, "Form1", {0, 0, 816, 469}, "", "MS Sans Serif", 13},
        {"Label3", Kind::Label, "Panel1", {16, 5, 34, 16}, "Offset", "MS Sans Serif", 13},
        {"Label4", Kind::Label, "Panel1", {96, 5, 35, 16}, "Value", "MS Sans Serif", 13},
        {"Label1", Kind::Label, "Panel1", {192, 5, 32, 16}, "Base", "MS Sans Serif", 13},
        {"LabelBase", Kind::Label, "Panel1", {176, 29, 69, 16}, "0x00000000", "MS Sans Serif", 13},
        {"Image1", Kind::Image, "Panel1", {8, 8, 799, 237}, "", "MS Sans Serif", 13},
    };
    const QPoint boxes[9] = {{8, 255}, {170, 255}, {332, 255}, {494, 255}, {654, 255},
                             {8, 363}, {170, 363}, {332, 363}, {494, 363}};
    for (int n = 1; n <= 9; ++n) {
        const std::string number = std::to_string(n);
        const std::string box = "GroupBox" + number;
        Expected group{box,
                       Kind::GroupBox,
                       "Panel1",
                       {boxes[n - 1], QSize(151, 99)},
                       QString("LED D%1").arg(n),
                       "Tahoma",
                       13};
        group.tab_order = n - 1;
        rows.push_back(group);
        rows.push_back({"RedButton" + number,
                        Kind::Button,
                        box,
                        {32, 19, 83, 30},
                        "Red LED",
                        "Tahoma",
                        13,
                        2 * (n - 1),
                        10 + 2 * (n - 1)});
        rows.push_back({"GreenButton" + number,
                        Kind::Button,
                        box,
                        {32, 56, 83, 31},
                        "Green LED",
                        "Tahoma",
                        13,
                        2 * (n - 1) + 1,
                        11 + 2 * (n - 1)});
    }
    return rows;
}

const gui::TControl* FindControl(const gui::TControl& root, const std::string& name) {
    if (root.Name == name) {
        return &root;
    }
    if (auto* parent = dynamic_cast<const gui::TWinControl*>(&root)) {
        for (const auto& child : parent->Children()) {
            if (const gui::TControl* found = FindControl(*child, name)) {
                return found;
            }
        }
    }
    return nullptr;
}

QString CaptionShown(QWidget* widget, Kind kind) {
    switch (kind) {
        case Kind::Label:
            return qobject_cast<QLabel*>(widget)->text();
        case Kind::GroupBox:
            return qobject_cast<QGroupBox*>(widget)->title();
        case Kind::Button:
            return qobject_cast<QAbstractButton*>(widget)->text();
        default:
            return QString();
    }
}

bool IsKind(QWidget* widget, Kind kind) {
    switch (kind) {
        case Kind::Label:
            return qobject_cast<QLabel*>(widget) != nullptr;
        case Kind::GroupBox:
            return qobject_cast<QGroupBox*>(widget) != nullptr;
        case Kind::Button:
            return qobject_cast<QAbstractButton*>(widget) != nullptr;
        case Kind::Panel:
        case Kind::Image:
            return qobject_cast<QLabel*>(widget) == nullptr &&
                   qobject_cast<QAbstractButton*>(widget) == nullptr;
    }
    return false;
}

bool FontFileInstalled(const std::string& family) {
    const char* file = family == "Tahoma" ? "/usr/share/wine/fonts/tahoma.ttf"
                                          : "/usr/share/wine/fonts/ms_sans_serif.ttf";
    return std::filesystem::exists(file);
}

// The named family where it is installed, a sans serif stand-in otherwise;
// the character height in pixels either way. (Wine's MS Sans Serif comes as
// bitmap strikes only, so the size asked for is what can be checked.)
void ExpectFont(QWidget* widget, const std::string& family, int height) {
    EXPECT_EQ(widget->font().pixelSize(), height);
    const QFontInfo info(widget->font());
    if (FontFileInstalled(family)) {
        EXPECT_EQ(info.family().toStdString(), family);
    } else {
        EXPECT_NE(info.family().toStdString(), family);
    }
}

class LayoutTest : public guitest::AppTest {};

TEST_F(LayoutTest, EveryControlSitsWhereTheLayoutPutsIt) {
    TForm1 form;
    QWidget* window = WidgetOf(form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "Form1");

    for (const Expected& want : ExpectedLayout()) {
        SCOPED_TRACE(want.name);
        const gui::TControl* control = FindControl(form, want.name);
        ASSERT_NE(control, nullptr);
        QWidget* widget = WidgetOf(*control);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(IsKind(widget, want.kind));
        EXPECT_EQ(widget->objectName().toStdString(), want.name);
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), want.parent);
        EXPECT_EQ(widget->geometry(), want.bounds);
        EXPECT_EQ(CaptionShown(widget, want.kind), want.caption);
        ExpectFont(widget, want.font, want.font_height);
        EXPECT_EQ(control->Tag, want.tag);
        if (want.kind == Kind::Button) {
            auto* button = static_cast<const gui::TSpeedButton*>(control);
            EXPECT_EQ(button->GroupIndex, want.group_index);
            EXPECT_TRUE(button->AllowAllUp);
            EXPECT_FALSE(button->Down());
            auto* shown = qobject_cast<QAbstractButton*>(widget);
            EXPECT_TRUE(shown->isCheckable());
            EXPECT_FALSE(shown->isChecked());
            EXPECT_TRUE(shown->icon().isNull());  // no glyph
        }
        if (want.tab_order >= 0) {
            EXPECT_EQ(static_cast<const gui::TWinControl*>(control)->TabOrder, want.tab_order);
        }
    }

    // Nothing beyond the table: the panel and its 6 + 9 + 18 descendants.
    EXPECT_EQ(window->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively).size(),
              1 + 4 + 1 + 9 + 18);
}

TEST_F(LayoutTest, WindowIsFixedCentredTitledAndButtonFaced) {
    TForm1 form;
    QWidget* window = WidgetOf(form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), "TAVRO GPIO GUI");

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(window->minimumSize(), QSize(816, 469));
    EXPECT_EQ(window->maximumSize(), QSize(816, 469));
    ExpectFont(window, "MS Sans Serif", 11);

    EXPECT_TRUE(window->autoFillBackground());
    EXPECT_EQ(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(816, 469));
    // The client area: the frame is the window system's, and known only later.
    EXPECT_EQ(window->geometry().center(), window->screen()->geometry().center());
}

// The photograph at its natural size, and painted over the four labels
// created before it: where LabelBase lies, the photograph's pixels show.
TEST_F(LayoutTest, PhotographCoversTheLabels) {
    TForm1 form;
    EXPECT_EQ(form.Image1->Width(), 799);
    EXPECT_EQ(form.Image1->Height(), 237);

    QImage photo;
    ASSERT_TRUE(photo.loadFromData(kBoardPhotoJpeg, static_cast<int>(kBoardPhotoJpegSize), "JPG"));
    ASSERT_EQ(photo.size(), QSize(799, 237));

    QWidget* window = WidgetOf(form);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage shown =
        WidgetOf(*form.Panel1)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = photo.convertToFormat(QImage::Format_RGB32);
    for (const gui::TLabel* label : {form.Label3, form.Label4, form.Label1, form.LabelBase}) {
        SCOPED_TRACE(label->Name);
        int differing = 0;
        for (int y = std::max(label->Top(), 8); y < label->Top() + label->Height(); ++y) {
            for (int x = label->Left(); x < label->Left() + label->Width(); ++x) {
                differing += shown.pixel(x, y) != expected.pixel(x - 8, y - 8);
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The labels' text sits in their cells as Windows draws it there, low
// enough that the photograph hides all of it: above the photograph, in the
// rows between the labels' top and its own, only the panel's background
// shows. The text is still drawn, on the baseline where Windows has it.
TEST_F(LayoutTest, NothingOfTheLabelsShowsAboveThePhotograph) {
    TForm1 form;
    QWidget* window = WidgetOf(form);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* panel = WidgetOf(*form.Panel1);
    const QImage shown = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = panel->palette().color(QPalette::Window).rgb();
    const QRect inside = panel->contentsRect();  // within the panel's raised edge
    std::vector<QPoint> marked;
    for (int y = form.Label3->Top(); y < form.Image1->Top(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (shown.pixel(x, y) != background) {
                marked.emplace_back(x, y);
            }
        }
    }
    EXPECT_TRUE(marked.empty()) << marked.size() << " pixels, the first at " << marked[0].x()
                                << ", " << marked[0].y();

    for (const gui::TLabel* label : {form.Label3, form.Label4, form.Label1, form.LabelBase}) {
        SCOPED_TRACE(label->Name);
        QWidget* widget = WidgetOf(*label);
        const QImage cell = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb blank = widget->palette().color(QPalette::Window).rgb();
        int top = cell.height(), bottom = -1;
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                if (cell.pixel(x, y) != blank) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(bottom, 0) << "no text drawn";
        EXPECT_GE(top, form.Image1->Top() - form.Label3->Top());
        // No caption has a descender: the glyphs stand on the baseline, which
        // Windows puts one character height below the top.
        EXPECT_EQ(bottom, label->Font().Height - 1);
    }
}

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
TEST_F(LayoutTest, DownButtonsStandOutFromUpOnes) {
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
TEST_F(LayoutTest, ButtonsShowTheirControlsDownState) {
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
// goes on; a close the handler refuses leaves the window open.
TEST_F(LayoutTest, HandlersCannotBreakTheEventLoop) {
    gui::TForm form;
    form.SetClientSize(200, 100);
    auto* button = form.Add<gui::TSpeedButton>();
    button->SetBounds(0, 0, 80, 30);
    button->OnClick = [](gui::TObject*) { throw gui::Exception("Register window gone"); };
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

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app().Terminated());
    may_close = true;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(close_asked, 2);
}

// A picture Qt cannot decode is a clear error, not a blank or a crash.
TEST_F(LayoutTest, UnreadablePictureIsAnError) {
    gui::TForm form;
    auto* image = form.Add<gui::TImage>();
    image->Name = "Image1";
    static const uint8_t not_jpeg[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_THROW(image->LoadJpeg(not_jpeg, sizeof not_jpeg), gui::Exception);
}

// The exception display ends the message in one full stop: added where the
// message has none, never a second one.
TEST_F(LayoutTest, ExceptionDisplayEndsTheMessageInOneFullStop) {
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

}  // namespace
