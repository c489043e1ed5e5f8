// A folder of a test's own, removed with everything in it when the test is
// done; and the same folder as the runtime directory, where the program and
// the simulator find the board.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Made fresh under the system's temporary folder ($TMPDIR, else /tmp).
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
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
