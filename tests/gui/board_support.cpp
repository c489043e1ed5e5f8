#include "board_support.h"

#include <QFile>
#include <QJsonDocument>
#include <stdexcept>

#include "Int15fun.h"
#include "Mainf.h"
#include "deviceio/deviceio.h"

namespace guitest {

std::vector<std::string> BoardSim::Arguments(const QStringList& options,
                                             const std::string& trace_path) {
    std::vector<std::string> args;
    for (const QString& option : options) {
        args.push_back(option.toStdString());
    }
    args.push_back("--trace");
    args.push_back(trace_path);
    return args;
}

BoardSim::BoardSim(const testsupport::RuntimeDir& runtime, const QStringList& options)
    : trace_path_(runtime.path() + "/trace.jsonl"),
      process_(runtime, Arguments(options, trace_path_)) {
    if (!process_.started()) {
        throw std::runtime_error("tavro-boardsim did not come up at " + runtime.socket() + ": " +
                                 process_.Errors());
    }
}

std::vector<QJsonObject> BoardSim::Trace() const {
    QFile file(QString::fromStdString(trace_path_));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no trace at " + trace_path_);
    }
    std::vector<QJsonObject> events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            throw std::runtime_error("trace line is not a JSON object: " + line.toStdString());
        }
        events.push_back(doc.object());
    }
    return events;
}

DeviceCalls& Calls() {
    static DeviceCalls calls;
    return calls;
}

void BoardTest::SetUp() {
    AppTest::SetUp();
    Calls() = DeviceCalls{};
    // The program finds its device under the runtime directory, as does the
    // simulator: this test's board is nobody else's.
    runtime_ = std::make_unique<testsupport::RuntimeDir>();
}

void BoardTest::TearDown() {
    AppTest::TearDown();
    if (DriverHandle != deviceio::InvalidHandle()) {
        CloseDriver();  // a window left open: let the simulator see the close
    }
    sim_.reset();
    runtime_.reset();
}

BoardSim& BoardTest::StartSim(const QStringList& options) {
    sim_ = std::make_unique<BoardSim>(*runtime_, options);
    return *sim_;
}

std::vector<Message> BoardTest::CreateMainForm() {
    MessageCatcher catcher;
    app().CreateForm(Form1);
    return catcher.caught();
}

std::vector<std::string> RequestNames(const std::vector<QJsonObject>& trace) {
    std::vector<std::string> names;
    for (const QJsonObject& event : trace) {
        names.push_back(event.value("request").toString().toStdString());
    }
    return names;
}

}  // namespace guitest

// Beneath the driver channel, on the way to the real device calls: the
// linker sends the channel's calls here (--wrap), and these pass them on.
extern "C" {
deviceio::BOOL __real__ZN8deviceio11CloseHandleEPv(deviceio::HANDLE handle);
deviceio::BOOL __real__ZN8deviceio15DeviceIoControlEPvjS0_jS0_jPjS0_(
    deviceio::HANDLE device, deviceio::DWORD code, void* in, deviceio::DWORD in_length, void* out,
    deviceio::DWORD out_length, deviceio::DWORD* bytes_returned, void* overlapped);

deviceio::BOOL __wrap__ZN8deviceio11CloseHandleEPv(deviceio::HANDLE handle) {
    ++guitest::Calls().closes;
    return __real__ZN8deviceio11CloseHandleEPv(handle);
}

deviceio::BOOL __wrap__ZN8deviceio15DeviceIoControlEPvjS0_jS0_jPjS0_(
    deviceio::HANDLE device, deviceio::DWORD code, void* in, deviceio::DWORD in_length, void* out,
    deviceio::DWORD out_length, deviceio::DWORD* bytes_returned, void* overlapped) {
    guitest::Calls().codes.push_back(code);
    return __real__ZN8deviceio15DeviceIoControlEPvjS0_jS0_jPjS0_(
        device, code, in, in_length, out, out_length, bytes_returned, overlapped);
}
}
