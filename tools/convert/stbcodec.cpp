#include "tools/convert/stbcodec.h"

#include <climits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#include <stb_image.h>
#pragma GCC diagnostic pop

bool stbPictureSize(const std::uint8_t* data, std::size_t size, int& width, int& height) {
    int channels = 0;
    return size <= INT_MAX && stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels);
}

std::uint8_t* stbLoadRgba(const std::uint8_t* data, std::size_t size, int& width, int& height) {
    int channels = 0;
    if (size > INT_MAX) return nullptr;
    return stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
}

void stbFreePicture(std::uint8_t* pixels) { stbi_image_free(pixels); }

const char* stbFailureReason() { return stbi_failure_reason(); }
