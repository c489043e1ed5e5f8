// tavro-boardsim's --view, wired to its server: an option of the Linux
// simulator alone (the Wine test driver's control tool shares the rest of the
// command line and has no window).
#pragma once

#include <memory>
#include <string>

#include "board_view.h"
#include "server.h"

namespace boardview {

// Removes every "--view" from argv; true when there was one.
bool TakeViewOption(int& argc, char** argv);

// The simulator's help text with the --view line among its options.
std::string WithViewHelp(const std::string& help);

// Opens the view on the server's board; it repaints after each request the
// server serves. Null, after a warning, when there is no display. Call before
// server.Run(), and let the view go before the server.
std::unique_ptr<BoardView> OpenFor(boardsim::Server& server);

}  // namespace boardview
