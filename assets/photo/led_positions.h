// Where the LEDs sit in the breakout board's photograph (breakout.jpg), in
// picture pixels from its top-left corner. Written by make_photo.py together
// with the picture; edit that instead.
#pragma once

#include <array>

namespace photo {

inline constexpr int kWidth = 799;
inline constexpr int kHeight = 237;

struct LedSpot {
    int x;
    int y;
    int radius;  // of the lens
};

// D1 to D10.
inline constexpr std::array<LedSpot, 10> kLeds = {{
    {89, 52, 13},   // D1
    {158, 52, 13},  // D2
    {227, 52, 13},  // D3
    {296, 52, 13},  // D4
    {365, 52, 13},  // D5
    {434, 52, 13},  // D6
    {503, 52, 13},  // D7
    {572, 52, 13},  // D8
    {641, 52, 13},  // D9
    {710, 52, 13},  // D10
}};

}  // namespace photo
