// The DOS text-mode input stream over files and memory.
#include "platform/text_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace gelvane {

namespace {

class file_source final : public byte_source {
public:
    explicit file_source(std::FILE* f) : f_(f) {}
    ~file_source() override { std::fclose(f_); }
    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        return std::fread(buf, 1, size, f_);
    }
    void rewind() override { std::rewind(f_); }
    void seek(std::int64_t offset) override {
        if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) byte_source::seek(offset);
    }

private:
    std::FILE* f_;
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
    void rewind() override { at_ = 0; }
    void seek(std::int64_t offset) override {
        at_ = std::min(static_cast<std::size_t>(offset < 0 ? 0 : offset), bytes_.size());
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

void byte_source::seek(std::int64_t offset) {
    rewind();
    std::uint8_t skip[4096];
    while (offset > 0) {
        const std::size_t want = offset < static_cast<std::int64_t>(sizeof skip) ? static_cast<std::size_t>(offset)
                                                                                 : sizeof skip;
        const std::size_t got = read(skip, want);
        if (got == 0) return;
        offset -= static_cast<std::int64_t>(got);
    }
}

text_stream::text_stream(std::unique_ptr<byte_source> src) : src_(std::move(src)), buf_(65536) {}

bool text_stream::fill() {
    if (ended_) return false;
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

void text_stream::rewind() {
    src_->rewind();
    at_ = len_ = 0;
    pos_ = 0;
    pushed_ = -1;
    ended_ = false;
}

void text_stream::seek(std::int32_t pos) {
    src_->seek(pos);
    at_ = len_ = 0;
    pos_ = pos;
    pushed_ = -1;
    ended_ = false;
}

std::unique_ptr<text_stream> open_text_file(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return std::make_unique<text_stream>(std::make_unique<file_source>(f));
}

std::unique_ptr<text_stream> open_text_memory(std::vector<std::uint8_t> bytes) {
    return std::make_unique<text_stream>(std::make_unique<memory_source>(std::move(bytes)));
}

}  // namespace gelvane
