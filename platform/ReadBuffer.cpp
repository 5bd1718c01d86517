#include "platform/ReadBuffer.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {

// As many buffers as threads read at once in a run (the passes have two); more are
// freed when given back.
constexpr size_t kKept = 8;

struct Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<uint8_t[]>> idle;
};

// Never destroyed: a thread may still give a buffer back while the process ends.
Pool& ThePool() {
    static Pool* const pool = new Pool;
    return *pool;
}

} // namespace

ReadBuffer::ReadBuffer() {
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (!pool.idle.empty()) {
            m_bytes = std::move(pool.idle.back());
            pool.idle.pop_back();
            return;
        }
    }
    m_bytes = std::make_unique_for_overwrite<uint8_t[]>(kSize);
}

ReadBuffer::~ReadBuffer() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.idle.size() < kKept)
        pool.idle.push_back(std::move(m_bytes));
}

} // namespace platform
