// The request trace: one JSON object per line, one line per request as the
// driver received it.
#pragma once

#include <cstdint>
#include <string>

#include "board.h"

namespace boardsim::host {

// The line for the request numbered `seq` (from 1), newline included:
// seq, request, status and the fields decoded from the request.
std::string FormatTraceLine(uint64_t seq, const TraceEvent& event);

}  // namespace boardsim::host
