#include "program_data.h"

#include "app_icon.h"
#include "board_photo.h"
#include "board_photo_pixels.h"
#include "led_positions.h"
#include "tavro_version.h"

gui::TProgramIdentity ProgramIdentity() {
    return {"tavro-gpio-gui", TAVRO_VERSION,
            "Usage: tavro-gpio-gui [OPTION]...\n"
            "Switch the LEDs of a TAVRO board's GPIO breakout board on and off.\n"
            "On Linux the board is a simulated one, which must be running first:\n"
            "start it with `tavro-boardsim --view` or the \"TAVRO board (simulated)\" entry.\n"
            "\n"
            "  --help                show this help, then exit\n"
            "  --version             show the version, then exit\n"
            "  -display DISPLAY      the X display to open the window on\n"
            "  -platform PLATFORM    Qt's platform plugin (xcb, wayland, offscreen)\n"
            "  -style STYLE          Qt's widget style (fusion, windows)\n"
            "\n"
            "Qt's other standard options are taken as well; any other argument is ignored.\n"};
}

// The sizes app_icon builds in; larger ones, and the icon of a desktop that
// goes by the entry, come from the installed theme.
gui::TIcon ProgramIcon() {
    gui::TIcon icon;
    for (const appicon::Png& png : appicon::Images()) {
        icon.Images.push_back({png.data, png.size, png.pixels, png.side});
    }
    icon.DesktopId = appicon::kToolDesktopId;
    return icon;
}

// With the pixels Qt decodes it to, decoded by the build: no decode, and no
// image plugin to load, at start.
gui::TPicture BoardPhoto() {
    return {kBoardPhotoJpeg, kBoardPhotoJpegSize, kBoardPhotoPixels, photo::kWidth, photo::kHeight};
}
