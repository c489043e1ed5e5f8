#include "board_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Int15fun.h"
#include "Mainf.h"
#include "deviceio/deviceio.h"

namespace guitest {

namespace {

// Generous bounds: a loaded machine running the suite in parallel may be
// slow, but nothing here may wait for ever.
constexpr int kToolMs = 10000;
constexpr int kStartTries = 200;  // 50 ms apart
constexpr int kStopMs = 5000;

QProcessEnvironment SimEnvironment(const std::string& runtime_dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_dir));
    return env;
}

}  // namespace

BoardSim::BoardSim(const std::string& runtime_dir, const QStringList& options)
    : runtime_dir_(runtime_dir), trace_path_(runtime_dir + "/trace.jsonl") {
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(SimEnvironment(runtime_dir_));
    process_->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QStringList args = options;
    args << "--trace" << QString::fromStdString(trace_path_);
    process_->start(TAVRO_BOARDSIM, args);
    if (!process_->waitForStarted(kToolMs)) {
        throw std::runtime_error("tavro-boardsim did not start: " +
                                 process_->errorString().toStdString());
    }
    const std::string socket = runtime_dir_ + "/tavro/BivraxDevice0";
    for (int i = 0; i < kStartTries; ++i) {
        if (process_->state() != QProcess::Running) {
            throw std::runtime_error("tavro-boardsim exited at start: " +
                                     process_->readAllStandardError().toStdString());
        }
        if (std::filesystem::exists(socket)) {
            try {
                Tool({"status", "--json"});
                return;
            } catch (const std::exception&) {
                // bound but not yet listening: try again
            }
        }
        QThread::msleep(50);
    }
    throw std::runtime_error("tavro-boardsim did not come up at " + socket);
}

BoardSim::~BoardSim() {
    process_->terminate();
    if (!process_->waitForFinished(kStopMs)) {
        process_->kill();
        process_->waitForFinished(kStopMs);
    }
}

void BoardSim::Kill() {
    process_->kill();
    process_->waitForFinished(kStopMs);
}

QByteArray BoardSim::Tool(const QStringList& args) const {
    QProcess tool;
    tool.setProcessEnvironment(SimEnvironment(runtime_dir_));
    tool.start(TAVRO_BOARDSIM, args);
    if (!tool.waitForFinished(kToolMs)) {
        tool.kill();
        tool.waitForFinished(kStopMs);
        throw std::runtime_error("tavro-boardsim " + args.join(' ').toStdString() +
                                 " did not finish");
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        throw std::runtime_error("tavro-boardsim " + args.join(' ').toStdString() +
                                 " failed: " + tool.readAllStandardError().toStdString());
    }
    return tool.readAllStandardOutput();
}

QJsonObject BoardSim::Status() const {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(Tool({"status", "--json"}), &error);
    if (!doc.isObject()) {
        throw std::runtime_error("status --json is not a JSON object: " +
                                 error.errorString().toStdString());
    }
    return doc.object();
}

void BoardSim::Poke(uint32_t offset, uint32_t value) const {
    Tool({"poke", QString("0x%1").arg(offset, 0, 16), QString("0x%1").arg(value, 0, 16)});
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
    runtime_ = std::make_unique<TempDir>();
    // The program finds its device under the runtime directory, as does the
    // simulator: this test's board is nobody else's.
    setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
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
    sim_ = std::make_unique<BoardSim>(runtime_->path(), options);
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
