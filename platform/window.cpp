// Placeholder until the window frontend lands.
#include "platform/frontend.h"
bool windowStart(std::string& why) { why = "not built yet"; return false; }
void windowStop() {}
void windowPresent() {}
void windowWaitInput(int) {}
void windowDelay(unsigned) {}
void windowTone(unsigned) {}
