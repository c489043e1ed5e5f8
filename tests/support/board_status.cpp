/*
 * Turns the simulator's JSON report into a BoardStatus. It is strict about the parts tests rest
 * on: the text must be an object with a boolean "mapped" and an object "registers" whose entries
 * are all numbers, or it throws with the whole text in the message. The other parts may be absent
 * and then leave their defaults.
 */
#include "board_status.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace testsupport {

namespace {

uint32_t U32(const QJsonValue& value) {
    // JSON numbers arrive as doubles; every 32-bit value is exact in one.
    return static_cast<uint32_t>(value.toDouble());
}

}  // namespace

BoardStatus ParseStatus(const std::string& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (!doc.isObject()) {
        throw std::runtime_error("status --json is not a JSON object (" +
                                 error.errorString().toStdString() + "): " + json);
    }
    const QJsonObject top = doc.object();
    if (!top.value("mapped").isBool() || !top.value("registers").isObject()) {
        throw std::runtime_error("status --json lacks mapped or registers: " + json);
    }
    BoardStatus status;
    status.mapped = top.value("mapped").toBool();
    // Left empty unless a number is reported, so a test can tell no window from one at address 0.
    if (top.value("window").isDouble()) {
        status.window = U32(top.value("window"));
    }
    const QJsonObject registers = top.value("registers").toObject();
    for (auto r = registers.begin(); r != registers.end(); ++r) {
        bool ok = false;
        // Base 16 accepts the "0x" prefix, so the key "0x480" is stored under 1152. A key that
        // doesn't parse clears ok.
        const uint32_t offset = r.key().toUInt(&ok, 16);  // "0x480"
        if (!ok || !r.value().isDouble()) {
            throw std::runtime_error("status --json has a bad register entry: " + json);
        }
        status.registers[offset] = U32(r.value());
    }
    // A missing "requests" gives an empty object, so the loop adds nothing.
    const QJsonObject requests = top.value("requests").toObject();
    for (auto r = requests.begin(); r != requests.end(); ++r) {
        status.requests[r.key().toStdString()] = r.value().toInt();
    }
    const QJsonObject leds = top.value("leds").toObject();
    for (auto led = leds.begin(); led != leds.end(); ++led) {
        // Each lit colour becomes one entry: "D3" with green true and red false adds just "D3
        // green".
        for (const char* colour : {"red", "green"}) {
            if (led.value().toObject().value(colour).toBool()) {
                status.lit.insert(led.key().toStdString() + " " + colour);
            }
        }
    }
    const QJsonObject handles = top.value("handles").toObject();
    status.opened = handles.value("opened").toInt();
    status.closed = handles.value("closed").toInt();
    return status;
}

}  // namespace testsupport
