/*
 * Gathers the icon's separately defined PNG data and decoded pixels into one table, smallest size
 * first.
 */
#include "app_icon.h"

#include <array>

// For 16 this declares kAppIconPng16, kAppIconPng16Size and kAppIconPixels16.
#define TAVRO_ICON_SIZE(n)                    \
    extern const uint8_t kAppIconPng##n[];    \
    extern const size_t kAppIconPng##n##Size; \
    extern const uint32_t kAppIconPixels##n[];
TAVRO_ICON_SIZE(16)
TAVRO_ICON_SIZE(24)
TAVRO_ICON_SIZE(32)
TAVRO_ICON_SIZE(48)
TAVRO_ICON_SIZE(64)
TAVRO_ICON_SIZE(128)
#undef TAVRO_ICON_SIZE

namespace appicon {

std::span<const Png> Images() {
    // Static because the returned span only points at the array, which must outlive the call.
    static const std::array<Png, 6> images = {{
        {kAppIconPng16, kAppIconPng16Size, kAppIconPixels16, 16},
        {kAppIconPng24, kAppIconPng24Size, kAppIconPixels24, 24},
        {kAppIconPng32, kAppIconPng32Size, kAppIconPixels32, 32},
        {kAppIconPng48, kAppIconPng48Size, kAppIconPixels48, 48},
        {kAppIconPng64, kAppIconPng64Size, kAppIconPixels64, 64},
        {kAppIconPng128, kAppIconPng128Size, kAppIconPixels128, 128},
    }};
    return images;
}

}  // namespace appicon
