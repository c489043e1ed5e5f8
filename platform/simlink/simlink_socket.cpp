#include "simlink_socket.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // Made private, never made so later: a folder that was open to others
    // may hold a socket of theirs already, so one rule holds at both ends.
    if (policy == FolderPolicy::kCreateIfMissing && mkdir(dir.c_str(), 0700) != 0 &&
        errno != EEXIST) {
        return FolderCheck::kCannotCreate;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        return FolderCheck::kCannotInspect;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return FolderCheck::kNotOurs;
    }
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? FolderCheck::kPrivate
                                                   : FolderCheck::kOpenToOthers;
}

namespace {

// Where the socket folder is has no other way out when someone else holds
// it (in /tmp, another user may have made it first).
constexpr const char* kUseAnotherFolder =
    "set XDG_RUNTIME_DIR to a folder of your own (mode 0700), for the simulator and the tool "
    "alike";

std::string KindOf(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFLNK:
            return "a symbolic link";
        case S_IFSOCK:
            return "a socket";
        case S_IFIFO:
            return "a named pipe";
        case S_IFCHR:
        case S_IFBLK:
            return "a device";
        default:
            return "a file of an unknown kind";
    }
}

std::string Whose(uid_t uid) {
    return uid == geteuid() ? " of yours" : " of user " + std::to_string(uid) + "'s";
}

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string CannotLookAt(const std::string& path, int error_number) {
    return "can't look at " + path + ": " + std::strerror(error_number);
}

}  // namespace

std::string DescribeFolder(const std::string& dir, FolderCheck check, int error_number) {
    switch (check) {
        case FolderCheck::kPrivate:
            return "";
        case FolderCheck::kCannotCreate:
            return "can't create the socket folder " + dir + ": " + std::strerror(error_number);
        case FolderCheck::kCannotInspect:
            return CannotLookAt(dir, error_number);
        case FolderCheck::kNotOurs:
        case FolderCheck::kOpenToOthers:
            break;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        return CannotLookAt(dir, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        // One of ours can go; one of another user's in /tmp cannot.
        return dir + " is not a folder (" + KindOf(st.st_mode) + Whose(st.st_uid) +
               "): " + (st.st_uid == geteuid() ? "remove it" : kUseAnotherFolder);
    }
    if (st.st_uid != geteuid()) {
        return "folder " + dir + " belongs to user " + std::to_string(st.st_uid) + ": " +
               kUseAnotherFolder;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return "folder " + dir + " changed while it was checked: try again";
    }
    return "folder " + dir + " is not private (mode " + Mode(st.st_mode) +
           "): others could put a socket of theirs in it; make it yours alone with chmod 700 " +
           dir;
}

std::string DescribeSocket(const std::string& path) {
    const std::string dir = SocketDirectory();
    FolderCheck check = CheckSocketFolder(dir, FolderPolicy::kRequirePrivate);
    if (check != FolderCheck::kPrivate) {
        const int e = errno;
        return check == FolderCheck::kCannotInspect && e == ENOENT ? ""
                                                                   : DescribeFolder(dir, check, e);
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "" : CannotLookAt(path, errno);
    }
    if (!S_ISSOCK(st.st_mode)) {
        // In a folder of ours, whoever it belongs to.
        return path + " is not a socket (" + KindOf(st.st_mode) + Whose(st.st_uid) + "): remove it";
    }
    if (st.st_uid != geteuid()) {
        return "socket " + path + " belongs to user " + std::to_string(st.st_uid) +
               ": remove it, and start tavro-boardsim as yourself";
    }
    return "";
}

std::string DescribeOwnFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "" : CannotLookAt(path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return path + " is not a regular file (" + KindOf(st.st_mode) + Whose(st.st_uid) +
               "): remove it";
    }
    if (st.st_uid != geteuid()) {
        return path + " belongs to user " + std::to_string(st.st_uid) + ": remove it";
    }
    return "";
}

}  // namespace simlink
