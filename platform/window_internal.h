// Internal to the SDL window frontend: how the console and graphics models
// become pixels, and the hooks its tests use.
//
// Sizes (pixels of the emulated display unless the name says otherwise):
//   cellWidth_px  = 9     a text cell: 8 glyph columns and the ninth
//   cellHeight_px = 16    glyph rows per cell
//   textWidth_px  = 720   80 cells
//   scanLines_px  = 400   both text and graphics use 400 scan lines
//   graphicsWidth_px = 640  320 graphics pixels, each two wide, so that the
//                           pixel aspect matches the text mode's 4:3 area
//   baseWindowWidth_px x baseWindowHeight_px = 720 x 540, the 4:3 display
//                           area at scale 1
//   cursorFirstRow, cursorLastRow: the underline cursor's rows in a cell
// Pixels are 32-bit 0x00RRGGBB (SDL_PIXELFORMAT_RGB888).
// Times are milliseconds (_ms) since SDL started, or any steady origin.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/vgafont.h"

constexpr int cellWidth_px = 9;
constexpr int cellHeight_px = 16;
constexpr int textWidth_px = 80 * cellWidth_px;
constexpr int scanLines_px = 25 * cellHeight_px;
constexpr int graphicsWidth_px = 640;
constexpr int baseWindowWidth_px = 720;
constexpr int baseWindowHeight_px = 540;
constexpr int maxWindowScale = 2;
constexpr int cursorFirstRow = 14;
constexpr int cursorLastRow = 15;

// The VGA's blink: its 70 Hz frame counter toggles the cursor every 8 frames
// and blinking text every 16.
struct BlinkPhase {
    bool cursorShown;
    bool textShown;  // foreground of attribute bit 7 cells
};
BlinkPhase blinkPhaseAt(std::uint64_t time_ms);
// The first time after time_ms at which either phase changes.
std::uint64_t nextBlinkToggle_ms(std::uint64_t time_ms);

std::uint32_t textColourRgb(int colour);                       // 0..15
std::uint32_t dacColourRgb(const std::uint8_t* dac, int index);  // 6-bit components to 8

// A text screen image (80x25 cells of character, attribute) into
// textWidth_px x scanLines_px pixels at `out` (row pitch pitch_px). The cursor
// is drawn when it stands on the screen and blink.cursorShown.
void renderTextScreen(const std::uint8_t* text, const VgaFont& font, int cursorX, int cursorY,
                      BlinkPhase blink, std::uint32_t* out, int pitch_px);
// A graphics framebuffer (320 wide, pitch 320; 200 rows for flags 0, 400 for
// flags 2) into graphicsWidth_px x scanLines_px pixels.
void renderGraphicsScreen(const std::uint8_t* pixels, int flags, const std::uint8_t* dac,
                          std::uint32_t* out, int pitch_px);

// The current model (text screen with the console's cursor, or the graphics
// framebuffer with dacPalette) with the window frontend's font. Fills `out`
// with width_px x scanLines_px pixels, pitch width_px; width_px is
// textWidth_px or graphicsWidth_px.
void renderCurrentModel(BlinkPhase blink, std::vector<std::uint32_t>& out, int& width_px);

struct DisplayRect {
    int x, y, w, h;
};
// The largest 4:3 rectangle centred in an output of outWidth_px x outHeight_px.
DisplayRect fitDisplayArea(int outWidth_px, int outHeight_px);
// The largest scale 1..maxWindowScale whose window fits the usable desktop
// (leaving room for the window's frame); 1 when even that does not fit.
int initialWindowScale(int usableWidth_px, int usableHeight_px);

// The tone: a square wave of hz at rate_hz samples per second; `phase` is
// the position in the cycle (2^32 = one cycle), kept across calls so
// buffers join without clicks. hz 0 gives silence.
constexpr std::int16_t toneAmplitude = 6000;
void fillSquareWave(std::int16_t* out, int samples, unsigned hz, int rate_hz, std::uint32_t& phase);

// Test hooks, valid while the window frontend runs.
extern VgaFont windowFont;
// Draws the current model through the renderer exactly as a present does and
// reads the output back (SDL_RenderReadPixels), then presents it.
bool windowCaptureOutput(std::vector<std::uint32_t>& pixels, int& width_px, int& height_px);
// Sets the window's output size (as a user's resize would).
void windowResizeForTest(int width_px, int height_px);
bool windowIsFullscreen();
bool windowHasAudio();
