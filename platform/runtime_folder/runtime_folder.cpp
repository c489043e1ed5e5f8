#include "runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace runtime_folder {

std::string Path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::string(runtime) + "/tavro";
    }
    return "/tmp/tavro-" + std::to_string(geteuid());
}

Check CheckFolder(const std::string& dir, Policy policy) {
    // Made private, never made so later: a folder that was open to others
    // may hold a file of theirs already, so one rule holds for every user.
    if (policy == Policy::kCreateIfMissing && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return Check::kCannotCreate;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        return Check::kCannotInspect;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return Check::kNotOurs;
    }
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? Check::kPrivate : Check::kOpenToOthers;
}

namespace {

// Where the folder is has no other way out when someone else holds it (in
// /tmp, another user may have made it first).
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

std::string DescribeFolder(const std::string& dir, Check check, int error_number) {
    switch (check) {
        case Check::kPrivate:
            return "";
        case Check::kCannotCreate:
            return "can't create the socket folder " + dir + ": " + std::strerror(error_number);
        case Check::kCannotInspect:
            return CannotLookAt(dir, error_number);
        case Check::kNotOurs:
        case Check::kOpenToOthers:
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

std::string DescribeOwnFile(const std::string& path, FileType type) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "" : CannotLookAt(path, errno);
    }
    const bool socket = type == FileType::kSocket;
    if (socket ? !S_ISSOCK(st.st_mode) : !S_ISREG(st.st_mode)) {
        // In a folder of ours, whoever it belongs to.
        return path + " is not " + (socket ? "a socket" : "a regular file") + " (" +
               KindOf(st.st_mode) + Whose(st.st_uid) + "): remove it";
    }
    if (st.st_uid != geteuid()) {
        // A socket of another user's here is one that user's program serves.
        return (socket ? "socket " : "") + path + " belongs to user " + std::to_string(st.st_uid) +
               ": remove it" + (socket ? ", and start the simulator and the tool as yourself" : "");
    }
    return "";
}

}  // namespace runtime_folder
