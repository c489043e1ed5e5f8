#include "server_view.h"

namespace boardview {

std::unique_ptr<BoardView> OpenFor(boardsim::Server& server) {
    std::unique_ptr<BoardView> view =
        BoardView::Open([&server] { return boardsim::LitWord(server.Snapshot().leds); });
    if (view) {
        server.AddListener(view->Notifier());
    }
    return view;
}

}  // namespace boardview
