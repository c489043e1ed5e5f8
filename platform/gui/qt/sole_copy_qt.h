// One running copy of an application per user on Linux: a lock file held with
// flock and a local socket beside it, in the user's private runtime folder
// (the one the simulator link uses). The lock tells whether a copy runs; the
// kernel releases it however that copy ends, so one that was killed blocks no
// later start. The socket is how a later copy asks the running one to come to
// the front.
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

    // Claims `name` for this process and returns true; `to_front` then runs
    // (from the event loop) each time a later copy starts. When another
    // process holds the name, asks it to come to the front and returns
    // false. Without a private folder to meet in, returns true and holds
    // nothing. Needs the Qt application.
    bool Claim(const std::string& name, std::function<void()> to_front);

  private:
    enum class Lock { kOurs, kTaken, kFailed };
    Lock TakeLock();
    void AskToFront() const;

    void Listen(std::function<void()> to_front);

    std::string lock_path_;
    std::string socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
};

}  // namespace qt
}  // namespace gui
