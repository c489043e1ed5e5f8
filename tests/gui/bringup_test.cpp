// The main window's bring-up and shutdown: the program's own code, in this
// process, against the simulated board in a process of its own.
#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "Int15fun.h"
#include "Mainf.h"
#include "bivrax.h"
#include "board_support.h"
#include "gui/qt/qt_peers.h"

using gui::qt::WidgetOf;
using guitest::BoardTest;
using guitest::Calls;
using guitest::Message;
using guitest::RequestNames;

namespace {

using Names = std::vector<std::string>;

const char kNoDriver[] = "Can't open Bivrax Device\nYou have to install Bivrax Driver";
const char kNotTavro[] = "This is not TAVRO board";
const char kNoFpga[] = "FPGA PCI device not found";
const char kNoMapping[] = "FPGA PCI region can't be mapped into user space";

// The control code of the request so named (the codes' values are the
// driver channel's tests' to check).
uint32_t CodeNamed(const std::string& name) {
    for (const bivrax::RequestInfo& info : bivrax::kRequests) {
        if (name == info.name) {
            return info.code;
        }
    }
    ADD_FAILURE() << "no request is named " << name;
    return 0;
}

// A trace event's number.
uint32_t U32(const QJsonValue& value) {
    return static_cast<uint32_t>(value.toDouble());
}

// Counts the times a widget is shown.
class ShowCounter : public QObject {
  public:
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    int shows = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        shows += event->type() == QEvent::Show;
        return false;
    }
};

// Runs the application's event loop as the entry point does; a loop that
// does not end by itself is ended, and reported, after a generous bound.
bool RunEnds(gui::TApplication& app) {
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(20000);
    app.Run();
    return !stuck;
}

struct Failure {
    const char* name;
    std::optional<QStringList> sim;  // no simulator at all when empty
    const char* message;
    Names requests;  // as the driver received them
    int closes;      // of the device
    // What the driver channel holds after: the open's error when there was
    // no device, else 0 from closing it.
    uint32_t last_error = 0;
};

class BringUpFailure : public BoardTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(BringUpFailure, ShowsItsMessageClosesTheDeviceAndEnds) {
    const Failure& f = GetParam();
    if (f.sim) {
        StartSim(*f.sim);
    }
    const std::vector<Message> messages = CreateMainForm();
    ASSERT_NE(Form1, nullptr);
    ShowCounter shown(WidgetOf(*Form1));

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "TAVRO GPIO GUI");
    EXPECT_EQ(messages[0].text, f.message);
    EXPECT_FALSE(messages[0].has_icon);
    EXPECT_TRUE(messages[0].ok_only);

    EXPECT_TRUE(app().Terminated());
    EXPECT_EQ(DriverHandle, deviceio::InvalidHandle());
    EXPECT_EQ(Calls().closes, f.closes);
    EXPECT_EQ(LastError, f.last_error);
    std::vector<uint32_t> codes;
    for (const std::string& name : f.requests) {
        codes.push_back(CodeNamed(name));
    }
    EXPECT_EQ(Calls().codes, codes);
    if (f.sim) {
        const auto trace = sim().Trace();
        EXPECT_EQ(RequestNames(trace), f.requests);
        // The identity is read first; the base only once the identity is right.
        if (trace.size() > 1) {
            EXPECT_EQ(trace[1].value("offset").toInt(), 0x00);
        }
        if (trace.size() > 2) {
            EXPECT_EQ(trace[2].value("offset").toInt(), 0x10);
        }
    }

    EXPECT_TRUE(RunEnds(app()));
    EXPECT_EQ(shown.shows, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , BringUpFailure,
    ::testing::Values(
        Failure{"NoDriver", std::nullopt, kNoDriver, {}, 0, deviceio::ERROR_FILE_NOT_FOUND},
        Failure{"OtherBoard", QStringList{"--board-id", "7"}, kNotTavro, {"Int15Call"}, 1},
        Failure{
            "BoardIdRequestFails", QStringList{"--fail", "Int15Call"}, kNotTavro, {"Int15Call"}, 1},
        Failure{"PciIdLowBit",
                QStringList{"--pci-id", "0x0004187D"},
                kNoFpga,
                {"Int15Call", "ReadPciConfig"},
                1},
        Failure{"PciIdHighBit",
                QStringList{"--pci-id", "0x8004187C"},
                kNoFpga,
                {"Int15Call", "ReadPciConfig"},
                1},
        Failure{"MapRefused",
                QStringList{"--refuse-map"},
                kNoMapping,
                {"Int15Call", "ReadPciConfig", "ReadPciConfig", "MapMemory"},
                1},
        // No memory window to map: an I/O BAR, or the base read failing.
        Failure{"IoBar",
                QStringList{"--base", "0xFEB00001"},
                kNoMapping,
                {"Int15Call", "ReadPciConfig", "ReadPciConfig"},
                1},
        Failure{"BaseReadFails",
                QStringList{"--fail", "ReadPciConfig:2"},
                kNoMapping,
                {"Int15Call", "ReadPciConfig", "ReadPciConfig"},
                1}),
    [](const auto& row) { return std::string(row.param.name); });

class BringUp : public BoardTest {};

// A failed board-identifier request leaves the identifier unknown.
TEST_F(BringUp, FailedBoardIdRequestKeepsTheIdUnknown) {
    StartSim({"--fail", "Int15Call"});
    CreateMainForm();
    EXPECT_EQ(BoardId, kNoBoardId);
    const auto trace = sim().Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_NE(trace[0].value("status").toInt(), 0);
}

struct Base {
    const char* name;
    uint32_t bar;   // configuration dword 0x10
    uint32_t base;  // without its flag bits: mapped and shown
    const char* shown;
};

class BringUpReady : public BoardTest, public ::testing::WithParamInterface<Base> {};

// The memory BAR without its four flag bits is the base, mapped and shown.
TEST_P(BringUpReady, MapsTheWindowPreparesThePinsAndShowsTheBase) {
    const Base& b = GetParam();
    StartSim({"--base", QString("0x%1").arg(b.bar, 8, 16, QLatin1Char('0'))});
    EXPECT_TRUE(CreateMainForm().empty());
    ASSERT_NE(Form1, nullptr);
    EXPECT_FALSE(app().Terminated());
    EXPECT_NE(DriverHandle, deviceio::InvalidHandle());
    EXPECT_EQ(Calls().closes, 0);
    EXPECT_EQ(BaseAddress, b.base);
    EXPECT_EQ(qobject_cast<QLabel*>(WidgetOf(*Form1->LabelBase))->text(), b.shown);
    EXPECT_FALSE(WidgetOf(*Form1)->isVisible());  // until the loop runs

    const auto trace = sim().Trace();
    Names expected = {"Int15Call", "ReadPciConfig", "ReadPciConfig", "MapMemory"};
    expected.insert(expected.end(), 72, "WriteMemory");
    ASSERT_EQ(RequestNames(trace), expected);
    for (const auto& event : trace) {
        EXPECT_EQ(event.value("status").toInt(), 0) << event.value("seq").toInt();
    }
    for (size_t i : {1, 2}) {
        EXPECT_EQ(trace[i].value("bus").toInt(), 1);
        EXPECT_EQ(trace[i].value("device").toInt(), 0);
        EXPECT_EQ(trace[i].value("function").toInt(), 0);
        EXPECT_EQ(trace[i].value("access").toInt(), 3);
    }
    EXPECT_EQ(U32(trace[3].value("physical")), b.base);
    EXPECT_EQ(U32(trace[3].value("length")), 2048u);
    EXPECT_EQ(U32(trace[3].value("window")), WindowAddress);

    // Every pin enabled and driven to 0: all dark, on the registers the board
    // decodes at its BAR (flag bits or not).
    const testsupport::BoardStatus status = sim().Status();
    EXPECT_TRUE(status.mapped);
    EXPECT_EQ(status.Register(0x488), 0x3FFFFu);
    EXPECT_EQ(status.Register(0x508), 0x3FFFFu);
    EXPECT_EQ(status.Register(0x480), 0u);
    EXPECT_EQ(status.Register(0x500), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , BringUpReady,
    ::testing::Values(Base{"Prefetchable64Bit", 0xFEB0000C, 0xFEB00000, "0xFEB00000"},
                      Base{"Prefetchable", 0xFEB00008, 0xFEB00000, "0xFEB00000"},
                      Base{"Zero", 0, 0, "0x00000000"},
                      Base{"HighDigits", 0xA0000000, 0xA0000000, "0xA0000000"}),
    [](const auto& row) { return std::string(row.param.name); });

class Shutdown : public BoardTest {};

// Closing the window with its close box releases the pins, unmaps the
// window and closes the device, in that order, each once; the loop ends.
TEST_F(Shutdown, ClosingTheWindowReleasesTheBoard) {
    StartSim();
    ASSERT_TRUE(CreateMainForm().empty());
    const size_t brought_up = sim().Trace().size();
    const uint32_t window = WindowAddress;
    QWidget* main_window = WidgetOf(*Form1);
    ShowCounter shown(main_window);

    QTimer::singleShot(0, main_window, [main_window] { main_window->close(); });
    guitest::MessageCatcher catcher;
    ASSERT_TRUE(RunEnds(app()));
    EXPECT_TRUE(catcher.caught().empty());
    EXPECT_EQ(shown.shows, 1);
    EXPECT_TRUE(app().Terminated());

    const auto trace = sim().Trace();
    ASSERT_GE(trace.size(), brought_up);
    const std::vector<QJsonObject> after(trace.begin() + static_cast<long>(brought_up),
                                         trace.end());
    Names expected(36, "WriteMemory");
    expected.push_back("UnmapMemory");
    ASSERT_EQ(RequestNames(after), expected);
    // Only the enable registers, and both end at 0.
    std::map<int, QString> last;
    for (size_t i = 0; i < 36; ++i) {
        const int offset = after[i].value("window_offset").toInt();
        EXPECT_TRUE(offset == 0x488 || offset == 0x508) << offset;
        last[offset] = after[i].value("data").toString();
    }
    EXPECT_EQ(last[0x488], "00000000");
    EXPECT_EQ(last[0x508], "00000000");
    // Unmapped while the device was still open, then the device closed.
    EXPECT_EQ(after[36].value("status").toInt(), 0);
    EXPECT_EQ(U32(after[36].value("window")), window);
    EXPECT_EQ(U32(after[36].value("length")), 2048u);
    EXPECT_EQ(Calls().closes, 1);
    EXPECT_EQ(DriverHandle, deviceio::InvalidHandle());

    const testsupport::BoardStatus status = sim().Status();
    EXPECT_FALSE(status.mapped);
    EXPECT_EQ(status.Register(0x488), 0u);
    EXPECT_EQ(status.Register(0x508), 0u);
}

}  // namespace
