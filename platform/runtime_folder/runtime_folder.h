// This user's private runtime folder, where the programs of a session meet
// (the simulated board's sockets, the tool's one-copy lock):
// $XDG_RUNTIME_DIR/tavro/, or /tmp/tavro-UID/ where XDG_RUNTIME_DIR is unset.
//
// The folder is private when no one else can tamper with what is in it (swap
// a socket or a lock there): a real folder (not a symbolic link), ours, and
// not writable by group or others. Everyone who uses it holds it to that
// alike; whoever may make it makes it mode 0700. What is refused is said in
// words for the people who must put it right: which file, what is wrong with
// it and what to do.
#pragma once

#include <string>

namespace runtime_folder {

// Where the folder is for this user (whether it exists or not).
std::string Path();

enum class Policy {
    kRequirePrivate,   // use it only if it is there and private
    kCreateIfMissing,  // create it (mode 0700) if missing, then as kRequirePrivate
};

enum class Check {
    kPrivate,        // fit to use
    kCannotCreate,   // kCreateIfMissing: mkdir failed (errno says why)
    kCannotInspect,  // lstat failed (errno says why: ENOENT when missing)
    kNotOurs,        // not a real folder of this user's
    kOpenToOthers,   // group or others may write in it
};

// `dir` is Path(), or a folder a test stands in for it. A folder that was
// open to others is never made private here: it may hold their files already.
Check CheckFolder(const std::string& dir, Policy policy);

// A folder that failed CheckFolder, in words. `error_number` is errno as
// CheckFolder left it.
std::string DescribeFolder(const std::string& dir, Check check, int error_number);

// What a file in the folder must be to be used.
enum class FileType { kRegularFile, kSocket };

// Why the file at `path`, in the folder, is not to be used as a file of
// `type` of this user's own, in words; empty when it is one, or when there
// is none.
std::string DescribeOwnFile(const std::string& path, FileType type);

}  // namespace runtime_folder
