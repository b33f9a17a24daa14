#include "app/program.h"
#include "platform/frontend.h"
#include "platform/runtime.h"

int main() {
    frontendStart();
    haltProgram(kelvotMain());
}
