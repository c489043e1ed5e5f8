// The standard library's containers report their "cannot happen" errors
// (a length past max_size, a null string, memory exhausted) through these
// helpers. The static runtime keeps all of them in one object together with
// its copy-on-write exception classes, which bring a second std::string
// implementation: some 88 KiB of the .exe. Defined here, that object is not
// linked in. The errors are still thrown, with the runtime's own messages,
// as exceptions every catch of std::exception takes; only their exact
// standard type is lost, and nothing in the program catches by that type.
#include <exception>
#include <new>

namespace {

class RuntimeError final : public std::exception {
  public:
    explicit RuntimeError(const char* what) : what_(what) {}
    const char* what() const noexcept override { return what_; }

  private:
    const char* what_;  // the runtime passes string literals
};

}  // namespace

namespace std {

void __throw_bad_alloc() {
    throw bad_alloc();
}

void __throw_length_error(const char* what) {
    throw RuntimeError(what);
}

void __throw_logic_error(const char* what) {
    throw RuntimeError(what);
}

}  // namespace std
