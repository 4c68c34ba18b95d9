// The writer thread of an output stream, which writes its bytes behind
// the run, and what the stream shares with it; only the stream's own
// file includes it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_buffer.h"
#include "platform/out_stream.h"

namespace gelvane {

inline constexpr std::size_t out_buffer_size = 65536;
// Buffers of the stream's own, at most: 1 MiB.
inline constexpr std::size_t behind_buffers = 16;
// The room of the vectors waiting for the writer thread or being written,
// at most: the run waits for the thread beyond it.
inline constexpr std::size_t behind_room = std::size_t{4} << 20;
// Waking a sleeping thread costs the run's thread more than writing a
// buffer's worth to the page cache: the run wakes the writer once this many
// buffers' worth of bytes wait, and the writer looks for work of its own accord meanwhile,
// soon while the run hands buffers over, at longer intervals while it does
// not (a lone buffer waits 100 ms at most).
inline constexpr std::size_t wake_batch = 4;
inline constexpr std::chrono::microseconds first_look{1000}, longest_look{100000};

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

}  // namespace gelvane
