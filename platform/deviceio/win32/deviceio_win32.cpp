// The device calls on Windows are kernel32's own (deviceio.h declares them as
// they are); what this back end adds is the rest of deviceio.h.
#include <cstdint>

#include "deviceio/deviceio.h"

namespace deviceio {

// Requests carry 32-bit addresses; on this build a pointer is one.
static_assert(sizeof(void*) == sizeof(uint32_t), "the Windows build is 32-bit");

// The driver reaches the caller's variable at its own address: nothing to stage.
CallerMemory::CallerMemory(const void* data, void* writable, uint32_t length)
    : data_(data),
      writable_(writable),
      length_(length),
      address_(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))) {}

CallerMemory::~CallerMemory() = default;

void ReportOpenFailure(const char*, DWORD) {}  // the system's own error says it all

}  // namespace deviceio
