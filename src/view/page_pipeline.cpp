// The page pipeline's workers and turns.
#include "view/page_pipeline.h"

#include <system_error>

#include "page/band_workers.h"

namespace gelvane::view {

int page_pipeline::threads_wanted() { return band_threads(); }

// An ahead of 0 is raised to 1, so that add can return while one job is still unfinished.
page_pipeline::page_pipeline(int threads, std::size_t ahead) : ahead_(ahead < 1 ? 1 : ahead) {
    for (int i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { worker(); });
        } catch (const std::system_error&) {
            break;  // fewer workers, or none: the jobs then run in add
        }
    }
}

page_pipeline::~page_pipeline() {
    {
        // Workers begin the oldest waiting job first, so the jobs not begun form the tail of the
        // queue, and popping from the back stops at the last one begun.
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // Jobs not begun are not begun now.
        while (!jobs_.empty() && !jobs_.back()->started) jobs_.pop_back();
    }
    work_ready_.notify_all();
    for (auto& t : threads_) t.join();
}

void page_pipeline::worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<job> next;
        // The predicate also picks the job: it leaves the oldest one not begun in next, or leaves
        // next null on a stop, which ends the worker.
        work_ready_.wait(lock, [&] {
            if (stop_) return true;
            for (auto& j : jobs_)
                if (!j->started) return next = j, true;
            return false;
        });
        if (!next) return;
        next->started = true;
        lock.unlock();
        try {
            next->work();
        } catch (...) {
            // Written without the lock; take_turn reads it only after seeing finished, which is
            // set under the mutex.
            next->failure = std::current_exception();
        }
        lock.lock();
        next->finished = true;
        job_done_.notify_all();
    }
}

void page_pipeline::take_turn() {
    std::shared_ptr<job> j;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        j = jobs_.front();
        job_done_.wait(lock, [&] { return j->finished; });
        jobs_.pop_front();
    }
    // The job has left the queue and the mutex is free, so a turn that throws passes out through
    // add or drain with the queue intact.
    j->turn(j->failure);
}

void page_pipeline::add(std::function<void()> work, std::function<void(std::exception_ptr)> turn) {
    auto j = std::make_shared<job>();
    j->work = std::move(work);
    j->turn = std::move(turn);
    if (threads_.empty()) {
        try {
            j->work();
        } catch (...) {
            j->failure = std::current_exception();
        }
        j->turn(j->failure);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(j);
    }
    work_ready_.notify_one();
    // With ahead_ at 2, two unfinished jobs let add return; a third makes the size 3, and
    // take_turn blocks until the oldest is done.
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The turns of finished jobs are taken at once; an unfinished
            // one is waited for only when too many jobs wait.
            if (jobs_.empty() || (jobs_.size() <= ahead_ && !jobs_.front()->finished)) break;
        }
        take_turn();
    }
}

void page_pipeline::drain() {
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.empty()) return;
        }
        take_turn();
    }
}

}  // namespace gelvane::view
