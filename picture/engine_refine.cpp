// Refinement of a dithered picture by direct binary search: each pair in
// turn takes whichever of its cell's four colours lowers the error the eye
// sees, pass after pass, until a pass changes nothing or the passes run out.
//
// The eye's error is the difference between result and source after a
// Gaussian blur in linear light (the viewing distance), each blurred sample's
// difference weighted by how much it matters there: the squared CIELAB
// distance plus a share of the squared 8-bit sRGB difference, both
// linearised once, near the dithered result's blurred colour (where the
// error lies; linearised at the source, the steep slopes near black let dark
// areas buy exactness with the bright ones). With that weight M(x) fixed,
// the error is a quadratic form, so changing one pair by d costs
//   2 d . sum_x h(x - p) M(x) f(x)  +  d . (sum_x h(x - p)^2 M(x)) d,
// f being the blurred difference: M f is kept up to date, the second sum is
// fixed. A change is taken only when it lowers the error, so the error never
// grows, and a picture the dither already matched exactly (f = 0) stays.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "picture/engine_parts.h"

namespace {
typedef float Lanes __attribute__((vector_size(16)));

// The blur: sigma 1.2 source pixels, what merges on a screen seen from a
// sofa; cut off at 2 pairs across and 3 rows down (below 1/50 of the centre).
constexpr float sigma = 1.2f;
constexpr int rx = 2, ry = 3;
constexpr int padWide = enginePairsWide + 2 * rx;
constexpr int padHigh = engineHeight + 2 * ry;

// Weight of the squared sRGB difference (8-bit units, per component) beside
// the squared CIELAB distance: more of it lowers the RGB error and raises
// CIELAB's; 0.2 lowered both against the plain dither on the tuning set.
constexpr float srgbShare = 0.2f;
// Where between the blurred source (0) and the blurred dithered result (1)
// the weights are linearised.
constexpr float linearisedAt = 0.8f;

struct Refinement {
    float h[2 * ry + 1][2 * rx + 1];
    Lanes weight[padHigh][padWide][3];  // M(x), by columns (it is symmetric); 0 outside
    Lanes weighted[padHigh][padWide];   // M(x) f(x)
    Lanes diff[padHigh][padWide];       // result - source per pair; 0 outside
    Lanes cost[enginePairs][3];         // sum h^2 M around each pair
};

inline Lanes lanes(const float* c) { return Lanes{c[0], c[1], c[2], 0.0f}; }

// d(8-bit sRGB) / d(linear) of one component.
float srgbSlope(float v) {
    if (v <= 0.0031308f) return 255.0f * 12.92f;
    return 255.0f * (1.055f / 2.4f) * std::pow(v, 1.0f / 2.4f - 1.0f);
}

// The same from a table over the square root of v (it is steep near black).
struct SlopeTable {
    static constexpr int size = 1024;
    float v[size + 1];
    SlopeTable() {
        for (int i = 0; i <= size; ++i) {
            const float r = static_cast<float>(i) / size;
            v[i] = srgbSlope(r * r);
        }
    }
    float operator()(float x) const {
        const float f = std::sqrt(std::clamp(x, 0.0f, 1.0f)) * size;
        const int i = std::min(static_cast<int>(f), size - 1);
        return v[i] + (v[i + 1] - v[i]) * (f - static_cast<float>(i));
    }
};
const SlopeTable srgbSlopeAt;

inline float labSlope(float t) {
    if (t <= 0.008856452f) return 7.787037f;
    const float c = engineCubeRoot(t);
    return 1.0f / (3.0f * c * c);
}

// M at a linear colour `c`.
inline void weightAt(const float* c, Lanes* columns) {
    static const float rgbToXyz[3][3] = {{0.4124564f / 0.95047f, 0.3575761f / 0.95047f, 0.1804375f / 0.95047f},
                                         {0.2126729f, 0.7151522f, 0.0721750f},
                                         {0.0193339f / 1.08883f, 0.1191920f / 1.08883f, 0.9503041f / 1.08883f}};
    float slope[3];
    for (int i = 0; i < 3; ++i)
        slope[i] = labSlope(std::max(rgbToXyz[i][0] * c[0] + rgbToXyz[i][1] * c[1] + rgbToXyz[i][2] * c[2], 0.0f));
    float j[3][3];  // rows: d(L, a, b) / d(r, g, b)
    for (int k = 0; k < 3; ++k) {
        const float fx = slope[0] * rgbToXyz[0][k], fy = slope[1] * rgbToXyz[1][k], fz = slope[2] * rgbToXyz[2][k];
        j[0][k] = 116.0f * fy;
        j[1][k] = 500.0f * (fx - fy);
        j[2][k] = 200.0f * (fy - fz);
    }
    float m[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) m[a][b] = j[0][a] * j[0][b] + j[1][a] * j[1][b] + j[2][a] * j[2][b];
    for (int a = 0; a < 3; ++a) {
        const float s = srgbSlopeAt(c[a]);
        m[a][a] += srgbShare * s * s;
    }
    for (int b = 0; b < 3; ++b) columns[b] = Lanes{m[0][b], m[1][b], m[2][b], 0.0f};
}

void prepare(Refinement& r, const EngineWork& work) {
    auto g = [](float t) { return std::exp(-t * t / (2.0f * sigma * sigma)); };
    float sum = 0;
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            // A pair is two pixels, 2 dx - 1/2 and 2 dx + 1/2 from the sample.
            const float w = g(static_cast<float>(dy)) * (g(2.0f * dx - 0.5f) + g(2.0f * dx + 0.5f));
            r.h[dy + ry][dx + rx] = w;
            sum += w;
        }
    for (auto& row : r.h)
        for (float& w : row) w /= sum;
    std::memset(r.weight, 0, sizeof r.weight);
    std::memset(r.weighted, 0, sizeof r.weighted);
    std::memset(r.diff, 0, sizeof r.diff);
    for (int y = 0; y < engineHeight; ++y)
        for (int x = 0; x < enginePairsWide; ++x) {
            const int p = y * enginePairsWide + x;
            r.diff[y + ry][x + rx] = lanes(work.palLin[work.code[p]]) - lanes(work.lin[p]);
        }
    // Samples lie on the pairs; the source is blurred with its edges
    // repeated (only for the weights), the difference with nothing outside.
    for (int y = 0; y < engineHeight; ++y)
        for (int x = 0; x < enginePairsWide; ++x) {
            Lanes source = {}, f = {};
            for (int dy = 0; dy <= 2 * ry; ++dy) {
                const int sy = std::clamp(y + dy - ry, 0, engineHeight - 1);
                for (int dx = 0; dx <= 2 * rx; ++dx) {
                    const int sx = std::clamp(x + dx - rx, 0, enginePairsWide - 1);
                    source += r.h[dy][dx] * lanes(work.lin[sy * enginePairsWide + sx]);
                    f += r.h[dy][dx] * r.diff[y + dy][x + dx];
                }
            }
            const Lanes at = source + linearisedAt * f;
            const float c[3] = {at[0], at[1], at[2]};
            Lanes* m = r.weight[y + ry][x + rx];
            weightAt(c, m);
            r.weighted[y + ry][x + rx] = m[0] * f[0] + m[1] * f[1] + m[2] * f[2];
        }
    for (int y = 0; y < engineHeight; ++y)
        for (int x = 0; x < enginePairsWide; ++x) {
            Lanes q0 = {}, q1 = {}, q2 = {};
            for (int dy = 0; dy <= 2 * ry; ++dy)
                for (int dx = 0; dx <= 2 * rx; ++dx) {
                    const float w = r.h[dy][dx] * r.h[dy][dx];
                    const Lanes* m = r.weight[y + dy][x + dx];
                    q0 += w * m[0];
                    q1 += w * m[1];
                    q2 += w * m[2];
                }
            Lanes* q = r.cost[y * enginePairsWide + x];
            q[0] = q0, q[1] = q1, q[2] = q2;
        }
}
}  // namespace

void refinePicture(EngineWork& work, int passes, int strength) {
    if (passes <= 0 || strength <= 0) return;
    // Below full strength each pair is held towards its own nearest colour.
    const float hold = static_cast<float>(100 - std::min(strength, 100)) / 100.0f;
    static thread_local std::unique_ptr<Refinement> kept;
    if (!kept) kept = std::make_unique<Refinement>();
    Refinement& r = *kept;
    prepare(r, work);
    // The pass in which each cell last changed: a pair whose cell and
    // neighbour cells (which hold every sample its change would meet, and
    // every pair those samples see) have not changed since it was last
    // tried has nothing new to gain.
    int changedIn[engineCells];
    std::fill(changedIn, changedIn + engineCells, -1);
    for (int pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (int y = 0; y < engineHeight; ++y)
            for (int x = 0; x < enginePairsWide; ++x) {
                const int q = x / 4, s = y / 8;
                if (pass > 0) {
                    int last = -1;
                    for (int ns = std::max(s - 1, 0); ns <= std::min(s + 1, 24); ++ns)
                        for (int nq = std::max(q - 1, 0); nq <= std::min(q + 1, 39); ++nq)
                            last = std::max(last, changedIn[ns * 40 + nq]);
                    if (last < pass - 1) {
                        x = 4 * q + 3;  // the rest of this cell's row is as quiet
                        continue;
                    }
                }
                const int p = y * enginePairsWide + x;
                // Sample (x + dx - rx, y + dy - ry) sees this pair with
                // weight h[dy][dx] (the kernel is symmetric).
                Lanes v = {};
                for (int dy = 0; dy <= 2 * ry; ++dy)
                    for (int dx = 0; dx <= 2 * rx; ++dx) v += r.h[dy][dx] * r.weighted[y + dy][x + dx];
                const Lanes* cost = r.cost[p];
                const std::uint8_t* colours = work.colours[s * 40 + q];
                const int now = work.code[p];
                const Lanes from = lanes(work.palLin[now]);
                float best = 0;
                int chosen = -1;
                Lanes change = {};
                for (int k = 0; k < 4; ++k) {
                    if (colours[k] == now) continue;
                    const Lanes d = lanes(work.palLin[colours[k]]) - from;
                    const Lanes t = (2.0f * v + cost[0] * d[0] + cost[1] * d[1] + cost[2] * d[2]) * d;
                    const float delta = t[0] + t[1] + t[2] + hold * (work.dist[p][colours[k]] - work.dist[p][now]);
                    if (delta < best) best = delta, chosen = colours[k], change = d;
                }
                if (chosen < 0) continue;
                work.code[p] = static_cast<std::uint8_t>(chosen);
                changedIn[s * 40 + q] = pass;
                changed = true;
                for (int dy = 0; dy <= 2 * ry; ++dy)
                    for (int dx = 0; dx <= 2 * rx; ++dx) {
                        const Lanes* m = r.weight[y + dy][x + dx];
                        r.weighted[y + dy][x + dx] += r.h[dy][dx] * (m[0] * change[0] + m[1] * change[1] + m[2] * change[2]);
                    }
            }
        if (!changed) break;
    }
}
