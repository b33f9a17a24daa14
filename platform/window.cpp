// The SDL2 window frontend: the console and graphics models shown as a VGA
// shows them, keys from SDL's key and text events, the tone through SDL audio.
//
// Presenting: the model is drawn into one streaming texture (720x400 for the
// text mode, 640x400 for graphics) and shown in the largest 4:3 rectangle of
// the window, letterboxed. The texture is first scaled by whole numbers with
// nearest-neighbour sampling to just above that rectangle, and only the last
// fraction is filtered, so pixels stay sharp without uneven rows or columns.
// A frame is drawn only when something visible changed, at most once per
// display refresh; waits sleep in SDL_WaitEventTimeout, waking for the blink.
//
// Failures of SDL calls are logged with SDL_GetError and worked around
// (software renderer, direct scaling, no sound) where that is possible.
//
// KELVOT_SCREENSHOT=name.png (or .bmp) writes what the window shows at each
// present; a name ending in "/" is a folder that gets NNNN.png, one a frame.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/pngfile.h"
#include "platform/window.h"
#include "platform/window_internal.h"

VgaFont windowFont;

namespace {
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* screenTexture = nullptr;  // streaming, textWidth_px x scanLines_px
SDL_Texture* prescaled = nullptr;      // render target of the whole-number scaling
int prescaledWidth_px = 0;
int prescaledHeight_px = 0;
bool targetsWork = false;
int maxTexture_px = 0;
bool videoStarted = false;

SDL_AudioDeviceID audioDevice = 0;
int audioRate_hz = 0;
std::atomic<unsigned> toneHz{0};
std::uint32_t tonePhase = 0;  // the audio thread's own

std::vector<std::uint32_t> pixels;

// What the last present showed, to tell whether the model changed since.
struct ShownFrame {
    bool valid;
    int flags;
    std::uint8_t text[textScreenBytes];
    int cursorX, cursorY;
    BlinkPhase blink;
};
ShownFrame shown;
bool redrawNeeded = false;  // exposed, resized, device reset
bool presentPending = false;
std::uint64_t lastPresent_ms = 0;
unsigned refreshInterval_ms = 16;
constexpr unsigned fallbackRefresh_hz = 60;

std::string screenshotPath;  // KELVOT_SCREENSHOT: a file, or a folder ending in '/'
unsigned screenshotCount = 0;

constexpr std::uint64_t forever = UINT64_MAX;

void logSdlFailure(const char* what) { std::fprintf(stderr, "kelvot: %s: %s\n", what, SDL_GetError()); }

// --- keys --------------------------------------------------------------------

struct ExtendedKey {
    SDL_Scancode code;
    std::uint8_t scan;
};
// By physical key, so every keyboard layout gives the same codes.
const ExtendedKey extendedKeys[] = {
    {SDL_SCANCODE_UP, scanUp},         {SDL_SCANCODE_DOWN, scanDown},
    {SDL_SCANCODE_LEFT, scanLeft},     {SDL_SCANCODE_RIGHT, scanRight},
    {SDL_SCANCODE_HOME, scanHome},     {SDL_SCANCODE_END, scanEnd},
    {SDL_SCANCODE_PAGEUP, scanPageUp}, {SDL_SCANCODE_PAGEDOWN, scanPageDown},
    {SDL_SCANCODE_INSERT, scanInsert}, {SDL_SCANCODE_DELETE, scanDelete},
    {SDL_SCANCODE_F1, scanF1},         {SDL_SCANCODE_F2, scanF2},
    {SDL_SCANCODE_F3, scanF3},         {SDL_SCANCODE_F4, scanF4},
    {SDL_SCANCODE_F5, scanF5},         {SDL_SCANCODE_F6, scanF6},
    {SDL_SCANCODE_F7, scanF7},         {SDL_SCANCODE_F8, scanF8},
    {SDL_SCANCODE_F9, scanF9},         {SDL_SCANCODE_F10, scanF10},
    {SDL_SCANCODE_F11, scanF11},       {SDL_SCANCODE_F12, scanF12},
};
// The keypad's second labels, which it has while Num Lock is off (with it
// on, its digits arrive as text).
const ExtendedKey keypadKeys[] = {
    {SDL_SCANCODE_KP_8, scanUp},       {SDL_SCANCODE_KP_2, scanDown},
    {SDL_SCANCODE_KP_4, scanLeft},     {SDL_SCANCODE_KP_6, scanRight},
    {SDL_SCANCODE_KP_7, scanHome},     {SDL_SCANCODE_KP_1, scanEnd},
    {SDL_SCANCODE_KP_9, scanPageUp},   {SDL_SCANCODE_KP_3, scanPageDown},
    {SDL_SCANCODE_KP_0, scanInsert},   {SDL_SCANCODE_KP_PERIOD, scanDelete},
};

void toggleFullscreen() {
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        logSdlFailure("cannot switch full screen");
    redrawNeeded = true;
}

void handleKeyDown(const SDL_KeyboardEvent& key) {
    SDL_Keycode sym = key.keysym.sym;
    SDL_Scancode code = key.keysym.scancode;
    Uint16 mod = key.keysym.mod;
    bool alt = (mod & KMOD_ALT) != 0;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    if (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
        if (!key.repeat) toggleFullscreen();
        return;
    }
    // Ctrl-C and Ctrl-Break, whatever else is held: the way out must work.
    if (ctrl && (sym == SDLK_c || sym == SDLK_PAUSE || sym == SDLK_CANCEL)) {
        requestBreak();
        return;
    }
    // Letters by what the layout prints on the key, as Ctrl+letter is named;
    // their text events carry control codes, which SDL drops.
    if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) {
        pushKey(static_cast<std::uint8_t>(sym - SDLK_a + 1));
        return;
    }
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: pushKey(13); return;
        case SDLK_ESCAPE: pushKey(27); return;
        case SDLK_BACKSPACE: pushKey(8); return;
        case SDLK_TAB:
            if (mod & KMOD_SHIFT)
                pushKey(0, scanShiftTab);
            else
                pushKey(9);
            return;
        default: break;
    }
    for (const ExtendedKey& k : extendedKeys)
        if (k.code == code) {
            pushKey(0, k.scan);
            return;
        }
    if (!(mod & KMOD_NUM))
        for (const ExtendedKey& k : keypadKeys)
            if (k.code == code) {
                pushKey(0, k.scan);
                return;
            }
}

// Typed text, UTF-8: each character with a CP437 code becomes that key.
void handleText(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        std::uint32_t cp = *p++;
        int more = cp < 0x80 ? 0 : (cp & 0xE0) == 0xC0 ? 1 : (cp & 0xF0) == 0xE0 ? 2 : (cp & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0) continue;
        cp = more == 0 ? cp : cp & (0x3Fu >> more);
        bool valid = true;
        for (int i = 0; i < more; ++i) {
            if ((*p & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (!valid) continue;
        std::uint8_t ch = unicodeToCp437(cp);
        if (ch) pushKey(ch);
    }
}

// --- presenting --------------------------------------------------------------

void updateRefreshInterval() {
    SDL_DisplayMode mode;
    unsigned hz = fallbackRefresh_hz;
    if (SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0)
        hz = static_cast<unsigned>(mode.refresh_rate);
    refreshInterval_ms = std::max(1u, 1000u / hz);
}

bool cursorOnScreen() {
    int x = cursorScreenX(), y = cursorScreenY();
    return x >= 0 && x < screenColumns && y >= 0 && y < screenRows;
}

bool anyBlinkingCell() {
    for (int i = 1; i < textScreenBytes; i += 2)
        if (textScreen[i] & 0x80) return true;
    return false;
}

// A minimised or hidden window shows nothing, so it gets no frames; the
// restore event brings a full redraw.
bool windowVisible() {
    return (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

bool somethingBlinks() { return !inGraphicsMode() && (cursorOnScreen() || anyBlinkingCell()); }

bool modelChanged(BlinkPhase blink) {
    if (!shown.valid || redrawNeeded) return true;
    if (graphicsFlags != shown.flags) return true;
    if (inGraphicsMode()) return graphicsDirty;
    if (std::memcmp(textScreen, shown.text, sizeof shown.text) != 0) return true;
    if (cursorScreenX() != shown.cursorX || cursorScreenY() != shown.cursorY) return true;
    if (cursorOnScreen() && blink.cursorShown != shown.blink.cursorShown) return true;
    return blink.textShown != shown.blink.textShown && anyBlinkingCell();
}

bool ensurePrescaled(int width_px, int height_px) {
    if (prescaled && prescaledWidth_px == width_px && prescaledHeight_px == height_px) return true;
    if (width_px > maxTexture_px || height_px > maxTexture_px) return false;
    if (prescaled) SDL_DestroyTexture(prescaled);
    prescaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                  width_px, height_px);
    if (!prescaled) {
        logSdlFailure("no render target, scaling directly");
        targetsWork = false;
        return false;
    }
    SDL_SetTextureScaleMode(prescaled, SDL_ScaleModeLinear);
    prescaledWidth_px = width_px;
    prescaledHeight_px = height_px;
    return true;
}

// Puts the model's pixels into `dst` of the window's back buffer.
void copyScaled(const SDL_Rect& src, const SDL_Rect& dst) {
    int xScale = std::max(1, (dst.w + src.w - 1) / src.w);
    int yScale = std::max(1, (dst.h + src.h - 1) / src.h);
    bool exact = dst.w == src.w * xScale && dst.h == src.h * yScale;
    if (!exact && targetsWork && ensurePrescaled(src.w * xScale, src.h * yScale)) {
        SDL_Rect whole{0, 0, src.w * xScale, src.h * yScale};
        if (SDL_SetRenderTarget(renderer, prescaled) == 0) {
            SDL_RenderCopy(renderer, screenTexture, &src, &whole);
            SDL_SetRenderTarget(renderer, nullptr);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, prescaled, &whole, &dst);
            return;
        }
        logSdlFailure("cannot draw into the render target, scaling directly");
        targetsWork = false;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, screenTexture, &src, &dst);
}

// Draws the current model into the back buffer and notes what it showed.
void drawFrame() {
    BlinkPhase blink = blinkPhaseAt(SDL_GetTicks64());
    int width_px = 0;
    renderCurrentModel(blink, pixels, width_px);
    SDL_Rect src{0, 0, width_px, scanLines_px};
    if (SDL_UpdateTexture(screenTexture, &src, pixels.data(), width_px * 4) != 0)
        logSdlFailure("cannot update the screen texture");
    int outWidth_px = 0, outHeight_px = 0;
    if (SDL_GetRendererOutputSize(renderer, &outWidth_px, &outHeight_px) != 0)
        SDL_GetWindowSize(window, &outWidth_px, &outHeight_px);
    DisplayRect area = fitDisplayArea(outWidth_px, outHeight_px);
    SDL_Rect dst{area.x, area.y, area.w, area.h};
    if (dst.w > 0 && dst.h > 0) copyScaled(src, dst);

    shown.valid = true;
    shown.flags = graphicsFlags;
    std::memcpy(shown.text, textScreen, sizeof shown.text);
    shown.cursorX = cursorScreenX();
    shown.cursorY = cursorScreenY();
    shown.blink = blink;
    graphicsDirty = false;
    redrawNeeded = false;
}

bool readOutput(std::vector<std::uint32_t>& out, int& width_px, int& height_px) {
    if (SDL_GetRendererOutputSize(renderer, &width_px, &height_px) != 0) {
        logSdlFailure("cannot get the window's size");
        return false;
    }
    out.assign(static_cast<std::size_t>(width_px) * height_px, 0);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, out.data(), width_px * 4) != 0) {
        logSdlFailure("cannot read the window's pixels");
        return false;
    }
    return true;
}

bool endsWith(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Writes what the window shows: PNG for a .png name or a folder, else BMP.
void saveScreenshot() {
    std::vector<std::uint32_t> out;
    int w = 0, h = 0;
    if (!readOutput(out, w, h)) return;
    std::string path = screenshotPath;
    if (endsWith(path, "/")) {
        char name[32];
        std::snprintf(name, sizeof name, "%04u.png", screenshotCount++);
        path += name;
    }
    if (endsWith(path, ".png") || endsWith(path, ".PNG")) {
        std::vector<std::uint8_t> rgb(out.size() * 3);
        for (std::size_t i = 0; i < out.size(); ++i) {
            rgb[i * 3] = static_cast<std::uint8_t>(out[i] >> 16);
            rgb[i * 3 + 1] = static_cast<std::uint8_t>(out[i] >> 8);
            rgb[i * 3 + 2] = static_cast<std::uint8_t>(out[i]);
        }
        if (!writePngFile(path.c_str(), w, h, rgb.data(), w * 3))
            std::fprintf(stderr, "kelvot: cannot write the screenshot %s\n", path.c_str());
        return;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(out.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGB888);
    if (!surface) {
        logSdlFailure("cannot make the screenshot");
        return;
    }
    if (SDL_SaveBMP(surface, path.c_str()) != 0) logSdlFailure("cannot write the screenshot");
    SDL_FreeSurface(surface);
}

void presentNow() {
    drawFrame();
    if (!screenshotPath.empty()) saveScreenshot();
    SDL_RenderPresent(renderer);
    lastPresent_ms = SDL_GetTicks64();
    presentPending = false;
}

// Presents when the model changed, or notes it for the next refresh when
// the last frame went out less than a refresh ago.
void presentIfChanged() {
    if (!windowVisible()) {
        presentPending = false;
        return;
    }
    std::uint64_t now = SDL_GetTicks64();
    if (!modelChanged(blinkPhaseAt(now))) {
        presentPending = false;
        return;
    }
    if (shown.valid && now - lastPresent_ms < refreshInterval_ms) {
        presentPending = true;
        return;
    }
    presentNow();
}

// --- events and waits --------------------------------------------------------

bool createScreenTexture() {
    screenTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                      textWidth_px, scanLines_px);
    if (!screenTexture) return false;
    SDL_SetTextureScaleMode(screenTexture, SDL_ScaleModeNearest);
    return true;
}

void handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: requestBreak(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: requestBreak(); break;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: updateRefreshInterval(); redrawNeeded = true; break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED: redrawNeeded = true; break;
                default: break;
            }
            break;
        case SDL_KEYDOWN: handleKeyDown(e.key); break;
        case SDL_TEXTINPUT: handleText(e.text.text); break;
        case SDL_RENDER_TARGETS_RESET: redrawNeeded = true; break;
        case SDL_RENDER_DEVICE_RESET:
            // The textures went with the device.
            if (prescaled) SDL_DestroyTexture(prescaled);
            prescaled = nullptr;
            prescaledWidth_px = prescaledHeight_px = 0;
            if (screenTexture) SDL_DestroyTexture(screenTexture);
            if (!createScreenTexture()) logSdlFailure("cannot recreate the screen texture");
            redrawNeeded = true;
            break;
        default: break;
    }
}

void drainEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e);
}

// Sleeps in the event wait until `deadline_ms` (forever: none), a break, or
// with `untilKey` a key; wakes for blink toggles and deferred presents.
void waitLoop(std::uint64_t deadline_ms, bool untilKey) {
    drainEvents();
    for (;;) {
        if (screenTexture) presentIfChanged();
        if (breakRequested() || (untilKey && keyQueued())) return;
        std::uint64_t now = SDL_GetTicks64();
        if (deadline_ms != forever && now >= deadline_ms) return;
        std::uint64_t wake = deadline_ms;
        if (somethingBlinks() && windowVisible()) wake = std::min(wake, nextBlinkToggle_ms(now));
        if (presentPending) wake = std::min(wake, lastPresent_ms + refreshInterval_ms);
        SDL_Event e;
        int got;
        if (wake == forever) {
            got = SDL_WaitEvent(&e);
            // A broken event queue must not turn this into a busy loop.
            if (!got) SDL_Delay(refreshInterval_ms);
        } else {
            std::uint64_t wait = wake > now ? wake - now : 0;
            got = SDL_WaitEventTimeout(&e, static_cast<int>(std::min<std::uint64_t>(wait, INT_MAX)));
        }
        if (got) {
            handleEvent(e);
            drainEvents();
        }
    }
}

// --- sound -------------------------------------------------------------------

void SDLCALL audioCallback(void*, Uint8* stream, int len) {
    fillSquareWave(reinterpret_cast<std::int16_t*>(stream), len / 2,
                   toneHz.load(std::memory_order_relaxed), audioRate_hz, tonePhase);
}

void startAudio() {
    if (!soundEnabled()) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logSdlFailure("no sound");
        return;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 12 ms, so a beep starts and stops on time
    want.callback = audioCallback;
    audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audioDevice == 0) {
        logSdlFailure("no sound");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    audioRate_hz = have.freq;
    tonePhase = 0;
    toneHz.store(0);
    SDL_PauseAudioDevice(audioDevice, 0);
}

void stopAudio() {
    toneHz.store(0);
    if (audioDevice) {
        SDL_CloseAudioDevice(audioDevice);
        audioDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void releaseVideo() {
    if (prescaled) SDL_DestroyTexture(prescaled);
    if (screenTexture) SDL_DestroyTexture(screenTexture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    prescaled = screenTexture = nullptr;
    renderer = nullptr;
    window = nullptr;
    prescaledWidth_px = prescaledHeight_px = 0;
}

bool failStart(std::string& why, const std::string& what) {
    why = what + ": " + SDL_GetError();
    releaseVideo();
    SDL_Quit();
    videoStarted = false;
    return false;
}
}  // namespace

// --- the frontend ------------------------------------------------------------

const HostHooks windowHooks = {windowPresent, windowWaitInput, windowDelay, windowTone, windowStop,
                               false};

bool windowStart(std::string& why) {
    if (videoStarted) return true;
    if (!loadVgaFont(KELVOT_FONT_PATH, windowFont, why)) return false;
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A window among others: leave the desktop's compositor on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "kelvot");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // presents are paced here; waits stay exact
    // The desktop the environment names, so that SDL does not try (and
    // complain about) the other one first.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool driverNamed = asked && *asked;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool onX11 = x11 && *x11, onWayland = wayland && *wayland;
    if (!driverNamed && onX11 != onWayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, onX11 ? "x11" : "wayland");
    int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (!driverNamed) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started != 0) return failStart(why, "SDL's video cannot start");
    videoStarted = true;
    // Where no desktop answers, SDL falls back on its offscreen driver: a
    // window nobody sees, waiting for keys nobody can type. Only a driver
    // asked for by name (SDL_VIDEODRIVER) is taken beyond X11 and Wayland.
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string driverName = driver ? driver : "no";
    if (!driverNamed && driverName != "x11" && driverName != "wayland") {
        SDL_SetError("SDL found only its %s video driver", driverName.c_str());
        return failStart(why, "no desktop to open a window on");
    }

    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        scale = initialWindowScale(usable.w, usable.h);
    else
        logSdlFailure("cannot tell the desktop's size");
    window = SDL_CreateWindow("kelvot", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              baseWindowWidth_px * scale, baseWindowHeight_px * scale,
                              SDL_WINDOW_RESIZABLE);
    if (!window) return failStart(why, "cannot open a window");
    SDL_SetWindowMinimumSize(window, baseWindowWidth_px / 2, baseWindowHeight_px / 2);

    // Any renderer, the accelerated ones first; then the software one.
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        logSdlFailure("no renderer, trying the software one");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) return failStart(why, "cannot create a renderer");
    SDL_RendererInfo info;
    maxTexture_px = 4096;
    if (SDL_GetRendererInfo(renderer, &info) == 0 && info.max_texture_width > 0 &&
        info.max_texture_height > 0)
        maxTexture_px = std::min(info.max_texture_width, info.max_texture_height);
    targetsWork = SDL_RenderTargetSupported(renderer) == SDL_TRUE;
    if (!createScreenTexture()) return failStart(why, "cannot create the screen texture");

    updateRefreshInterval();
    startAudio();
    SDL_StartTextInput();
    const char* shot = std::getenv("KELVOT_SCREENSHOT");
    screenshotPath = shot ? shot : "";
    screenshotCount = 0;
    shown.valid = false;
    presentPending = false;
    redrawNeeded = true;
    hostAttach(&windowHooks);
    return true;
}

void windowStop() {
    hostDetach(&windowHooks);
    if (!videoStarted) return;
    stopAudio();
    releaseVideo();
    SDL_Quit();
    videoStarted = false;
}

void windowPresent() {
    if (!screenTexture) return;
    presentIfChanged();
}

void windowWaitInput(int timeoutMs) {
    if (!videoStarted) return;
    if (timeoutMs == 0) {
        drainEvents();
        if (screenTexture) presentIfChanged();
        return;
    }
    waitLoop(timeoutMs < 0 ? forever : SDL_GetTicks64() + static_cast<unsigned>(timeoutMs), true);
}

void windowDelay(unsigned ms) {
    if (!videoStarted) return;
    // Keys typed meanwhile queue up; only a break cuts the wait short, as
    // the program ends at once then.
    waitLoop(SDL_GetTicks64() + ms, false);
}

void windowTone(unsigned hz) {
    if (!audioDevice) return;
    toneHz.store(hz, std::memory_order_relaxed);
}

bool windowCaptureOutput(std::vector<std::uint32_t>& out, int& width_px, int& height_px) {
    if (!screenTexture) return false;
    drawFrame();
    bool ok = readOutput(out, width_px, height_px);
    SDL_RenderPresent(renderer);
    lastPresent_ms = SDL_GetTicks64();
    presentPending = false;
    return ok;
}

void windowResizeForTest(int width_px, int height_px) {
    if (!window) return;
    SDL_SetWindowSize(window, width_px, height_px);
    drainEvents();
    redrawNeeded = true;
}

bool windowIsFullscreen() { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }
bool windowHasAudio() { return audioDevice != 0; }
