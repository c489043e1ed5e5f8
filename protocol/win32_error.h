// The Win32 error codes every side of the device calls speaks: the driver's
// answers (the simulated board, the Wine test driver), the device emulation's
// own failures and what the program reads back through GetLastError. One list,
// spelt as Win32 spells them; no unit that includes it includes <windows.h>,
// which makes macros of the same names.
//
// Freestanding on purpose: it is compiled into a kernel driver as well.
#pragma once

#include <cstdint>

namespace win32 {

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_BUSY = 170;
inline constexpr uint32_t ERROR_NOACCESS = 998;
inline constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// Error codes are 16 bits: the status a driver completes a request with
// carries no more to the caller, so no larger code can come from a driver.
inline constexpr uint32_t kLargestErrorCode = 0xFFFF;

}  // namespace win32
