#include <sys/mman.h>

#include <cstring>

#include "deviceio/deviceio.h"
#include "deviceio/unix/caller_memory.h"

namespace deviceio {

namespace {

constexpr uint32_t kStagingSize = 4096;
// Stagings alive at once on one thread; a request needs one.
constexpr int kMaxStaged = 16;

// One thread's staging page, mapped below 4 GiB on its first use and unmapped
// when the thread ends. Each thread has its own, so threads never share staged
// bytes and no lock is needed; a request is issued on the thread that staged
// its caller memory. Stagings may end in any order: the room of one that has
// ended is taken again once every later one has ended too.
class Staging {
  public:
    Staging() = default;
    ~Staging() {
        if (base_ != nullptr) {
            munmap(base_, kStagingSize);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // Stages `length` bytes from `data`: their 32-bit address, or an error.
    DWORD Stage(const void* data, uint32_t length, uint32_t* address) {
        if (data == nullptr || length > kStagingSize) {
            return ERROR_INVALID_PARAMETER;
        }
        if (!Mapped()) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        uint32_t start = count_ == 0 ? 0 : ranges_[count_ - 1].offset + ranges_[count_ - 1].length;
        if (count_ == kMaxStaged || length > kStagingSize - start) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        ranges_[count_++] = Range{start, length, true};
        std::memcpy(base_ + start, data, length);
        *address = address_ + start;
        return ERROR_SUCCESS;
    }

    // Ends the staging at `address` of `length` bytes, copying them to
    // `writable` first unless that is null. A staging this thread does not
    // hold (one made on another thread) is left alone.
    void Release(uint32_t address, uint32_t length, void* writable) {
        Range* range = nullptr;
        for (int i = 0; i < count_ && address >= address_; ++i) {
            Range& r = ranges_[i];
            if (r.live && r.offset == address - address_ && r.length == length) {
                range = &r;
            }
        }
        if (range == nullptr) {
            return;
        }
        if (writable != nullptr) {
            std::memcpy(writable, base_ + range->offset, length);
        }
        range->live = false;
        while (count_ > 0 && !ranges_[count_ - 1].live) {
            --count_;
        }
    }

    // The bytes [address, address + length) when they lie wholly inside one
    // live staging of this thread's, else nullptr.
    uint8_t* Resolve(uint32_t address, uint32_t length) {
        Range* range = Find(address, length);
        return range == nullptr ? nullptr : base_ + (address - address_);
    }

  private:
    struct Range {
        uint32_t offset;
        uint32_t length;
        bool live;
    };

    Range* Find(uint32_t address, uint32_t length) {
        if (base_ == nullptr || address < address_) {
            return nullptr;
        }
        uint32_t offset = address - address_;
        for (int i = 0; i < count_; ++i) {
            Range& r = ranges_[i];
            if (r.live && offset >= r.offset && offset - r.offset <= r.length &&
                length <= r.length - (offset - r.offset)) {
                return &r;
            }
        }
        return nullptr;
    }

    bool Mapped() {
        if (base_ != nullptr || failed_) {
            return !failed_;
        }
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        flags |= MAP_32BIT;
#endif
        // Elsewhere a hint low in the address space usually lands below 4 GiB;
        // the result is checked either way: a pointer is never truncated.
        void* hint = reinterpret_cast<void*>(uintptr_t{0x40000000});
        void* p = mmap(hint, kStagingSize, PROT_READ | PROT_WRITE, flags, -1, 0);
        auto at = reinterpret_cast<uintptr_t>(p);
        if (p == MAP_FAILED || at == 0 || at > 0xFFFFFFFFu - kStagingSize) {
            if (p != MAP_FAILED) {
                munmap(p, kStagingSize);
            }
            failed_ = true;
            return false;
        }
        base_ = static_cast<uint8_t*>(p);
        address_ = static_cast<uint32_t>(at);
        return true;
    }

    uint8_t* base_ = nullptr;
    uint32_t address_ = 0;  // base_ as the driver sees it
    bool failed_ = false;
    Range ranges_[kMaxStaged] = {};
    int count_ = 0;  // ranges_ in use, live or ended under a live one
};

thread_local Staging t_staging;

}  // namespace

CallerMemory::CallerMemory(const void* data, void* writable, uint32_t length)
    : data_(data), writable_(writable), length_(length) {
    error_ = t_staging.Stage(data, length, &address_);
}

CallerMemory::~CallerMemory() {
    if (ok()) {
        t_staging.Release(address_, length_, writable_);
    }
}

uint8_t* staging::Resolve(uint32_t address, uint32_t length) {
    return t_staging.Resolve(address, length);
}

}  // namespace deviceio
