// The Convert item of the Bmp menu: the bitmap converted live while the user
// adjusts the C64 target palette with single keys.
#pragma once

void bmpConvert();

#include <cstdint>

struct Palette;

// Applies one key of the conversion to the target palette: space colours,
// q/z red, w/x green, e/c blue, r/v all three up/down by one step (entries
// 0..15), o grey table, p colour table; any other key changes nothing.
// Returns true for the keys that also reload the display palette (o, p).
bool adjustTargetPalette(Palette& target, std::uint8_t key);
