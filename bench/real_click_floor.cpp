// The plain Qt floor of the real-input click: one LED group of the program's
// window in plain Qt, its "Red LED" a checkable QToolButton whose clicked
// handler makes the program's two requests (a ReadMemory of the LED register,
// then a WriteMemory of it with the colour's bit flipped: the same messages,
// the same sizes) to a simulator of its own over a socket of its own, with
// blocking send and recv. Clicked through XTest as the program is
// (real_click.h).
//
//   bench-real-click-floor N [SPACING_MS]   prints what bench-real-click prints
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QGroupBox>
#include <QToolButton>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Mainf_layout.h"
#include "bivrax.h"
#include "real_click.h"
#include "sim_launcher.h"
#include "simlink.h"
#include "temp_dir.h"

namespace {

namespace rq = simlink::request;
namespace rp = simlink::reply;
using bivrax::Request;

constexpr uint32_t kWindowBase = 0xFEB00000;
constexpr uint32_t kRegister = 0x500;
// Bit 8, 0x100. Toggle flips it by XOR, so a second click puts back what the first one changed.
constexpr uint32_t kRedD5 = 1u << 8;
constexpr uint32_t kCaller = 0x00400000;  // the caller range's address, as a request names it

// One request: header, input, and the caller's 4 bytes for a write.
size_t Build(Request request, const uint8_t* in, uint32_t in_length, uint32_t flags,
             const uint32_t* caller_value, uint8_t* message) {
    bivrax::Store32(message + rq::kMagic, simlink::kRequestMagic);
    bivrax::Store32(message + rq::kCode, bivrax::Info(request).code);
    bivrax::Store32(message + rq::kInLength, in_length);
    bivrax::Store32(message + rq::kOutLength, bivrax::Info(request).output_length);
    // With zero flags, as for MapMemory, the request names no caller range at all. A read names
    // the range but passes no `caller_value`, since its bytes come back in the reply.
    bivrax::Store32(message + rq::kCallerAddress, flags != 0 ? kCaller : 0);
    bivrax::Store32(message + rq::kCallerLength, flags != 0 ? 4 : 0);
    bivrax::Store32(message + rq::kCallerFlags, flags);
    std::memcpy(message + rq::kHeaderSize, in, in_length);
    size_t length = rq::kHeaderSize + in_length;
    if (caller_value != nullptr) {
        bivrax::Store32(message + length, *caller_value);
        length += 4;
    }
    return length;
}

// Owns one socket to the simulator and keeps the address its window was mapped at. Open must
// succeed before Toggle is called, since Toggle adds to `window_`. The requests share `message_`
// and `reply_`, so anything needed from a reply has to be taken out before the next Exchange.
class Board {
  public:
    bool Open(const std::string& path) {
        // SOCK_SEQPACKET keeps message boundaries: one recv returns one whole message, so a reply
        // can be judged by the length recv gives.
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        uint8_t hello[rp::kMaxSize];
        // The simulator speaks first, with a bare header. It must be read here, or Exchange would
        // take it for the reply to MapMemory.
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            recv(fd_, hello, sizeof hello, 0) != static_cast<ssize_t>(rp::kHeaderSize)) {
            return false;
        }
        uint8_t in[bivrax::map::kSize];
        bivrax::Store32(in + bivrax::map::kPhysical, kWindowBase);
        // The register's 4 bytes at 0x500 are 1280 to 1283, inside these 2048.
        bivrax::Store32(in + bivrax::map::kLength, 2048);
        const ssize_t got =
            Exchange(Build(Request::MapMemory, in, sizeof in, 0, nullptr, message_));
        if (got != static_cast<ssize_t>(rp::kHeaderSize + bivrax::map::kSize)) {
            return false;
        }
        window_ = bivrax::Load32(reply_ + rp::kHeaderSize + bivrax::map::kMapped);
        return true;
    }
    ~Board() {
        // Still -1 if socket was never called or failed; an Open that fails later leaves its
        // socket for this close.
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // The click's two requests; false when a reply is not one.
    bool Toggle(uint32_t bit) {
        uint8_t in[bivrax::copy::kSize];
        bivrax::Store32(in + bivrax::copy::kDestination, kCaller);
        bivrax::Store32(in + bivrax::copy::kSource, window_ + kRegister);
        bivrax::Store32(in + bivrax::copy::kLength, 4);
        // The reply to a read is the header, the copy block and then the caller's 4 bytes, so the
        // register's value is its last 4.
        const size_t read_reply = rp::kHeaderSize + bivrax::copy::kSize + 4;
        if (Exchange(Build(Request::ReadMemory, in, sizeof in, simlink::kCallerBytesOut, nullptr,
                           message_)) != static_cast<ssize_t>(read_reply)) {
            return false;
        }
        // Must be loaded before the write's reply overwrites `reply_`. A register of 0 becomes
        // 0x100, and 0x100 becomes 0; the other bits go back as read.
        const uint32_t now = bivrax::Load32(reply_ + read_reply - 4) ^ bit;
        // Only the two addresses swap; the length of 4 stays from the read.
        bivrax::Store32(in + bivrax::copy::kDestination, window_ + kRegister);
        bivrax::Store32(in + bivrax::copy::kSource, kCaller);
        return Exchange(Build(Request::WriteMemory, in, sizeof in, simlink::kCallerBytesIn, &now,
                              message_)) ==
               static_cast<ssize_t>(rp::kHeaderSize + bivrax::copy::kSize);
    }

  private:
    ssize_t Exchange(size_t length) {
        // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE that would end
        // the process.
        if (send(fd_, message_, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
            return -1;
        }
        return recv(fd_, reply_, sizeof reply_, 0);
    }

    int fd_ = -1;
    uint32_t window_ = 0;
    uint8_t message_[rq::kMaxSize];
    uint8_t reply_[rp::kMaxSize];
};

}  // namespace

int main(int argc, char** argv) {
    const long count = argc >= 2 ? std::atol(argv[1]) : 0;
    const int spacing_ms = argc >= 3 ? std::atoi(argv[2]) : 10;
    if (count <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: bench-real-click-floor N [SPACING_MS]\n");
        return 2;
    }
    // Declared in this order so that the socket closes first, then the simulator goes, then its
    // directory.
    testsupport::RuntimeDir runtime;
    testsupport::Simulator simulator(runtime);
    Board board;
    if (!simulator.started() || !board.Open(runtime.socket())) {
        std::fprintf(stderr, "no simulated board: %s\n", simulator.Errors().c_str());
        return 1;
    }
    // Qt sees only the program's name, not N or the spacing. QApplication keeps a reference to
    // `qt_argc`, so it has to live as long as `app`.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(layout::kCaption));
    window.setFixedSize(layout::kClientWidth, layout::kClientHeight);
    auto* box = new QGroupBox(QStringLiteral("LED D5"), &window);
    box->setGeometry(layout::kGroupBoxes[4].left, layout::kGroupBoxes[4].top,
                     layout::kGroupBoxWidth, layout::kGroupBoxHeight);
    QToolButton* red = nullptr;
    for (const auto& [place, caption] : {std::pair{layout::kRedButton, layout::kRedCaption},
                                         std::pair{layout::kGreenButton, layout::kGreenCaption}}) {
        auto* button = new QToolButton(box);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setText(QString::fromLatin1(caption));
        button->setGeometry(place.left, place.top, place.width, place.height);
        // Keeps the first button made, the red one; the green pass leaves it alone.
        red = red != nullptr ? red : button;
    }
    bool failed = false;
    QObject::connect(red, &QAbstractButton::clicked, [&] {
        realclick::HandlerBegins();
        // Toggle stands first so that it runs on each click; with `failed` first, one failure
        // would skip the requests of later clicks and shorten the timed handler.
        failed = !board.Toggle(kRedD5) || failed;
        realclick::HandlerEnds();
    });
    const int result = realclick::Run(red, count, spacing_ms);
    if (failed) {
        std::fprintf(stderr, "a request of a click failed\n");
        return 1;
    }
    return result;
}
