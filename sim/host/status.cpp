/*
 * Renders one Status snapshot as a single JSON line for scripts or as aligned text for people.
 * Both formatters walk the same register, request and LED tables by index, so the entries of
 * s.registers and s.requests must stand in the order of kStatusRegisters and kRequests. Nothing is
 * kept between calls.
 */
#include "status.h"

#include "hex.h"

#include <cstdio>

namespace boardsim::host {

namespace {

// Hex without leading zeros: 0x480 gives "0x480". The longest result, 0xFFFFFFFF, takes 11 bytes
// with its terminator, so 16 are enough.
std::string OffsetName(uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", offset);
    return text;
}

const char* Bool(bool b) {
    return b ? "true" : "false";
}

}  // namespace

std::string FormatStatusJson(const Status& s) {
    std::string out = "{\"mapped\":";
    out += Bool(s.mapped);
    out += ",\"window\":";
    // null rather than a number while nothing is mapped, so that a script can't take a leftover
    // value for an address.
    out += s.mapped ? std::to_string(s.window) : "null";
    out += ",\"registers\":{";
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        // The comma goes before each key but the first. Names are not escaped, so they must hold
        // no quote or backslash.
        out += i == 0 ? "\"" : ",\"";
        out += OffsetName(boardsim::kStatusRegisters[i]) + "\":" + std::to_string(s.registers[i]);
    }
    out += "},\"requests\":{";
    for (int i = 0; i < bivrax::kRequestCount; ++i) {
        out += i == 0 ? "\"" : ",\"";
        out += std::string(bivrax::kRequests[i].name) + "\":" + std::to_string(s.requests[i]);
    }
    out += "},\"leds\":{";
    for (int led = 0; led < kLedCount; ++led) {
        out += led == 0 ? "\"D" : ",\"D";
        // LEDs are numbered from 1 on the board: index 0 is D1.
        out += std::to_string(led + 1) + "\":{\"red\":" + Bool(s.leds[led].red) +
               ",\"green\":" + Bool(s.leds[led].green) + "}";
    }
    out += "},\"handles\":{\"opened\":" + std::to_string(s.opened) +
           ",\"closed\":" + std::to_string(s.closed) + "}}\n";
    return out;
}

std::string FormatStatusText(const Status& s) {
    std::string out = "window:    ";
    out += s.mapped ? "mapped at " + Hex32(s.window) : std::string("not mapped");
    out += "\nregisters:";
    for (int i = 0; i < boardctl::kStatusRegisterCount; ++i) {
        out += " " + OffsetName(boardsim::kStatusRegisters[i]) + "=" + Hex32(s.registers[i]);
    }
    out += "\nrequests: ";
    for (int i = 0; i < bivrax::kRequestCount; ++i) {
        out += std::string(" ") + bivrax::kRequests[i].name + "=" + std::to_string(s.requests[i]);
    }
    out += "\nhandles:   " + std::to_string(s.opened) + " opened, " + std::to_string(s.closed) +
           " closed (this one's open)";
    out += "\nLEDs:\n";
    for (int led = 0; led < kLedCount; ++led) {
        // "lit " is padded to the width of "dark" to keep the green column straight.
        out += "  D" + std::to_string(led + 1) + "  red " + (s.leds[led].red ? "lit " : "dark") +
               "  green " + (s.leds[led].green ? "lit" : "dark") + "\n";
    }
    return out;
}

}  // namespace boardsim::host
