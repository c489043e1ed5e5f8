// The board's status report: text for people, JSON for scripts.
#pragma once

#include <string>

#include "board.h"

namespace boardsim::host {

// {"mapped": bool, "window": number|null, "registers": {"0x480": n, ...},
//  "requests": {"Int15Call": n, ...}, "leds": {"D1": {"red": bool, "green": bool}, ...},
//  "handles": {"opened": n, "closed": n}}
std::string FormatStatusJson(const Status& status);
std::string FormatStatusText(const Status& status);

}  // namespace boardsim::host
