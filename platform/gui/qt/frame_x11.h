// The frame a window manager is going to put around a top-level window on
// X11, known before the window is mapped, so that the window can be placed
// frame and all where it first appears.
#pragma once

#include <QMargins>

class QWidget;

namespace gui {
namespace qt {

// The frame's width on each side, in the window's own (device-independent)
// pixels, as the window manager tells it when asked
// (_NET_REQUEST_FRAME_EXTENTS, answered with _NET_FRAME_EXTENTS); no frame on
// another platform than X11, without a window manager, and with one that does
// not answer within a moment. `window` is a top-level widget, not mapped yet.
QMargins ExpectedFrame(QWidget& window);

}  // namespace qt
}  // namespace gui
