// tavro-boardsim's --view, wired to its server: the Linux simulator's window
// alone (the Wine test driver's control tool has none).
#pragma once

#include <memory>

#include "board_view.h"
#include "server.h"

namespace boardview {

// Opens the view on the server's board; it repaints after each request the
// server serves, and closing it stops the server. Null, after a warning, when there is no display.
// Call before server.Run(), and let the view go before the server.
std::unique_ptr<BoardView> OpenFor(boardsim::Server& server);

}  // namespace boardview
