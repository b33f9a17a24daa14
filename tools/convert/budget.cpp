#include "tools/convert/budget.h"

std::size_t MemoryBudget::take(std::size_t wanted) {
    if (wanted > total_) wanted = total_;
    std::unique_lock<std::mutex> hold(lock_);
    const unsigned long ticket = next_++;
    freed_.wait(hold, [&] { return ticket == serving_ && used_ + wanted <= total_; });
    used_ += wanted;
    ++serving_;
    freed_.notify_all();
    return wanted;
}

void MemoryBudget::give(std::size_t taken) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        used_ -= taken;
    }
    freed_.notify_all();
}
