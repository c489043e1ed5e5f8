// A folder of a test's own, removed with everything in it when the test is
// done, even when the test's process is killed outright (SIGKILL); and the
// same folder as the runtime directory, where the program and the simulator
// find the board.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace testsupport {

// Made fresh under the system's temporary folder ($TMPDIR, else /tmp). A
// killed process runs no destructor: a reaper, a shell in a session of its
// own that holds no descriptor of the test's but its end of a pipe, removes
// the folder when the pipe closes without the destructor's word that it has.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int reaper_fd_ = -1;
    pid_t reaper_ = -1;
};

// A TempDir that is XDG_RUNTIME_DIR while it lives (the earlier value comes
// back after), so this test's board is nobody else's.
class RuntimeDir : public TempDir {
  public:
    RuntimeDir();
    ~RuntimeDir();

    // The simulator's folder and socket in it.
    std::string dir() const { return path() + "/tavro"; }
    std::string socket() const { return dir() + "/BivraxDevice0"; }

  private:
    std::optional<std::string> saved_;
};

}  // namespace testsupport
