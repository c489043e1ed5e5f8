// The main window's layout: every control's place, size and settings, as the
// form's designer would record them. Positions are relative to the parent's
// client area, in pixels.
#pragma once

#include <array>

namespace layout {

inline constexpr const char kCaption[] = "TAVRO GPIO GUI";
inline constexpr int kClientWidth = 816;
inline constexpr int kClientHeight = 469;

struct Font {
    const char* name;
    int height;  // character height in pixels
};
inline constexpr Font kFormFont = {"MS Sans Serif", 11};
inline constexpr Font kPanelFont = {"MS Sans Serif", 13};
inline constexpr Font kLabelFont = {"MS Sans Serif", 13};
inline constexpr Font kGroupBoxFont = {"Tahoma", 13};

struct Rect {
    int left, top, width, height;
};

struct Label {
    const char* name;
    Rect bounds;
    const char* caption;
};
// In creation order: the photograph, created after them, paints over them.
inline constexpr std::array<Label, 4> kLabels = {{
    {"Label3", {16, 5, 34, 16}, "Offset"},
    {"Label4", {96, 5, 35, 16}, "Value"},
    {"Label1", {192, 5, 32, 16}, "Base"},
    {"LabelBase", {176, 29, 69, 16}, "0x00000000"},
}};

inline constexpr Rect kImage = {8, 8, 799, 237};

inline constexpr int kLedCount = 9;
inline constexpr int kGroupBoxWidth = 151;
inline constexpr int kGroupBoxHeight = 99;
struct Point {
    int left, top;
};
// "LED D1" to "LED D9".
inline constexpr std::array<Point, kLedCount> kGroupBoxes = {{
    {8, 255},
    {170, 255},
    {332, 255},
    {494, 255},
    {654, 255},
    {8, 363},
    {170, 363},
    {332, 363},
    {494, 363},
}};

inline constexpr Rect kRedButton = {32, 19, 83, 30};
inline constexpr Rect kGreenButton = {32, 56, 83, 31};
inline constexpr const char kRedCaption[] = "Red LED";
inline constexpr const char kGreenCaption[] = "Green LED";

// LED n (0 for D1): its red button carries tag 2n and its green one 2n + 1;
// each button latches on a group index of its own, 10 + its tag.
constexpr int RedTag(int n) {
    return 2 * n;
}
constexpr int GreenTag(int n) {
    return 2 * n + 1;
}
constexpr int GroupIndexOf(int tag) {
    return 10 + tag;
}

}  // namespace layout
