// A promise a fuzz target checks: when it does not hold, abort, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

namespace fuzz {

inline void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace fuzz
