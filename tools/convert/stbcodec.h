// stb_image's decoders and stb_image_resize, compiled into the converter with
// internal linkage. libsixel, which the core links, exports its own copy of
// stb_image's loaders, built to allocate through libsixel and aborting when
// called from outside; which copy a plain call reached would depend on the
// order in which each executable happens to link its libraries.
#pragma once
#include <cstddef>
#include <cstdint>

// Width and height from the header, without decoding; false if stb_image
// does not know the format.
bool stbPictureSize(const std::uint8_t* data, std::size_t size, int& width, int& height);
// The picture as 8-bit red, green, blue, alpha, row by row; nullptr on failure.
std::uint8_t* stbLoadRgba(const std::uint8_t* data, std::size_t size, int& width, int& height);
void stbFreePicture(std::uint8_t* pixels);
// Why the last call of this thread failed.
const char* stbFailureReason();
// Resamples 8-bit RGB (strides in bytes); false on failure.
bool stbResizeRgb(const std::uint8_t* in, int inWidth, int inHeight, int inStride, std::uint8_t* out,
                  int outWidth, int outHeight, int outStride);
