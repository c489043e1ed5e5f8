#pragma once

namespace bench {
// Opens the driver and sends the bring-up's requests: Int15Call, two
// ReadPciConfig, MapMemory and 72 WriteMemory. False if the board is not there.
bool DeviceBringUp();
// The close's requests: 36 WriteMemory and UnmapMemory, then the device closed.
void DeviceClose();
}  // namespace bench
