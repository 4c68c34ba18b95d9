// The worker pool on its own: every job it is given runs once, and its
// workers stay for the whole run however the jobs come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "page/worker_pool.h"

namespace gelvane {
namespace {

struct counted_job : pool_job {
    std::atomic<int>* runs = nullptr;
    counted_job() {
        run = [](pool_job& job) { static_cast<counted_job&>(job).runs->fetch_add(1); };
    }
};

// Jobs in bursts of one to eight, with pauses of up to 300 us between the
// bursts: long enough for some workers to fall asleep while another still
// watches the queue, which is when one woken for a job may find it taken.
// More workers than processors, so that a worker is often stopped midway.
TEST(WorkerPool, KeepsEveryWorkerThroughBurstsOfJobs) {
    worker_pool pool(6);
    ASSERT_GT(pool.size(), 1) << "the system started too few threads";
    std::atomic<int> runs{0};
    std::vector<counted_job> jobs(8);
    for (counted_job& j : jobs) j.runs = &runs;
    int given = 0;
    for (int burst = 0; burst < 5000; ++burst) {
        const int n = 1 + burst % 8;
        for (int k = 0; k < n; ++k) pool.start(jobs[static_cast<std::size_t>(k)]);
        for (int k = 0; k < n; ++k) EXPECT_TRUE(pool.wait(jobs[static_cast<std::size_t>(k)], nullptr, 0));
        given += n;
        std::this_thread::sleep_for(std::chrono::microseconds(burst * 37 % 300));
    }
    EXPECT_EQ(given, runs.load());
    EXPECT_EQ(pool.size(), pool.live()) << "workers left the pool while it ran";
}

}  // namespace
}  // namespace gelvane
