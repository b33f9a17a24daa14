// What the batch converter writes: the .art file, the Koala Painter layout,
// and a PNG of the picture as the C64 shows it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/art.h"
#include "picture/palette.h"

// The Koala Painter file, 10003 bytes:
//   offset  size  field
//        0     2  load address $6000, low byte first (0x00, 0x60)
//        2  8000  bitmap        as the .art bitmap (the C64's own layout)
//     8002  1000  screen colours as the .art screenColors
//     9002  1000  colour RAM    as the .art colorRam
//    10002     1  background
constexpr std::size_t koalaBitmap = 2;
constexpr std::size_t koalaScreenColors = 8002;
constexpr std::size_t koalaColorRam = 9002;
constexpr std::size_t koalaBackground = 10002;
constexpr std::size_t koalaFileSize = 10003;

std::vector<std::uint8_t> koalaFile(const ArtBuffer& art);

// The picture as the C64 shows it: 320 x 200 pixels of 8-bit red, green,
// blue, row by row, each multicolour pixel two pixels wide, in the colours of
// `display` (6-bit components widened as the window frontend does). Drawn by
// drawArt into the in-memory display, one caller at a time.
std::vector<std::uint8_t> renderArt(const ArtBuffer& art, const Palette& display);

// The picture as renderArt draws it, or, for the engine's pictures, in the
// engine's palette (renderArtRgb).
struct ConvertedPicture;
std::vector<std::uint8_t> renderPicture(const ConvertedPicture& picture);

// A 320 x 200 RGB picture as a PNG file's bytes.
std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& rgb);

// Writes `path` through a temporary file renamed over it when complete
// (platform/files createReplacing), so a failure leaves an existing file as
// it was. Returns the I/O status, 0 on success. saveArtReporting does the
// same through the program's own saveArt, as Mpic Save does.
int writeFileReporting(const std::string& path, const std::vector<std::uint8_t>& bytes);
int saveArtReporting(const std::string& path, const ArtBuffer& art);
