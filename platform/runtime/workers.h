#pragma once

// Work split over the CPUs the process may run on. A range [0, count) is cut into chunks that
// the calling thread and up to (CPUs - 1) threads of its own claim one at a time, so a slow CPU
// takes fewer. Threads live for one batch and are joined before its wait returns; with one CPU no
// thread is started and everything runs on the caller. Workers must not print nor touch state
// another thread reads: each chunk writes only its own part of the output.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::runtime {

// The CPUs the process may run on (its affinity mask), at least 1; or the count set below.
std::size_t workerCount();
// Sets the count workerCount gives (0: back to the affinity mask). For tests, which check that
// several workers give the same result as one, whatever machine they run on.
void setWorkerCount(std::size_t count);

// fn(first, count, slot) for chunks of up to `grain` items covering [0, count) exactly once;
// `slot` (below the batch's slots()) names the thread running the chunk, so per-thread scratch
// can be kept by slot. Chunks run in no particular order and on several threads at once.
using ChunkFunction = std::function<void(std::size_t first, std::size_t count, std::size_t slot)>;

// A batch of chunks being worked through. Started by the constructor on `threads` threads of
// its own; wait() (or the destructor) has the caller claim what is left, joins the threads and
// rethrows the exception of the earliest failed chunk. After a failure no further chunk starts.
class Batch {
  public:
    Batch(std::size_t count, std::size_t grain, ChunkFunction fn, std::size_t threads);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch();

    void wait();
    // Slot 0 is the caller's; the threads have 1 to `threads`.
    std::size_t slots() const { return threads_.size() + 1; }

  private:
    void work(std::size_t slot);
    void join();

    std::size_t count_, grain_, chunks_;
    ChunkFunction fn_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex failure_;
    std::size_t failedChunk_ = 0;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
    bool joined_ = false;
};

// The number of slots a batch of `count` items in chunks of `grain` gets from workerCount().
std::size_t slotsFor(std::size_t count, std::size_t grain);

// Runs a batch over [0, count) on workerCount() threads (the caller one of them) and waits.
void parallelFor(std::size_t count, std::size_t grain, const ChunkFunction& fn);

// Tasks run one after the other in the order handed over, on one thread of their own, while the
// caller goes on; with a single CPU (or no thread to be had) each runs on the caller as it is
// handed over. A task that throws stops the rest: none after it runs, and waiting for it or a
// later one rethrows its error. The destructor lets the running task finish, drops the others
// and joins.
class SerialWorker {
  public:
    SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    ~SerialWorker();

    bool threaded() const { return thread_.joinable(); }
    // Hands the next task over; returns its number (0, 1, ...).
    std::size_t submit(std::function<void()> task);
    // Waits until task k (handed over) has run; rethrows the error of the earliest failed task up
    // to k.
    void wait(std::size_t k);

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;  // handed over, not yet run
    std::size_t submitted_ = 0, done_ = 0;
    std::size_t failedTask_ = 0;
    std::exception_ptr error_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::runtime
