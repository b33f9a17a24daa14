// PNG files for the frontends' frame dumps and screenshots.
#pragma once
#include <cstdint>

// Writes 8-bit red, green, blue rows (stride in bytes) as a PNG file; false
// on failure.
bool writePngFile(const char* path, int width, int height, const std::uint8_t* rgb, int stride);
