// What the batch converter writes besides the C64 files (picture/koala.h,
// picture/c64prg.h, picture/d64.h): a PNG of the picture as the C64 shows it,
// and any file through a safe replace.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/art.h"
#include "picture/koala.h"
#include "picture/palette.h"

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
