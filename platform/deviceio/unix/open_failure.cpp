// What the emulation can tell the user beyond an error code.
#include <errno.h>  // program_invocation_short_name

#include <atomic>
#include <cstdio>
#include <string>

#include "deviceio/deviceio.h"
#include "simlink_socket.h"

namespace deviceio {

// No simulated board serves the device: name the socket looked for and how
// to start a board there. A socket refused for its folder or its owner: say
// which and what to do, in the words the simulator and its commands use.
// Once however often the program asks.
void ReportOpenFailure(const char* name, DWORD error) {
    static std::atomic<bool> told{false};
    std::string device;
    std::string path;
    if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_ACCESS_DENIED) || name == nullptr ||
        !simlink::DeviceNameOf(name, &device) || !simlink::SocketPath(device, &path)) {
        return;
    }
    const std::string refused = error == ERROR_ACCESS_DENIED ? simlink::DescribeSocket(path) : "";
    if ((error == ERROR_ACCESS_DENIED && refused.empty()) || told.exchange(true)) {
        return;
    }
    if (!refused.empty()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, refused.c_str());
        return;
    }
    std::fprintf(stderr,
                 "%s: no simulated board answers at %s, the socket of %s; start one first, "
                 "with \"tavro-boardsim --view\" or the \"TAVRO board (simulated)\" entry\n",
                 program_invocation_short_name, path.c_str(), name);
}

}  // namespace deviceio
