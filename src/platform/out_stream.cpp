// Output files and the printer device.
#include "platform/out_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/fatal.h"

namespace gelvane {

namespace {

constexpr std::size_t out_buffer_size = 65536;
// Full buffers waiting for the writer thread, at most: 1 MiB.
constexpr std::size_t behind_buffers = 16;
// Waking a sleeping thread costs the run's thread more than writing a
// buffer's worth to the page cache: the run wakes the writer once this many
// buffers wait, and the writer looks for work of its own accord meanwhile,
// soon while the run hands buffers over, at longer intervals while it does
// not (a lone buffer waits 100 ms at most).
constexpr std::size_t wake_batch = 4;
constexpr std::chrono::microseconds first_look{1000}, longest_look{100000};

std::atomic<bool> g_write_behind{false};

std::string failure_message(out_stream::kind what, const std::string& name, const std::string& detail) {
    // Joined as strings: a path may be longer than a formatted message.
    return (what == out_stream::kind::printer ? "Error writing printer device " : "Error writing output file ") +
           name + (detail.empty() ? "" : ": " + detail) + ".";
}

class fd_sink final : public out_sink {
public:
    fd_sink(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~fd_sink() override { fd_sink::close(); }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        while (count > 0) {
            ssize_t n = ::write(fd_, bytes, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool close() override {
        if (fd_ < 0 || !owned_) return true;
        int fd = fd_;
        fd_ = -1;
        // A file system that reports a lost write only at close (NFS) is
        // heard here; EINTR leaves the descriptor closed on this system.
        return ::close(fd) == 0 || errno == EINTR;
    }
    bool can_write_behind() const override { return true; }

private:
    int fd_;
    bool owned_;
};

}  // namespace

// The thread that writes a stream's full buffers, in the order they were
// handed over, while the run goes on. Once a write failed it writes
// nothing more: the run would have stopped at that write.
class out_stream::writer {
public:
    // Starts the thread; throws std::system_error when it cannot be had.
    writer(out_sink& sink, std::string message) : sink_(sink), message_(std::move(message)) {
        spare_.reserve(behind_buffers + 1);
        thread_ = std::thread([this] { run(); });
    }
    ~writer() { stop(); }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    // Takes the first used bytes of buf to be written, and puts in their
    // place an empty buffer of out_buffer_size: a spare one, a new one
    // while there are fewer than behind_buffers, or else the first that
    // the thread is done with. False, buf kept, when a write had failed.
    bool hand_over(std::vector<std::uint8_t>& buf, std::size_t used) {
        std::vector<std::uint8_t> next;
        std::unique_lock<std::mutex> lock(mutex_);
        if (failed_) return false;
        if (spare_.empty() && made_ < behind_buffers) {
            lock.unlock();
            next.resize(out_buffer_size);
            ++made_;
            lock.lock();
        } else {
            done_.wait(lock, [&] { return failed_ || !spare_.empty(); });
            if (failed_) return false;
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        if (failed_) {
            spare_.push_back(std::move(next));
            return false;
        }
        ring_[(head_ + queued_) % behind_buffers] = {std::move(buf), used};
        const bool wake = ++queued_ >= wake_batch;
        ++handed_;
        lock.unlock();
        if (wake) work_.notify_one();
        buf = std::move(next);
        return true;
    }

    // Waits until every buffer handed over so far is written; false when a
    // write failed.
    bool drain() {
        work_.notify_one();
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t upto = handed_;
        done_.wait(lock, [&] { return failed_ || written_ >= upto; });
        return !failed_;
    }

    bool failed() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

    // The earlier failure check: drains, then copies the failure's message
    // into message. The thread itself never waits for itself (it may run
    // out of memory while it writes).
    bool settle(char* message, std::size_t size) {
        if (std::this_thread::get_id() == thread_.get_id() || drain()) return false;
        reported = true;
        const std::size_t n = std::min(message_.size(), size - 1);
        std::memcpy(message, message_.data(), n);
        message[n] = '\0';
        return true;
    }

    // Writes what is queued (nothing after a failure) and ends the thread.
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // Set once the failure has been reported, by the stream or in place of
    // a message, so that it is reported once.
    std::atomic<bool> reported{false};

private:
    struct full_buffer {
        std::vector<std::uint8_t> bytes;
        std::size_t used = 0;
    };

    void run() {
        std::chrono::microseconds look = first_look;
        for (;;) {
            full_buffer b;
            bool skip;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                while (!work_.wait_for(lock, look, [&] { return queued_ > 0 || stopping_; }))
                    look = std::min(2 * look, longest_look);
                look = first_look;
                if (queued_ == 0) return;
                b = std::move(ring_[head_]);
                head_ = (head_ + 1) % behind_buffers;
                --queued_;
                skip = failed_;
            }
            const bool ok = skip || sink_.write(b.bytes.data(), b.used);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!ok) failed_ = true;
                ++written_;
                spare_.push_back(std::move(b.bytes));
            }
            done_.notify_all();
        }
    }

    out_sink& sink_;
    const std::string message_;  // the failure's message, made before it is needed
    std::size_t made_ = 0;       // buffers made by hand_over, only ever on the run's thread
    mutable std::mutex mutex_;
    std::condition_variable work_, done_;
    std::array<full_buffer, behind_buffers> ring_;
    std::size_t head_ = 0, queued_ = 0;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::uint64_t handed_ = 0, written_ = 0;
    bool failed_ = false, stopping_ = false;
    std::thread thread_;
};

namespace {

// The stream that writes behind, if any: one at a time, since the earlier
// failure check asks one stream.
std::mutex g_behind_mutex;
out_stream::writer* g_behind = nullptr;

bool earlier_write_failure(char* message, std::size_t size) {
    const std::lock_guard<std::mutex> lock(g_behind_mutex);
    return g_behind && g_behind->settle(message, size);
}

}  // namespace

std::unique_ptr<out_sink> make_fd_sink(int fd, bool owned) { return std::make_unique<fd_sink>(fd, owned); }

void write_behind(bool on) { g_write_behind = on; }

out_stream::out_stream(std::unique_ptr<out_sink> sink, std::string name, bool text_mode, kind what)
    : sink_(std::move(sink)),
      name_(std::move(name)),
      text_mode_(text_mode),
      what_(what),
      behind_(g_write_behind && sink_ && sink_->can_write_behind()),
      buf_(out_buffer_size) {}

out_stream::~out_stream() { abandon(); }

bool out_stream::failed() const { return failed_ || (writer_ && writer_->failed()); }

void out_stream::fail(const std::string& detail) {
    failed_ = true;
    used_ = 0;
    fatal_error(failure_message(what_, name_, detail));
}

void out_stream::hand_over() {
    const std::size_t n = used_;
    used_ = 0;
    if (behind_) {
        // Started at the first full buffer, so that a short output needs no
        // thread; without one the stream writes at once.
        behind_ = false;
        const std::lock_guard<std::mutex> lock(g_behind_mutex);
        if (!g_behind) {
            try {
                writer_ = std::make_unique<writer>(*sink_, failure_message(what_, name_, ""));
                g_behind = writer_.get();
                set_earlier_failure_check(earlier_write_failure);
            } catch (const std::exception&) {
                writer_.reset();
            }
        }
    }
    if (!writer_) {
        if (!sink_->write(buf_.data(), n)) fail(sink_->failure());
    } else if (!writer_->hand_over(buf_, n)) {
        writer_failed();
    }
}

void out_stream::writer_failed() {
    used_ = 0;
    if (writer_->reported.exchange(true)) {
        failed_ = true;
        return;
    }
    fail(sink_->failure());
}

void out_stream::stop_writer() {
    if (!writer_) return;
    {
        const std::lock_guard<std::mutex> lock(g_behind_mutex);
        if (g_behind == writer_.get()) g_behind = nullptr;
    }
    writer_->stop();
    writer_.reset();
}

void out_stream::put_bytes(const std::uint8_t* bytes, std::size_t count) {
    if (!sink_ || failed_) return;
    while (count > 0) {
        if (used_ == buf_.size()) {
            hand_over();
            if (failed_) return;
        }
        std::size_t n = std::min(count, buf_.size() - used_);
        std::memcpy(buf_.data() + used_, bytes, n);
        used_ += n;
        bytes += n;
        count -= n;
    }
}

void out_stream::write(const std::uint8_t* bytes, std::size_t count) {
    if (!text_mode_) {
        put_bytes(bytes, count);
        return;
    }
    // DOS text mode: each LF goes out as CR LF.
    static const std::uint8_t crlf[2] = {0x0D, 0x0A};
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0x0A) continue;
        put_bytes(bytes + start, i - start);
        put_bytes(crlf, 2);
        start = i + 1;
    }
    put_bytes(bytes + start, count - start);
}

void out_stream::write_raw(const std::uint8_t* bytes, std::size_t count) { put_bytes(bytes, count); }

void out_stream::flush() {
    if (!sink_ || failed_) return;
    if (used_ > 0) hand_over();
    wait_written();
}

void out_stream::wait_written() {
    if (writer_ && !failed_ && !writer_->drain()) writer_failed();
}

void out_stream::close() {
    if (!sink_ || failed_) {
        abandon();
        return;
    }
    flush();
    if (failed_) {  // reported in place of a message already
        abandon();
        return;
    }
    stop_writer();
    std::unique_ptr<out_sink> sink = std::move(sink_);
    if (!sink->close()) fail(sink->failure());
}

void out_stream::abandon() {
    used_ = 0;
    stop_writer();
    if (!sink_) return;
    std::unique_ptr<out_sink> sink = std::move(sink_);
    sink->close();
}

std::unique_ptr<out_stream> open_out_file(const std::string& name, bool binary) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<out_stream>(make_fd_sink(fd, true), name, !binary);
}

std::unique_ptr<out_stream> open_printer_device(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<out_stream>(make_fd_sink(fd, true), path, false, out_stream::kind::printer);
}

std::string printer_device_path() {
    const char* p = std::getenv("GELVANE_PRINTER");
    return p && *p ? p : "/dev/lp0";
}

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace gelvane
