/*
 * Connects the GUI tests to a simulated board and gathers evidence from both ends of the link.
 * BoardTest makes a runtime directory before anything opens the device, a test then starts the
 * simulator and creates the main form, and teardown undoes this in reverse. Trace() tells what the
 * simulator received, while Calls() tells what the program sent, from a process-wide recorder that
 * is reset for each test.
 */
#include "board_support.h"

#include <QFile>
#include <QJsonDocument>
#include <stdexcept>

#include "Int15fun.h"
#include "Mainf.h"
#include "deviceio/deviceio.h"
#include "deviceio/recording.h"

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

// The path is used to build the process's arguments, so trace_path_ has to stay declared before
// process_ in the class.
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
        // Splitting after the final newline yields an empty last piece.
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

DeviceCalls Calls() {
    const deviceio::recording::Recorder& recorded = deviceio::recording::Get();
    DeviceCalls calls;
    for (const deviceio::recording::Request& request : recorded.requests) {
        calls.codes.push_back(request.code);
    }
    calls.closes = recorded.closes;
    return calls;
}

void BoardTest::SetUp() {
    AppTest::SetUp();
    deviceio::recording::Reset();
    // The program finds its device under the runtime directory, as does the
    // simulator: this test's board is nobody else's.
    runtime_ = std::make_unique<testsupport::RuntimeDir>();
}

void BoardTest::TearDown() {
    AppTest::TearDown();
    // Must come before the simulator goes, or there would be nobody left to notice the close.
    if (DriverHandle != deviceio::InvalidHandle()) {
        CloseDriver();  // a window left open: let the simulator see the close
    }
    // The simulator ends before the directory it works in is removed.
    sim_.reset();
    runtime_.reset();
}

BoardSim& BoardTest::StartSim(const QStringList& options) {
    sim_ = std::make_unique<BoardSim>(*runtime_, options);
    return *sim_;
}

std::vector<Message> BoardTest::CreateMainForm() {
    // In place before the form is created, because message boxes shown during creation would
    // otherwise go unanswered.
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
