// Chooses the frontend at start and routes the console's host requests to it.
#include "platform/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"

FrontendKind frontendKind = FrontendKind::none;

namespace {
FrontendKind forcedKind = FrontendKind::none;
bool stopping = false;

[[noreturn]] void cannotStart(const char* what, const std::string& why) {
    std::fprintf(stderr, "kelvot: cannot start the %s frontend: %s\n", what, why.c_str());
    std::exit(1);
}
}  // namespace

void useHeadlessFrontend() { forcedKind = FrontendKind::headless; }

bool soundEnabled() {
    const char* s = std::getenv("KELVOT_SOUND");
    return !(s && std::strcmp(s, "off") == 0);
}

void frontendStart() {
    if (frontendKind != FrontendKind::none) return;
    stopping = false;
    FrontendKind want = forcedKind;
    const char* env = std::getenv("KELVOT_FRONTEND");
    if (want == FrontendKind::none && env && *env) {
        if (std::strcmp(env, "headless") == 0)
            want = FrontendKind::headless;
        else if (std::strcmp(env, "terminal") == 0)
            want = FrontendKind::terminal;
        else if (std::strcmp(env, "window") == 0)
            want = FrontendKind::window;
        else
            cannotStart(env, "KELVOT_FRONTEND must be window, terminal or headless");
    }
    std::string why;
    switch (want) {
        case FrontendKind::headless:
            headlessStart();
            frontendKind = FrontendKind::headless;
            return;
        case FrontendKind::terminal:
            if (!terminalStart(why)) cannotStart("terminal", why);
            frontendKind = FrontendKind::terminal;
            return;
        case FrontendKind::window:
            if (!windowStart(why)) cannotStart("window", why);
            frontendKind = FrontendKind::window;
            return;
        case FrontendKind::none:
            break;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (((x11 && *x11) || (wayland && *wayland)) && windowStart(why)) {
        frontendKind = FrontendKind::window;
        return;
    }
    std::string terminalWhy;
    if (!terminalStart(terminalWhy)) cannotStart("terminal", terminalWhy);
    frontendKind = FrontendKind::terminal;
}

void frontendStop() {
    if (stopping) return;
    stopping = true;
    switch (frontendKind) {
        case FrontendKind::headless: headlessStop(); break;
        case FrontendKind::terminal: terminalStop(); break;
        case FrontendKind::window: windowStop(); break;
        case FrontendKind::none: break;
    }
    frontendKind = FrontendKind::none;
    stopping = false;
}

void frontendPresent() {
    switch (frontendKind) {
        case FrontendKind::headless: headlessPresent(); break;
        case FrontendKind::terminal: terminalPresent(); break;
        case FrontendKind::window: windowPresent(); break;
        case FrontendKind::none: break;
    }
}

void frontendWaitInput(int timeoutMs) {
    switch (frontendKind) {
        case FrontendKind::headless: headlessWaitInput(timeoutMs); break;
        case FrontendKind::terminal: terminalWaitInput(timeoutMs); break;
        case FrontendKind::window: windowWaitInput(timeoutMs); break;
        case FrontendKind::none: break;
    }
}

void frontendDelay(unsigned ms) {
    switch (frontendKind) {
        case FrontendKind::headless: headlessDelay(ms); break;
        case FrontendKind::terminal: terminalDelay(ms); break;
        case FrontendKind::window: windowDelay(ms); break;
        case FrontendKind::none: break;
    }
}

void frontendTone(unsigned hz) {
    switch (frontendKind) {
        case FrontendKind::headless: headlessTone(hz); break;
        case FrontendKind::terminal: terminalTone(hz); break;
        case FrontendKind::window: windowTone(hz); break;
        case FrontendKind::none: break;
    }
}

void setDisplayTitle(std::string_view title) {
    // The terminal's own title is the user's: it is left alone.
    if (frontendKind == FrontendKind::window) windowSetTitle(std::string(title));
    if (frontendKind == FrontendKind::headless) headlessSetTitle(std::string(title));
}
