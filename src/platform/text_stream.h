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
// can be read forward and rewound.
class byte_source {
public:
    virtual ~byte_source() = default;
    // Reads up to size bytes; returns how many (0 at the end).
    virtual std::size_t read(std::uint8_t* buf, std::size_t size) = 0;
    virtual void rewind() = 0;
    // Goes to a raw offset that an earlier reading passed; the default
    // rewinds and reads forward to it.
    virtual void seek(std::int64_t offset);
};

class text_stream {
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
                at_ = len_;
                --pos_;
                return eof;
            }
            return c;
        }
    }

    // Puts one byte back; the next get returns it. eof is not put back.
    void unget(int c);

    // Offset in the file of the next byte to be read.
    std::int32_t tell() const { return pushed_ >= 0 ? pushed_pos_ - 1 : pos_; }

    void rewind();

    // Goes straight to a position tell() reported, as if the bytes before
    // it had just been read: carriage returns there are still skipped.
    void seek(std::int32_t pos);

private:
    bool fill();

    std::unique_ptr<byte_source> src_;
    std::vector<std::uint8_t> buf_;
    std::size_t at_ = 0, len_ = 0;
    std::int32_t pos_ = 0;         // raw offset just after the last byte taken
    int pushed_ = -1;              // a byte put back, or -1
    std::int32_t pushed_pos_ = 0;  // offset just after the byte put back
    bool ended_ = false;           // 0x1A or the end of the source was met
};

// Opens a file for reading as a text stream; null when it cannot be opened
// (missing, unreadable, or not an ordinary readable file such as a directory).
std::unique_ptr<text_stream> open_text_file(const std::string& name);

// A text stream over bytes held in memory (tests, fuzzing, previews).
std::unique_ptr<text_stream> open_text_memory(std::vector<std::uint8_t> bytes);

}  // namespace gelvane
