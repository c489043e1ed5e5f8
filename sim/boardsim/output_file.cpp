#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace boardsim {

namespace {

const char* KindOf(mode_t mode) {
    return S_ISLNK(mode)    ? "a symbolic link"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISDIR(mode)  ? "a folder"
                            : "not a regular file";
}

// Why `st` is no file to write, or empty when it is one.
std::string Unfit(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return std::string("it is ") + KindOf(st.st_mode) + ", not a regular file";
    }
    if (st.st_uid != geteuid()) {
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    return "";
}

}  // namespace

int OpenOutputFile(const std::string& path, const std::string& what, std::string* error,
                   bool* refused) {
    auto refuse = [&](const std::string& why) {
        *error = "refusing to write " + what + " " + path + ": " + why +
                 "; give the path of a new file or of a regular file of your own";
        if (refused != nullptr) {
            *refused = true;
        }
        return -1;
    };
    if (refused != nullptr) {
        *refused = false;
    }
    // Not truncated on opening: only once it is known to be ours to empty.
    // Non-blocking, so that a FIFO cannot hold the open.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
    if (fd < 0) {
        const int e = errno;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !Unfit(st).empty()) {
            return refuse(Unfit(st));
        }
        *error = "can't write " + what + " " + path + ": " + std::strerror(e);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = "can't write " + what + " " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (const std::string why = Unfit(st); !why.empty()) {
        close(fd);
        return refuse(why);
    }
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
        *error = "can't write " + what + " " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string OutputFile::Reason(int error_number) const {
    return "can't write " + what_ + " " + path_ + ": " + std::strerror(error_number);
}

void OutputFile::Fail(std::string error) {
    error_ = std::move(error);
    if (errors_ != nullptr) {
        std::fprintf(errors_, "tavro-boardsim: %s\n", error_.c_str());
        std::fflush(errors_);
    }
}

bool OutputFile::Open(const std::string& path, std::string* error, bool* refused) {
    path_ = path;
    fd_ = OpenOutputFile(path, what_, error, refused);
    return fd_ >= 0;
}

bool OutputFile::Write(const std::string& entry) {
    return Append(entry) && Flush();
}

bool OutputFile::Append(const std::string& entry) {
    if (failed() || fd_ < 0) {
        return false;
    }
    pending_ += entry;
    ++pending_entries_;
    return pending_.size() < kFlushBound || Flush();
}

bool OutputFile::Flush() {
    if (failed() || fd_ < 0) {
        return false;
    }
    if (pending_.empty()) {
        return true;
    }
    size_t done = 0;
    while (done < pending_.size()) {
        ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A short write followed by nothing: the disk is full.
            int e = n < 0 ? errno : ENOSPC;
            // Part of the batch may be in the file: take it back where the
            // file lets us, so that every entry a reader finds is whole.
            const bool cut = done != 0 && ftruncate(fd_, static_cast<off_t>(whole_)) != 0;
            Fail(Reason(e) + "; " + Holds(entries_) + (cut ? "; " + CutOff(entries_) : ""));
            pending_.clear();
            pending_entries_ = 0;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    entries_ += pending_entries_;
    whole_ += pending_.size();
    pending_entries_ = 0;
    pending_.clear();
    Flushed();
    return true;
}

bool OutputFile::Close() {
    if (fd_ < 0) {
        return !failed();
    }
    Flush();
    int fd = fd_;
    fd_ = -1;
    // A file system that writes late (NFS, a full quota) reports it here.
    if (close(fd) != 0 && !failed()) {
        Fail(Reason(errno) + " (on closing it); " + MayLack(entries_));
    }
    return !failed();
}

}  // namespace boardsim
