/*
 * Builds one trace line by appending to a string: seq, request and status first, then the fields
 * that belong to the kind of request. The helpers each add one member with its leading comma, so
 * they work only after a first member is in place. Results are added only for requests that
 * succeeded.
 */
#include "trace.h"

#include "hex.h"

namespace boardsim::host {

namespace {

// Values are written in decimal, addresses and offsets too.
void Field(std::string& out, const char* name, uint64_t value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

// Reads exactly kWords entries from `words`, so the array must hold at least that many.
void Words(std::string& out, const char* name, const uint16_t* words) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (int i = 0; i < bivrax::int15::kWords; ++i) {
        out += i == 0 ? "" : ",";
        out += std::to_string(words[i]);
    }
    out += "]";
}

void Hex(std::string& out, const char* name, const uint8_t* data, uint32_t length) {
    out += ",\"";
    out += name;
    out += "\":\"";
    out += HexBytes(data, length);
    out += "\"";
}

}  // namespace

std::string FormatTraceLine(uint64_t seq, const TraceEvent& e) {
    std::string out = "{\"seq\":" + std::to_string(seq) + ",\"request\":\"";
    out += e.known ? bivrax::Info(e.request).name : "unknown";
    out += "\"";
    Field(out, "status", e.status);
    // An unknown request has no usable e.request, so its name is not looked up and the raw code is
    // given instead.
    if (!e.known) {
        Field(out, "code", e.code);  // what the driver could not place
    }
    // A known request that could not be decoded ends with its status, since its other fields hold
    // nothing to report.
    if (e.known && e.decoded) {
        switch (e.request) {
            case bivrax::Request::Int15Call:
                Words(out, "words_in", e.words_in);
                // A failed call shows what went in but no words_out, so a reader can tell no
                // result from a result of zeros.
                if (e.succeeded) {
                    Words(out, "words_out", e.words_out);
                }
                break;
            case bivrax::Request::ReadPciConfig:
                Field(out, "bus", e.bus);
                Field(out, "device", e.device);
                Field(out, "function", e.function);
                Field(out, "offset", e.offset);
                Field(out, "access", e.access);
                if (e.succeeded) {
                    Field(out, "value", e.value);
                }
                break;
            case bivrax::Request::MapMemory:
                Field(out, "physical", e.physical);
                Field(out, "length", e.length);
                if (e.succeeded) {
                    Field(out, "window", e.window);
                }
                break;
            case bivrax::Request::UnmapMemory:
                Field(out, "window", e.window);
                Field(out, "length", e.length);
                break;
            case bivrax::Request::ReadMemory:
            case bivrax::Request::WriteMemory:
                // Every copy line has the field; null when the window-side
                // address lies in no mapping.
                if (e.has_window_offset) {
                    Field(out, "window_offset", e.window_offset);
                } else {
                    out += ",\"window_offset\":null";
                }
                Field(out, "length", e.length);
                // The member stays on a failed copy, but with length 0, so that no bytes are shown
                // that were never copied. `length` above is printed either way.
                Hex(out, "data", e.data, e.succeeded ? e.data_length : 0);
                break;
        }
    }
    out += "}\n";
    return out;
}

}  // namespace boardsim::host
