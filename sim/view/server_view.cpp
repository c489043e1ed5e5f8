#include "server_view.h"

#include <cstdio>

namespace boardview {

std::unique_ptr<BoardView> OpenFor(boardsim::Server& server) {
    // Closing the board's only window ends it, as closing its terminal does.
    std::unique_ptr<BoardView> view = BoardView::Open(
        [&server] { return boardsim::LitWord(server.Snapshot().leds); },
        [&server] {
            std::fprintf(stderr, "tavro-boardsim: the view was closed; stopping the board\n");
            server.Stop();
        });
    if (view) {
        server.AddListener(view->Notifier());
    }
    return view;
}

}  // namespace boardview
