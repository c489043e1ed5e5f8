// The device half of the floors' device modes (Win32 and Qt): the program's requests
// in the program's numbers, sent straight through the driver channel, so that
// the floor pays what the driver costs and the difference left is the GUI's.
#include "floor_device.h"
#include "Int15fun.h"

namespace bench {
namespace {
constexpr uint32_t kWindowLength = 2048;
constexpr int kBringUpWrites = 72;  // every pin enabled and driven to 0
constexpr int kCloseWrites = 36;    // every pin disabled
uint32_t window = kMapFailed;

void Writes(int count) {
    const uint32_t zero = 0;
    for (int i = 0; i < count; ++i) {
        WriteMemory(window + 0x480 + 8 * static_cast<uint32_t>(i % 2), &zero, sizeof zero);
    }
}
}  // namespace

bool DeviceBringUp() {
    if (!OpenDriver() || GetBoardId() == kNoBoardId) {
        return false;
    }
    ReadPciConfig(1, 0, 0, 0x00, 3);
    const uint32_t base = ReadPciConfig(1, 0, 0, 0x10, 3) & ~0xFu;
    window = MapMemory(base, kWindowLength);
    if (window == kMapFailed) {
        return false;
    }
    Writes(kBringUpWrites);
    return true;
}

void DeviceClose() {
    Writes(kCloseWrites);
    UnmapMemory(window, kWindowLength);
    CloseDriver();
}

}  // namespace bench
