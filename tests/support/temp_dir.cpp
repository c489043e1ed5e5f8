#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder under " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

RuntimeDir::RuntimeDir() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        saved_ = old;
    }
    setenv("XDG_RUNTIME_DIR", path().c_str(), 1);
}

RuntimeDir::~RuntimeDir() {
    if (saved_) {
        setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace testsupport
