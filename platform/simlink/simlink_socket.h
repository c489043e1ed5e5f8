// Where the simulator link's sockets live, for both of its ends: the Linux
// device emulation (the client) and tavro-boardsim (the simulator that serves
// it). "\\.\NAME" is the socket NAME in this user's private runtime folder
// (runtime_folder.h), which both ends hold to its rule alike; only the
// simulator makes it where there is none.
#pragma once

#include <string>
#include <string_view>

namespace simlink {

inline constexpr std::string_view kWin32DevicePrefix = "\\\\.\\";

// NAME from "\\.\NAME", or false when the name is not a device name or would
// leave the folder.
bool DeviceNameOf(std::string_view win32_name, std::string* name);

// The socket's path in the runtime folder, or false when it would not fit a
// socket address.
bool SocketPath(const std::string& name, std::string* path);

// Why this user's socket at `path` (in the runtime folder) is not to be
// used, as its folder and the file there tell, in words for the people who
// must put it right; empty when both are fit, or when there is no socket
// (no simulator) at all.
std::string DescribeSocket(const std::string& path);

}  // namespace simlink
