#include "program_icon.h"

// The icon group of the resource script, which is the file's icon as well.
gui::TIcon ProgramIcon() {
    gui::TIcon icon;
    icon.ResourceName = "MAINICON";
    return icon;
}
