#include "server_view.h"

#include <cstring>

namespace boardview {

namespace {

constexpr const char kOption[] = "--view";
constexpr const char kHelpLine[] =
    "  --view              also show the board in a window, each lit LED glowing\n"
    "                      (without a display: a warning, and serving goes on)\n";

}  // namespace

bool TakeViewOption(int& argc, char** argv) {
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kOption) == 0) {
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    argc = kept;
    return found;
}

std::string WithViewHelp(const std::string& help) {
    std::string out = help;
    // Beside --trace's entry, before --help's; at the end if the text changed.
    size_t at = out.find("  --help");
    out.insert(at == std::string::npos ? out.size() : at, kHelpLine);
    return out;
}

std::unique_ptr<BoardView> OpenFor(boardsim::Server& server) {
    std::unique_ptr<BoardView> view =
        BoardView::Open([&server] { return boardsim::LitWord(server.Snapshot().leds); });
    if (view) {
        server.AddListener(view->Notifier());
    }
    return view;
}

}  // namespace boardview
