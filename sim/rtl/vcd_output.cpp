/*
 * Writes trace bytes to a descriptor it owns and keeps the reason for a failure. written_ counts
 * the bytes of completed calls, and Mark copies it to whole_ at a cycle's end, the length the file
 * is cut back to when a write fails. Once Fail has filled error_, further writes are dropped while
 * still reporting success.
 */
#include "vcd_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace boardsim::rtl {

VcdOutput::VcdOutput(int fd, std::string path, std::FILE* errors)
    : fd_(fd), path_(std::move(path)), errors_(errors) {}

VcdOutput::~VcdOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool VcdOutput::open(const std::string&) {
    return fd_ >= 0;
}

void VcdOutput::close() {
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    // Cleared before closing, so a second call or the destructor finds nothing left to close.
    fd_ = -1;
    if (::close(fd) != 0 && !failed()) {
        Fail(std::string(std::strerror(errno)) + " (on closing it)", false);
    }
}

ssize_t VcdOutput::write(const char* bytes, ssize_t length) {
    if (failed() || fd_ < 0) {
        return length;
    }
    ssize_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, bytes + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // With whole_ at 100, written_ at 120 and 30 bytes of this call done, 150 bytes have gone
        // out and the file is cut to 100; cut is true only if that truncation fails. errno is
        // saved first because ftruncate may overwrite it.
        if (n <= 0) {
            // A short write followed by nothing: the disk is full.
            const int e = n < 0 ? errno : ENOSPC;
            // Readers are to find whole cycles only.
            const bool cut = written_ + static_cast<uint64_t>(done) != whole_ &&
                             ftruncate(fd_, static_cast<off_t>(whole_)) != 0;
            Fail(std::strerror(e), cut);
            return length;
        }
        done += n;
    }
    written_ += static_cast<uint64_t>(done);
    return length;
}

void VcdOutput::Mark(uint64_t cycle) {
    if (!failed()) {
        whole_ = written_;
        marked_ = true;
        cycle_ = cycle;
    }
}

void VcdOutput::Fail(const std::string& reason, bool cut) {
    error_ = "can't write the RTL trace file " + path_ + ": " + reason + "; it holds " +
             (marked_ ? "the block up to clock cycle " + std::to_string(cycle_) +
                            ", later ones are not traced"
                      : std::string("no whole clock cycle"));
    if (cut) {
        error_ += "; the clock cycle after it is cut off";
    }
    if (errors_ != nullptr) {
        std::fprintf(errors_, "tavro-boardsim: %s\n", error_.c_str());
        std::fflush(errors_);
    }
}

}  // namespace boardsim::rtl
