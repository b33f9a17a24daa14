// A first, plain form of the engine: nearest colours, the most frequent three
// per cell, no dithering. The interface is final; the method is replaced.
#include "picture/engine.h"

#include <algorithm>
#include <cstring>

#include "picture/palette.h"

namespace {
constexpr std::uint8_t colodoreRgb[48] = {
    0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x81, 0x33, 0x38, 0x75, 0xce, 0xc8, 0x8e, 0x3c, 0x97, 0x56,
    0xac, 0x4d, 0x2e, 0x2c, 0x9b, 0xed, 0xf1, 0x71, 0x8e, 0x50, 0x29, 0x55, 0x38, 0x00, 0xc4, 0x6c,
    0x71, 0x4a, 0x4a, 0x4a, 0x7b, 0x7b, 0x7b, 0xa9, 0xff, 0x9f, 0x70, 0x6d, 0xeb, 0xb2, 0xb2, 0xb2,
};
constexpr std::uint8_t peptoRgb[48] = {
    0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x68, 0x37, 0x2b, 0x70, 0xa4, 0xb2, 0x6f, 0x3d, 0x86, 0x58,
    0x8d, 0x43, 0x35, 0x28, 0x79, 0xb8, 0xc7, 0x6f, 0x6f, 0x4f, 0x25, 0x43, 0x39, 0x00, 0x9a, 0x67,
    0x59, 0x44, 0x44, 0x44, 0x6c, 0x6c, 0x6c, 0x9a, 0xd2, 0x84, 0x6c, 0x5e, 0xb5, 0x95, 0x95, 0x95,
};

// The program's own table, 6-bit values widened to 8 bits as the display does.
struct ClassicTable {
    std::uint8_t rgb[48];
    ClassicTable() {
        Palette p{};
        setColorPalette(p);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) {
                const int v = p.entries[i][c];
                rgb[3 * i + c] = static_cast<std::uint8_t>((v << 2) | (v >> 4));
            }
    }
};

const char* const paletteNames[enginePaletteCount] = {"colodore", "pepto", "classic"};
const char* const ditherNames[engineDitherCount] = {"none", "bayer2", "bayer4", "bayer8",
                                                    "floyd", "atkinson", "sierra"};

int nearest(const std::uint8_t* pal, const std::uint8_t* px) {
    int best = 0;
    long bestD = -1;
    for (int i = 0; i < 16; ++i) {
        long d = 0;
        for (int c = 0; c < 3; ++c) {
            const long e = long(px[c]) - pal[3 * i + c];
            d += e * e;
        }
        if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    return best;
}
}  // namespace

const std::uint8_t* enginePaletteRgb(EnginePalette palette) {
    static const ClassicTable classic;
    switch (palette) {
        case EnginePalette::pepto: return peptoRgb;
        case EnginePalette::classic: return classic.rgb;
        default: return colodoreRgb;
    }
}

const char* enginePaletteName(EnginePalette palette) { return paletteNames[static_cast<int>(palette)]; }
const char* engineDitherName(EngineDither dither) { return ditherNames[static_cast<int>(dither)]; }

bool parseEnginePalette(std::string_view name, EnginePalette& palette) {
    for (int i = 0; i < enginePaletteCount; ++i)
        if (name == paletteNames[i]) return palette = static_cast<EnginePalette>(i), true;
    return false;
}

bool parseEngineDither(std::string_view name, EngineDither& dither) {
    for (int i = 0; i < engineDitherCount; ++i)
        if (name == ditherNames[i]) return dither = static_cast<EngineDither>(i), true;
    return false;
}

void convertWithEngine(const std::uint8_t* rgb, const EngineSettings& settings, ArtBuffer& art,
                       EngineStats* stats) {
    const std::uint8_t* pal = enginePaletteRgb(settings.palette);
    clearArt(art);
    const int background = settings.background >= 0 && settings.background < 16 ? settings.background : 0;
    art.bytes[artBackgroundColor] = static_cast<std::uint8_t>(background);
    for (int s = 0; s < 25; ++s)
        for (int q = 0; q < 40; ++q) {
            int codes[8][4];
            int count[16] = {};
            for (int l = 0; l < 8; ++l)
                for (int p = 0; p < 4; ++p) {
                    const std::uint8_t* px = rgb + ((8 * s + l) * engineWidth + 8 * q + 2 * p) * 3;
                    codes[l][p] = nearest(pal, px);
                    ++count[codes[l][p]];
                }
            count[background] = -1;
            int chosen[4] = {background, 0, 0, 0};
            for (int k = 1; k < 4; ++k) {
                int best = 0;
                for (int i = 1; i < 16; ++i)
                    if (count[i] > count[best]) best = i;
                chosen[k] = count[best] > 0 ? best : background;
                count[best] = -1;
            }
            art.bytes[artCellScreenColors(q, s)] = static_cast<std::uint8_t>(chosen[1] << 4 | chosen[2]);
            art.bytes[artCellColorRam(q, s)] = static_cast<std::uint8_t>(chosen[3]);
            for (int l = 0; l < 8; ++l) {
                std::uint8_t byte = 0;
                for (int p = 0; p < 4; ++p) {
                    int value = 0;
                    for (int k = 0; k < 4; ++k)
                        if (chosen[k] == codes[l][p]) { value = k; break; }
                    byte = static_cast<std::uint8_t>(byte | value << (6 - 2 * p));
                }
                art.bytes[artCellLine(q, s, l)] = byte;
            }
        }
    if (stats) {
        stats->background = background;
        stats->error = 0;
        std::fill(stats->cellError, stats->cellError + engineCells, 0.0f);
    }
}

void renderArtRgb(const ArtBuffer& art, const std::uint8_t* palette, std::uint8_t* out) {
    for (int y = 0; y < engineHeight; ++y)
        for (int x = 0; x < engineWidth; ++x) {
            const int q = x / 8, s = y / 8, l = y % 8, p = (x / 2) % 4;
            const int value = art.bytes[artCellLine(q, s, l)] >> (6 - 2 * p) & 3;
            int code = art.bytes[artBackgroundColor];
            if (value == 1) code = art.bytes[artCellScreenColors(q, s)] >> 4;
            if (value == 2) code = art.bytes[artCellScreenColors(q, s)];
            if (value == 3) code = art.bytes[artCellColorRam(q, s)];
            code &= 15;
            std::memcpy(out + (y * engineWidth + x) * 3, palette + 3 * code, 3);
        }
}
