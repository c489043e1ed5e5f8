// How long the device emulation waits on the simulator before it gives up
// with an error: for the hello once connected (the open fails with
// ERROR_BUSY) and for each reply (the request fails with
// ERROR_DEVICE_NOT_CONNECTED and the device stays gone). A serving simulator
// answers in microseconds; the bounds only keep one that hangs (stopped in a
// debugger, say) from freezing the caller's thread for ever, so they are
// generous enough that a slow machine never trips them.
#pragma once

#include <chrono>

namespace deviceio::emulation {

struct WaitBounds {
    std::chrono::milliseconds hello{10000};
    std::chrono::milliseconds reply{30000};
};

// Sets the bounds for the devices opened from now on and returns the earlier
// ones: for tests that play a simulator that keeps silent.
WaitBounds SetWaitBounds(WaitBounds bounds);

}  // namespace deviceio::emulation
