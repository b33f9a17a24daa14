// Placeholder until the terminal frontend lands.
#include "platform/frontend.h"
bool terminalStart(std::string& why) { why = "not built yet"; return false; }
void terminalStop() {}
void terminalPresent() {}
void terminalWaitInput(int) {}
void terminalDelay(unsigned) {}
void terminalTone(unsigned) {}
