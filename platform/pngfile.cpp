// stb's PNG writer with internal linkage: libsixel exports a copy of its own,
// built for its allocator, which a plain call would reach by link order.
#include "platform/pngfile.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

bool writePngFile(const char* path, int width, int height, const std::uint8_t* rgb, int stride) {
    return stbi_write_png(path, width, height, 3, rgb, stride) != 0;
}
