// The simulated board for the GUI tests: one tavro-boardsim process per test,
// in the test's own runtime directory, and what it and the program's device
// calls report.
#pragma once

#include <QJsonObject>
#include <QStringList>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui_support.h"
#include "sim_launcher.h"

namespace guitest {

class BoardSim {
  public:
    // Starts the simulator with `options` and a trace file, and returns once
    // it answers; throws with the simulator's own words if it does not.
    BoardSim(const testsupport::RuntimeDir& runtime, const QStringList& options);

    // Ends the simulator at once, as a crash would.
    void Kill() { process_.Stop(SIGKILL); }

    testsupport::BoardStatus Status() const { return process_.Status(); }
    void Poke(uint32_t offset, uint32_t value) const { process_.Poke(offset, value); }
    // Every request the driver received so far, in order.
    std::vector<QJsonObject> Trace() const;

  private:
    static std::vector<std::string> Arguments(const QStringList& options,
                                              const std::string& trace_path);

    std::string trace_path_;
    testsupport::Simulator process_;
};

// The program's device calls as it made them this test (kept by the
// recording back end beneath the driver channel, on their way to the real
// emulation).
struct DeviceCalls {
    std::vector<uint32_t> codes;  // each DeviceIoControl's control code
    int closes = 0;               // CloseHandle calls
};
DeviceCalls Calls();

// A test with a runtime directory of its own, so its simulator and the
// program's device path are nobody else's.
class BoardTest : public AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the simulator; the program reaches it through the device path.
    BoardSim& StartSim(const QStringList& options = {});
    BoardSim& sim() { return *sim_; }
    // Creates the main window, as the entry point does, answering every
    // message box it shows; returns what they said.
    std::vector<Message> CreateMainForm();

  private:
    std::unique_ptr<testsupport::RuntimeDir> runtime_;
    std::unique_ptr<BoardSim> sim_;
};

// The names of the requests in a trace, in order.
std::vector<std::string> RequestNames(const std::vector<QJsonObject>& trace);

}  // namespace guitest
