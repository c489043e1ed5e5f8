#include "frame_x11.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace gui {
namespace qt {
namespace {

// A window manager that tells frames answers at once; one that claims to and
// does not costs the window this much delay, no more.
constexpr auto kAnswerBound = std::chrono::milliseconds(1000);
constexpr auto kPollInterval = std::chrono::milliseconds(2);

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const size_t length = std::char_traits<char>::length(name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(length), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A 32-bit property's values; none where it is not set (or the window is gone).
std::vector<uint32_t> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                               xcb_atom_t type, uint32_t most) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, most), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) {
        return {};
    }
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// Whether a window manager runs (its check window names itself, as EWMH has
// it: a property left by one that has gone names a window that is gone too)
// and says it answers frame requests.
bool TellsFrames(xcb_connection_t* c, xcb_window_t root, xcb_atom_t request) {
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> wm = Property(c, root, check, XCB_ATOM_WINDOW, 1);
    if (wm.size() != 1 || Property(c, wm[0], check, XCB_ATOM_WINDOW, 1) != wm) {
        return false;
    }
    for (uint32_t supported : Property(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096)) {
        if (supported == request) {
            return true;
        }
    }
    return false;
}

}  // namespace

QMargins ExpectedFrame(QWidget& window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr) {
        return {};
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (!geometry || request == XCB_ATOM_NONE || !TellsFrames(c, geometry->root, request)) {
        return {};
    }
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = id;
    ask.type = request;
    xcb_send_event(c, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    // The answer is a property set on the window; Qt's own thread reads the
    // connection's events, so it is looked for, not waited on.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
    std::vector<uint32_t> sides;  // left, right, top, bottom
    while ((sides = Property(c, id, extents, XCB_ATOM_CARDINAL, 4)).size() != 4 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
    }
    if (sides.size() != 4) {
        return {};
    }
    const qreal ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
    auto scaled = [ratio](uint32_t side) { return static_cast<int>(std::lround(side / ratio)); };
    return QMargins(scaled(sides[0]), scaled(sides[2]), scaled(sides[1]), scaled(sides[3]));
}

}  // namespace qt
}  // namespace gui
