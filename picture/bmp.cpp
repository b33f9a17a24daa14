#include "picture/bmp.h"

#include <cstring>
#include <string>

#include "app/globals.h"
#include "picture/art.h"
#include "platform/console.h"
#include "platform/files.h"
#include "textui/keys.h"
#include "textui/window.h"

namespace {
constexpr int pictureWidth = 320;
constexpr int pictureHeight = 200;

// Where a file keeps its colour table and rows. The fixed layout is the one
// every file is read by unless its header is a well-formed description of a
// 320 x 200 picture of 8 or 4 bits per pixel laid out otherwise.
struct BmpLayout {
    std::uint32_t infoSize;     // bytes of the information header after the 14-byte file header
    std::uint32_t colours;      // colour-table entries, 4 bytes each
    std::uint32_t pixelOffset;  // file offset of the first row
    bool topDown;               // first row in the file is the top row
    std::uint32_t bitsPerPixel; // 8, or 4: two pixels a byte, the left one in the high nibble
    bool own;                   // read by the file's own header, not the fixed offsets

    // Rows of 320 or 160 bytes, both already a multiple of 4: no filler.
    std::uint32_t pixelBytes() const { return bmpPixelCount * bitsPerPixel / 8; }
    // Where the reading ends: the fixed layout always reads 65078 bytes.
    std::uint32_t end() const { return own ? pixelOffset + pixelBytes() : bmpFileSize; }
};
constexpr BmpLayout fixedLayout{40, 256, 1078, false, 8, false};
constexpr std::uint32_t fileHeaderSize = 14;
constexpr std::size_t headSize = 54;  // the signature and the 52 bytes after it

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The layout the file's first 54 bytes describe. Field offsets (little
// endian): 0 "BM", 2 file size, 10 pixel-data offset, 14 information header
// size, 18 width, 22 height (negative: top row first), 26 planes, 28 bits per
// pixel, 30 compression, 46 colours used (0: all 2^bits).
BmpLayout layoutOf(const std::uint8_t* head) {
    const std::uint32_t infoSize = le32(head + 14);
    const std::int32_t width = static_cast<std::int32_t>(le32(head + 18));
    const std::int32_t height = static_cast<std::int32_t>(le32(head + 22));
    const std::uint32_t bits = le16(head + 28);
    const std::uint32_t coloursUsed = le32(head + 46);
    const std::uint32_t fileSize = le32(head + 2);
    const std::uint32_t pixelOffset = le32(head + 10);
    const bool knownInfo = infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 ||
                           infoSize == 124;
    if (head[0] != 'B' || head[1] != 'M' || !knownInfo || width != pictureWidth ||
        (height != pictureHeight && height != -pictureHeight) || le16(head + 26) != 1 ||
        (bits != 8 && bits != 4) || le32(head + 30) != 0 || coloursUsed > (1u << bits))
        return fixedLayout;
    const BmpLayout own{infoSize, coloursUsed == 0 ? 1u << bits : coloursUsed, pixelOffset,
                        height < 0, bits, true};
    const std::uint32_t tableEnd = fileHeaderSize + own.infoSize + 4 * own.colours;
    // The file must say that its pixels fit in it; without a size, only rows
    // right behind the colour table are believed.
    const bool fits = fileSize == 0 ? pixelOffset == tableEnd
                                    : pixelOffset >= tableEnd && fileSize >= pixelOffset &&
                                          fileSize - pixelOffset >= own.pixelBytes();
    return fits ? own : fixedLayout;
}

// 4-bit rows read into the first half of the pixel area become one byte per
// pixel, from the back so that no packed byte is overwritten before it is used.
void unpackNibbles(std::uint8_t* pixels) {
    for (std::uint32_t i = bmpPixelCount / 2; i-- > 0;) {
        const std::uint8_t packed = pixels[i];
        pixels[2 * i + 1] = packed & 15;
        pixels[2 * i] = packed >> 4;
    }
}

void skipBytes(FileRec& file, std::uint32_t count) {
    std::uint8_t scratch[512];
    while (count > 0) {
        const std::uint32_t n = count < sizeof scratch ? count : sizeof scratch;
        readRecords(file, scratch, n);
        count -= n;
    }
}

// The rows were read in file order into the pixel area (row r of the file,
// column x at r * 320 + x); this moves every byte to its column-by-column
// place 200 * x + y, from a copy of the rows: writing in order, it costs a
// fifth of following the permutation's cycles in place.
void transposeRows(std::uint8_t* pixels, bool topDown) {
    std::uint8_t rows[bmpPixelCount];
    std::memcpy(rows, pixels, sizeof rows);
    for (int x = 0; x < pictureWidth; ++x) {
        std::uint8_t* column = pixels + pictureHeight * x;
        for (int y = 0; y < pictureHeight; ++y) {
            const int row = topDown ? y : pictureHeight - 1 - y;
            column[y] = rows[row * pictureWidth + x];
        }
    }
}
}  // namespace

void loadBmp(std::string_view fileName, BmpBuffer& bmp) {
    FileRec file;
    openFile(file, fileName, 1);
    std::uint8_t head[headSize];  // headerRest is never stored
    readRecords(file, head, headSize);
    const BmpLayout layout = layoutOf(head);
    // A file shorter than its layout is refused before anything is stored,
    // so a failed Load leaves the picture that was there.
    requireSize(file, layout.end());
    if (ioPending()) {  // only with ioChecks off: nothing more is stored
        closeFile(file);
        return;
    }
    bmp.bytes[bmpSignature] = head[0];
    bmp.bytes[bmpSignature + 1] = head[1];
    std::uint32_t position = headSize;

    skipBytes(file, fileHeaderSize + layout.infoSize - position);
    position = fileHeaderSize + layout.infoSize;
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint8_t* entry = bmp.bytes + bmpPaletteStart + 4 * i;
        std::uint8_t bgrx[4] = {0, 0, 0, 0};  // a short table leaves the rest black
        if (i < layout.colours) {
            readRecords(file, bgrx, 4);
            position += 4;
        }
        // 8-bit components to the display's 6 bits; the fourth byte is dropped.
        entry[0] = bgrx[0] / 4;
        entry[1] = bgrx[1] / 4;
        entry[2] = bgrx[2] / 4;
    }

    skipBytes(file, layout.pixelOffset - position);
    readRecords(file, bmp.bytes + bmpPixels, layout.pixelBytes());
    position = layout.pixelOffset + layout.pixelBytes();
    if (layout.bitsPerPixel == 4) unpackNibbles(bmp.bytes + bmpPixels);
    transposeRows(bmp.bytes + bmpPixels, layout.topDown);
    if (position < layout.end()) skipBytes(file, layout.end() - position);
    closeFile(file);
}

void extractBmpPalette(const BmpBuffer& bmp, Palette& palette) {
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* entry = bmp.bytes + bmpPaletteStart + 4 * i;
        palette.entries[i][0] = entry[2];
        palette.entries[i][1] = entry[1];
        palette.entries[i][2] = entry[0];
    }
}

void bmpLoad() {
    bmpPath = bmpDir.str() + bmpName.str() + bmpExt.str();
    std::uint16_t status = 0;
    if (!fileExists(bmpPath.view(), status)) {
        showPictureFileError(" Bmp not loaded! Press any key...", bmpPath.view());
        return;
    }
    openWindow(10, 12, 20, 12, attrDialog, " Loading ", *mainWindow);
    writeText(" Wait...");
    // A file that turns out short or unreadable is reported like one the
    // probe refused: ending the program would lose a converted picture.
    const int failure = withoutIoChecks([] { loadBmp(bmpPath.view(), *bmpBuffer); });
    closeWindow(*mainWindow);
    if (failure == 0) bmpLoaded = true;
    else showPictureFileError(" Bmp not loaded! Press any key...", bmpPath.view());
}
