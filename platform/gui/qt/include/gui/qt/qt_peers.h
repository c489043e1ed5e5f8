// What the Qt back end exposes beyond backend.h: the native widget behind a
// control, for tests and tools that inspect the window as Qt sees it.
#pragma once

class QWidget;

namespace gui {
class TControl;

namespace qt {

// The widget that shows `control`; null if it has no Qt peer.
QWidget* WidgetOf(const TControl& control);

}  // namespace qt
}  // namespace gui
