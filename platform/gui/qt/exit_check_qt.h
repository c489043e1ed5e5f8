// The leak checker's end-of-process check, in a build that has one, made
// where it cannot meet a thread of Qt's on its way out.
#pragma once

namespace gui {
namespace qt {

// Call before the QApplication is made. In a build under LeakSanitizer, the
// leak check then runs as the process exits, after the exit handlers Qt
// registers from then on, once every other thread has gone. Does nothing in
// other builds.
void CheckLeaksOnceAlone();

}  // namespace qt
}  // namespace gui
