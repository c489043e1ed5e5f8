// Where the simulator link's sockets live, for both of its ends: the Linux
// device emulation (the client) and tavro-boardsim (the simulator that serves
// it). "\\.\NAME" is the socket NAME in a private folder,
// $XDG_RUNTIME_DIR/tavro/, or /tmp/tavro-UID/ where XDG_RUNTIME_DIR is unset.
#pragma once

#include <string>
#include <string_view>

namespace simlink {

inline constexpr std::string_view kWin32DevicePrefix = "\\\\.\\";

// The private folder for this user's devices.
std::string SocketDirectory();

// NAME from "\\.\NAME", or false when the name is not a device name or would
// leave the folder.
bool DeviceNameOf(std::string_view win32_name, std::string* name);

// The socket's path in SocketDirectory(), or false when it would not fit a
// socket address.
bool SocketPath(const std::string& name, std::string* path);

// A socket folder is private when no one else can tamper with it (swap the
// socket in it): it is a real folder (not a symbolic link), ours, and not
// writable by group or others. Both ends hold it to that alike; only the
// simulator makes it (mode 0700) where there is none.
enum class FolderPolicy {
    kRequirePrivate,   // the client: use it only if it is there and private
    kCreateIfMissing,  // the simulator: create it if missing, then as the client
};

enum class FolderCheck {
    kPrivate,        // fit to use
    kCannotCreate,   // kCreateIfMissing: mkdir failed (errno says why)
    kCannotInspect,  // lstat failed (errno says why: ENOENT when missing)
    kNotOurs,        // not a real folder of this user's
    kOpenToOthers,   // group or others may write in it
};

FolderCheck CheckSocketFolder(const std::string& dir, FolderPolicy policy);

// A folder that failed CheckSocketFolder, in words for the people who must
// put it right: which folder, what is wrong with it (what it is, whose, its
// mode) and what to do. `error_number` is errno as CheckSocketFolder left it.
std::string DescribeFolder(const std::string& dir, FolderCheck check, int error_number);

// Why this user's socket at `path` (in SocketDirectory()) is not to be used,
// as its folder and the file there tell, in the same words; empty when
// both are fit, or when there is no socket (no simulator) at all.
std::string DescribeSocket(const std::string& path);

// Why the file at `path`, in this user's private folder, is not to be used
// as a regular file of this user's own, in the same words; empty when it is
// one, or when there is none.
std::string DescribeOwnFile(const std::string& path);

}  // namespace simlink
