/*
 * Gathers records in memory and writes them to a file in batches, counting a batch only once all
 * its bytes are out. Append() fills the buffer and Flush() empties it; Write() and Close() build
 * on them. A non-empty error_ is the failed state: it stops further appends and flushes, and its
 * text includes wording supplied by the derived class.
 */
#include "trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace boardsim {

RecordFile::~RecordFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string RecordFile::Reason(int error_number) const {
    return "can't write " + what_ + " " + path_ + ": " + std::strerror(error_number);
}

bool RecordFile::Open(const std::string& path, std::string* error) {
    path_ = path;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        *error = Reason(errno);
        return false;
    }
    return true;
}

bool RecordFile::Write(const std::string& record) {
    return Append(record) && Flush();
}

bool RecordFile::Append(const std::string& record) {
    if (failed() || fd_ < 0) {
        return false;
    }
    pending_ += record;
    ++pending_records_;
    // With 65535 bytes pending the record stays back; at 65536 the whole batch is written.
    return pending_.size() < kFlushBound || Flush();
}

bool RecordFile::Flush() {
    if (failed() || fd_ < 0) {
        return false;
    }
    if (pending_.empty()) {
        return true;
    }
    size_t done = 0;
    while (done < pending_.size()) {
        ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
        // Interrupted before any byte was transferred, so `done` still marks where to resume.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A short write followed by nothing: the disk is full.
            int e = n < 0 ? errno : ENOSPC;
            // Part of the batch may be in the file: take it back where the
            // file lets us, so that every record a reader finds is whole.
            const bool cut = done != 0 && ftruncate(fd_, static_cast<off_t>(whole_)) != 0;
            error_ = Reason(e) + "; " + Holds(records_);
            if (cut) {
                error_ += "; " + CutOff(records_);
            }
            pending_.clear();
            pending_records_ = 0;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The totals move only once the whole batch is out, which the ftruncate() above relies on:
    // with whole_ at 1000 and 120 of 300 bytes written, it cuts the file from 1120 back to 1000.
    records_ += pending_records_;
    whole_ += pending_.size();
    pending_records_ = 0;
    pending_.clear();
    Flushed();
    return true;
}

bool RecordFile::Close() {
    if (fd_ < 0) {
        return !failed();
    }
    // The result can be dropped, as a failure stays in error_, which the return value reflects.
    Flush();
    int fd = fd_;
    // Cleared first, so that neither the destructor nor a second Close() closes the descriptor
    // again.
    fd_ = -1;
    // A file system that writes late (NFS, a full quota) reports it here.
    if (close(fd) != 0 && !failed()) {
        error_ = Reason(errno) + " (on closing it); " + MayLack(records_);
    }
    return !failed();
}

std::string TraceFile::Holds(uint64_t lines) const {
    std::string holds = lines == 0   ? "it holds no request"
                        : lines == 1 ? "it holds request 1 only"
                                     : "it holds requests 1 to " + std::to_string(lines);
    return holds + ", later ones are not traced";
}

std::string TraceFile::CutOff(uint64_t lines) const {
    // With 4 whole lines in the file, the cut one is request 5's.
    return "its last line, request " + std::to_string(lines + 1) + "'s, is cut off";
}

std::string TraceFile::MayLack(uint64_t lines) const {
    return "it may lack some of its " + std::to_string(lines) + " lines";
}

}  // namespace boardsim
