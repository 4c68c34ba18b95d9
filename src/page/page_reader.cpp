// The reading thread: one thread that runs the page loop's reading tasks.
#include "page/page_reader.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/fatal.h"
#include "page/band_workers.h"

namespace gelvane {

namespace {

// Runs one task at a time on a thread that lasts from the first request to the end of the program.
// A task is handed over through task_ and busy_ under mutex_, and wait sleeps until run clears
// busy_, then takes what the task threw.
class page_reader {
public:
    page_reader() {
        try {
            // If the system refuses the thread, thread_ stays unjoinable, which is what running
            // reports.
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~page_reader() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    bool running() const { return thread_.joinable(); }

    void start(std::function<void()> task) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            task_ = std::move(task);
            busy_ = true;
        }
        ready_.notify_one();
    }
    // Returns at once when no task is pending; the exchange means a failure is handed out only
    // once.
    std::exception_ptr wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        return std::exchange(failure_, nullptr);
    }

private:
    void run() {
        // Its fatal errors keep their message apart from those of the
        // page loop, which may be failing at the same time.
        static char message[fatal_message_size];
        own_message_buffer(message, sizeof message);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return busy_ || stopping_; });
            // busy_ is tested before stopping_ counts, so a task already handed over still runs
            // before the thread ends.
            if (!busy_) return;
            std::function<void()> task = std::move(task_);
            lock.unlock();
            std::exception_ptr failure;
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            // Destroys what the task captured before busy_ clears, so nothing of it outlives wait.
            task = nullptr;
            lock.lock();
            failure_ = failure;
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_, done_;
    std::function<void()> task_;
    std::exception_ptr failure_;  // what the last task threw
    bool busy_ = false, stopping_ = false;
    std::thread thread_;
};

std::unique_ptr<page_reader> g_reader;

}  // namespace

bool reading_thread_available() {
    if (!reading_thread_wanted()) return false;
    // Made once: after a failed start, later calls return false without trying again.
    if (!g_reader) g_reader = std::make_unique<page_reader>();
    return g_reader->running();
}

// Needs an earlier reading_thread_available that returned true, which made g_reader.
void start_reading(std::function<void()> task) { g_reader->start(std::move(task)); }

std::exception_ptr wait_for_reading() { return g_reader->wait(); }

}  // namespace gelvane
