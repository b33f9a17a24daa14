#include "app/program.h"
#include "platform/runtime.h"

int main() { haltProgram(kelvotMain()); }
