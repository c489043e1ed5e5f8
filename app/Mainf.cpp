/*
 * Builds the main window from the layout tables, brings the board up when the form is created, and
 * turns button clicks into register writes. The constructor only creates controls and attaches
 * handlers. FormCreate then opens the driver, identifies the board and its FPGA, maps the register
 * window and prepares the LED pins. Clicks and FormClose reach the hardware through the
 * WindowAddress it stored. A button's Tag is the link between the two halves: it indexes LedMap,
 * which gives the register bits to flip.
 */
#include "Mainf.h"

#include "Int15fun.h"
#include "bivrax.h"
#include "program_data.h"
#include "regwindow.h"

using namespace gui;

TForm1* Form1 = nullptr;
// Stays 0 until FormCreate has read a usable memory BAR; it keeps that value even if the mapping
// then fails.
uint32_t BaseAddress = 0;
// Holds kMapFailed until the window is mapped, so comparing with it tells whether bring-up got
// that far.
uint32_t WindowAddress = kMapFailed;

namespace {

// Where the FPGA sits on the PCI bus and what it must say about itself.
constexpr uint8_t kFpgaBus = 1;
constexpr uint8_t kFpgaDevice = 0;
constexpr uint8_t kFpgaFunction = 0;
constexpr uint8_t kConfigAccess = bivrax::pci::kAccessDword;
// Offsets in PCI configuration space: the dword at 0x00 holds the vendor ID in its low half and
// the device ID in its high half, and the one at 0x10 is the first BAR.
constexpr uint8_t kConfigIdentity = 0x00;
constexpr uint8_t kConfigBase = 0x10;
constexpr uint32_t kFpgaIdentity = 0x0004187C;  // device 0x0004, vendor 0x187C
constexpr uint32_t kTavroBoardId = 12;
// A memory BAR's low four bits are flags (prefetchable, type, memory space),
// not address; bit 0 set means an I/O BAR, which has no memory window.
constexpr uint32_t kBarFlags = 0xF;
constexpr uint32_t kBarIoSpace = 0x1;

constexpr char kNoDriver[] = "Can't open Bivrax Device\r\nYou have to install Bivrax Driver";
constexpr char kNotTavro[] = "This is not TAVRO board";
constexpr char kNoFpga[] = "FPGA PCI device not found";
constexpr char kNoMapping[] = "FPGA PCI region can't be mapped into user space";

TFont FontOf(const layout::Font& font) {
    return TFont{font.name, font.height};
}

void Place(TControl* control, const layout::Rect& r) {
    control->SetBounds(r.left, r.top, r.width, r.height);
}

// Every bring-up failure ends the program once its message is dismissed.
void ReportFailure(const char* text) {
    // Callers return right after this, so no later bring-up step runs without a driver or a
    // window.
    Application->MessageBox(text, layout::kCaption, MB_OK);
    Application->Terminate();
}

}  // namespace

TForm1::TForm1() {
    Name = "Form1";
    SetCaption(layout::kCaption);
    SetFont(FontOf(layout::kFormFont));
    Color = clBtnFace;
    ApplyStyle();
    SetClientSize(layout::kClientWidth, layout::kClientHeight);

    Panel1 = Add<TPanel>();
    Panel1->Name = "Panel1";
    Panel1->SetFont(FontOf(layout::kPanelFont));
    Panel1->SetBounds(0, 0, layout::kClientWidth, layout::kClientHeight);

    std::array<TLabel*, layout::kLabels.size()> labels;
    for (size_t i = 0; i < labels.size(); ++i) {
        const layout::Label& entry = layout::kLabels[i];
        labels[i] = Panel1->Add<TLabel>();
        labels[i]->Name = entry.name;
        labels[i]->SetFont(FontOf(layout::kLabelFont));
        Place(labels[i], entry.bounds);
        labels[i]->SetCaption(entry.caption);
    }
    // These indexes follow the order of layout::kLabels; reordering that table means changing them
    // too, or the base address would be shown in another label.
    Label3 = labels[0];
    Label4 = labels[1];
    Label1 = labels[2];
    LabelBase = labels[3];

    Image1 = Panel1->Add<TImage>();
    Image1->Name = "Image1";
    Image1->AutoSize = true;
    Place(Image1, layout::kImage);
    Image1->LoadPicture(BoardPhoto());

    for (int n = 0; n < layout::kLedCount; ++n) {
        // Names and captions count from 1 while arrays and tags count from 0: n = 0 gives
        // GroupBox1, "LED D1".
        const std::string number = std::to_string(n + 1);
        TGroupBox* box = Panel1->Add<TGroupBox>();
        box->Name = "GroupBox" + number;
        box->TabOrder = n;
        box->SetFont(FontOf(layout::kGroupBoxFont));
        box->SetBounds(layout::kGroupBoxes[n].left, layout::kGroupBoxes[n].top,
                       layout::kGroupBoxWidth, layout::kGroupBoxHeight);
        box->SetCaption("LED D" + number);
        GroupBox[n] = box;

        auto make_button = [&](const char* kind, const layout::Rect& bounds, const char* caption,
                               int tag) {
            TSpeedButton* button = box->Add<TSpeedButton>();
            button->Name = kind + number;
            button->Tag = tag;
            // No two buttons share a group, so pressing red never releases green: D1 has groups 10
            // and 11, D9 has 26 and 27.
            button->GroupIndex = layout::GroupIndexOf(tag);
            // Lets a second click release the button; as the only one in its group it would
            // otherwise stay down.
            button->AllowAllUp = true;
            Place(button, bounds);
            button->SetCaption(caption);
            // Captures only this, because the loop's locals are gone by the time a click arrives.
            button->OnClick = [this](TObject* sender) { RedButton1Click(sender); };
            return button;
        };
        RedButton[n] =
            make_button("RedButton", layout::kRedButton, layout::kRedCaption, layout::RedTag(n));
        GreenButton[n] = make_button("GreenButton", layout::kGreenButton, layout::kGreenCaption,
                                     layout::GreenTag(n));
    }

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
}

// Each step relies on the one before it, and a failure after the driver is open closes it before
// reporting.
void TForm1::FormCreate(TObject*) {
    if (!OpenDriver()) {
        // Where the system knows more than the message says (which device
        // was looked for, how to get it), it tells the user.
        deviceio::ReportOpenFailure(bivrax::kDevicePath, LastError);
        ReportFailure(kNoDriver);
        return;
    }
    if (GetBoardId() != kTavroBoardId) {
        CloseDriver();
        ReportFailure(kNotTavro);
        return;
    }
    // A failed read gives all ones, which also differs from the identity, so it needs no test of
    // its own.
    if (ReadPciConfig(kFpgaBus, kFpgaDevice, kFpgaFunction, kConfigIdentity, kConfigAccess) !=
        kFpgaIdentity) {
        CloseDriver();
        ReportFailure(kNoFpga);
        return;
    }
    const uint32_t bar =
        ReadPciConfig(kFpgaBus, kFpgaDevice, kFpgaFunction, kConfigBase, kConfigAccess);
    // A failed read (all ones) or an I/O BAR: there is no memory window to map.
    if (bar == kPciReadFailed || (bar & kBarIoSpace) != 0) {
        CloseDriver();
        ReportFailure(kNoMapping);
        return;
    }
    // For example, a BAR of 0xFEB00008 gives the base 0xFEB00000.
    BaseAddress = bar & ~kBarFlags;
    WindowAddress = MapMemory(BaseAddress, kRegWindowSize);
    if (WindowAddress == kMapFailed) {
        CloseDriver();
        ReportFailure(kNoMapping);
        return;
    }
    PrepareLeds(WindowAddress);
    LabelBase->SetCaption("0x" + IntToHex(BaseAddress, 8));
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    // Undoes bring-up in reverse: the pins are reached through the mapping, and the mapping is
    // released through the driver.
    ReleaseLeds(WindowAddress);
    UnmapMemory(WindowAddress, kRegWindowSize);
    CloseDriver();
}

void TForm1::RedButton1Click(TObject* Sender) {
    // The unchecked cast holds because the constructor attaches this handler to speed buttons
    // only.
    ToggleLed(WindowAddress, static_cast<TControl*>(Sender)->Tag);
}

// --- LED control ---------------------------------------------------------------

namespace {
constexpr uint32_t kFirstPins = 0x480;   // held at 0 while a colour is in use
constexpr uint32_t kSecondPins = 0x500;  // a colour's state
}  // namespace

// Rows list green before red, although red has the lower tag. Both masks of a colour equal 1 <<
// tag: D3's green has tag 5 and mask 0x20.
const std::array<LedRow, layout::kLedCount> LedMap = {{
    {{kFirstPins, 0x00002, kSecondPins, 0x00002}, {kFirstPins, 0x00001, kSecondPins, 0x00001}},
    {{kFirstPins, 0x00008, kSecondPins, 0x00008}, {kFirstPins, 0x00004, kSecondPins, 0x00004}},
    {{kFirstPins, 0x00020, kSecondPins, 0x00020}, {kFirstPins, 0x00010, kSecondPins, 0x00010}},
    {{kFirstPins, 0x00080, kSecondPins, 0x00080}, {kFirstPins, 0x00040, kSecondPins, 0x00040}},
    {{kFirstPins, 0x00200, kSecondPins, 0x00200}, {kFirstPins, 0x00100, kSecondPins, 0x00100}},
    {{kFirstPins, 0x00800, kSecondPins, 0x00800}, {kFirstPins, 0x00400, kSecondPins, 0x00400}},
    {{kFirstPins, 0x02000, kSecondPins, 0x02000}, {kFirstPins, 0x01000, kSecondPins, 0x01000}},
    {{kFirstPins, 0x08000, kSecondPins, 0x08000}, {kFirstPins, 0x04000, kSecondPins, 0x04000}},
    {{kFirstPins, 0x20000, kSecondPins, 0x20000}, {kFirstPins, 0x10000, kSecondPins, 0x10000}},
}};

void PrepareLeds(uint32_t window) {
    for (const LedRow& row : LedMap) {
        SetEnableBits(window, row.Green.FirstOffset, row.Green.FirstMask);
        SetEnableBits(window, row.Green.SecondOffset, row.Green.SecondMask);
        SetEnableBits(window, row.Red.FirstOffset, row.Red.FirstMask);
        SetEnableBits(window, row.Red.SecondOffset, row.Red.SecondMask);
        // ToggleLed never writes the first pins, so the 0 set here lasts for the session.
        WriteBits(window, row.Green.FirstOffset, row.Green.FirstMask, 0);
        WriteBits(window, row.Red.FirstOffset, row.Red.FirstMask, 0);
        WriteBits(window, row.Green.SecondOffset, row.Green.SecondMask, 0);
        WriteBits(window, row.Red.SecondOffset, row.Red.SecondMask, 0);
    }
}

void ToggleLed(uint32_t window, int tag) {
    // Valid tags are 0 to 17. Tag 18 would index row 9, past the end, and -1 would pass as D1's
    // red, since -1 / 2 is 0.
    if (tag < 0 || tag >= 2 * layout::kLedCount) {
        return;
    }
    const LedRow& row = LedMap[tag / 2];
    const LedPins& pins = (tag % 2 == 1) ? row.Green : row.Red;
    // The register, not the shadow, says what the colour is now.
    uint32_t now = ReadBits(window, pins.SecondOffset, pins.SecondMask);
    // XOR with the mask flips the bit in its register position: for tag 5, 0x20 becomes 0 and 0
    // becomes 0x20.
    WriteBits(window, pins.SecondOffset, pins.SecondMask, now ^ pins.SecondMask);
}

// Clears the enables without writing the pin values, and needs the window still mapped.
void ReleaseLeds(uint32_t window) {
    for (const LedRow& row : LedMap) {
        ClearEnableBits(window, row.Green.FirstOffset, row.Green.FirstMask);
        ClearEnableBits(window, row.Green.SecondOffset, row.Green.SecondMask);
        ClearEnableBits(window, row.Red.FirstOffset, row.Red.FirstMask);
        ClearEnableBits(window, row.Red.SecondOffset, row.Red.SecondMask);
    }
}
