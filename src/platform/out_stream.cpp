// Output files and the printer device.
#include "platform/out_stream.h"

#include <cstdlib>

namespace gelvane {

out_stream::out_stream(std::FILE* f, std::string name, bool text_mode, bool owned)
    : f_(f), name_(std::move(name)), text_mode_(text_mode), owned_(owned) {}

out_stream::~out_stream() {
    if (f_ && owned_) std::fclose(f_);
}

void out_stream::write(const std::uint8_t* bytes, std::size_t count) {
    if (!f_ || count == 0) return;
    if (!text_mode_) {
        if (std::fwrite(bytes, 1, count, f_) != count) failed_ = true;
        return;
    }
    // DOS text mode: each LF goes out as CR LF.
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0x0A) continue;
        if (std::fwrite(bytes + start, 1, i - start, f_) != i - start) failed_ = true;
        if (std::fputs("\r\n", f_) == EOF) failed_ = true;
        start = i + 1;
    }
    if (std::fwrite(bytes + start, 1, count - start, f_) != count - start) failed_ = true;
}

void out_stream::write_raw(const std::uint8_t* bytes, std::size_t count) {
    if (!f_ || count == 0) return;
    if (std::fwrite(bytes, 1, count, f_) != count) failed_ = true;
}

bool out_stream::close() {
    if (!f_) return !failed_;
    if (std::fflush(f_) != 0 || std::ferror(f_)) failed_ = true;
    if (owned_ && std::fclose(f_) != 0) failed_ = true;
    f_ = nullptr;
    return !failed_;
}

std::unique_ptr<out_stream> open_out_file(const std::string& name, bool binary) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return nullptr;
    return std::make_unique<out_stream>(f, name, !binary, true);
}

std::string printer_device_path() {
    const char* p = std::getenv("GELVANE_PRINTER");
    return p && *p ? p : "/dev/lp0";
}

}  // namespace gelvane
