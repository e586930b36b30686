/*
 * Spreads an index range over threads, and runs ordered tasks behind the caller's back. Threads of
 * a batch and its caller draw chunk numbers from one atomic counter; the caller joins in only at
 * wait(), which rethrows a kept exception after the join. The serial worker instead takes tasks
 * from a mutex-guarded queue, and a single condition variable signals new tasks, finished tasks
 * and shutdown.
 */
#include "workers.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace platform::runtime {

namespace {

std::atomic<std::size_t> forcedCount{0};

std::size_t affinityCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace

std::size_t workerCount() {
    if (const std::size_t forced = forcedCount.load(std::memory_order_relaxed)) return forced;
    // Read each time: the bench and the user may pin the process after it started.
    return affinityCount();
}

void setWorkerCount(std::size_t count) {
    forcedCount.store(count, std::memory_order_relaxed);
}

// With 10 items, a grain of 4 and 8 CPUs there are 3 chunks, hence 3 slots. An empty range still
// gives 1, so parallelFor can subtract the caller's slot without wrapping below zero.
std::size_t slotsFor(std::size_t count, std::size_t grain) {
    const std::size_t chunks = grain == 0 ? count : (count + grain - 1) / grain;
    return std::max<std::size_t>(1, std::min(workerCount(), chunks));
}

Batch::Batch(std::size_t count, std::size_t grain, ChunkFunction fn, std::size_t threads)
    : count_(count),
      grain_(std::max<std::size_t>(grain, 1)),
      chunks_((count + grain_ - 1) / grain_),
      fn_(std::move(fn)) {
    // One chunk is left for the caller; the test for zero chunks keeps the subtraction from
    // wrapping.
    threads = std::min(threads, chunks_ > 0 ? chunks_ - 1 : 0);
    threads_.reserve(threads);
    try {
        for (std::size_t t = 0; t < threads; ++t)
            threads_.emplace_back([this, slot = t + 1] { work(slot); });
    } catch (...) {
        // No thread to be had: the caller does the rest in wait().
    }
}

Batch::~Batch() {
    // A batch left by an exception still must not outlive its threads; the error is dropped.
    failed_.store(true);
    join();
}

void Batch::work(std::size_t slot) {
    while (!failed_.load(std::memory_order_relaxed)) {
        // Relaxed order is enough to make each number unique; the chunks' output reaches the
        // caller through join().
        const std::size_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks_) return;
        const std::size_t first = chunk * grain_;
        try {
            // The last chunk may be short: 10 items by 4 leave 2 for the chunk starting at 8.
            fn_(first, std::min(grain_, count_ - first), slot);
        } catch (...) {
            const std::lock_guard lock(failure_);
            // A lower chunk already running can fail after a higher one, so the lowest number
            // wins.
            if (!error_ || chunk < failedChunk_) {
                error_ = std::current_exception();
                failedChunk_ = chunk;
            }
            failed_.store(true);
        }
    }
}

void Batch::join() {
    if (joined_) return;
    joined_ = true;
    for (std::thread& t : threads_) t.join();
}

void Batch::wait() {
    if (joined_) return;
    work(0);
    join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void parallelFor(std::size_t count, std::size_t grain, const ChunkFunction& fn) {
    Batch batch(count, grain, fn, slotsFor(count, grain) - 1);
    batch.wait();
}

SerialWorker::SerialWorker() {
    if (workerCount() < 2) return;
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: each task runs on the caller as it is handed over.
    }
}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::size_t SerialWorker::submit(std::function<void()> task) {
    if (!threaded()) {
        if (!error_) {
            try {
                task();
            } catch (...) {
                error_ = std::current_exception();
                failedTask_ = submitted_;
            }
        }
        return submitted_++;
    }
    std::size_t k = 0;
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        k = submitted_++;
    }
    // Callers blocked in wait() share this condition variable, so waking just one thread could
    // miss the worker.
    changed_.notify_all();
    return k;
}

void SerialWorker::wait(std::size_t k) {
    std::unique_lock lock(mutex_);
    // An error ends the wait too, since done_ stops advancing after a failure.
    changed_.wait(lock, [&] { return !threaded() || done_ > k || error_; });
    // The error is kept, so later waits throw again; if task 3 failed, wait(2) still returns
    // normally.
    if (error_ && failedTask_ <= k) std::rethrow_exception(error_);
}

void SerialWorker::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // Tested before the queue is read, which drops tasks still waiting.
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            if (failure) {
                error_ = failure;
                // Tasks run in order, so the number finished so far is the running task's own
                // number.
                failedTask_ = done_;
            }
            ++done_;
        }
        changed_.notify_all();
        if (failure) return;
    }
}

}  // namespace platform::runtime
