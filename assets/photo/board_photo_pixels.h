// The photograph (board_photo.h) as Qt decodes its JPEG, decoded when the
// program was built, in the Linux build: photo::kWidth x photo::kHeight
// pixels (led_positions.h), row by row, each 0xffRRGGBB.
#pragma once

#include <cstdint>

extern const uint32_t kBoardPhotoPixels[];
