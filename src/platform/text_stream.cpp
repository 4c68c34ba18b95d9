// The DOS text-mode input stream over files and memory.
#include "platform/text_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/fatal.h"

namespace gelvane {

namespace {

// A regular file, read in place. What it was when opened (size and
// modification time) is kept, so that a job rewritten or cut short while it
// prints stops the run instead of printing a mix of two files.
class file_source final : public byte_source {
public:
    file_source(std::FILE* f, std::string name, const struct stat& st)
        : f_(f), name_(std::move(name)), size_(st.st_size), mtime_(st.st_mtim) {}
    ~file_source() override { std::fclose(f_); }
    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        std::size_t n = std::fread(buf, 1, size, f_);
        if (n == 0) check();  // the end: it must be the end of the file as opened
        return n;
    }
    void seek(std::int64_t pos) override {
        check();
        if (::fseeko(f_, static_cast<off_t>(pos), SEEK_SET) != 0) changed();
    }
    void check() override {
        struct stat st {};
        if (std::ferror(f_)) fatal_error("Error reading input file " + name_ + ".");
        if (::fstat(::fileno(f_), &st) != 0 || st.st_size != size_ ||
            st.st_mtim.tv_sec != mtime_.tv_sec || st.st_mtim.tv_nsec != mtime_.tv_nsec)
            changed();
    }

private:
    [[noreturn]] void changed() const { fatal_error("Input file " + name_ + " changed while it was printed."); }

    std::FILE* f_;
    std::string name_;
    off_t size_;
    struct timespec mtime_;
};

class memory_source final : public byte_source {
public:
    explicit memory_source(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        std::size_t n = std::min(size, bytes_.size() - at_);
        if (n) std::memcpy(buf, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    void seek(std::int64_t pos) override {
        at_ = std::min(static_cast<std::size_t>(pos < 0 ? 0 : pos), bytes_.size());
    }
    bool in_memory() const override { return true; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The bytes of a pipe, held as they were read, in blocks: the whole input
// never needs a second copy of itself, as a growing vector would.
class block_source final : public byte_source {
public:
    static constexpr std::size_t block_size = std::size_t{1} << 20;

    block_source(std::vector<std::vector<std::uint8_t>> blocks, std::size_t size)
        : blocks_(std::move(blocks)), size_(size) {}
    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        std::size_t done = 0;
        while (done < size && at_ < size_) {
            const std::size_t off = at_ % block_size;
            const std::size_t n = std::min({size - done, block_size - off, size_ - at_});
            std::memcpy(buf + done, blocks_[at_ / block_size].data() + off, n);
            done += n;
            at_ += n;
        }
        return done;
    }
    void seek(std::int64_t pos) override { at_ = std::min(static_cast<std::size_t>(pos < 0 ? 0 : pos), size_); }
    bool in_memory() const override { return true; }

private:
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The most a pipe may hold in memory: a quarter of the machine's memory, so
// an endless source (a device, a writer that never stops) fails with a
// message instead of taking the machine down.
std::size_t memory_input_limit() {
    long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return std::size_t{1} << 30;
    return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page);
}

// Reads everything a source that cannot be rewound gives, up to its end;
// fatal, naming the input, past the limit.
std::unique_ptr<byte_source> read_all(std::FILE* f, const std::string& name) {
    const std::size_t limit = memory_input_limit();
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t size = 0;
    for (;;) {
        if (size % block_source::block_size == 0) {
            if (size + block_source::block_size > limit) {
                // One byte more tells a pipe that is exactly full from one
                // that goes on.
                std::uint8_t more;
                if (std::fread(&more, 1, 1, f) == 0) break;
                fatal_error("Input file " + name + " is too large: a pipe is held in memory, at most " +
                            std::to_string(limit >> 20) + " MiB.");
            }
            blocks.emplace_back(block_source::block_size);
        }
        const std::size_t off = size % block_source::block_size;
        const std::size_t n = std::fread(blocks.back().data() + off, 1, block_source::block_size - off, f);
        size += n;
        if (n == 0) break;
    }
    return std::make_unique<block_source>(std::move(blocks), size);
}

}  // namespace

text_stream::text_stream(std::unique_ptr<byte_source> src) : src_(std::move(src)), buf_(65536) {}

bool text_stream::fill() {
    if (ended_) return false;
    if (stop_.stop_requested()) throw reading_stopped{};
    len_ = src_->read(buf_.data(), buf_.size());
    at_ = 0;
    if (len_ == 0) ended_ = true;
    return len_ != 0;
}

void text_stream::unget(int c) {
    if (c == eof) return;
    // The byte put back is the last one taken, so it sits just before pos_.
    pushed_ = c & 0xFF;
    pushed_pos_ = pos_;
}

void text_stream::seek(std::int64_t pos) {
    src_->check();
    pushed_ = -1;
    // A position inside the buffer needs no read: the buffer starts at pos_ - at_.
    std::int64_t start = pos_ - static_cast<std::int64_t>(at_);
    if (len_ > 0 && pos >= start && pos <= start + static_cast<std::int64_t>(len_)) {
        at_ = static_cast<std::size_t>(pos - start);
        pos_ = pos;
        ended_ = false;
        return;
    }
    src_->seek(pos);
    at_ = len_ = 0;
    pos_ = pos;
    ended_ = false;
}

std::unique_ptr<text_stream> open_text_file(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        const int why = S_ISDIR(st.st_mode) ? EISDIR : errno;
        std::fclose(f);
        errno = why;
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) return std::make_unique<text_stream>(std::make_unique<file_source>(f, name, st));
    std::unique_ptr<byte_source> bytes;
    try {
        bytes = read_all(f, name);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        fatal_run_error("Not enough memory.");
    } catch (const fatal&) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    return std::make_unique<text_stream>(std::move(bytes));
}

std::unique_ptr<text_stream> open_text_memory(std::vector<std::uint8_t> bytes) {
    return std::make_unique<text_stream>(std::make_unique<memory_source>(std::move(bytes)));
}

}  // namespace gelvane
