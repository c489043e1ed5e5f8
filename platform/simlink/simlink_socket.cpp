#include "simlink_socket.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace simlink {

std::string SocketDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::string(runtime) + "/tavro";
    }
    return "/tmp/tavro-" + std::to_string(geteuid());
}

bool DeviceNameOf(std::string_view win32_name, std::string* name) {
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

bool SocketPath(const std::string& name, std::string* path) {
    std::string p = SocketDirectory() + "/" + name;
    if (p.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return false;
    }
    *path = p;
    return true;
}

FolderCheck CheckSocketFolder(const std::string& dir, FolderPolicy policy) {
    const bool make = policy == FolderPolicy::kMakePrivate;
    if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return FolderCheck::kCannotCreate;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        return FolderCheck::kCannotInspect;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return FolderCheck::kNotOurs;
    }
    if (make) {
        // The simulator's own folder: no one else even looks inside.
        if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
            return FolderCheck::kCannotMakePrivate;
        }
        return FolderCheck::kPrivate;
    }
    return (st.st_mode & 022) == 0 ? FolderCheck::kPrivate : FolderCheck::kOpenToOthers;
}

}  // namespace simlink
