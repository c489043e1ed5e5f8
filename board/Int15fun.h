// The driver channel: the only code that talks to the board-support driver.
// One device handle for the process; each of the driver's six requests is one
// plain function. Failures never raise or show anything: results carry them as
// false or a sentinel, and LastError keeps the system's error code.
#pragma once

#include <cstdint>

#include "deviceio/deviceio.h"

extern deviceio::HANDLE DriverHandle;  // invalid while closed
extern uint32_t LastError;             // system error code of the last failure
extern uint32_t BoardId;               // 0xFFFF until GetBoardId succeeds

inline constexpr uint32_t kNoBoardId = 0xFFFF;
inline constexpr uint32_t kMapFailed = 0xFFFFFFFF;
inline constexpr uint32_t kPciReadFailed = 0xFFFFFFFF;

// Opens the driver's device. False, changing nothing, if it is already open.
bool OpenDriver();
void CloseDriver();

// Sends the 20-byte block of ten words and takes it back updated in place.
bool Int15Call(uint16_t* block);
// The board identifier, or 0xFFFF when the request fails.
uint32_t GetBoardId();
// A configuration dword of a PCI function; 0xFFFFFFFF, as an absent function
// reads on the bus, when the request fails.
uint32_t ReadPciConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset,
                       uint8_t access);
// The address of the mapping, or 0xFFFFFFFF when it fails.
uint32_t MapMemory(uint32_t physical, uint32_t length);
bool UnmapMemory(uint32_t mapped, uint32_t length);
// Copies between the caller's variable and an address inside a mapped window.
bool ReadMemory(void* destination, uint32_t source, uint32_t length);
bool WriteMemory(uint32_t destination, const void* source, uint32_t length);
