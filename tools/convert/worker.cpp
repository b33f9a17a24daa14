#include "tools/convert/worker.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace {
// The size a thread's stack gets by default: the soft stack limit, within reason.
std::size_t stackSize() {
    rlimit limit{};
    std::size_t size = 8u << 20;
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= (1u << 20) &&
        limit.rlim_cur <= (64u << 20))
        size = limit.rlim_cur;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}
}  // namespace

void* Worker::run(void* self) {
    static_cast<Worker*>(self)->work_();
    return nullptr;
}

bool Worker::start(std::function<void()> work) {
    if (running_) return false;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = stackSize();
    // The page below the stack is a guard: an overflow faults, never writes elsewhere.
    void* area = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED) return false;
    ::mprotect(area, page, PROT_NONE);
    pthread_attr_t attributes;
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        if (::pthread_attr_setstack(&attributes, static_cast<char*>(area) + page, size) == 0) {
            work_ = std::move(work);
            started = ::pthread_create(&thread_, &attributes, &Worker::run, this) == 0;
        }
        ::pthread_attr_destroy(&attributes);
    }
    if (!started) {
        ::munmap(area, size + page);
        return false;
    }
    stack_ = area;
    mapped_ = size + page;
    running_ = true;
    return true;
}

void Worker::join() {
    if (!running_) return;
    ::pthread_join(thread_, nullptr);
    ::munmap(stack_, mapped_);
    running_ = false;
    stack_ = nullptr;
}
