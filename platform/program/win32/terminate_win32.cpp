// The Windows program has no console for the C++ runtime's default terminate
// handler to name an uncaught exception's type on, so it has a handler of
// its own, which aborts; the runtime's would bring its symbol demangler,
// some 50 KiB of the .exe. Nothing should reach it: main and every window
// procedure catch what is thrown.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {
// Defined here, the static runtime's definition (and the demangler it calls)
// is not linked in.
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx
