// stb_image's BMP, TGA and PNM decoders and stb_image_resize, compiled into
// the converter with internal linkage. libsixel, which the core links,
// exports its own copy of stb_image's loaders, built to allocate through
// libsixel and aborting when called from outside; which copy a plain call
// reached would depend on the order in which each executable happens to link
// its libraries.
#pragma once
#include <cstddef>
#include <cstdint>

// Resamples 8-bit RGB (strides in bytes); false on failure.
bool stbResizeRgb(const std::uint8_t* in, int inWidth, int inHeight, int inStride, std::uint8_t* out,
                  int outWidth, int outHeight, int outStride);
