// PNG by libpng's simplified reader: every bit depth and colour type, gamma
// and palette transparency handled by the library, alpha laid over the matte.
#include <png.h>

#include <cstring>

#include "tools/convert/decode.h"

DecodeResult decodePng(const std::uint8_t* data, std::size_t size, const std::uint8_t matte[3], DecodedPicture& picture,
                       std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    auto failed = [&](const char* what) {
        const bool memory = std::strstr(image.message, "memory") != nullptr;
        if (!memory) {
            const bool truncated = std::strstr(image.message, "Read Error") || std::strstr(image.message, "Not enough");
            error = truncated ? std::string("truncated PNG (the picture data ends before the picture does)")
                              : std::string("damaged PNG (") + what + ": " + image.message + ")";
        }
        png_image_free(&image);
        return memory ? DecodeResult::outOfMemory : DecodeResult::failed;
    };
    if (!png_image_begin_read_from_memory(&image, data, size)) return failed("header");
    image.format = PNG_FORMAT_RGB;
    const std::size_t bytes = PNG_IMAGE_SIZE(image);
    if (!tryResize(picture.rgb, bytes)) {
        png_image_free(&image);
        return DecodeResult::outOfMemory;
    }
    png_color background;
    background.red = matte[0];
    background.green = matte[1];
    background.blue = matte[2];
    if (!png_image_finish_read(&image, &background, picture.rgb.data(), 0, nullptr)) return failed("pixels");
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    png_image_free(&image);
    return DecodeResult::ok;
}
