// The main window as Qt shows it, against the layout as the board's users
// were promised it (written out here on its own, not taken from the program's
// layout table, so a wrong entry there shows up).
#include <QAbstractButton>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Mainf.h"
#include "board_photo.h"
#include "gui/qt/qt_peers.h"
#include "gui_support.h"
#include "program_data.h"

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

    // Nothing beyond the table: the panel and its descendants are its rows.
    EXPECT_EQ(window->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively).size(),
              static_cast<qsizetype>(ExpectedLayout().size()));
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
    const int left = form.Image1->Left(), top = form.Image1->Top();
    for (const gui::TLabel* label : {form.Label3, form.Label4, form.Label1, form.LabelBase}) {
        SCOPED_TRACE(label->Name);
        int differing = 0;
        for (int y = std::max(label->Top(), top); y < label->Top() + label->Height(); ++y) {
            for (int x = label->Left(); x < label->Left() + label->Width(); ++x) {
                differing += shown.pixel(x, y) != expected.pixel(x - left, y - top);
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The photograph shows, pixel for pixel, what Qt's own decode of the JPEG
// gives, as the program hands it in (with the pixels its build decoded,
// which the window draws in place of decoding the JPEG) and as the JPEG alone.
TEST_F(LayoutTest, PhotographIsQtsOwnDecodeOfTheJpeg) {
    QImage decoded;
    ASSERT_TRUE(
        decoded.loadFromData(kBoardPhotoJpeg, static_cast<int>(kBoardPhotoJpegSize), "JPG"));
    const QImage expected = decoded.convertToFormat(QImage::Format_RGB32);
    ASSERT_NE(BoardPhoto().pixels, nullptr) << "the Linux build hands in no decoded pixels";
    const std::pair<const char*, gui::TPicture> pictures[] = {
        {"the program's picture", BoardPhoto()},
        {"the JPEG alone", {kBoardPhotoJpeg, kBoardPhotoJpegSize}},
    };
    for (const auto& [what, picture] : pictures) {
        SCOPED_TRACE(what);
        TForm1 form;
        form.Image1->LoadPicture(picture);
        QWidget* window = WidgetOf(form);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QImage shown = WidgetOf(*form.Panel1)
                                 ->grab(QRect(form.Image1->Left(), form.Image1->Top(),
                                              form.Image1->Width(), form.Image1->Height()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                differing += shown.pixel(x, y) != expected.pixel(x, y);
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

}  // namespace
