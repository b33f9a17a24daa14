#include "tools/convert/filelayer.h"

#include <mutex>

#include "platform/files.h"

namespace {
std::mutex fileLayer;
}

int withoutIoChecks(const std::function<void()>& work) {
    std::lock_guard<std::mutex> lock(fileLayer);
    const bool checks = ioChecks;
    ioChecks = false;
    ioResult();  // a stale status would block every operation
    work();
    const int status = ioResult();
    ioChecks = checks;
    return status;
}
