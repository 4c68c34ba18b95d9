// A DOS text-mode input stream: carriage returns vanish, 0x1A ends the file,
// and positions count every byte of the underlying file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace gelvane {

// Where a text stream's raw bytes come from: a file, memory, anything that
// can be read forward and repositioned.
class byte_source {
public:
    virtual ~byte_source() = default;
    // Reads up to size bytes; returns how many (0 at the end).
    virtual std::size_t read(std::uint8_t* buf, std::size_t size) = 0;
    // Goes to raw offset pos (0 <= pos <= the source's size) for the next read.
    virtual void seek(std::int64_t pos) = 0;
    // Stops the run when the bytes behind the source are no longer the ones
    // it was opened on (a file rewritten, truncated or grown since).
    virtual void check() {}
    // True when the bytes live in memory: a copy rewinds them instead of
    // opening the name again, which a pipe could not give twice.
    virtual bool in_memory() const { return false; }
};

// Thrown by a text stream whose reading was asked to stop.
struct reading_stopped {};

// Asked by a text stream before each refill of its buffer: true when the
// reading is to stop there.
struct stop_token {
    bool (*requested)(const void* arg) = nullptr;
    const void* arg = nullptr;
    bool stop_requested() const { return requested && requested(arg); }
};

// Cache-line aligned: the reader updates its position at every command,
// and a line shared with memory that other threads write (a lock beside it
// on the heap) would pass between cores each time.
class alignas(64) text_stream {
public:
    static constexpr int eof = -1;

    explicit text_stream(std::unique_ptr<byte_source> src);

    // Next byte 0..255, or eof. Carriage returns are skipped; 0x1A and
    // everything after it read as eof.
    int get() {
        if (pushed_ >= 0) {
            int c = pushed_;
            pushed_ = -1;
            return c;
        }
        for (;;) {
            if (at_ == len_ && !fill()) return eof;
            std::uint8_t c = buf_[at_++];
            ++pos_;
            if (c == 0x0D) continue;
            if (c == 0x1A) {
                ended_ = true;
                --at_;
                --pos_;
                return eof;
            }
            return c;
        }
    }

    // Takes the bytes that follow while pred holds for them, giving each to
    // take, and returns the first that fails pred as get returns it. Bytes
    // already in the buffer are taken without get's checks for each.
    template <class Pred, class Take>
    int take_while(Pred pred, Take take) {
        for (;;) {
            if (pushed_ < 0) {
                const std::uint8_t* const b = buf_.data();
                std::size_t at = at_;
                while (at < len_ && b[at] != 0x0D && b[at] != 0x1A && pred(b[at])) take(b[at++]);
                pos_ += static_cast<std::int64_t>(at - at_);
                at_ = at;
            }
            const int c = get();
            if (c == eof || !pred(c)) return c;
            take(c);
        }
    }

    // The bytes that follow, as far as the buffer holds them, for a reader
    // that scans them itself and then takes them with advance. They are
    // raw: a carriage return or 0x1A among them must be left to get.
    // Empty while a byte is put back.
    const std::uint8_t* buffered(std::size_t& count) const {
        count = pushed_ < 0 ? len_ - at_ : 0;
        return buf_.data() + at_;
    }
    // Takes count bytes of those buffered reports, none of them 0x0D or 0x1A.
    void advance(std::size_t count) {
        at_ += count;
        pos_ += static_cast<std::int64_t>(count);
    }

    // Puts one byte back; the next get returns it. eof is not put back.
    void unget(int c);

    // Offset in the file of the next byte to be read.
    std::int64_t tell() const { return pushed_ >= 0 ? pushed_pos_ - 1 : pos_; }

    // Goes back to the start of the file (checking first that it is unchanged).
    void rewind() { seek(0); }

    // Goes to a position that tell reported, so that the next get reads the
    // same byte as it did then; checks first that the file is unchanged.
    void seek(std::int64_t pos);

    // Stops the run when the file changed since it was opened.
    void check() { src_->check(); }

    bool in_memory() const { return src_->in_memory(); }

    // From now on each refill of the buffer, which a reading meets every
    // few tens of kilobytes of input, throws reading_stopped once stop is
    // requested. The default token never stops.
    void stop_when(stop_token stop) { stop_ = stop; }

private:
    bool fill();

    std::unique_ptr<byte_source> src_;
    std::vector<std::uint8_t> buf_;
    std::size_t at_ = 0, len_ = 0;
    std::int64_t pos_ = 0;         // raw offset just after the last byte taken
    int pushed_ = -1;              // a byte put back, or -1
    std::int64_t pushed_pos_ = 0;  // offset just after the byte put back
    bool ended_ = false;           // 0x1A or the end of the source was met
    stop_token stop_;
};

// Opens a file for reading as a text stream; null when it cannot be opened
// (missing, unreadable, or not an ordinary readable file such as a directory).
// A regular file is read in place and checked for changes at every seek and
// at its end (a change is fatal, naming the file). Anything else (a pipe, a
// FIFO, a terminal) cannot be read twice, so it is read into memory first;
// "Not enough memory." when it does not fit.
std::unique_ptr<text_stream> open_text_file(const std::string& name);

// A text stream over bytes held in memory (tests, fuzzing, previews).
std::unique_ptr<text_stream> open_text_memory(std::vector<std::uint8_t> bytes);

}  // namespace gelvane
