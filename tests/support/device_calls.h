// The device calls as the program makes them, for the tests that drive the
// device emulation or a simulator through it: the device opened as the
// program opens it, and one of the six requests made with one buffer for
// its input and output.
#pragma once

#include <cstdint>

#include "bivrax.h"
#include "deviceio/deviceio.h"

namespace testsupport {

inline deviceio::HANDLE OpenDevice() {
    using namespace deviceio;
    return CreateFileA(bivrax::kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// The request's input is the start of `buffer`, and its output goes there.
inline deviceio::BOOL CallDevice(deviceio::HANDLE h, bivrax::Request r, uint8_t* buffer) {
    const bivrax::RequestInfo& info = bivrax::Info(r);
    deviceio::DWORD returned = 0;
    return deviceio::DeviceIoControl(h, info.code, buffer, info.input_length,
                                     info.output_length ? buffer : nullptr, info.output_length,
                                     &returned, nullptr);
}

}  // namespace testsupport
