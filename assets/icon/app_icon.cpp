#include "app_icon.h"

#include <array>

#define TAVRO_ICON_SIZE(n)                 \
    extern const uint8_t kAppIconPng##n[]; \
    extern const size_t kAppIconPng##n##Size;
TAVRO_ICON_SIZE(16)
TAVRO_ICON_SIZE(24)
TAVRO_ICON_SIZE(32)
TAVRO_ICON_SIZE(48)
TAVRO_ICON_SIZE(64)
TAVRO_ICON_SIZE(128)
#undef TAVRO_ICON_SIZE

namespace appicon {

std::span<const Png> Images() {
    static const std::array<Png, 6> images = {{
        {kAppIconPng16, kAppIconPng16Size},
        {kAppIconPng24, kAppIconPng24Size},
        {kAppIconPng32, kAppIconPng32Size},
        {kAppIconPng48, kAppIconPng48Size},
        {kAppIconPng64, kAppIconPng64Size},
        {kAppIconPng128, kAppIconPng128Size},
    }};
    return images;
}

}  // namespace appicon
