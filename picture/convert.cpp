#include "picture/convert.h"

#include <cstring>

#include "picture/art.h"
#include "picture/bmp.h"
#include "picture/colormap.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define KELVOT_SSE2 1
#include <emmintrin.h>
#endif

namespace {
constexpr int cellColumns = 40;
constexpr int cellRows = 25;
constexpr int cellCount = cellColumns * cellRows;

std::uint8_t sampleAt(const std::uint8_t* pixels, int x, int y) {
    if (x < 0 || x >= 320 || y < 0 || y >= 200) return 0;
    return pixels[200 * x + y] & 15;
}

// The pixel value of a code that is none of the cell's four colours: the
// nearest candidate, candidates[v] being the colour code of value v; the
// lowest value among equal distances.
std::uint8_t nearestValue(const Palette& palette, const std::uint8_t candidates[4], std::uint8_t code) {
    std::uint8_t best = 0;
    std::uint32_t bestDistance = entryDistanceSquared(palette.entries[candidates[0]], palette.entries[code]);
    for (std::uint8_t v = 1; v < 4; ++v) {
        const std::uint32_t d = entryDistanceSquared(palette.entries[candidates[v]], palette.entries[code]);
        if (d < bestDistance) {
            bestDistance = d;
            best = v;
        }
    }
    return best;
}
}  // namespace

void convertToArt(ArtBuffer& art, const BmpBuffer& bmp, const Palette& palette,
                  std::int16_t columnOffset, std::int16_t rowOffset) {
    const std::uint8_t* pixels = bmp.bytes + bmpPixels;

    std::uint32_t pictureCounts[16] = {};
    for (int x = 0; x < 320; x += 2)
        for (int y = 0; y < 200; ++y) ++pictureCounts[pixels[200 * x + y] & 15];
    std::uint8_t background = 0;
    for (std::uint8_t c = 1; c < 16; ++c)
        if (pictureCounts[c] > pictureCounts[background]) background = c;
    art.bytes[artBackgroundColor] = background;

    for (int q = 0; q < cellColumns; ++q) {
        for (int s = 0; s < cellRows; ++s) {
            std::uint8_t samples[32];
            for (int l = 0; l < 8; ++l)
                for (int k = 0; k < 4; ++k)
                    samples[4 * l + k] = sampleAt(pixels, 2 * (4 * q + k + columnOffset), 8 * s + l + rowOffset);

            std::uint32_t counts[16] = {};
            for (std::uint8_t c : samples) ++counts[c];
            // A stable ascending sort of the codes by count; the ranking is
            // read from its end, so of equal counts the higher code comes first.
            std::uint8_t order[16];
            for (std::uint8_t c = 0; c < 16; ++c) order[c] = c;
            for (int pass = 0; pass < 15; ++pass)
                for (int j = 0; j < 15; ++j)
                    if (counts[order[j + 1]] < counts[order[j]]) {
                        const std::uint8_t t = order[j];
                        order[j] = order[j + 1];
                        order[j + 1] = t;
                    }
            const std::uint8_t c1 = order[15], c2 = order[14], c3 = order[13];
            art.bytes[artCellColorRam(q, s)] = c1;
            art.bytes[artCellScreenColors(q, s)] = static_cast<std::uint8_t>(c2 * 16 + c3);

            const std::uint8_t candidates[4] = {background, c2, c3, c1};
            std::uint8_t values[32];
            for (int i = 0; i < 32; ++i) {
                const std::uint8_t code = samples[i];
                if (code == background) values[i] = 0;
                else if (code == c1) values[i] = 3;
                else if (code == c2) values[i] = 1;
                else if (code == c3) values[i] = 2;
                else values[i] = nearestValue(palette, candidates, code);
            }
            for (int l = 0; l < 8; ++l)
                art.bytes[artCellLine(q, s, l)] =
                    static_cast<std::uint8_t>(values[4 * l] * 64 + values[4 * l + 1] * 16 +
                                              values[4 * l + 2] * 4 + values[4 * l + 3]);
        }
    }
}

// ---------------------------------------------------------------------------
// The fused pass.
//
// Phase 1 maps the 32 samples of every cell (4 even columns of 8 consecutive
// bytes in the column-by-column pixels) and counts them per cell in nibbles:
// a column has at most 8 samples of a code, so 1 << (4 * code) added per
// sample never carries. The cell's counts give its C1, C2, C3 and add up to
// the picture counts. Phase 2, with the background known, turns the kept
// codes into pixel values and packs them. Histograms in memory are avoided
// on purpose: counting the same code again and again stalls on its own stores.

namespace {
struct CellColors {
    std::uint64_t codes[4];  // column k of the cell: byte l = code of line l
    std::uint8_t c1, c2, c3;
    std::uint16_t present;   // bit c set when code c occurs in the cell
};

// Counts of the 16 codes, from the four column accumulators (nibble c =
// count of code c in that column).
struct CellCounts {
    std::uint64_t even;  // byte j: count of code 2j
    std::uint64_t odd;   // byte j: count of code 2j + 1
};

inline CellCounts spreadCounts(const std::uint64_t nibbles[4]) {
    constexpr std::uint64_t lowNibbles = 0x0F0F0F0F0F0F0F0Full;
    CellCounts counts{0, 0};
    for (int k = 0; k < 4; ++k) {
        counts.even += nibbles[k] & lowNibbles;
        counts.odd += (nibbles[k] >> 4) & lowNibbles;
    }
    return counts;
}

#if defined(KELVOT_SSE2)
// Largest of eight 16-bit lanes (all below 32768).
inline int horizontalMax(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return _mm_cvtsi128_si32(v) & 0xFFFF;
}

// C1, C2, C3 as the three largest keys count * 16 + code (distinct for
// distinct codes, and larger for the higher code of equal counts); adds the
// counts to the picture counts (16-bit lanes; at most 32000 per code).
inline void rankCell(const CellCounts& counts, CellColors& cell, __m128i& totalLow, __m128i& totalHigh) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(counts.even)),
                                            _mm_cvtsi64_si128(static_cast<long long>(counts.odd)));
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);   // codes 0..7
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);  // codes 8..15
    totalLow = _mm_add_epi16(totalLow, low);
    totalHigh = _mm_add_epi16(totalHigh, high);
    cell.present = static_cast<std::uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));

    __m128i keysLow = _mm_or_si128(_mm_slli_epi16(low, 4), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    __m128i keysHigh = _mm_or_si128(_mm_slli_epi16(high, 4), _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15));
    int picked[3];
    for (int rank = 0; rank < 3; ++rank) {
        const int key = horizontalMax(_mm_max_epi16(keysLow, keysHigh));
        picked[rank] = key & 15;
        // Dropped keys become 0; the 14 or more left always hold a larger one.
        const __m128i k = _mm_set1_epi16(static_cast<short>(key));
        keysLow = _mm_andnot_si128(_mm_cmpeq_epi16(keysLow, k), keysLow);
        keysHigh = _mm_andnot_si128(_mm_cmpeq_epi16(keysHigh, k), keysHigh);
    }
    cell.c1 = static_cast<std::uint8_t>(picked[0]);
    cell.c2 = static_cast<std::uint8_t>(picked[1]);
    cell.c3 = static_cast<std::uint8_t>(picked[2]);
}

// The nearest target entry of every source entry, 16 distances at a time;
// the lowest entry among equal distances.
void buildColorMap16(const Palette& target, const Palette& source, ColorMap& map) {
    alignas(16) std::int16_t red[16], green[16], blue[16];
    for (int j = 0; j < 16; ++j) {
        red[j] = target.entries[j][0];
        green[j] = target.entries[j][1];
        blue[j] = target.entries[j][2];
    }
    const __m128i r0 = _mm_load_si128(reinterpret_cast<const __m128i*>(red));
    const __m128i r1 = _mm_load_si128(reinterpret_cast<const __m128i*>(red + 8));
    const __m128i g0 = _mm_load_si128(reinterpret_cast<const __m128i*>(green));
    const __m128i g1 = _mm_load_si128(reinterpret_cast<const __m128i*>(green + 8));
    const __m128i b0 = _mm_load_si128(reinterpret_cast<const __m128i*>(blue));
    const __m128i b1 = _mm_load_si128(reinterpret_cast<const __m128i*>(blue + 8));
    for (int i = 0; i < 256; ++i) {
        const __m128i sr = _mm_set1_epi16(source.entries[i][0]);
        const __m128i sg = _mm_set1_epi16(source.entries[i][1]);
        const __m128i sb = _mm_set1_epi16(source.entries[i][2]);
        __m128i dr = _mm_sub_epi16(r0, sr), dg = _mm_sub_epi16(g0, sg), db = _mm_sub_epi16(b0, sb);
        const __m128i d0 = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dr, dr), _mm_mullo_epi16(dg, dg)),
                                         _mm_mullo_epi16(db, db));
        dr = _mm_sub_epi16(r1, sr);
        dg = _mm_sub_epi16(g1, sg);
        db = _mm_sub_epi16(b1, sb);
        const __m128i d1 = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dr, dr), _mm_mullo_epi16(dg, dg)),
                                         _mm_mullo_epi16(db, db));
        // Sums are at most 3 * 255^2 for out-of-range bytes, which would not
        // fit; 6-bit components give at most 11907.
        __m128i m = _mm_min_epi16(d0, d1);
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
        m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
        const __m128i least = _mm_shuffle_epi32(_mm_shufflelo_epi16(m, 0), 0);
        const int hits = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(d0, least), _mm_cmpeq_epi16(d1, least)));
        map.codes[i] = static_cast<std::uint8_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
}
#endif

bool sixBitComponents(const Palette& palette, int entries) {
    std::uint8_t any = 0;
    for (int i = 0; i < entries; ++i) any |= palette.entries[i][0] | palette.entries[i][1] | palette.entries[i][2];
    return any < 64;
}
}  // namespace

void conversionPass(ArtBuffer& art, BmpBuffer& /*bmp*/, const BmpBuffer& backup,
                    const Palette& target, const Palette& source, ColorMap& map) {
#if defined(KELVOT_SSE2)
    // The 16-bit lanes hold the squared distances only for 6-bit components.
    if (sixBitComponents(target, 16) && sixBitComponents(source, 256))
        buildColorMap16(target, source, map);
    else
        buildColorMap(target, source, 15, map);
#else
    buildColorMap(target, source, 15, map);
#endif

    const std::uint8_t* pixels = backup.bytes + bmpPixels;
    static_assert(sizeof(CellColors) <= 48, "kept small");
    CellColors cells[cellCount];

#if defined(KELVOT_SSE2)
    __m128i totalLow = _mm_setzero_si128(), totalHigh = _mm_setzero_si128();
#else
    std::uint32_t pictureCounts[16] = {};
#endif
    for (int q = 0; q < cellColumns; ++q) {
        const std::uint8_t* column = pixels + 200 * 8 * q;
        for (int s = 0; s < cellRows; ++s) {
            CellColors& cell = cells[q * cellRows + s];
            std::uint64_t nibbles[4];
            for (int k = 0; k < 4; ++k) {
                const std::uint8_t* p = column + 200 * 2 * k + 8 * s;
                std::uint64_t codes = 0, counts = 0;
                for (int l = 0; l < 8; ++l) {
                    const std::uint64_t code = map.codes[p[l]];
                    codes |= code << (8 * l);
                    counts += std::uint64_t{1} << (4 * code);
                }
                cell.codes[k] = codes;
                nibbles[k] = counts;
            }
            const CellCounts counts = spreadCounts(nibbles);
#if defined(KELVOT_SSE2)
            rankCell(counts, cell, totalLow, totalHigh);
#else
            std::uint32_t keys[16];
            cell.present = 0;
            for (int c = 0; c < 16; ++c) {
                const std::uint64_t lane = (c & 1) ? counts.odd : counts.even;
                const std::uint32_t n = static_cast<std::uint32_t>((lane >> (8 * (c >> 1))) & 0xFF);
                pictureCounts[c] += n;
                if (n) cell.present |= static_cast<std::uint16_t>(1u << c);
                keys[c] = n * 16 + static_cast<std::uint32_t>(c);
            }
            std::uint8_t* picked[3] = {&cell.c1, &cell.c2, &cell.c3};
            for (int rank = 0; rank < 3; ++rank) {
                int best = 0;
                for (int c = 1; c < 16; ++c)
                    if (keys[c] > keys[best]) best = c;
                *picked[rank] = static_cast<std::uint8_t>(best);
                keys[best] = 0;
            }
#endif
        }
    }

#if defined(KELVOT_SSE2)
    alignas(16) std::uint16_t pictureCounts[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(pictureCounts), totalLow);
    _mm_store_si128(reinterpret_cast<__m128i*>(pictureCounts + 8), totalHigh);
#endif
    std::uint8_t background = 0;
    for (std::uint8_t c = 1; c < 16; ++c)
        if (pictureCounts[c] > pictureCounts[background]) background = c;
    art.bytes[artBackgroundColor] = background;

    // Squared distances between the target's 16 colours, for the codes a cell
    // cannot keep.
    std::uint32_t distance[16][16];
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) distance[a][b] = entryDistanceSquared(target.entries[a], target.entries[b]);

    for (int q = 0; q < cellColumns; ++q) {
        for (int s = 0; s < cellRows; ++s) {
            const CellColors& cell = cells[q * cellRows + s];
            art.bytes[artCellColorRam(q, s)] = cell.c1;
            art.bytes[artCellScreenColors(q, s)] = static_cast<std::uint8_t>(cell.c2 * 16 + cell.c3);

            // value[c]: the pixel value of code c (set for every code present).
            std::uint8_t value[16] = {};
            const std::uint8_t candidates[4] = {background, cell.c2, cell.c3, cell.c1};
            unsigned others = cell.present & ~((1u << background) | (1u << cell.c1) | (1u << cell.c2) |
                                               (1u << cell.c3));
            while (others) {
                const int code = __builtin_ctz(others);
                others &= others - 1;
                std::uint8_t best = 0;
                std::uint32_t bestDistance = distance[candidates[0]][code];
                for (std::uint8_t v = 1; v < 4; ++v)
                    if (distance[candidates[v]][code] < bestDistance) {
                        bestDistance = distance[candidates[v]][code];
                        best = v;
                    }
                value[code] = best;
            }
            // In the order of the rules: the background wins over C1, C2, C3,
            // which are distinct.
            value[cell.c3] = 2;
            value[cell.c2] = 1;
            value[cell.c1] = 3;
            value[background] = 0;

            std::uint8_t* out = art.bytes + artCellLine(q, s, 0);
            std::uint64_t packed = 0;
            for (int k = 0; k < 4; ++k) {
                const std::uint64_t codes = cell.codes[k];
                std::uint64_t column = 0;
                for (int l = 0; l < 8; ++l)
                    column |= std::uint64_t{value[(codes >> (8 * l)) & 0xFF]} << (8 * l);
                packed |= column << (6 - 2 * k);
            }
            for (int l = 0; l < 8; ++l) out[l] = static_cast<std::uint8_t>(packed >> (8 * l));
        }
    }
}
