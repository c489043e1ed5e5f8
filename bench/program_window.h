#pragma once
// The program's main window in a benchmark: built from the program's own
// sources and brought up against a simulator of its own, as the program
// starts. The simulator runs on the CPUs this process may use (pin both
// with taskset).
#include <QAbstractButton>
#include <optional>

#include "sim_launcher.h"
#include "temp_dir.h"

namespace gui {
class TSpeedButton;
}

namespace bench {

class ProgramWindow {
  public:
    // Starts the simulator, then the application and the main form; false,
    // with the reason on stderr, when the board does not come up.
    bool Open();
    const testsupport::Simulator& simulator() const { return *simulator_; }

    // The widget that shows `control`, or null (the reason on stderr).
    static QAbstractButton* WidgetOf(const gui::TSpeedButton& control);
    // Whether the clicks since `before` made one ReadMemory and one
    // WriteMemory each and nothing else (the reason on stderr if not).
    bool EachClickReadAndWrote(const testsupport::BoardStatus& before, long clicks) const;
    // Ends as the program does: the forms go before the application.
    static void Close();

  private:
    testsupport::RuntimeDir runtime_;
    std::optional<testsupport::Simulator> simulator_;
};

}  // namespace bench
