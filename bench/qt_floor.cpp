// The floors for the Qt start-up: what the toolkit itself costs.
//
//   bench-qt-floor tree          the main window's widget tree built directly
//                                in Qt: the same widgets, places, captions,
//                                fonts (each family resolved once), photograph
//                                and window icon, no device
//   bench-qt-floor tree-device   the same tree, plus the program's device
//                                requests of its bring-up, before the window
//                                is shown, as the program makes them
//   bench-qt-floor tree-no-icon  the same without the window icon
//   bench-qt-floor empty         an empty window of the same size, no icon
//
// Either ends once its window is first painted (ready_qt.h).
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QWidget>
#include <cstring>
#include <string>

#include "Mainf_layout.h"
#include "app_icon_qt.h"
#include "board_photo.h"
#include "floor_device.h"
#include "ready_qt.h"

namespace {

// Draws its picture unscaled from the top left corner, so the widget has to be given the picture's
// own size to show all of it.
class Photo : public QWidget {
  public:
    explicit Photo(QWidget* parent) : QWidget(parent) {}
    QPixmap picture;

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, picture); }
};

// Looks the family up in Qt's font database first, so a missing one falls back to the system's
// general font family instead of whatever Qt would substitute. The height is set in pixels, which
// keeps the text size independent of the screen's DPI.
QFont FontOf(const layout::Font& font) {
    const QString family = QString::fromLatin1(font.name);
    QFont result;
    if (QFontDatabase::hasFamily(family)) {
        result.setFamily(family);
    } else {
        result.setStyleHint(QFont::SansSerif);
        result.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    }
    result.setPixelSize(font.height);
    return result;
}

void BuildTree(QWidget& window) {
    // These files have to be registered before the FontOf calls below, since a family not yet in
    // the database would take the fallback. A file that is absent is skipped.
    for (const char* path :
         {"/usr/share/wine/fonts/ms_sans_serif.ttf", "/usr/share/wine/fonts/tahoma.ttf"}) {
        if (QFile::exists(QString::fromLatin1(path))) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        }
    }
    const QFont form_font = FontOf(layout::kFormFont);
    const QFont panel_font = FontOf(layout::kPanelFont);
    const QFont label_font = FontOf(layout::kLabelFont);
    const QFont box_font = FontOf(layout::kGroupBoxFont);
    window.setFont(form_font);

    // The panel covers the whole client area and is the parent of the labels, photograph and group
    // boxes. Qt's parent links own everything allocated here, so destroying the window frees the
    // tree.
    auto* panel = new QFrame(&window);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setFont(panel_font);
    panel->setGeometry(0, 0, layout::kClientWidth, layout::kClientHeight);

    for (const layout::Label& entry : layout::kLabels) {
        auto* label = new QLabel(panel);
        // QLabel otherwise guesses the format from the text, and a caption that looked like markup
        // would be rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(label_font);
        label->setGeometry(entry.bounds.left, entry.bounds.top, entry.bounds.width,
                           entry.bounds.height);
        label->setText(QString::fromLatin1(entry.caption));
    }

    auto* photo = new Photo(panel);
    photo->picture.loadFromData(kBoardPhotoJpeg, static_cast<uint>(kBoardPhotoJpegSize), "JPG");
    // Only the position comes from the layout; the size is that of the decoded picture, so
    // decoding has to come first. If it fails, the picture is null and the widget gets zero size.
    photo->setGeometry(layout::kImage.left, layout::kImage.top, photo->picture.width(),
                       photo->picture.height());

    // The index counts from 0 and the captions from 1, so entry 0 of kGroupBoxes becomes "LED D1".
    // That table needs at least kLedCount entries.
    for (int n = 0; n < layout::kLedCount; ++n) {
        auto* box = new QGroupBox(QStringLiteral("LED D%1").arg(n + 1), panel);
        box->setFont(box_font);
        box->setGeometry(layout::kGroupBoxes[n].left, layout::kGroupBoxes[n].top,
                         layout::kGroupBoxWidth, layout::kGroupBoxHeight);
        // Both buttons are children of the box, so the same two bounds serve every LED, measured
        // from the box's corner.
        for (const auto& [bounds, caption] :
             {std::pair{layout::kRedButton, layout::kRedCaption},
              std::pair{layout::kGreenButton, layout::kGreenCaption}}) {
            auto* button = new QToolButton(box);
            button->setCheckable(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
            button->setText(QString::fromLatin1(caption));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A missing or surplus argument leaves the mode empty, which fails the test below and ends
    // with the usage text and code 2.
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "tree" && mode != "tree-device" && mode != "tree-no-icon" && mode != "empty") {
        std::fprintf(stderr, "usage: bench-qt-floor tree|tree-device|tree-no-icon|empty\n");
        return 2;
    }
    const bool tree = mode != "empty";
    // QApplication keeps referring to argc and argv for its whole life, so they are static. Qt
    // sees a fixed program name and never the mode argument.
    static int qt_argc = 1;
    static char name[] = "tavro-gpio-gui";
    static char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    if (mode == "tree" || mode == "tree-device") {
        QGuiApplication::setWindowIcon(appicon::QtIcon());
        QGuiApplication::setDesktopFileName(QString::fromLatin1(appicon::kToolDesktopId));
    }
    // The watch installs itself on the application object, so it has to come after app, and before
    // show so that the first paint cannot be missed. Its check can be constant because a failed
    // bring-up returns 3 before the window is shown.
    bench::ReadyWatch ready([] { return true; });
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QString::fromLatin1(layout::kCaption));
    window.setFixedSize(layout::kClientWidth, layout::kClientHeight);
    if (tree) {
        // The window takes the button colour as its background.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Button));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        BuildTree(window);
    }
    if (mode == "tree-device" && !bench::DeviceBringUp()) {
        std::fprintf(stderr, "bench-qt-floor: no board\n");
        return 3;
    }
    // Centres on the full screen geometry, not the area left free by panels. A 400 by 300 window
    // on a 1920 by 1080 screen at the origin goes to 760, 390.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect client(QPoint(0, 0), window.size());
        client.moveCenter(screen->geometry().center());
        window.setGeometry(client);
    }
    window.show();
    QApplication::exec();
    return 1;  // the window was never painted
}
