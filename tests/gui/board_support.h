// The simulated board for the GUI tests: one tavro-boardsim process per test,
// in the test's own runtime directory, and what it and the program's device
// calls report.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui_support.h"

namespace guitest {

class BoardSim {
  public:
    // Starts the simulator with `options` and a trace file, and returns once
    // it answers; throws with the simulator's own words if it does not.
    BoardSim(const std::string& runtime_dir, const QStringList& options);
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    // Ends the simulator at once, as a crash would.
    void Kill();

    QJsonObject Status() const;
    void Poke(uint32_t offset, uint32_t value) const;
    // Every request the driver received so far, in order.
    std::vector<QJsonObject> Trace() const;

  private:
    // Runs `tavro-boardsim ARGS` to completion; its output, or throws.
    QByteArray Tool(const QStringList& args) const;

    std::string runtime_dir_;
    std::string trace_path_;
    std::unique_ptr<QProcess> process_;
};

// The program's device calls as it made them (counted beneath the driver
// channel, on their way to the real emulation).
struct DeviceCalls {
    std::vector<uint32_t> codes;  // each DeviceIoControl's control code
    int closes = 0;               // CloseHandle calls
};
DeviceCalls& Calls();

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
    std::unique_ptr<TempDir> runtime_;
    std::unique_ptr<BoardSim> sim_;
};

// The names of the requests in a trace, in order.
std::vector<std::string> RequestNames(const std::vector<QJsonObject>& trace);

}  // namespace guitest
