// The photograph of the LED breakout board, built into the program (JPEG).
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t kBoardPhotoJpeg[];
extern const size_t kBoardPhotoJpegSize;
