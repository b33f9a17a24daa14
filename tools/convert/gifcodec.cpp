// GIF by giflib: the first picture of the file (an animation's first frame)
// on its logical screen, interlaced or not, its transparent colour and the
// screen around it laid over the matte. A file that ends inside that picture
// is refused; what follows it is never read.
#include <gif_lib.h>

#include <cstring>

#include "tools/convert/decode.h"

namespace {
struct Source {
    const std::uint8_t* data;
    std::size_t size, at;
};

int readBytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<Source*>(gif->UserData);
    std::size_t n = source->size - source->at;
    if (wanted < 0) return 0;
    if (n > static_cast<std::size_t>(wanted)) n = static_cast<std::size_t>(wanted);
    std::memcpy(out, source->data + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

std::string gifError(int code, const Source& source) {
    // Any failure once the data has run out is the end of the file.
    if (source.at >= source.size && code != D_GIF_ERR_NOT_ENOUGH_MEM)
        return "truncated GIF (the file ends before its picture does)";
    switch (code) {
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON: return "truncated GIF (the file ends before its picture does)";
        case D_GIF_ERR_NO_IMAG_DSCR:
        case D_GIF_ERR_WRONG_RECORD: return "damaged GIF (an unknown block where a picture should be)";
        case D_GIF_ERR_DATA_TOO_BIG: return "damaged GIF (a picture larger than its data)";
        case D_GIF_ERR_IMAGE_DEFECT: return "damaged GIF (its picture data is corrupt)";
        default: {
            const char* text = GifErrorString(code);
            return std::string("damaged GIF (") + (text ? text : "unknown error") + ")";
        }
    }
}
}  // namespace

DecodeResult decodeGif(const std::uint8_t* data, std::size_t size, const std::uint8_t matte[3], std::size_t maxPixels,
                       DecodedPicture& picture, std::string& error) {
    Source source{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&source, readBytes, &code);
    if (!gif) {
        if (code == D_GIF_ERR_NOT_ENOUGH_MEM) return DecodeResult::outOfMemory;
        error = gifError(code, source);
        return DecodeResult::failed;
    }
    auto fail = [&](int why) {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
        if (why == D_GIF_ERR_NOT_ENOUGH_MEM) return DecodeResult::outOfMemory;
        error = gifError(why, source);
        return DecodeResult::failed;
    };
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(gif->Error);
        if (record == TERMINATE_RECORD_TYPE) {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
            error = "GIF without a picture";
            return DecodeResult::failed;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return fail(gif->Error);
            if (function == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(gif->Error);
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(gif->Error);
        break;
    }
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    const std::size_t fw = static_cast<std::size_t>(frame.Width), fh = static_cast<std::size_t>(frame.Height);
    const std::size_t w = gif->SWidth > 0 ? static_cast<std::size_t>(gif->SWidth) : fw + frame.Left;
    const std::size_t h = gif->SHeight > 0 ? static_cast<std::size_t>(gif->SHeight) : fh + frame.Top;
    if (fw == 0 || fh == 0 || w == 0 || h == 0 || fw * fh > maxPixels || w * h > maxPixels) {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
        error = fw == 0 || fh == 0 || w == 0 || h == 0 ? "picture has no pixels " + sizeText(static_cast<long long>(fw), static_cast<long long>(fh))
                                                       : "too large " + sizeText(static_cast<long long>(fw), static_cast<long long>(fh));
        return DecodeResult::failed;
    }
    if (!colours || colours->ColorCount <= 0) {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
        error = "damaged GIF (no colour table)";
        return DecodeResult::failed;
    }
    std::vector<std::uint8_t> line;
    if (!tryResize(picture.rgb, w * h * 3) || !tryResize(line, fw)) {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
        return DecodeResult::outOfMemory;
    }
    for (std::size_t i = 0; i < w * h; ++i) std::memcpy(&picture.rgb[3 * i], matte, 3);
    picture.width = static_cast<int>(w);
    picture.height = static_cast<int>(h);
    // Interlaced rows come every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    static const int firstRow[4] = {0, 4, 2, 1}, rowStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (std::size_t row = frame.Interlace ? firstRow[pass] : 0; row < fh; row += frame.Interlace ? rowStep[pass] : 1) {
            if (DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR) return fail(gif->Error);
            const std::size_t y = row + static_cast<std::size_t>(frame.Top);
            if (y >= h) continue;
            for (std::size_t col = 0; col < fw; ++col) {
                const std::size_t x = col + static_cast<std::size_t>(frame.Left);
                const int index = line[col];
                if (x >= w || index == transparent) continue;
                std::uint8_t* out = &picture.rgb[(y * w + x) * 3];
                if (index < colours->ColorCount) {
                    out[0] = colours->Colors[index].Red;
                    out[1] = colours->Colors[index].Green;
                    out[2] = colours->Colors[index].Blue;
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
            }
        }
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
    return DecodeResult::ok;
}
