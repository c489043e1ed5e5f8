#include "program_data.h"

#include "board_photo.h"

// The Windows program takes no arguments and has no console to answer on:
// its name and version are its file's and its version resource's.
gui::TProgramIdentity ProgramIdentity() {
    return {};
}

// The icon group of the resource script, which is the file's icon as well.
gui::TIcon ProgramIcon() {
    gui::TIcon icon;
    icon.ResourceName = "MAINICON";
    return icon;
}

// The JPEG alone: the system's own codecs decode it.
gui::TPicture BoardPhoto() {
    return {kBoardPhotoJpeg, kBoardPhotoJpegSize};
}
