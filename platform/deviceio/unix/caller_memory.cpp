#include "caller_memory.h"

#include <sys/mman.h>

#include <cstring>

#include "deviceio/deviceio.h"

namespace deviceio {

namespace {

constexpr uint32_t kStagingSize = 4096;

struct Staging {
    uint8_t* base = nullptr;
    uint32_t address = 0;  // base as the driver sees it
    uint32_t used = 0;     // allocations nest, so they are released in reverse order
    bool failed = false;
};

Staging& TheStaging() {
    static Staging staging = [] {
        Staging s;
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        flags |= MAP_32BIT;
#endif
        // Elsewhere a hint low in the address space usually lands below 4 GiB;
        // the result is checked either way.
        void* hint = reinterpret_cast<void*>(uintptr_t{0x40000000});
        void* p = mmap(hint, kStagingSize, PROT_READ | PROT_WRITE, flags, -1, 0);
        auto at = reinterpret_cast<uintptr_t>(p);
        if (p == MAP_FAILED || at == 0 || at > 0xFFFFFFFFu - kStagingSize) {
            if (p != MAP_FAILED) {
                munmap(p, kStagingSize);
            }
            s.failed = true;
            return s;
        }
        s.base = static_cast<uint8_t*>(p);
        s.address = static_cast<uint32_t>(at);
        return s;
    }();
    return staging;
}

}  // namespace

CallerMemory::CallerMemory(const void* data, void* writable, uint32_t length)
    : data_(data), writable_(writable), length_(length) {
    Staging& s = TheStaging();
    if (s.failed) {
        error_ = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    if (data == nullptr || length > kStagingSize - s.used) {
        error_ = ERROR_INVALID_PARAMETER;
        return;
    }
    address_ = s.address + s.used;
    std::memcpy(s.base + s.used, data, length);
    s.used += length;
}

CallerMemory::~CallerMemory() {
    if (!ok()) {
        return;
    }
    Staging& s = TheStaging();
    uint8_t* staged = s.base + (address_ - s.address);
    if (writable_ != nullptr) {
        std::memcpy(writable_, staged, length_);
    }
    s.used -= length_;
}

uint8_t* staging::Resolve(uint32_t address, uint32_t length) {
    Staging& s = TheStaging();
    if (s.failed || address < s.address) {
        return nullptr;
    }
    uint32_t offset = address - s.address;
    if (offset > s.used || length > s.used - offset) {
        return nullptr;
    }
    return s.base + offset;
}

}  // namespace deviceio
