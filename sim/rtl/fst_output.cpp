#include "fst_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <verilated_fst_c.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace boardsim::rtl {

namespace {

// Whether the FST at `name` reads back to its end: its last time step is
// `end`, and its hierarchy, which the writer puts last, names every variable
// its header counts. The writer says nothing of a write that failed (a full
// disk, the file size limit), and a file cut short by one still has the
// header it rewrote at the start.
bool ReadsBackWhole(const std::string& name, uint64_t end) {
    void* reader = fstReaderOpen(name.c_str());
    if (reader == nullptr) {
        return false;
    }
    uint64_t vars = 0;
    if (fstReaderGetEndTime(reader) == end && fstReaderIterateHierRewind(reader) != 0) {
        while (const fstHier* entry = fstReaderIterateHier(reader)) {
            vars += entry->htyp == FST_HT_VAR ? 1 : 0;
        }
    }
    const bool whole = vars != 0 && vars == fstReaderGetVarCount(reader);
    fstReaderClose(reader);
    return whole;
}

}  // namespace

FstOutput::FstOutput(int fd, std::string path, std::FILE* errors)
    : fd_(fd), path_(std::move(path)), errors_(errors) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tavro-rtl-trace-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        Fail("can't make a folder for it to be written in first (" + folder +
             "): " + std::strerror(errno));
        return;
    }
    folder_ = folder;
    name_ = folder_ + "/trace.fst";
}

FstOutput::~FstOutput() {
    if (!folder_.empty()) {
        unlink(name_.c_str());
        unlink((name_ + ".hier").c_str());
        rmdir(folder_.c_str());
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool FstOutput::Finish(uint64_t end) {
    if (failed()) {
        return false;
    }
    if (!ReadsBackWhole(name_, end)) {
        Fail("the FST written first in " + folder_ +
             " did not read back whole (its disk full, or the file size limit)");
        return false;
    }
    const int in = open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Fail(std::string("can't read the FST written first: ") + std::strerror(errno));
        return false;
    }
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = read(in, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            const int e = errno;
            close(in);
            if (got < 0) {
                Fail(std::string("can't read the FST written first: ") + std::strerror(e));
                return false;
            }
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t n = write(fd_, chunk + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // A short write followed by nothing: the disk is full.
                const int e = n < 0 ? errno : ENOSPC;
                close(in);
                Fail(std::strerror(e));
                return false;
            }
            done += n;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        Fail(std::string(std::strerror(errno)) + " (on closing it)");
        return false;
    }
    return true;
}

void FstOutput::Fail(const std::string& reason) {
    // Part of an FST is no FST: nothing rather than that.
    const bool emptied = fd_ < 0 || ftruncate(fd_, 0) == 0;
    error_ = "can't write the RTL trace file " + path_ + ": " + reason +
             "; it holds no trace (an FST file is written whole when the board stops)" +
             (emptied ? "" : ", but could not be emptied");
    if (errors_ != nullptr) {
        std::fprintf(errors_, "tavro-boardsim: %s\n", error_.c_str());
        std::fflush(errors_);
    }
}

}  // namespace boardsim::rtl
