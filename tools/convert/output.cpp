#include "tools/convert/output.h"

#include <cstring>
#include <mutex>

// stb's PNG writer with internal linkage, like the decoders (stbcodec.h):
// libsixel exports a copy of its own.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "picture/engine.h"
#include "picture/view.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "tools/convert/filelayer.h"
#include "tools/convert/picture.h"

namespace {
std::mutex displayInUse;  // drawArt draws into the one in-memory display

std::uint8_t widen(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<std::uint8_t> renderArt(const ArtBuffer& art, const Palette& display) {
    std::vector<std::uint8_t> rgb(320 * 200 * 3);
    std::lock_guard<std::mutex> lock(displayInUse);
    setGraphicsMode(2);
    loadDacPalette(display);
    drawArt(art, 0, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t index = framebuffer[y * graphicsWidth + x / 2];
            for (int c = 0; c < 3; ++c) rgb[(y * 320 + x) * 3 + c] = widen(dacPalette[index * 3 + c]);
        }
    return rgb;
}

std::vector<std::uint8_t> renderPicture(const ConvertedPicture& picture) {
    if (!picture.engineColours) return renderArt(picture.art, picture.display);
    std::vector<std::uint8_t> rgb(engineSourceSize);
    renderArtRgb(picture.art, picture.engineColours, rgb.data());
    return rgb;
}

std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, 320, 200, 3, rgb.data(), 320 * 3)) png.clear();
    return png;
}

int writeFileReporting(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return withoutIoChecks([&] {
        FileRec file;
        createReplacing(file, path, 1);
        writeRecords(file, bytes.data(), bytes.size());
        closeFile(file);
    });
}

int saveArtReporting(const std::string& path, const ArtBuffer& art) {
    return withoutIoChecks([&] { saveArt(path, art); });
}
