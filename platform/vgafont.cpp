// PSF console font reader: the glyph bits of the VGA text font.
#include "platform/vgafont.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

const std::uint16_t cp437Unicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::uint8_t unicodeToCp437(std::uint32_t codePoint) {
    if (codePoint >= 0x20 && codePoint <= 0x7E) return static_cast<std::uint8_t>(codePoint);
    for (int c = 0x80; c < 256; ++c)
        if (cp437Unicode[c] == codePoint) return static_cast<std::uint8_t>(c);
    // Look-alikes keyboards produce for the few CP437 letters with two readings.
    if (codePoint == 0x03B2) return 0xE1;  // beta shares the sharp s
    if (codePoint == 0x03BC) return 0xE6;  // mu as the micro sign
    return 0;
}

namespace {
// No console font comes near this; a larger file is not a font.
constexpr std::size_t maxFontFileBytes = 1 << 20;

constexpr std::uint8_t psf1Magic[2] = {0x36, 0x04};
constexpr std::uint8_t psf1Mode512 = 0x01;
constexpr std::uint8_t psf1ModeHasTable = 0x02;
constexpr std::uint16_t psf1Separator = 0xFFFF;
constexpr std::uint16_t psf1StartSequence = 0xFFFE;

constexpr std::uint8_t psf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint32_t psf2FlagHasTable = 0x01;
constexpr std::uint8_t psf2Separator = 0xFF;
constexpr std::uint8_t psf2StartSequence = 0xFE;
constexpr std::size_t psf2HeaderBytes = 32;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool readWholeFile(const char* path, std::vector<std::uint8_t>& data, std::string& why) {
    errno = 0;
    gzFile in = gzopen(path, "rb");
    if (!in) {
        int err = errno;
        why = std::string("cannot open the VGA font ") + path + ": " +
              (err ? std::strerror(err) : "out of memory");
        if (err == ENOENT) why += " (Debian's console-data package installs it)";
        return false;
    }
    data.resize(maxFontFileBytes + 1);
    int n = gzread(in, data.data(), static_cast<unsigned>(data.size()));
    int errnum = Z_OK;
    const char* message = n < 0 ? gzerror(in, &errnum) : nullptr;
    std::string reason = message ? message : "";
    gzclose(in);
    if (n < 0) {
        why = std::string("cannot read the VGA font ") + path + ": " + reason;
        return false;
    }
    if (static_cast<std::size_t>(n) > maxFontFileBytes) {
        why = std::string("the VGA font ") + path + " is too large to be a console font";
        return false;
    }
    data.resize(static_cast<std::size_t>(n));
    return true;
}

// Decodes one UTF-8 character of a PSF2 table; false at a malformed one.
bool nextUtf8(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& cp) {
    std::uint8_t b = *p++;
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    cp = more == 0 ? b : b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if (p >= end || (*p & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return true;
}

// glyphOf[u] for the BMP code points CP437 needs: first glyph listing u.
struct UnicodeIndex {
    std::vector<int> glyphOf;
};

void noteGlyph(UnicodeIndex& index, std::uint32_t cp, int glyph) {
    if (cp < index.glyphOf.size() && index.glyphOf[cp] < 0) index.glyphOf[cp] = glyph;
}

void parsePsf1Table(const std::uint8_t* p, const std::uint8_t* end, int glyphCount,
                    UnicodeIndex& index) {
    int glyph = 0;
    bool inSequence = false;
    while (p + 1 < end && glyph < glyphCount) {
        std::uint16_t v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        if (v == psf1Separator) {
            ++glyph;
            inSequence = false;
        } else if (v == psf1StartSequence) {
            inSequence = true;
        } else if (!inSequence) {
            noteGlyph(index, v, glyph);
        }
    }
}

void parsePsf2Table(const std::uint8_t* p, const std::uint8_t* end, int glyphCount,
                    UnicodeIndex& index) {
    int glyph = 0;
    bool inSequence = false;
    while (p < end && glyph < glyphCount) {
        if (*p == psf2Separator) {
            ++p;
            ++glyph;
            inSequence = false;
        } else if (*p == psf2StartSequence) {
            ++p;
            inSequence = true;
        } else {
            std::uint32_t cp = 0;
            if (!nextUtf8(p, end, cp)) return;  // the rest cannot be trusted
            if (!inSequence) noteGlyph(index, cp, glyph);
        }
    }
}
}  // namespace

bool loadVgaFont(const char* path, VgaFont& font, std::string& why) {
    font.loaded = false;
    font.remappedCodes = 0;
    std::vector<std::uint8_t> data;
    if (!readWholeFile(path, data, why)) return false;
    const std::string what = std::string("the VGA font ") + path;

    std::size_t glyphStart = 0;
    std::size_t glyphCount = 0;
    std::size_t bytesPerGlyph = 0;
    std::size_t height = 0;
    std::size_t width = 0;
    bool hasTable = false;
    bool psf2 = false;
    if (data.size() >= 4 && data[0] == psf1Magic[0] && data[1] == psf1Magic[1]) {
        std::uint8_t mode = data[2];
        glyphStart = 4;
        glyphCount = (mode & psf1Mode512) ? 512 : 256;
        bytesPerGlyph = height = data[3];
        width = 8;
        hasTable = (mode & psf1ModeHasTable) != 0;
    } else if (data.size() >= psf2HeaderBytes && std::memcmp(data.data(), psf2Magic, 4) == 0) {
        psf2 = true;
        glyphStart = le32(&data[8]);
        hasTable = (le32(&data[12]) & psf2FlagHasTable) != 0;
        glyphCount = le32(&data[16]);
        bytesPerGlyph = le32(&data[20]);
        height = le32(&data[24]);
        width = le32(&data[28]);
    } else {
        why = what + " is not a PSF console font";
        return false;
    }
    if (width != glyphWidth_px || height != glyphHeight_px ||
        bytesPerGlyph != static_cast<std::size_t>(glyphBytes)) {
        why = what + " has " + std::to_string(width) + "x" + std::to_string(height) +
              " glyphs; the text screen needs 8x16";
        return false;
    }
    if (glyphCount < 256) {
        why = what + " has " + std::to_string(glyphCount) + " glyphs; code page 437 needs 256";
        return false;
    }
    if (glyphStart > data.size() || (data.size() - glyphStart) / bytesPerGlyph < glyphCount) {
        why = what + " is cut short";
        return false;
    }
    const std::uint8_t* glyphs = data.data() + glyphStart;
    std::memcpy(font.glyphs, glyphs, sizeof font.glyphs);

    if (hasTable) {
        UnicodeIndex index;
        index.glyphOf.assign(0x10000, -1);
        const std::uint8_t* table = glyphs + glyphCount * bytesPerGlyph;
        const std::uint8_t* end = data.data() + data.size();
        if (psf2)
            parsePsf2Table(table, end, static_cast<int>(glyphCount), index);
        else
            parsePsf1Table(table, end, static_cast<int>(glyphCount), index);
        // Code 0 has no character of its own; it stays at glyph 0.
        for (int c = 1; c < 256; ++c) {
            int g = index.glyphOf[cp437Unicode[c]];
            if (g < 0 || g == c) continue;
            std::memcpy(font.glyphs + c * glyphBytes, glyphs + static_cast<std::size_t>(g) * bytesPerGlyph,
                        glyphBytes);
            ++font.remappedCodes;
        }
    }
    font.loaded = true;
    return true;
}
