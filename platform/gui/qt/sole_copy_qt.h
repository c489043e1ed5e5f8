// One running copy of an application per user on Linux: a lock file held with
// flock and a local socket beside it, in the user's private runtime folder
// (runtime_folder.h), where the simulated board's socket is too. The lock tells whether a copy
// runs; the kernel releases it however that copy ends, so one that was killed blocks no later
// start. The socket is how a later copy asks the running one to come to the front; the running copy
// answers whether it did, for one that is ending (its window closing, the board being released)
// does not, and the later copy then waits for it to end.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace gui {
namespace qt {

class SoleCopy {
  public:
    SoleCopy();
    ~SoleCopy();
    SoleCopy(const SoleCopy&) = delete;
    SoleCopy& operator=(const SoleCopy&) = delete;

    enum class Claim {
        kSole,     // this process holds the name now
        kOther,    // another process holds it (and came to the front, if it could)
        kRefused,  // what is at the lock's or the socket's path is not ours to use
    };

    // Claims `name` for this process. `to_front` then runs (from the event
    // loop) each time a later copy starts, and says whether it brought this
    // copy to the front: false when this copy is ending. When another process
    // holds the name, asks it to come to the front; one that is ending is
    // waited for, up to a bound, and the name then claimed. The wait ends
    // early, with kOther, once `stop_fd` (if not -1) is readable: the program
    // is told to stop. kRefused sets `refusal` to why and what to do. Without
    // a private folder to meet in, returns kSole and holds nothing (the
    // device, in the same folder, is refused then anyway). Needs the Qt
    // application.
    Claim Take(const std::string& name, std::function<bool()> to_front, int stop_fd,
               std::string* refusal);

  private:
    enum class Lock { kOurs, kTaken, kRefused };
    Lock TakeLock(std::string* refusal);
    int AskToFront() const;
    Claim WaitForOther(int stop_fd, std::string* refusal);
    bool Listen(std::function<bool()> to_front, std::string* refusal);

    std::string lock_path_;
    std::string socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
};

}  // namespace qt
}  // namespace gui
