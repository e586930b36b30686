/*
 * Checks how work is divided among threads. parallelFor and Batch cut a range of items into chunks
 * and call back with the first item, the length and a slot number, while SerialWorker runs
 * submitted tasks one after another and lets the caller wait for them by index. The worker count
 * is state that outlives a single test, so a test that needs a certain count holds a ForcedWorkers
 * before it starts work. Callbacks write to locals of the test by reference, so results are read
 * only after the work was waited for. Short sleeps make threads overlap, or expose one that is
 * still running.
 */
#include "platform/runtime/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform::runtime;

namespace {

// Restores the machine's own worker count when a test ends.
struct ForcedWorkers {
    explicit ForcedWorkers(std::size_t n) { setWorkerCount(n); }
    ~ForcedWorkers() { setWorkerCount(0); }
};

}  // namespace

TEST(Workers, EveryItemIsCoveredExactlyOnce) {
    struct Case {
        std::size_t workers, count, grain;
    };
    // The cases include a short last chunk (1000 items by 7 leave 6 after 142 full chunks), a
    // single chunk for all items, no items at all, more workers than items, and a grain of 0,
    // which must act like 1.
    for (const Case c : {Case{1, 1000, 7}, Case{2, 1000, 7}, Case{4, 1000, 1000}, Case{3, 0, 5},
                         Case{8, 3, 1}, Case{4, 10001, 64}, Case{2, 5, 0}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.count) +
                     " items in chunks of " + std::to_string(c.grain));
        const ForcedWorkers forced(c.workers);
        // Atomics can be neither copied nor moved, so the vector gets its final size here; the
        // counters start at zero.
        std::vector<std::atomic<int>> seen(c.count);
        std::atomic<std::size_t> maxSlot{0};
        parallelFor(c.count, c.grain, [&](std::size_t first, std::size_t n, std::size_t slot) {
            EXPECT_GT(n, 0u);
            EXPECT_LE(n, std::max<std::size_t>(c.grain, 1));
            for (std::size_t k = first; k < first + n; ++k) seen[k].fetch_add(1);
            std::size_t m = maxSlot.load();
            // A failed exchange reloads m with the current maximum, so the loop ends once this
            // slot is stored or another thread has stored one at least as high.
            while (slot > m && !maxSlot.compare_exchange_weak(m, slot)) {
            }
        });
        for (std::size_t k = 0; k < c.count; ++k) ASSERT_EQ(seen[k].load(), 1) << "item " << k;
        // Slots are numbered from 0, so 4 workers may use 0 to 3. With no items maxSlot stays 0
        // and still passes.
        EXPECT_LT(maxSlot.load(), std::max<std::size_t>(c.workers, 1));
    }
}

TEST(Workers, OneCpuRunsEverythingOnTheCaller) {
    const ForcedWorkers forced(1);
    const auto caller = std::this_thread::get_id();
    // Plain, unsynchronised variables are enough here only because all chunks must run on the
    // calling thread.
    std::set<std::size_t> slots;
    bool elsewhere = false;
    parallelFor(100, 3, [&](std::size_t, std::size_t, std::size_t slot) {
        slots.insert(slot);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(slots, std::set<std::size_t>{0});
    // A batch started with no threads does nothing until it is waited for.
    int done = 0;
    // The last argument is the number of extra threads. With 0 the only slot is that of the thread
    // that calls wait, so done needs no atomic.
    Batch batch(
        4, 1, [&](std::size_t, std::size_t, std::size_t) { ++done; }, 0);
    EXPECT_EQ(batch.slots(), 1u);
    EXPECT_EQ(done, 0);
    batch.wait();
    EXPECT_EQ(done, 4);
}

TEST(Workers, SeveralCpusUseOtherThreads) {
    const ForcedWorkers forced(3);
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    parallelFor(64, 1, [&](std::size_t, std::size_t, std::size_t) {
        if (std::this_thread::get_id() != caller) elsewhere = true;
        // Without the sleep the caller could finish all 64 chunks before another thread gets
        // going; alone it would now need at least 12.8 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    EXPECT_TRUE(elsewhere.load());
}

TEST(Workers, TheEarliestFailureReachesTheCallerAfterEveryThreadStopped) {
    for (std::size_t workers : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const ForcedWorkers forced(workers);
        std::atomic<int> running{0};
        try {
            parallelFor(200, 1, [&](std::size_t first, std::size_t, std::size_t) {
                running.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                running.fetch_sub(1);
                // The counter is lowered before the throw, so a failing chunk does not itself
                // leave running above zero.
                if (first == 3 || first == 150) throw std::runtime_error(std::to_string(first));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // Chunk 150 may only fail if chunk 3 did, and then 3 is the one reported.
            EXPECT_STREQ(e.what(), "3");
        }
        // Zero means no callback was still in progress when the exception arrived. A late one
        // would use running after its scope ended.
        EXPECT_EQ(running.load(), 0);
    }
}

TEST(Workers, ABatchRunsBesideTheCallerAndIsJoinedByItsWait) {
    const ForcedWorkers forced(2);
    std::vector<int> out(50, 0);
    Batch batch(
        out.size(), 4,
        [&](std::size_t first, std::size_t n, std::size_t) {
            // Chunks cover separate elements, so the threads can write to the plain vector without
            // a lock.
            for (std::size_t k = first; k < first + n; ++k) out[k] = static_cast<int>(k) * 2;
        },
        1);
    // One extra thread plus the caller, which takes a slot of its own when it waits.
    EXPECT_EQ(batch.slots(), 2u);
    batch.wait();
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], static_cast<int>(k) * 2);
    // A batch abandoned by an exception on the caller is joined by its destructor.
    std::atomic<int> done{0};
    try {
        Batch left(
            8, 1,
            [&](std::size_t, std::size_t, std::size_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                done.fetch_add(1);
            },
            1);
        throw std::logic_error("caller failed");
    } catch (const std::logic_error&) {
    }
    // How many of the 8 chunks ran is left open; the number only has to stay the same. The pause
    // is twenty times one chunk's sleep, so a surviving thread would raise it.
    const int after = done.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(done.load(), after);
}

TEST(Workers, TheCountComesFromTheAffinityUnlessSet) {
    const std::size_t own = workerCount();
    EXPECT_GE(own, 1u);
    {
        const ForcedWorkers forced(5);
        EXPECT_EQ(workerCount(), 5u);
        // The result is the number of chunks, capped by the worker count and at least 1: 3 items
        // by 1 give 3, 100 by 10 give 10 chunks capped to 5, and no items give 1.
        EXPECT_EQ(slotsFor(3, 1), 3u);
        EXPECT_EQ(slotsFor(100, 10), 5u);
        EXPECT_EQ(slotsFor(0, 10), 1u);
    }
    EXPECT_EQ(workerCount(), own);
}

// Tasks run in the order handed over, beside the caller when there is a second CPU (the caller
// goes on while one runs) and on the caller itself with one.
TEST(SerialWorker, TasksRunInOrderBesideTheCaller) {
    for (const std::size_t workers : {1, 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const ForcedWorkers forced(workers);
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> order;  // written by the tasks only, read after their wait
        std::set<std::thread::id> threads;
        // With one worker a task run inside submit would block the caller before it could set the
        // flag, so the flag starts out true.
        std::atomic<bool> released{workers == 1};
        // Declared after the objects its tasks refer to, so that it is destroyed, and its thread
        // joined, before they are.
        SerialWorker worker;
        EXPECT_EQ(worker.threaded(), workers > 1);
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(worker.submit([&, k] {
                while (!released.load()) std::this_thread::yield();
                order.push_back(k);
                threads.insert(std::this_thread::get_id());
            }),
                      static_cast<std::size_t>(k));
        // Every task is held by the first until the caller, past its submits, lets it go.
        released = true;
        // Submit returned the indexes 0 to 19, and tasks run in order, so waiting for the last one
        // covers them all.
        worker.wait(19);
        std::vector<int> expected(20);
        for (int k = 0; k < 20; ++k) expected[k] = k;
        EXPECT_EQ(order, expected);
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_EQ(*threads.begin() == caller, workers == 1);
    }
}

// A failed task stops the ones after it; waiting for an earlier task succeeds, for it or a later
// one rethrows its error and never hangs. A worker left with tasks is joined by its destructor.
TEST(SerialWorker, AFailedTaskStopsTheRestAndReachesItsWaiters) {
    for (const std::size_t workers : {1, 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const ForcedWorkers forced(workers);
        std::atomic<int> ran{0};
        {
            SerialWorker worker;
            for (int k = 0; k < 6; ++k)
                worker.submit([&, k] {
                    ran.fetch_add(1);
                    if (k == 2) throw std::runtime_error("task 2");
                });
            // Task 2 may already have failed by now; that must not affect a wait for a task that
            // finished before it.
            EXPECT_NO_THROW(worker.wait(1));
            for (const std::size_t k : {2u, 5u}) {
                try {
                    worker.wait(k);
                    ADD_FAILURE() << "no exception waiting for " << k;
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "task 2");
                }
            }
            EXPECT_NO_THROW(worker.wait(0));
        }
        // Tasks 0, 1 and 2 ran, the failing one included; 3 to 5 were never started.
        EXPECT_EQ(ran.load(), 3);
        std::atomic<int> done{0};
        {
            SerialWorker left;
            for (int k = 0; k < 50; ++k)
                left.submit([&] {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    done.fetch_add(1);
                });
        }
        const int after = done.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(done.load(), after);
        // Only the single-worker case must have run all 50 tasks. With a thread, the check is
        // merely that nothing runs after the destructor.
        if (workers == 1) {
            EXPECT_EQ(after, 50);
        }
    }
}
