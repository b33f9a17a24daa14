// The multicolour picture and its .art file (The Advanced Art Studio's
// multicolour layout, "Mpic" in the menus).
//
// ArtBuffer holds the 10018 bytes of the file at the file's own offsets; there
// is no magic number, length or checksum:
//   offset  size  field
//        0     2  header           two bytes no operation interprets
//        2  8000  bitmap           40 x 25 cells of 8 bytes (see below)
//     8002  1000  screenColors     per cell: high nibble colour of value 1,
//                                  low nibble colour of value 2
//     9002     1  borderColor      kept and written back, never shown
//     9003     1  backgroundColor  colour of value 0 for the whole picture
//     9004    14  gap              no contents; Load skips it
//     9018  1000  colorRam         per cell: low nibble colour of value 3
//
// The picture is 160 x 200 pixels in cells of 4 x 8: cell column q = x / 4
// (0..39), cell row s = y / 8 (0..24), line l = y % 8, pixel p = x % 4. The
// cell's 8 bitmap bytes are consecutive, top line first, cells left to right
// within a cell row; in each byte bits 7-6 are pixel 0 (leftmost) ... bits 1-0
// pixel 3. Colours are C64 colour codes 0..15.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t artHeader = 0;
constexpr std::size_t artBitmap = 2;
constexpr std::size_t artScreenColors = 8002;
constexpr std::size_t artBorderColor = 9002;
constexpr std::size_t artBackgroundColor = 9003;
constexpr std::size_t artGap = 9004;
constexpr std::size_t artGapSize = 14;
constexpr std::size_t artColorRam = 9018;
constexpr std::size_t artFileSize = 10018;

struct ArtBuffer {
    std::uint8_t bytes[artFileSize];
};
static_assert(sizeof(ArtBuffer) == 10018, "ArtBuffer is the .art file, byte for byte");

// Offsets of cell (q, s): its bitmap byte of line l, its screenColors and
// colorRam bytes.
constexpr std::size_t artCellLine(int q, int s, int l) {
    return artBitmap + 320 * static_cast<std::size_t>(s) + 8 * static_cast<std::size_t>(q) +
           static_cast<std::size_t>(l);
}
constexpr std::size_t artCellScreenColors(int q, int s) {
    return artScreenColors + 40 * static_cast<std::size_t>(s) + static_cast<std::size_t>(q);
}
constexpr std::size_t artCellColorRam(int q, int s) {
    return artColorRam + 40 * static_cast<std::size_t>(s) + static_cast<std::size_t>(q);
}

// An empty picture: every byte 0 but the header, which holds the C64 load
// address $2000 that other C64 tools expect. What Save writes for the bytes
// no conversion defines.
void clearArt(ArtBuffer& art);

// Reads the first 10018 bytes of the file into art in one pass, straight into
// place: header, bitmap, screen colours, border, background; the 14 gap bytes
// of the file are read and dropped (art's gap stays as it was); colour RAM.
// Nothing is checked. Every file operation runs with ioChecks in force, so a
// failure ends the program with its run-time error (100 for a file shorter
// than 10018 bytes, before anything is stored), or with ioChecks off is left
// pending for ioResult().
void loadArt(std::string_view fileName, ArtBuffer& art);

// Writes the 10018 bytes of art as they stand (header and gap included) to
// fileName. The file is written to a temporary file beside it and renamed over
// fileName when complete, so a failure never leaves a truncated or destroyed
// file, and an existing file that may not be written stays as it is. With
// ioChecks on a failure ends the program; with ioChecks off it is left in the
// pending status for ioResult() and the target is untouched.
void saveArt(std::string_view fileName, const ArtBuffer& art);

// The Mpic menu's " Load " and " Save " items, on artDir + artName + artExt.
// Load: a file the probe cannot open (absent, not open to writing, or not a
// regular file), or one too short or unreadable, gives the " ERROR " window
// and leaves artBuffer and artLoaded alone; otherwise
// " Loading " while the file is read, and artLoaded becomes true.
// Save: with nothing loaded or converted yet, the " Error " window of the Mpic
// View; otherwise " Saving " while saveArt writes artBuffer as it stands (an
// existing file is replaced without asking). A failing save does not end the
// program: it gives the " ERROR " window " Mpic not saved! Press any key..."
// with the path, and the picture stays in memory.
void mpicLoad();
void mpicSave();

// The " ERROR " window of the picture file actions (Mpic and Bmp), at
// 2,12..76,14 in yellow on red: message on the first line, the second empty,
// the path on the third in white on red after one blank; then pauseForKey and
// the window closes. A path of 74 characters or more wraps and scrolls the
// message out of the window, as the console does.
void showPictureFileError(std::string_view message, std::string_view path);
