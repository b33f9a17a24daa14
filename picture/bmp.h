// The bitmap picture and the .bmp files it is read from.
//
// BmpBuffer, 65078 bytes:
//   offset   size  field
//        0      2  signature   the file's first two bytes, as read
//        2     52  headerRest  never written
//       54   1024  palette     256 entries of 4 bytes: blue, green, red as
//                              6-bit values 0..63 (the file's 8-bit value / 4),
//                              and a fourth byte that is never written
//     1078  64000  pixels      one colour index per pixel, column by column:
//                              pixel (x, y), x 0..319, y 0..199 (0 = top), at
//                              1078 + 200 * x + y
// The pixel order is not the file's: the reader transposes the rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "picture/palette.h"

constexpr std::size_t bmpSignature = 0;
constexpr std::size_t bmpHeaderRest = 2;
constexpr std::size_t bmpPaletteStart = 54;
constexpr std::size_t bmpPixels = 1078;
constexpr std::size_t bmpPixelCount = 64000;
constexpr std::size_t bmpFileSize = 65078;

struct BmpBuffer {
    std::uint8_t bytes[bmpFileSize];
};
static_assert(sizeof(BmpBuffer) == 65078, "BmpBuffer is laid out by offset");

// Offset of pixel (x, y).
constexpr std::size_t bmpPixel(int x, int y) {
    return bmpPixels + 200 * static_cast<std::size_t>(x) + static_cast<std::size_t>(y);
}

// Reads a 320 x 200 picture in one pass, straight into bmp, with every file
// operation under ioChecks: with checks on a failure ends the program with
// its run-time error; with them off it is left pending for ioResult(). A file
// shorter than its layout fails with error 100 before anything is stored.
//
// The file is taken by the fixed layout of a 256-colour 8-bit BMP: signature
// (2 bytes), 52 header bytes skipped, 256 colour-table entries of blue,
// green, red and a skipped byte (each component divided by 4), then 200 rows
// of 320 indexes, bottom row first. Nothing is checked: any file of 65078
// bytes or more is read this way, and only its first 65078 bytes are read.
//
// Except: a well-formed header ("BM", an information header of 40, 52, 56,
// 108 or 124 bytes, 320 x 200 or 320 x -200, 1 plane, 8 or 4 bits per pixel,
// no compression, at most 2^bits colours, a colour table and pixel data where
// the file size says they fit) whose layout differs from the fixed one is
// read by its own word: the colour table from where it stands (entries it
// lacks become black), the rows from the pixel-data offset (4-bit rows of 160
// bytes, the left pixel in the high nibble), top row first when the height is
// negative. Such a file is read to its pixels' end, however short that is.
void loadBmp(std::string_view fileName, BmpBuffer& bmp);

// palette entries 0..255 := red, green, blue of bmp's colour table (already
// 0..63); entry 256 is not touched.
void extractBmpPalette(const BmpBuffer& bmp, Palette& palette);

// The Bmp menu's " Load " item, on bmpDir + bmpName + bmpExt: a file the probe
// cannot open (absent, not writable, not a regular file), or one that is too
// short or cannot be read, gives the " ERROR " window and leaves bmpBuffer
// and bmpLoaded alone; otherwise " Loading " while the file is read, and
// bmpLoaded becomes true.
void bmpLoad();
