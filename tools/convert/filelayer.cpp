#include "tools/convert/filelayer.h"

#include "platform/files.h"

int withoutIoChecks(const std::function<void()>& work) {
    const bool checks = ioChecks;
    ioChecks = false;
    ioResult();  // a stale status would block every operation
    work();
    const int status = ioResult();
    ioChecks = checks;
    return status;
}
