// Output files and the printer device.
#include "platform/out_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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
#include "platform/stall.h"

namespace gelvane {

namespace {

constexpr std::size_t out_buffer_size = 65536;
// Buffers of the stream's own, at most: 1 MiB.
constexpr std::size_t behind_buffers = 16;
// The room of the vectors waiting for the writer thread or being written,
// at most: the run waits for the thread beyond it.
constexpr std::size_t behind_room = std::size_t{4} << 20;
// Waking a sleeping thread costs the run's thread more than writing a
// buffer's worth to the page cache: the run wakes the writer once this many
// buffers' worth of bytes wait, and the writer looks for work of its own accord meanwhile,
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

// Hands bytes to put as DOS text mode writes them, each LF as CR LF, in
// pieces between the line feeds; stops when put returns false.
template <class Put>
bool put_text(const std::uint8_t* bytes, std::size_t count, Put put) {
    static const std::uint8_t crlf[2] = {0x0D, 0x0A};
    const std::uint8_t* const stop = bytes + count;
    while (bytes < stop) {
        const auto* lf = static_cast<const std::uint8_t*>(std::memchr(bytes, 0x0A, static_cast<std::size_t>(stop - bytes)));
        if (!lf) return put(bytes, static_cast<std::size_t>(stop - bytes));
        if (!put(bytes, static_cast<std::size_t>(lf - bytes)) || !put(crlf, 2)) return false;
        bytes = lf + 1;
    }
    return true;
}

class fd_sink final : public out_sink {
public:
    fd_sink(int fd, bool owned, const std::string& name) : fd_(fd), owned_(owned), watch_(name) {
        struct stat st;
        const bool known = ::fstat(fd, &st) == 0;
        regular_ = known && S_ISREG(st.st_mode);
        pipe_ = known && S_ISFIFO(st.st_mode);
        // Only a file of its own that nothing appends to gets room ahead:
        // its end is where this sink's writes reached.
        if (owned_ && regular_ && !(::fcntl(fd, F_GETFL) & O_APPEND)) {
            off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at >= 0) {
                reserving_ = true;
                written_ = static_cast<std::uint64_t>(at);
                reserved_ = written_ + reserve_step;
            }
        }
    }
    ~fd_sink() override { fd_sink::close(); }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (pipe_) return write_pipe(bytes, count);
        reserve(count);
        while (count > 0) {
            ssize_t n = ::write(fd_, bytes, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            count -= static_cast<std::size_t>(n);
            written_ += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool close() override {
        if (fd_ < 0 || !owned_) return true;
        int fd = fd_;
        fd_ = -1;
        release(fd);
        // A file system that reports a lost write only at close (NFS) is
        // heard here; EINTR leaves the descriptor closed on this system.
        return ::close(fd) == 0 || errno == EINTR;
    }
    std::string failure() const override { return detail_; }
    bool still_at(const std::string& name) const override {
        struct stat mine, named;
        if (!owned_ || !regular_ || fd_ < 0 || ::fstat(fd_, &mine) != 0) return true;
        return ::stat(name.c_str(), &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
    }
    bool can_write_behind() const override { return true; }
    bool gathers() const override { return regular_; }
    bool write_parts(const iovec* parts, int count) override {
        std::array<iovec, 64> left;
        if (count > static_cast<int>(left.size())) return out_sink::write_parts(parts, count);
        std::copy(parts, parts + count, left.begin());
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) total += parts[i].iov_len;
        reserve(total);
        iovec* at = left.data();
        while (count > 0) {
            ssize_t n = ::writev(fd_, at, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            written_ += static_cast<std::size_t>(n);
            // Past the parts written whole, into the one written in part.
            auto done = static_cast<std::size_t>(n);
            while (count > 0 && done >= at->iov_len) {
                done -= at->iov_len;
                ++at;
                --count;
            }
            if (count > 0) {
                at->iov_base = static_cast<std::uint8_t*>(at->iov_base) + done;
                at->iov_len -= done;
            }
        }
        return true;
    }

private:
    // A pipe or FIFO is written only as far as it has room, so that a reader
    // that stops reading is waited for within the stall bound instead of
    // holding the run for good; a reader that has gone fails the write.
    bool write_pipe(const std::uint8_t* bytes, std::size_t count) {
        watch_.progress();
        while (count > 0) {
            std::size_t n = std::min(count, pipe_room());
            if (n == 0) {
                if (watch_.given_up()) {
                    detail_ = "nothing read it for " + watch_.bound();
                    errno = ETIMEDOUT;
                    return false;
                }
                if (!watch_.wait(fd_, POLLOUT)) continue;
                // Room for an atomic write at least, or the reader has gone
                // and the write says so.
                n = std::min<std::size_t>(count, PIPE_BUF);
            }
            const ssize_t w = ::write(fd_, bytes, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            bytes += w;
            count -= static_cast<std::size_t>(w);
            watch_.progress();
        }
        return true;
    }
    // What the pipe can take without blocking; everything when it cannot tell.
    std::size_t pipe_room() const {
        const int size = ::fcntl(fd_, F_GETPIPE_SZ);
        int queued = 0;
        if (size <= 0 || ::ioctl(fd_, FIONREAD, &queued) != 0) return SIZE_MAX;
        return queued >= size ? 0 : static_cast<std::size_t>(size - queued);
    }

    // A file system that reserves each block as a write first reaches it
    // (ext4's delayed allocation) writes a long job a quarter faster into
    // room allocated ahead in large extents. The room is allocated beyond
    // the file's end, which stays where the writes leave it, and what is
    // left of it is given back at close; a failure to allocate it only ends
    // the allocating, and the writes report what the file system lacks.
    // Giving room back costs the close a discard of its blocks: a job's
    // first step is written as it comes, so that a short job, which would
    // gain less than that, pays nothing.
    static constexpr std::uint64_t reserve_step = std::uint64_t{8} << 20;
    void reserve(std::size_t count) {
        if (!reserving_) return;
        while (reserved_ < written_ + count) {
            if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_), static_cast<off_t>(reserve_step)) != 0) {
                reserving_ = false;
                return;
            }
            reserved_ += reserve_step;
            allocated_ = true;
        }
    }
    void release(int fd) {
        if (!allocated_ || reserved_ <= written_) return;
        // Cutting the file at its own length frees the blocks beyond it.
        struct stat st;
        if (::fstat(fd, &st) == 0) (void)::ftruncate(fd, st.st_size);
    }

    int fd_;
    bool owned_;
    stall_watch watch_;
    std::string detail_;
    bool regular_ = false;
    bool pipe_ = false;
    bool reserving_ = false;
    bool allocated_ = false;  // room beyond the first step
    std::uint64_t written_ = 0, reserved_ = 0;
};

}  // namespace

// The thread that writes a stream's bytes while the run goes on. It takes
// pieces in the order they were handed over: the stream's buffers of bytes
// copied there, and vectors of bytes handed over whole (a band a worker
// encoded), which it copies into a write buffer of its own, making CR LF of
// their line feeds in text mode. It writes that buffer, as the stream would
// have written its own, once it is full and a byte follows, or at the end
// marker that flush hands over: the same write calls over the same bytes.
// Once a write failed it writes nothing more: the run would have stopped
// at that write.
class out_stream::writer {
public:
    // Starts the thread; throws std::system_error when it cannot be had.
    writer(out_sink& sink, std::string message)
        : sink_(sink), message_(std::move(message)), gather_(out_buffer_size) {
        // One spare buffer from the start, so that a hand-over that must
        // not allocate always has one coming back.
        spare_.reserve(behind_buffers + 2);
        spare_.emplace_back(out_buffer_size);
        made_ = 1;
        returned_.reserve(ring_size + batch + 1 + held_most);
        held_.reserve(held_most);
        released_.reserve(held_most);
        parts_.reserve(64);
        thread_ = std::thread([this] { run(); });
    }
    ~writer() { stop(); }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    // Takes the first used bytes of the stream's buffer buf, and puts in
    // their place an empty buffer of out_buffer_size: a spare one, a new one
    // while there are fewer than behind_buffers (and may_allocate), or else
    // the first that the thread is done with. more says that a byte follows
    // them. False, buf kept, when a write had failed.
    bool hand_over(byte_buffer& buf, std::size_t used, bool more, bool may_allocate) {
        byte_buffer next;
        std::unique_lock<std::mutex> lock(mutex_);
        if (failed_) return false;
        if (spare_.empty() && may_allocate && made_ < behind_buffers) {
            lock.unlock();
            next.resize(out_buffer_size);
            ++made_;
            lock.lock();
        } else {
            wait_for_thread(lock, [&] { return failed_ || !spare_.empty(); });
            if (failed_) return false;
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        if (!wait_for_room(lock, out_buffer_size)) {
            spare_.push_back(std::move(next));
            return false;
        }
        queue(lock, {std::move(buf), used, piece::staged, more});
        buf = std::move(next);
        return true;
    }

    // Takes the first used bytes of bytes, whole, translating line feeds
    // when text, and puts in its place a vector the thread is done with, or
    // an empty one. False, bytes kept, when a write had failed.
    bool hand_over_whole(byte_buffer& bytes, std::size_t used, bool text) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wait_for_room(lock, bytes.capacity())) return false;
        byte_buffer back;
        if (!returned_.empty()) {
            back = std::move(returned_.back());
            returned_.pop_back();
        }
        queue(lock, {std::move(bytes), used, text ? piece::whole_text : piece::whole, false});
        bytes = std::move(back);
        return true;
    }

    // Has the thread write what it holds of a buffer not yet full, as a
    // flush would. False when a write had failed.
    bool end() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wait_for_room(lock, 0)) return false;
        queue(lock, {{}, 0, piece::end, false});
        return true;
    }

    // Waits until every piece handed over so far is written; false when a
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

    bool on_its_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Copies the failure's message into message.
    void tell(char* message, std::size_t size) {
        reported = true;
        const std::size_t n = std::min(message_.size(), size - 1);
        std::memcpy(message, message_.data(), n);
        message[n] = '\0';
    }

    // Writes what is queued (nothing after a failure) and ends the thread;
    // what it holds of a buffer not yet full is dropped, as the stream's
    // own buffer is.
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
    struct piece {
        enum what { staged, whole, whole_text, end };
        byte_buffer bytes;
        std::size_t used = 0;
        what kind = end;
        bool more = false;  // a byte follows this piece's
    };

    // Pieces waiting, at most, and taken by the thread at once.
    static constexpr std::size_t ring_size = 128, batch = 8;
    // Vectors handed over whole from this size on are written from where
    // they lie; a write of out_buffer_size then has fewer than 40 parts.
    static constexpr std::size_t min_part = 4096;
    // Vectors held for one write, at most: each holds min_part bytes or more.
    static constexpr std::size_t held_most = out_buffer_size / min_part + 1;

    // Adds what the sink says of its failure to the message made ahead,
    // where memory allows: "Error writing output file F: why."
    void add_detail() {
        try {
            const std::string why = sink_.failure();
            if (why.empty() || message_.empty() || message_.back() != '.') return;
            std::string told = message_.substr(0, message_.size() - 1) + ": " + why + ".";
            const std::lock_guard<std::mutex> lock(mutex_);
            message_ = std::move(told);
        } catch (const std::bad_alloc&) {
        }
    }

    // Waits for the thread, waking it first: what is waited for is queued.
    template <class Ready>
    void wait_for_thread(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (ready()) return;
        work_.notify_one();
        done_.wait(lock, ready);
    }

    // Waits until a piece of size bytes fits the queue; false when a write
    // had failed.
    bool wait_for_room(std::unique_lock<std::mutex>& lock, std::size_t size) {
        wait_for_thread(lock, [&] {
            return failed_ || (queued_ < ring_size && (queued_ == 0 || queued_room_ + size <= behind_room));
        });
        return !failed_;
    }

    void queue(std::unique_lock<std::mutex>& lock, piece p) {
        const bool end = p.kind == piece::end;
        queued_room_ += p.bytes.capacity();
        queued_bytes_ += p.used;
        ring_[(head_ + queued_) % ring_size] = std::move(p);
        ++queued_;
        ++handed_;
        const bool wake = end || queued_bytes_ >= wake_batch * out_buffer_size;
        lock.unlock();
        if (wake) work_.notify_one();
    }

    // Writes the full write buffer; false when the write failed.
    bool write_full() {
        if (gathers_) return write_parts();
        gathered_ = 0;
        return sink_.write(gather_.data(), gather_.size());
    }

    static bool lies_in(const void* at, const std::uint8_t* bytes, std::size_t count) {
        const auto a = reinterpret_cast<std::uintptr_t>(at), b = reinterpret_cast<std::uintptr_t>(bytes);
        return a >= b && a < b + count;
    }

    // Where the sink gathers, the bytes of a write wait as parts: pieces of
    // the write buffer, and bytes of vectors handed over whole, which are
    // written from where they lie and held till then. One write takes the
    // parts as the write buffer would have held their bytes.
    bool write_parts() {
        const bool ok = parts_.empty() || sink_.write_parts(parts_.data(), static_cast<int>(parts_.size()));
        parts_.clear();
        pending_ = 0;
        gathered_ = 0;
        for (byte_buffer& b : held_) released_.push_back(std::move(b));
        held_.clear();
        return ok;
    }

    // Adds bytes as parts, copied into the write buffer when copy is set,
    // writing the parts whenever they fill a write and a byte follows.
    bool add_parts(const std::uint8_t* bytes, std::size_t count, bool copy) {
        while (count > 0) {
            if (pending_ == gather_.size() && !write_parts()) return false;
            const std::size_t n = std::min(count, gather_.size() - pending_);
            const std::uint8_t* at = bytes;
            if (copy) {
                at = gather_.data() + gathered_;
                std::memcpy(gather_.data() + gathered_, bytes, n);
                gathered_ += n;
            }
            if (!parts_.empty() && static_cast<const std::uint8_t*>(parts_.back().iov_base) + parts_.back().iov_len == at)
                parts_.back().iov_len += n;
            else
                parts_.push_back({const_cast<std::uint8_t*>(at), n});
            pending_ += n;
            bytes += n;
            count -= n;
        }
        return true;
    }

    // Adds bytes to the write buffer, writing it whenever it is full and a
    // byte follows.
    bool put(const std::uint8_t* bytes, std::size_t count) {
        if (gathers_) return add_parts(bytes, count, true);
        while (count > 0) {
            if (gathered_ == gather_.size() && !write_full()) return false;
            const std::size_t n = std::min(count, gather_.size() - gathered_);
            std::memcpy(gather_.data() + gathered_, bytes, n);
            gathered_ += n;
            bytes += n;
            count -= n;
        }
        return true;
    }

    // Writes what the piece completes; false when a write failed.
    bool take(piece& p) {
        const std::uint8_t* bytes = p.bytes.data();
        switch (p.kind) {
        case piece::end: {
            if (gathers_) return write_parts();
            const std::size_t n = gathered_;
            gathered_ = 0;
            return n == 0 || sink_.write(gather_.data(), n);
        }
        case piece::staged:
            if (gathers_ && pending_ == 0) {
                std::swap(gather_, p.bytes);
                gathered_ = pending_ = p.used;
                if (p.used > 0) parts_.push_back({gather_.data(), p.used});
            } else if (gathers_) {
                if (!put(bytes, p.used)) return false;
            } else if (gathered_ == 0) {
                // The stream's buffer becomes the write buffer; the old
                // write buffer goes back as a spare.
                std::swap(gather_, p.bytes);
                gathered_ = p.used;
            } else if (!put(bytes, p.used)) {
                return false;
            }
            break;
        case piece::whole:
            if (!gathers_) {
                if (!put(bytes, p.used)) return false;
                break;
            }
            // A small vector is copied, so that a write has few parts.
            if (p.used < min_part) {
                if (!put(bytes, p.used)) return false;
                break;
            }
            if (!add_parts(bytes, p.used, false)) return false;
            // Its last bytes wait for the next write: the vector is held.
            if (pending_ > 0 && lies_in(parts_.back().iov_base, bytes, p.used)) held_.push_back(std::move(p.bytes));
            break;
        case piece::whole_text:
            if (!put_text(bytes, p.used, [this](const std::uint8_t* b, std::size_t n) { return put(b, n); }))
                return false;
            break;
        }
        const std::size_t waiting = gathers_ ? pending_ : gathered_;
        return !(p.more && waiting == gather_.size()) || write_full();
    }

    // Takes the pieces a few at a time, so that the run's thread seldom
    // finds the lock taken; their room counts as queued till they are
    // written.
    void run() {
        std::chrono::microseconds look = first_look;
        std::array<piece, batch> taken;
        for (;;) {
            std::size_t count = 0;
            bool skip;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                while (!work_.wait_for(lock, look, [&] { return queued_ > 0 || stopping_; }))
                    look = std::min(2 * look, longest_look);
                look = first_look;
                if (queued_ == 0) return;
                for (; count < batch && queued_ > 0; ++count) {
                    taken[count] = std::move(ring_[head_]);
                    head_ = (head_ + 1) % ring_size;
                    --queued_;
                    queued_bytes_ -= taken[count].used;
                }
                skip = failed_;
            }
            for (std::size_t i = 0; i < count && !skip; ++i) skip = !take(taken[i]);
            if (skip && !failed_) add_detail();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (skip) failed_ = true;
                written_ += count;
                for (std::size_t i = 0; i < count; ++i) {
                    piece& p = taken[i];
                    // A vector held for the next write still counts as queued.
                    queued_room_ -= p.bytes.capacity();
                    if (p.kind == piece::staged)
                        spare_.push_back(std::move(p.bytes));
                    else if (p.kind != piece::end && p.bytes.capacity() > 0)
                        returned_.push_back(std::move(p.bytes));
                }
                for (byte_buffer& b : released_) {
                    queued_room_ -= b.capacity();
                    returned_.push_back(std::move(b));
                }
                released_.clear();
            }
            done_.notify_all();
        }
    }

    out_sink& sink_;
    std::string message_;  // the failure's message, made before it is needed
    // The write buffer and its bytes, only ever used by the thread.
    byte_buffer gather_;
    std::size_t gathered_ = 0;
    const bool gathers_ = sink_.gathers();
    std::vector<iovec> parts_;          // the next write's bytes, where they lie
    std::size_t pending_ = 0;           // their count
    std::vector<byte_buffer> held_;     // vectors handed over whole that parts lie in
    std::vector<byte_buffer> released_; // vectors written since the thread last returned any
    std::size_t made_ = 0;  // buffers made for the stream, only ever on the run's thread
    mutable std::mutex mutex_;
    std::condition_variable work_, done_;
    std::array<piece, ring_size> ring_;
    std::size_t head_ = 0, queued_ = 0;
    std::size_t queued_room_ = 0;   // the capacity of the queued pieces' vectors
    std::size_t queued_bytes_ = 0;  // the bytes they hold
    std::vector<byte_buffer> spare_;     // the stream's buffers, written
    std::vector<byte_buffer> returned_;  // vectors handed over whole, written
    std::uint64_t handed_ = 0, written_ = 0;
    bool failed_ = false, stopping_ = false;
    std::thread thread_;
};

namespace {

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

std::unique_ptr<out_sink> make_fd_sink(int fd, bool owned, const std::string& name) {
    return std::make_unique<fd_sink>(fd, owned, name);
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
