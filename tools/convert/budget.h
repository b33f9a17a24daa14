// The memory the running jobs of a batch may hold for decoded pixels, handed
// out in the order asked for: a job waits until its share is free, so a
// batch that works with one job at a time works with any number.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>

class MemoryBudget {
  public:
    explicit MemoryBudget(std::size_t total) : total_(total ? total : 1) {}
    // Waits for `wanted` bytes (the whole budget at most: a larger job runs
    // alone) and returns what was taken.
    std::size_t take(std::size_t wanted);
    void give(std::size_t taken);

  private:
    std::mutex lock_;
    std::condition_variable freed_;
    std::size_t total_, used_ = 0;
    unsigned long next_ = 0, serving_ = 0;  // tickets, first come first served
};

// Holds a share for a scope.
class BudgetShare {
  public:
    BudgetShare(MemoryBudget* budget, std::size_t wanted) : budget_(budget), taken_(budget ? budget->take(wanted) : 0) {}
    ~BudgetShare() { release(); }
    void release() {
        if (budget_) budget_->give(taken_);
        budget_ = nullptr;
    }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

  private:
    MemoryBudget* budget_;
    std::size_t taken_;
};
