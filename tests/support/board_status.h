// The simulated board's state as `tavro-boardsim status --json` reports it,
// read into plain values: the one place tests parse that JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace testsupport {

struct BoardStatus {
    bool mapped = false;
    std::optional<uint32_t> window;          // the mapped window's address
    std::map<uint32_t, uint32_t> registers;  // by offset
    std::map<std::string, int> requests;     // how often each request was served
    std::set<std::string> lit;               // the lit colours, as "D3 green"
    int opened = 0, closed = 0;              // the device's handles so far

    // The register at `offset`; throws std::out_of_range when not reported.
    uint32_t Register(uint32_t offset) const { return registers.at(offset); }
};

// Reads `status --json` output; throws std::runtime_error when it is not the
// expected object.
BoardStatus ParseStatus(const std::string& json);

}  // namespace testsupport
