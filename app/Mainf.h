// The main window: the board photograph, nine LED groups of two latching
// buttons, and the board's bring-up and shutdown. The LED control behind the
// buttons lives here too.
#pragma once

#include <array>
#include <cstdint>

#include "Mainf_layout.h"
#include "gui/forms.h"

class TForm1 : public gui::TForm {
  public:
    TForm1();

    gui::TPanel* Panel1;
    gui::TLabel* Label3;
    gui::TLabel* Label4;
    gui::TLabel* Label1;
    gui::TLabel* LabelBase;
    gui::TImage* Image1;
    std::array<gui::TGroupBox*, layout::kLedCount> GroupBox;        // GroupBox1 to GroupBox9
    std::array<gui::TSpeedButton*, layout::kLedCount> RedButton;    // RedButton1 to RedButton9
    std::array<gui::TSpeedButton*, layout::kLedCount> GreenButton;  // GreenButton1 to ...9

    void FormCreate(gui::TObject* Sender);
    void FormClose(gui::TObject* Sender, gui::TCloseAction& Action);
    // The OnClick handler of all 18 LED buttons; their Tag tells them apart.
    void RedButton1Click(gui::TObject* Sender);
};

extern TForm1* Form1;

// Physical base of the FPGA's register window: its memory BAR without the flag bits.
extern uint32_t BaseAddress;
// The driver's address of the mapped window; 0xFFFFFFFF when mapping failed.
extern uint32_t WindowAddress;

// --- LED control ---------------------------------------------------------------

// One colour's two pins: each a register offset and a bit mask.
struct LedPins {
    uint32_t FirstOffset;
    uint32_t FirstMask;
    uint32_t SecondOffset;
    uint32_t SecondMask;
};
struct LedRow {
    LedPins Green;
    LedPins Red;
};
extern const std::array<LedRow, layout::kLedCount> LedMap;  // D1 to D9

// Enables all 36 pins and drives them to 0: every LED dark.
void PrepareLeds(uint32_t window);
// Flips one colour of one LED: tag / 2 is the LED, an odd tag its green colour.
void ToggleLed(uint32_t window, int tag);
// Disables all 36 pins.
void ReleaseLeds(uint32_t window);
