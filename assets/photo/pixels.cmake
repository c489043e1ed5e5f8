# The Linux build: the photograph also as Qt decodes it (board_photo_pixels.h),
# decoded here once, which the Qt programs draw in place of decoding the JPEG
# at every start. Its size is photo::kWidth x photo::kHeight (led_positions.h);
# the tool fails the build where the decode's is not.
bake_image(board_photo kBoardPhotoPixels rgb32 799x237 ${CMAKE_CURRENT_SOURCE_DIR}/breakout.jpg)
