// The FPGA's register block: what sits behind its 2048-byte register window,
// seen from the bus. The driver part of the core (board.h) reaches it only
// through RegisterBlock, so another block (a model of the same registers in
// another form) can stand behind the same window.
//
// Freestanding, as all of the core: no OS calls, no heap, no exceptions, no
// RTTI, constant-initialised.
#pragma once

#include <cstdint>

namespace boardsim {

// The register window: 2048 bytes of 32-bit registers.
inline constexpr uint32_t kRegisterWindowSize = 2048;

// The FPGA's GPIO pins as the block drives them, for each of its two banks:
// the level each pin is set to and its output enable, which pins are driven
// at all (the others float).
struct Pins {
    uint32_t level1 = 0;
    uint32_t enable1 = 0;
    uint32_t level2 = 0;
    uint32_t enable2 = 0;
};

// Whole-word accesses at a 4-byte aligned offset inside the window, as on
// an AXI4-Lite bus: a narrower write is one write of the word with a byte
// strobe (bit n set: byte n of the word is written, the others are kept).
class RegisterBlock {
  public:
    virtual uint32_t Read(uint32_t offset) const = 0;
    virtual void Write(uint32_t offset, uint32_t value, uint32_t strobe) = 0;
    virtual Pins pins() const = 0;

  protected:
    constexpr RegisterBlock() = default;
    constexpr RegisterBlock(const RegisterBlock&) = default;
    constexpr RegisterBlock& operator=(const RegisterBlock&) = default;
    ~RegisterBlock() = default;
};

// The strobe of a whole-word write.
inline constexpr uint32_t kAllBytes = 0xF;

// The board's own block: two banks of GPIO pins. Every register but these
// four reads all ones and ignores writes.
class GpioRegisters final : public RegisterBlock {
  public:
    // The registers, by offset in the window. A bank's enable register lies
    // 8 bytes above its data register; a pin whose enable bit is 1 is driven.
    static constexpr uint32_t kGpio1Data = 0x480;
    static constexpr uint32_t kGpio1Enable = 0x488;
    static constexpr uint32_t kGpio2Data = 0x500;
    static constexpr uint32_t kGpio2Enable = 0x508;

    // The name of the register at `offset`, as messages give it
    // ("GPIO1_DATA"); nullptr where there is none.
    static constexpr const char* Name(uint32_t offset) {
        switch (offset) {
            case kGpio1Data:
                return "GPIO1_DATA";
            case kGpio1Enable:
                return "GPIO1_ENABLE";
            case kGpio2Data:
                return "GPIO2_DATA";
            case kGpio2Enable:
                return "GPIO2_ENABLE";
            default:
                return nullptr;
        }
    }

    constexpr GpioRegisters() = default;

    uint32_t Read(uint32_t offset) const override;
    void Write(uint32_t offset, uint32_t value, uint32_t strobe) override;
    Pins pins() const override;

  private:
    // The value last written to each register. A pin that is not enabled
    // reads back the latch; an enabled one reads the level it drives, which
    // is the latch too, so a data register always reads its latch.
    uint32_t gpio1_data_ = 0;
    uint32_t gpio1_enable_ = 0;
    uint32_t gpio2_data_ = 0;
    uint32_t gpio2_enable_ = 0;
};

}  // namespace boardsim
