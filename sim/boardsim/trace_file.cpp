#include "trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace boardsim {

namespace {

std::string Reason(const std::string& path, int error_number) {
    return "can't write the trace file " + path + ": " + std::strerror(error_number);
}

std::string Holds(uint64_t lines) {
    if (lines == 0) {
        return "it holds no request";
    }
    return lines == 1 ? "it holds request 1 only"
                      : "it holds requests 1 to " + std::to_string(lines);
}

}  // namespace

TraceFile::~TraceFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool TraceFile::Open(const std::string& path, std::string* error) {
    path_ = path;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        *error = Reason(path, errno);
        return false;
    }
    return true;
}

bool TraceFile::Write(const std::string& line) {
    if (failed() || fd_ < 0) {
        return false;
    }
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A short write followed by nothing: the disk is full.
            int e = n < 0 ? errno : ENOSPC;
            // Part of the line may be in the file: take it back where the
            // file lets us, so that every line a reader finds is whole.
            const bool cut = done != 0 && ftruncate(fd_, static_cast<off_t>(whole_)) != 0;
            error_ = Reason(path_, e) + "; " + Holds(lines_) + ", later ones are not traced";
            if (cut) {
                error_ +=
                    "; its last line, request " + std::to_string(lines_ + 1) + "'s, is cut off";
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ++lines_;
    whole_ += line.size();
    return true;
}

bool TraceFile::Close() {
    if (fd_ < 0) {
        return !failed();
    }
    int fd = fd_;
    fd_ = -1;
    // A file system that writes late (NFS, a full quota) reports it here.
    if (close(fd) != 0 && !failed()) {
        error_ = Reason(path_, errno) + " (on closing it); it may lack some of its " +
                 std::to_string(lines_) + " lines";
    }
    return !failed();
}

}  // namespace boardsim
