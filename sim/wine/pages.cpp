/*
 * Builds four adjacent pages with different protections and later sums their bytes, so that a
 * stray write into them shows as a changed checksum. MakeProbePages fills and protects the pages,
 * then appends their addresses to the caller's words. DescribeProbePages works from the pointer
 * that call stored, so MakeProbePages must have succeeded first.
 */
#include "pages.h"

// After our headers: <windows.h> makes macros of names that they spell.
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace winedriver {

namespace {

static_assert(sizeof(void*) == 4, "the pages' addresses are the 32-bit tool's");

constexpr SIZE_T kPage = 4096;
// Each value is both a page's place in the block and its index in kProtection. The order decides
// which page a range runs on into.
enum { kWritable, kReadOnly, kNoAccess, kGuard, kPages };
constexpr DWORD kProtection[kPages] = {PAGE_READWRITE, PAGE_READONLY, PAGE_NOACCESS,
                                       PAGE_READWRITE | PAGE_GUARD};

// A constant in the tool's .rdata.
constexpr char kConstant[] = "a constant of the control tool";

uint8_t* the_pages = nullptr;

uint32_t Address(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

const uint8_t* Header() {
    return reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
}

// The bytes' FNV-1a.
void Add(uint32_t* sum, const void* data, SIZE_T length) {
    for (SIZE_T i = 0; i < length; ++i) {
        *sum = (*sum ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
    }
}

}  // namespace

bool MakeProbePages(std::vector<RawWord>* words, std::string* error) {
    the_pages = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, kPages * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (the_pages == nullptr) {
        *error = "no memory for the probe pages (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    for (SIZE_T i = 0; i < kPages * kPage; ++i) {
        // Filled while all pages are still writable. The pattern (3, 10, 17, ...) repeats only
        // after 256 bytes, so a block of equal bytes written over it changes the sum.
        the_pages[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (int i = 0; i < kPages; ++i) {
        DWORD old = 0;
        if (!VirtualProtect(the_pages + i * kPage, kPage, kProtection[i], &old)) {
            *error = "can't protect the probe pages (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
    }
    // With the block at 0x20000, READONLY is 0x21000 and WRITABLE_END 0x20FFE: a four-byte copy
    // there has two bytes in each page.
    const RawWord named[] = {
        {"WRITABLE", Address(the_pages + kWritable * kPage)},
        {"READONLY", Address(the_pages + kReadOnly * kPage)},
        {"NOACCESS", Address(the_pages + kNoAccess * kPage)},
        {"GUARD", Address(the_pages + kGuard * kPage)},
        {"WRITABLE_END", Address(the_pages + kReadOnly * kPage - 2)},
        {"READONLY_END", Address(the_pages + kNoAccess * kPage - 2)},
        {"HEADER", Address(Header())},
        {"RDATA", Address(kConstant)},
    };
    words->insert(words->end(), std::begin(named), std::end(named));
    return true;
}

std::string DescribeProbePages() {
    uint32_t sum = 2166136261u;
    Add(&sum, Header(), kPage);
    Add(&sum, kConstant, sizeof kConstant);
    std::string text = "\"pages\":\"";
    for (int i = 0; i < kPages; ++i) {
        uint8_t* page = the_pages + i * kPage;
        MEMORY_BASIC_INFORMATION info{};
        // Asked before the protection is lifted below: a guard page that was touched has lost its
        // guard bit and shows 4 instead of 104.
        VirtualQuery(page, &info, sizeof info);
        char protect[16];
        std::snprintf(protect, sizeof protect, "%lx ", static_cast<unsigned long>(info.Protect));
        text += protect;
        // A page the tool cannot read is read with its protection lifted for
        // the moment (which also leaves a guard page armed).
        DWORD old = 0;
        bool unreadable = (kProtection[i] & (PAGE_NOACCESS | PAGE_GUARD)) != 0;
        bool lifted = unreadable && VirtualProtect(page, kPage, PAGE_READONLY, &old);
        if (!unreadable || lifted) {
            Add(&sum, page, kPage);
        }
        if (lifted) {
            // Puts back what was found, not kProtection's entry, so a guard already tripped stays
            // tripped in later descriptions.
            VirtualProtect(page, kPage, old, &old);
        }
    }
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%08lx", static_cast<unsigned long>(sum));
    return text + checksum + "\"";
}

}  // namespace winedriver
