// A batch thread whose stack the program maps and unmaps itself. glibc keeps
// the stacks of ended threads for reuse; under an address-space limit that
// would hold back the room an input tried again alone needs.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

class Worker {
  public:
    Worker() = default;
    ~Worker() { join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `work` on a new thread; false when no thread or stack can be had.
    bool start(std::function<void()> work);
    // Waits for the thread and gives its stack back.
    void join();
    bool running() const { return running_; }

  private:
    static void* run(void* self);
    std::function<void()> work_;
    pthread_t thread_{};
    void* stack_ = nullptr;
    std::size_t mapped_ = 0;
    bool running_ = false;
};
