#include "simlink_socket.h"

#include <sys/un.h>

#include <cerrno>

#include "runtime_folder.h"

namespace simlink {

bool DeviceNameOf(std::string_view win32_name, std::string* name) {
    // substr clamps to the string's length, so a name shorter than the prefix compares unequal
    // instead of throwing.
    if (win32_name.substr(0, kWin32DevicePrefix.size()) != kWin32DevicePrefix) {
        return false;
    }
    std::string_view rest = win32_name.substr(kWin32DevicePrefix.size());
    // The name becomes the last part of a path, so a separator or a dot entry would point outside
    // the folder. On failure *name is left as it was.
    if (rest.empty() || rest == "." || rest == ".." ||
        rest.find_first_of("/\\") != std::string_view::npos) {
        return false;
    }
    *name = rest;
    return true;
}

bool SocketPath(const std::string& name, std::string* path) {
    std::string p = runtime_folder::Path() + "/" + name;
    if (p.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return false;
    }
    *path = p;
    return true;
}

std::string DescribeSocket(const std::string& path) {
    const std::string dir = runtime_folder::Path();
    const runtime_folder::Check check =
        runtime_folder::CheckFolder(dir, runtime_folder::Policy::kRequirePrivate);
    if (check != runtime_folder::Check::kPrivate) {
        const int e = errno;
        return check == runtime_folder::Check::kCannotInspect && e == ENOENT
                   ? ""
                   : runtime_folder::DescribeFolder(dir, check, e);
    }
    return runtime_folder::DescribeOwnFile(path, runtime_folder::FileType::kSocket);
}

}  // namespace simlink
