#include "program_icon.h"

#include "app_icon.h"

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
