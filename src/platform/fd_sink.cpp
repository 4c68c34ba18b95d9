// The sink of a file descriptor: a file, a FIFO or a device, with room
// taken ahead in a file of its own.
#include "platform/out_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/stall.h"

namespace gelvane {

namespace {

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

std::unique_ptr<out_sink> make_fd_sink(int fd, bool owned, const std::string& name) {
    return std::make_unique<fd_sink>(fd, owned, name);
}

}  // namespace gelvane
