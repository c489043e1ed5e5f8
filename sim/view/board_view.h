// The simulated board's live view: a window showing the breakout board's
// photograph with every lit LED colour glowing at its LED.
//
// The window lives in a child process of its own, fed with the board model's
// lit colours after each change: whatever befalls the display (an X server
// that dies, a view that fails), the simulator serves on. Only its user
// closing the window is news to the simulator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace boardview {

inline constexpr const char kTitle[] = "TAVRO board (simulated)";

// The lit colours of D1 to D9 as the board model has them now, as
// boardsim::LitWord() makes a word of them. Called by the function that
// Notifier() returns, on whichever thread calls that.
using LitLeds = std::function<uint32_t()>;
// The view's user has closed its window. Called once, on a thread of the
// view's own.
using Closed = std::function<void()>;

class BoardView {
  public:
    // Opens the window. Where no display can be reached it prints a warning
    // to stderr and returns nullptr: the simulator then serves without a view.
    // `closed` (may be empty) learns of the user closing the window; the
    // display going, or the view failing, is not that. Forks: call it before
    // the simulator starts threads of its own.
    static std::unique_ptr<BoardView> Open(LitLeds lit, Closed closed = {});

    // Closes the window and waits for its process.
    ~BoardView();

    // To call when the LEDs may have changed: the window repaints on its next
    // frame. Safe from any thread, never blocks, cheap enough after every
    // request, and stays safe to call after the view is gone.
    std::function<void()> Notifier() const;

    BoardView(const BoardView&) = delete;
    BoardView& operator=(const BoardView&) = delete;

    struct State;

  private:
    explicit BoardView(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace boardview
