// PNG by libpng: every bit depth and colour type, palette transparency
// included, taken to 8-bit red, green, blue, alpha and the alpha laid over
// the matte. 16-bit samples keep their high byte, and colours are taken as
// sRGB whatever gAMA says (libpng's simplified reader would take a 16-bit
// file without gAMA as linear, darkening it).
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "tools/convert/decode.h"

namespace {
struct Source {
    const std::uint8_t* data;
    std::size_t size, at;
    bool ranOut;
    bool headerRead;  // png_read_info came back: what runs out later is picture data
};

void readBytes(png_structp png, png_bytep out, png_size_t wanted) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->size - source->at < wanted) {
        source->ranOut = true;
        png_error(png, "the file ends early");
    }
    std::memcpy(out, source->data + source->at, wanted);
    source->at += wanted;
}

struct Failure {
    std::jmp_buf jump;
    char message[200];
};

void onError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::strncpy(failure->message, message ? message : "", sizeof failure->message - 1);
    std::longjmp(failure->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Source source{};
    Failure failure{};
    std::vector<std::uint8_t> rows;  // one RGBA row, or the whole picture when interlaced
};
}  // namespace

DecodeResult decodePng(const std::uint8_t* data, std::size_t size, const std::uint8_t matte[3], DecodedPicture& picture,
                       std::string& error) {
    Reader r;
    r.source = Source{data, size, 0, false, false};
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.failure, onError, onWarning);
    if (!r.png) return DecodeResult::outOfMemory;
    r.info = png_create_info_struct(r.png);
    if (!r.info) {
        png_destroy_read_struct(&r.png, nullptr, nullptr);
        return DecodeResult::outOfMemory;
    }
    if (setjmp(r.failure.jump)) {
        const bool memory = std::strstr(r.failure.message, "memory") != nullptr;
        if (r.source.ranOut && !r.source.headerRead)
            error = "truncated PNG (the file ends inside its header)";
        else if (r.source.ranOut || std::strstr(r.failure.message, "Not enough image data"))
            error = "truncated PNG (the picture data ends before the picture does)";
        else if (!memory)
            error = std::string("damaged PNG (") + r.failure.message + ")";
        png_destroy_read_struct(&r.png, &r.info, nullptr);
        return memory ? DecodeResult::outOfMemory : DecodeResult::failed;
    }
    png_set_read_fn(r.png, &r.source, readBytes);
    png_set_user_limits(r.png, 0x7FFFFFFF, 0x7FFFFFFF);  // the caller has checked the size
    png_read_info(r.png, r.info);
    r.source.headerRead = true;
    const std::size_t w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    const int type = png_get_color_type(r.png, r.info);
    png_set_expand(r.png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(r.png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != w * 4) png_error(r.png, "unexpected row layout");
    if (!tryResize(picture.rgb, w * h * 3) || !tryResize(r.rows, passes > 1 ? w * h * 4 : w * 4)) {
        png_destroy_read_struct(&r.png, &r.info, nullptr);
        return DecodeResult::outOfMemory;
    }
    if (passes > 1) {
        for (int pass = 0; pass < passes; ++pass)
            for (std::size_t y = 0; y < h; ++y) png_read_row(r.png, &r.rows[y * w * 4], nullptr);
        composite(r.rows.data(), w * h, matte, picture.rgb.data());
    } else {
        for (std::size_t y = 0; y < h; ++y) {
            png_read_row(r.png, r.rows.data(), nullptr);
            composite(r.rows.data(), w, matte, &picture.rgb[y * w * 3]);
        }
    }
    picture.width = static_cast<int>(w);
    picture.height = static_cast<int>(h);
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return DecodeResult::ok;
}
