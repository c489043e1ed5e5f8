// The program's icon as PNG images of several sizes, built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace appicon {

struct Png {
    const uint8_t* data;
    size_t size;
    // The same image as Qt decodes it, decoded when the program was built:
    // side x side pixels, row by row, each 0xAARRGGBB (not premultiplied).
    const uint32_t* pixels;
    int side;
};

// From 16 x 16 up, one image per size.
std::span<const Png> Images();

// The name the desktop knows the tool's and the simulated board's entries by
// (their .desktop files), which a Wayland compositor matches windows with.
inline constexpr const char kToolDesktopId[] = "com.tavro.GpioGui";
inline constexpr const char kBoardDesktopId[] = "com.tavro.BoardSim";

}  // namespace appicon
