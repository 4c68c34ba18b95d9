// Output files and the printer device.
#include "platform/out_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"

namespace gelvane {

namespace {

constexpr std::size_t out_buffer_size = 65536;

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

private:
    int fd_;
    bool owned_;
};

}  // namespace

std::unique_ptr<out_sink> make_fd_sink(int fd, bool owned) { return std::make_unique<fd_sink>(fd, owned); }

out_stream::out_stream(std::unique_ptr<out_sink> sink, std::string name, bool text_mode, kind what)
    : sink_(std::move(sink)), name_(std::move(name)), text_mode_(text_mode), what_(what), buf_(out_buffer_size) {}

out_stream::~out_stream() { abandon(); }

void out_stream::fail(const std::string& detail) {
    failed_ = true;
    used_ = 0;
    // Joined as strings: a path may be longer than a formatted message.
    fatal_error((what_ == kind::printer ? "Error writing printer device " : "Error writing output file ") + name_ +
                (detail.empty() ? "" : ": " + detail) + ".");
}

void out_stream::put_bytes(const std::uint8_t* bytes, std::size_t count) {
    if (!sink_ || failed_) return;
    while (count > 0) {
        if (used_ == buf_.size()) flush();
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
    if (!sink_ || failed_ || used_ == 0) return;
    std::size_t n = used_;
    used_ = 0;
    if (!sink_->write(buf_.data(), n)) fail(sink_->failure());
}

void out_stream::close() {
    if (!sink_ || failed_) {
        abandon();
        return;
    }
    flush();
    std::unique_ptr<out_sink> sink = std::move(sink_);
    if (!sink->close()) fail(sink->failure());
}

void out_stream::abandon() {
    used_ = 0;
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
