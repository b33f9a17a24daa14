// The file layer (platform/files.h) keeps a pending I/O status and an
// ioChecks flag per thread; the batch converter's threads never let a
// failure end the process.
#pragma once
#include <functional>

// Runs `work` with ioChecks off in this thread, and returns the I/O status it left
// (0 when everything succeeded).
int withoutIoChecks(const std::function<void()>& work);
