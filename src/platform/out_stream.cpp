// Output streams: the run's buffer and its hand-over to the sink or the
// writer thread, and the opening of output files and the printer device.
#include "platform/out_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/fatal.h"
#include "platform/out_writer.h"
#include "platform/stall.h"

namespace gelvane {

namespace {

std::atomic<bool> g_write_behind{false};

std::string failure_message(out_stream::kind what, const std::string& name, const std::string& detail) {
    // Joined as strings: a path may be longer than a formatted message.
    return (what == out_stream::kind::printer ? "Error writing printer device " : "Error writing output file ") +
           name + (detail.empty() ? "" : ": " + detail) + ".";
}

// The stream that writes behind, if any: one at a time, since the earlier
// failure check asks one stream.
std::mutex g_behind_mutex;
out_stream* g_behind = nullptr;

}  // namespace

bool out_stream::earlier_write_failure(char* message, std::size_t size) {
    const std::lock_guard<std::mutex> lock(g_behind_mutex);
    return g_behind && g_behind->settle(message, size);
}

bool out_stream::settle(char* message, std::size_t size) {
    // The thread itself never waits for itself (it may run out of memory
    // while it writes).
    if (writer_->on_its_thread()) return false;
    // The bytes still in the buffer may complete a write the stream would
    // have made at once: they go over first, without a buffer made for them
    // (this may be the report of memory running out). Only the run's own
    // thread touches the buffer; another that asks learns what is written.
    if (std::this_thread::get_id() == owner_ && !failed_ && used_ > 0) pass_buffer(false, false);
    if (writer_->drain()) return false;
    writer_->tell(message, size);
    return true;
}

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
    fatal_run_error(failure_message(what_, name_, detail));
}

void out_stream::start_writer() {
    // Started at the first hand-over, so that a short output needs no
    // thread; without one the stream writes at once.
    behind_ = false;
    const std::lock_guard<std::mutex> lock(g_behind_mutex);
    if (g_behind) return;
    try {
        writer_ = std::make_unique<writer>(*sink_, failure_message(what_, name_, ""));
        g_behind = this;
        owner_ = std::this_thread::get_id();
        set_earlier_failure_check(earlier_write_failure);
    } catch (const std::exception&) {
        writer_.reset();
    }
}

void out_stream::hand_over(bool more) {
    if (behind_) start_writer();
    if (writer_) {
        if (!pass_buffer(more, true)) writer_failed();
        return;
    }
    const std::size_t n = used_;
    used_ = 0;
    if (!sink_->write(buf_.data(), n)) fail(sink_->failure());
}

bool out_stream::pass_buffer(bool more, bool may_allocate) {
    if (!writer_->hand_over(buf_, used_, more, may_allocate)) return false;
    used_ = 0;
    return true;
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
        if (g_behind == this) g_behind = nullptr;
    }
    writer_->stop();
    writer_.reset();
}

void out_stream::put_bytes(const std::uint8_t* bytes, std::size_t count) {
    if (!sink_ || failed_) return;
    while (count > 0) {
        if (used_ == buf_.size()) {
            hand_over(true);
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
    given_ += count;
    if (!text_mode_) {
        put_bytes(bytes, count);
        return;
    }
    put_text(bytes, count, [this](const std::uint8_t* b, std::size_t n) {
        put_bytes(b, n);
        return true;
    });
}

void out_stream::write_raw(const std::uint8_t* bytes, std::size_t count) {
    given_ += count;
    put_bytes(bytes, count);
}

bool out_stream::write_whole(byte_buffer& bytes, std::size_t used, bool raw) {
    if (!sink_ || failed_) return false;
    if (behind_) start_writer();
    if (!writer_) return false;
    if (used == 0) return true;
    given_ += used;
    // The buffer's bytes come first; the vector's bytes follow them.
    if (used_ > 0 && !pass_buffer(true, true)) {
        writer_failed();
        return true;
    }
    if (!writer_->hand_over_whole(bytes, used, text_mode_ && !raw)) writer_failed();
    return true;
}

void out_stream::flush() {
    if (!sink_ || failed_) return;
    if (used_ > 0) hand_over(false);
    if (failed_ || !writer_) return;
    if (!writer_->end()) {
        writer_failed();
        return;
    }
    wait_written();
}

void out_stream::wait_written() {
    if (!writer_ || failed_) return;
    // What is still in the buffer may complete a write the stream would
    // have made at once.
    if (used_ > 0 && !pass_buffer(false, true)) {
        writer_failed();
        return;
    }
    if (!writer_->drain()) writer_failed();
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
    // The buffer's bytes may complete a write the stream would have made at
    // once: the thread makes it, and drops the rest.
    if (writer_ && !failed_ && used_ > 0) pass_buffer(false, false);
    used_ = 0;
    stop_writer();
    if (!sink_) return;
    std::unique_ptr<out_sink> sink = std::move(sink_);
    sink->abort();
}

namespace {

// Opens a name for writing. A FIFO is opened without waiting, again and
// again while it has no reader, within the stall bound: an open that
// waited would hold the run for good. The failure of that wait is fatal,
// with what the caller says of the output in front.
int open_for_writing(const std::string& name, int flags, const char* what) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return ::open(name.c_str(), flags, 0666);
    stall_watch watch(name);
    for (;;) {
        const int fd = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;
        if (watch.given_up()) fatal_run_error(std::string(what) + name + ": nothing opened it for reading in " + watch.bound() + ".");
        watch.wait(-1, 0);
    }
}

}  // namespace

std::unique_ptr<out_stream> open_out_file(const std::string& name, bool binary) {
    int fd = open_for_writing(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, "Cannot open output file ");
    if (fd < 0) return nullptr;
    return std::make_unique<out_stream>(make_fd_sink(fd, true, name), name, !binary);
}

std::unique_ptr<out_stream> open_printer_device(const std::string& path) {
    int fd = open_for_writing(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC, "Cannot open printer device ");
    if (fd < 0) return nullptr;
    return std::make_unique<out_stream>(make_fd_sink(fd, true, path), path, false, out_stream::kind::printer);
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
