// Internal to platform/: the frontends that present the console and graphics
// models and deliver keys, tones and time. One is chosen at start:
//   KELVOT_FRONTEND=headless|terminal|window forces one (a clear error when
//   it cannot start); otherwise the window when DISPLAY or WAYLAND_DISPLAY is
//   set and SDL's video starts, else the terminal.
#pragma once
#include <string>

enum class FrontendKind { none, headless, terminal, window };
extern FrontendKind frontendKind;

// Chooses and starts the frontend (does nothing if one runs already).
void frontendStart();
// Restores the host: terminal modes, window, audio. Safe to call twice and
// from the exit paths (run-time error, break, signals).
void frontendStop();
// Shows the current model (text screen or graphics framebuffer).
void frontendPresent();
// Waits for input up to timeoutMs (-1: until a key or a break arrives) and
// pushes whatever keys came. Never spins.
void frontendWaitInput(int timeoutMs);
// Waits ms milliseconds of (real or virtual) time, queuing keys meanwhile.
void frontendDelay(unsigned ms);
// Starts a tone of hz Hz; 0 stops it.
void frontendTone(unsigned hz);
// KELVOT_SOUND=off silences tones (the waits stay).
bool soundEnabled();

// Each frontend's half; frontend.cpp switches on frontendKind.
bool headlessStart();
void headlessStop();
void headlessPresent();
void headlessWaitInput(int timeoutMs);
void headlessDelay(unsigned ms);
void headlessTone(unsigned hz);
void headlessSetTitle(const std::string& title);

// Returns false with a reason in `why` when the terminal cannot be used.
bool terminalStart(std::string& why);
void terminalStop();
void terminalPresent();
void terminalWaitInput(int timeoutMs);
void terminalDelay(unsigned ms);
void terminalTone(unsigned hz);

bool windowStart(std::string& why);
void windowStop();
void windowPresent();
void windowWaitInput(int timeoutMs);
void windowDelay(unsigned ms);
void windowTone(unsigned hz);
void windowSetTitle(const std::string& title);
