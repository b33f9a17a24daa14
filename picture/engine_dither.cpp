// Dithering among each cell's four colours.
//
// Error diffusion runs over the whole picture in one serpentine pass, so the
// error crosses cell edges; it is taken in linear light, where pixels mix.
// Ordered dithering follows Knoll's pattern method: each pair's plan is the
// run of colours that error diffusion on that one colour would give, ordered
// by luminance, and the threshold picks one of them.
#include <algorithm>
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

constexpr int maxPlan = 64;

void ordered(EngineWork& work, int n, float strength) {
    int matrix[64];
    bayerMatrix(n, matrix);
    const int levels = n * n;
    const int plan = std::min(levels, maxPlan);
    for (int y = 0; y < engineHeight; ++y)
        for (int x = 0; x < enginePairsWide; ++x) {
            const int p = y * enginePairsWide + x;
            const std::uint8_t* colours = cellColours(work, x, y);
            int count[4] = {};
            float e[3] = {};
            for (int i = 0; i < plan; ++i) {
                float attempt[3], per[3];
                for (int c = 0; c < 3; ++c) attempt[c] = std::clamp(work.lin[p][c] + e[c] * strength, 0.0f, 1.0f);
                const int slot = i == 0 ? -1 : 0;
                int chosen;
                if (slot < 0) {
                    // The first step is the pair's plain nearest colour.
                    chosen = 0;
                    for (int s = 1; s < 4; ++s)
                        if (work.dist[p][colours[s]] < work.dist[p][colours[chosen]]) chosen = s;
                } else {
                    linearToPerceptual(work.metric, attempt, per);
                    chosen = nearestSlot(work, colours, per);
                }
                ++count[chosen];
                for (int c = 0; c < 3; ++c) e[c] += work.lin[p][c] - work.palLin[colours[chosen]][c];
                if (count[chosen] == i + 1 && e[0] == 0.0f && e[1] == 0.0f && e[2] == 0.0f) {
                    // An exact colour: every further step repeats it.
                    count[chosen] = plan;
                    break;
                }
            }
            int slots[4] = {0, 1, 2, 3};
            std::sort(slots, slots + 4, [&](int a, int b) {
                const float la = work.palLum[colours[a]], lb = work.palLum[colours[b]];
                return la != lb ? la < lb : a < b;
            });
            const int threshold = matrix[(y % n) * n + x % n] * plan / levels;
            int chosen = slots[3], sum = 0;
            for (int s : slots) {
                sum += count[s];
                if (threshold < sum) {
                    chosen = s;
                    break;
                }
            }
            work.code[p] = colours[chosen];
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
