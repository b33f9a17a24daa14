// The file layer (platform/files.h) keeps one pending I/O status and one
// ioChecks flag for the whole process; the batch converter's threads take
// turns at it, and never let a failure end the process.
#pragma once
#include <functional>

// Runs `work` alone, with ioChecks off, and returns the I/O status it left
// (0 when everything succeeded).
int withoutIoChecks(const std::function<void()>& work);
