// Dithering among each cell's four colours.
//
// Error diffusion runs over the whole picture in one serpentine pass, so the
// error crosses cell edges; it is taken in linear light, where pixels mix.
// Ordered dithering draws each pair as the nearest mix of two of its cell's
// colours in a proportion the threshold matrix can show.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "picture/engine_parts.h"

namespace {
struct Tap {
    int dx, dy;
    float weight;
};
struct Kernel {
    const Tap* taps;
    int count;
};
constexpr Tap floydTaps[] = {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
// Atkinson passes on only three quarters of the error, which keeps contrast.
constexpr Tap atkinsonTaps[] = {{1, 0, 1 / 8.0f},  {2, 0, 1 / 8.0f}, {-1, 1, 1 / 8.0f},
                                {0, 1, 1 / 8.0f},  {1, 1, 1 / 8.0f}, {0, 2, 1 / 8.0f}};
constexpr Tap sierraTaps[] = {{1, 0, 5 / 32.0f},  {2, 0, 3 / 32.0f},  {-2, 1, 2 / 32.0f}, {-1, 1, 4 / 32.0f},
                              {0, 1, 5 / 32.0f},  {1, 1, 4 / 32.0f},  {2, 1, 2 / 32.0f},  {-1, 2, 2 / 32.0f},
                              {0, 2, 3 / 32.0f},  {1, 2, 2 / 32.0f}};

inline int nearestSlot(const EngineWork& work, const std::uint8_t* colours, const float* per) {
    int best = 0;
    float bestD = squaredDistance(per, work.palPer[colours[0]]);
    for (int k = 1; k < 4; ++k) {
        const float d = squaredDistance(per, work.palPer[colours[k]]);
        if (d < bestD) bestD = d, best = k;
    }
    return best;
}

inline const std::uint8_t* cellColours(const EngineWork& work, int x, int y) {
    return work.colours[(y / 8) * 40 + x / 4];
}

void plainNearest(EngineWork& work) {
    for (int y = 0; y < engineHeight; ++y)
        for (int x = 0; x < enginePairsWide; ++x) {
            const int p = y * enginePairsWide + x;
            const std::uint8_t* colours = cellColours(work, x, y);
            int best = colours[0];
            for (int k = 1; k < 4; ++k)
                if (work.dist[p][colours[k]] < work.dist[p][best]) best = colours[k];
            work.code[p] = static_cast<std::uint8_t>(best);
        }
}

void diffuse(EngineWork& work, const Kernel& kernel, float strength) {
    constexpr int margin = 2;
    constexpr int rowLength = enginePairsWide + 2 * margin;
    static thread_local float rows[3][rowLength][3];
    std::memset(rows, 0, sizeof rows);
    for (int y = 0; y < engineHeight; ++y) {
        const bool forward = (y & 1) == 0;
        float(*row)[3] = rows[y % 3];
        for (int k = 0; k < enginePairsWide; ++k) {
            const int x = forward ? k : enginePairsWide - 1 - k;
            const int p = y * enginePairsWide + x;
            const std::uint8_t* colours = cellColours(work, x, y);
            float attempt[3], per[3];
            const float* carried = row[x + margin];
            bool exact = carried[0] == 0.0f && carried[1] == 0.0f && carried[2] == 0.0f;
            for (int c = 0; c < 3; ++c) attempt[c] = std::clamp(work.lin[p][c] + carried[c], 0.0f, 1.0f);
            int code;
            if (exact) {
                // Nothing carried here: the pair's own distances serve.
                code = colours[0];
                for (int s = 1; s < 4; ++s)
                    if (work.dist[p][colours[s]] < work.dist[p][code]) code = colours[s];
            } else {
                linearToPerceptual(work.metric, attempt, per);
                code = colours[nearestSlot(work, colours, per)];
            }
            work.code[p] = static_cast<std::uint8_t>(code);
            float e[3];
            for (int c = 0; c < 3; ++c) e[c] = (attempt[c] - work.palLin[code][c]) * strength;
            for (int t = 0; t < kernel.count; ++t) {
                const Tap& tap = kernel.taps[t];
                const int tx = x + (forward ? tap.dx : -tap.dx);
                if (tx < 0 || tx >= enginePairsWide) continue;  // error leaving the picture is dropped
                float* target = rows[(y + tap.dy) % 3][tx + margin];
                for (int c = 0; c < 3; ++c) target[c] += e[c] * tap.weight;
            }
        }
        std::memset(row, 0, sizeof rows[0]);  // becomes the row two ahead
    }
}

// Bayer's threshold matrix of side n (2, 4 or 8), values 0 .. n*n-1.
void bayerMatrix(int n, int* m) {
    m[0] = 0;
    for (int size = 1; size < n; size *= 2)
        for (int y = size - 1; y >= 0; --y)
            for (int x = size - 1; x >= 0; --x) {
                const int v = 4 * m[y * n + x];
                m[y * n + x] = v;
                m[y * n + x + size] = v + 2;
                m[(y + size) * n + x] = v + 3;
                m[(y + size) * n + x + size] = v + 1;
            }
}

// Ordered dithering mixes two of the cell's colours: every pair of them in
// every proportion the matrix can draw is worked out once per cell, in
// linear light, and each pixel takes the mix nearest its own colour; the
// threshold then picks the darker colour of the two for the mix's share of
// the matrix. Knoll's plans of up to four colours per pixel measured no
// better in RGB and worse in CIELAB, at several times the cost.
void ordered(EngineWork& work, int n, float strength) {
    int matrix[64];
    bayerMatrix(n, matrix);
    const int levels = n * n;
    // With 64 proportions, every fourth is measured, then those beside the
    // nearest: along the line between two colours the distance falls to
    // one least and rises again.
    const int step = std::max(1, levels / 16);
    for (int cell = 0; cell < engineCells; ++cell) {
        const std::uint8_t* colours = work.colours[cell];
        // Per pair of colours, darker first: the mix with k of `levels`
        // parts of the darker (k = 1 .. levels - 1) in mixPer[pair][k].
        float mixPer[6][65][3];
        std::uint8_t dark[6], bright[6];
        int pairs = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                int a = colours[i], b = colours[j];
                if (a == b) continue;
                if (work.palLum[a] > work.palLum[b] || (work.palLum[a] == work.palLum[b] && a > b)) std::swap(a, b);
                for (int k = 1; k < levels; ++k) {
                    float mix[3];
                    const float t = static_cast<float>(k) / levels;
                    for (int c = 0; c < 3; ++c) mix[c] = t * work.palLin[a][c] + (1.0f - t) * work.palLin[b][c];
                    linearToPerceptual(work.metric, mix, mixPer[pairs][k]);
                }
                dark[pairs] = static_cast<std::uint8_t>(a), bright[pairs++] = static_cast<std::uint8_t>(b);
            }
        const int q = cell % 40, s = cell / 40;
        for (int y = 8 * s; y < 8 * s + 8; ++y)
            for (int x = 4 * q; x < 4 * q + 4; ++x) {
                const int p = y * enginePairsWide + x;
                // The nearest pure colour first: an exact colour stays exact.
                int code = colours[0];
                for (int k = 1; k < 4; ++k)
                    if (work.dist[p][colours[k]] < work.dist[p][code]) code = colours[k];
                float best = work.dist[p][code];
                int chosen = -1, share = 0;
                for (int m = 0; m < pairs; ++m) {
                    float nearest = best;
                    int at = -1;
                    for (int k = step; k < levels; k += step) {
                        const float d = squaredDistance(work.per[p], mixPer[m][k]);
                        if (d < nearest) nearest = d, at = k;
                    }
                    // Beside the nearest one; when a pure colour was nearer
                    // than all, beside both ends.
                    const int around[2] = {at < 0 ? 0 : at, levels};
                    for (int e = 0; e < (at < 0 ? 2 : 1); ++e)
                        for (int k = std::max(around[e] - step + 1, 1); k <= std::min(around[e] + step - 1, levels - 1); ++k) {
                            if (k % step == 0) continue;
                            const float d = squaredDistance(work.per[p], mixPer[m][k]);
                            if (d < nearest) nearest = d, at = k;
                        }
                    if (at >= 0 && nearest < best) best = nearest, chosen = m, share = at;
                }
                if (chosen >= 0) {
                    // Below full strength the mix leans to its larger part.
                    if (strength < 1.0f) {
                        const float whole = 2 * share >= levels ? static_cast<float>(levels) : 0.0f;
                        share = static_cast<int>(std::lround(share * strength + whole * (1.0f - strength)));
                    }
                    code = matrix[(y % n) * n + x % n] < share ? dark[chosen] : bright[chosen];
                }
                work.code[p] = static_cast<std::uint8_t>(code);
            }
    }
}
}  // namespace

void ditherFreely(EngineWork& work) {
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) work.palDist[i][j] = squaredDistance(work.palPer[i], work.palPer[j]);
    static thread_local float rows[2][enginePairsWide + 2][3];
    std::memset(rows, 0, sizeof rows);
    for (int y = 0; y < engineHeight; ++y) {
        const bool forward = (y & 1) == 0;
        float(*row)[3] = rows[y & 1];
        float(*next)[3] = rows[(y + 1) & 1];
        for (int k = 0; k < enginePairsWide; ++k) {
            const int x = forward ? k : enginePairsWide - 1 - k;
            const int dir = forward ? 1 : -1;
            const int p = y * enginePairsWide + x;
            const float* carried = row[x + 1];
            float attempt[3], per[3];
            for (int c = 0; c < 3; ++c) attempt[c] = std::clamp(work.lin[p][c] + carried[c], 0.0f, 1.0f);
            linearToPerceptual(work.metric, attempt, per);
            int code = 0;
            float best = squaredDistance(per, work.palPer[0]);
            for (int i = 1; i < 16; ++i) {
                const float d = squaredDistance(per, work.palPer[i]);
                if (d < best) best = d, code = i;
            }
            work.free[p] = static_cast<std::uint8_t>(code);
            for (int c = 0; c < 3; ++c) {
                const float e = attempt[c] - work.palLin[code][c];
                row[x + 1 + dir][c] += e * (7.0f / 16);
                next[x + 1 - dir][c] += e * (3.0f / 16);
                next[x + 1][c] += e * (5.0f / 16);
                next[x + 1 + dir][c] += e * (1.0f / 16);
            }
        }
        std::memset(row, 0, sizeof rows[0]);
    }
}

void ditherPicture(EngineWork& work, EngineDither dither, int strength) {
    const float k = static_cast<float>(strength) / 100.0f;
    if (k <= 0.0f) dither = EngineDither::none;
    switch (dither) {
        case EngineDither::bayer2: ordered(work, 2, k); break;
        case EngineDither::bayer4: ordered(work, 4, k); break;
        case EngineDither::bayer8: ordered(work, 8, k); break;
        case EngineDither::floyd: diffuse(work, {floydTaps, 4}, k); break;
        case EngineDither::atkinson: diffuse(work, {atkinsonTaps, 6}, k); break;
        case EngineDither::sierra: diffuse(work, {sierraTaps, 10}, k); break;
        case EngineDither::none:
        default: plainNearest(work); break;
    }
}
