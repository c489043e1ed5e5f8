// Writes the main window's layout and the photograph's LED positions as JSON,
// from the headers that define them, for the tests and tools written in other
// languages: tavro-layout-json > assets/photo/layout.json. The test
// gui.layout_json_is_current fails when the committed file is out of date.
#include <cstdio>

#include "Mainf_layout.h"
#include "led_positions.h"

namespace {

void PrintRect(const char* caption, int x, int y, int width, int height) {
    std::printf("{");
    if (caption != nullptr)
        std::printf("\"caption\": \"%s\", ", caption);
    std::printf("\"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d}", x, y, width, height);
}

}  // namespace

int main() {
    std::printf("{\n  \"window\": {\n");
    std::printf("    \"caption\": \"%s\",\n", layout::kCaption);
    std::printf("    \"client\": {\"width\": %d, \"height\": %d},\n", layout::kClientWidth,
                layout::kClientHeight);
    const layout::Rect& image = layout::kImage;
    std::printf("    \"photo\": ");
    PrintRect(nullptr, image.left, image.top, image.width, image.height);
    std::printf(",\n    \"group_boxes\": [\n");
    for (size_t n = 0; n < layout::kGroupBoxes.size(); ++n) {
        const layout::Point& box = layout::kGroupBoxes[n];
        std::printf("      ");
        PrintRect(nullptr, box.left, box.top, layout::kGroupBoxWidth, layout::kGroupBoxHeight);
        std::printf(n + 1 < layout::kGroupBoxes.size() ? ",\n" : "\n");
    }
    std::printf("    ],\n    \"red_button\": ");
    const layout::Rect& red = layout::kRedButton;
    PrintRect(layout::kRedCaption, red.left, red.top, red.width, red.height);
    std::printf(",\n    \"green_button\": ");
    const layout::Rect& green = layout::kGreenButton;
    PrintRect(layout::kGreenCaption, green.left, green.top, green.width, green.height);
    std::printf("\n  },\n  \"photo\": {\n");
    std::printf("    \"width\": %d,\n    \"height\": %d,\n    \"leds\": [\n", photo::kWidth,
                photo::kHeight);
    for (size_t n = 0; n < photo::kLeds.size(); ++n) {
        const photo::LedSpot& led = photo::kLeds[n];
        std::printf("      {\"name\": \"D%zu\", \"x\": %d, \"y\": %d, \"radius\": %d}%s\n", n + 1,
                    led.x, led.y, led.radius, n + 1 < photo::kLeds.size() ? "," : "");
    }
    std::printf("    ]\n  }\n}\n");
    return 0;
}
