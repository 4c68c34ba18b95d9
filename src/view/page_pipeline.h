// Work on finished pages spread over threads, its results taken in page
// order: a page's image is compressed while the next pages are drawn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gelvane::view {

class page_pipeline {
public:
    // threads workers; 0 runs each job at once on the calling thread. At
    // most ahead jobs wait for their turn (the pages' images are held
    // meanwhile).
    page_pipeline(int threads, std::size_t ahead);
    // Waits for the jobs begun; the turns of those not taken are dropped.
    ~page_pipeline();
    page_pipeline(const page_pipeline&) = delete;
    page_pipeline& operator=(const page_pipeline&) = delete;

    // Runs work on a worker, then turn on the calling thread, in the order
    // the jobs were added, with what work threw (nullptr when nothing).
    // The turns run within add, when too many jobs wait, and within drain.
    void add(std::function<void()> work, std::function<void(std::exception_ptr)> turn);
    // Waits for every job and runs the turns of all of them.
    void drain();

    // The threads a run of previews uses: GELVANE_THREADS, else the
    // hardware's, as gelvane's band workers; 1 means none besides the
    // caller's.
    static int threads_wanted();

private:
    struct job {
        std::function<void()> work;
        std::function<void(std::exception_ptr)> turn;
        std::exception_ptr failure;
        bool started = false, finished = false;
    };
    void worker();
    void take_turn();  // the oldest job's, once it has finished

    std::size_t ahead_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_ready_, job_done_;
    std::deque<std::shared_ptr<job>> jobs_;  // in order, till their turn
    bool stop_ = false;
};

}  // namespace gelvane::view
