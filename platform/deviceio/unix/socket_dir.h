// Where the Linux device emulation finds a device's socket, shared by the
// client (device_socket.cpp) and the simulator that serves it: "\\.\NAME" is
// the socket NAME in a private directory, $XDG_RUNTIME_DIR/tavro/, or
// /tmp/tavro-UID/ where XDG_RUNTIME_DIR is unset. Header-only so that the
// simulator needs nothing of the emulation's library.
#pragma once

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace deviceio::sockets {

inline constexpr std::string_view kWin32DevicePrefix = "\\\\.\\";

// The private directory for this user's devices.
inline std::string SocketDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::string(runtime) + "/tavro";
    }
    return "/tmp/tavro-" + std::to_string(geteuid());
}

// NAME from "\\.\NAME", or false when the name is not a device name or would
// leave the directory.
inline bool DeviceNameOf(std::string_view win32_name, std::string* name) {
    if (win32_name.substr(0, kWin32DevicePrefix.size()) != kWin32DevicePrefix) {
        return false;
    }
    std::string_view rest = win32_name.substr(kWin32DevicePrefix.size());
    if (rest.empty() || rest == "." || rest == ".." ||
        rest.find_first_of("/\\") != std::string_view::npos) {
        return false;
    }
    *name = rest;
    return true;
}

// The socket's path, or false when it would not fit a socket address.
inline bool SocketPath(const std::string& name, std::string* path) {
    std::string p = SocketDirectory() + "/" + name;
    if (p.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return false;
    }
    *path = p;
    return true;
}

// A directory no one else can tamper with: ours, a real directory (not a
// symbolic link), not writable by group or others.
inline bool IsPrivateDirectory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace deviceio::sockets
