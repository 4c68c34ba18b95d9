// PDF documents of page images in files: written beside their name and
// put there once complete.
#include "view/pdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "version.h"

namespace gelvane::view {

std::FILE* open_beside(const std::string& path, std::string& temp) {
    std::string name = path + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    // mkstemp makes the file private; the document gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        ::unlink(name.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(e));
    }
    temp = name;
    return f;
}

void finish_beside(std::FILE* f, std::string& temp, const std::string& path) {
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const int flush_errno = errno;
    if (std::fclose(f) != 0 || !flushed)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(flushed ? errno : flush_errno));
    if (::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    temp.clear();
}

pdf_writer::pdf_writer(const std::string& path, const resolution& dpi, const palette& inks)
    : path_(path), dpi_(dpi), inks_(inks),
      pdf_([this](const std::uint8_t* bytes, std::size_t count) { return std::fwrite(bytes, 1, count, f_) == count; },
           "gelvane-view " GELVANE_VERSION) {
    f_ = open_beside(path, temp_);
}

pdf_writer::~pdf_writer() {
    if (f_) std::fclose(f_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void pdf_writer::fail(const std::string& why) { throw std::runtime_error("cannot write " + path_ + ": " + why); }

void pdf_writer::add_page(const std::vector<bitmap>& passes, const resolution& dpi) {
    if (!pdf_.add_page(passes, inks_, dpi.x, dpi.y)) fail(pdf_.why().empty() ? std::strerror(errno) : pdf_.why());
}

void pdf_writer::commit() {
    if (!pdf_.close()) fail(std::strerror(errno));
    std::FILE* f = f_;
    f_ = nullptr;
    finish_beside(f, temp_, path_);
}

}  // namespace gelvane::view
