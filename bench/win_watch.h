// The moment a Windows program is ready: its top window and every window in
// it have painted. Then "ready" goes to standard output and the window is
// closed as its close box would close it, so that the run measures the start,
// the ready window and the close.
#pragma once

namespace bench {
// `ok` says whether the program came up as it should.
void WatchFirstPaint(bool (*ok)());
}  // namespace bench
