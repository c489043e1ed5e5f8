// The photograph (board_photo.h) as Qt decodes its JPEG, decoded when the
// program was built, in the Linux build: photo::kWidth x photo::kHeight
// pixels (led_positions.h), row by row, each 0xffRRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

extern const uint32_t kBoardPhotoPixels[];
// The size and fingerprint of the JPEG they were decoded from: they stand for
// those bytes only.
extern const size_t kBoardPhotoPixelsSourceSize;
extern const uint64_t kBoardPhotoPixelsSource;

namespace photo {

// FNV-1a over the bytes taken eight at a time (in the machine's order), the
// rest one by one: quick enough for every start, and no copy of an image
// passes for another.
inline uint64_t Fingerprint(const uint8_t* data, size_t size) {
    constexpr uint64_t kPrime = 0x100000001b3;
    uint64_t hash = 0xcbf29ce484222325;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, data + at, 8);
        hash = (hash ^ word) * kPrime;
    }
    for (; at < size; ++at) {
        hash = (hash ^ data[at]) * kPrime;
    }
    return hash;
}

}  // namespace photo
