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
    if (path == "-") {
        // The standard output gets the document at the end, from a file
        // without a name: nothing of a run that fails is written there.
        std::FILE* f = std::tmpfile();
        if (!f) throw std::runtime_error(std::string("cannot write the standard output: ") + std::strerror(errno));
        temp.clear();
        return f;
    }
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
    if (path == "-") {
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        int why = errno;
        std::rewind(f);
        char buf[65536];
        std::size_t n;
        while (ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0) ok = std::fwrite(buf, 1, n, stdout) == n;
        if (ok) ok = std::fflush(stdout) == 0 && !std::ferror(f);
        if (!ok) why = errno ? errno : EIO;
        std::fclose(f);
        if (!ok) throw std::runtime_error(std::string("cannot write the standard output: ") + std::strerror(why));
        return;
    }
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

void pdf_writer::fail(const std::string& why) const { throw std::runtime_error("cannot write " + path_ + ": " + why); }

namespace {

// A PDF page made ready by a writer.
struct pdf_page final : page_document::ready_page {
    pdf_ready_page page;
};

}  // namespace

std::unique_ptr<page_document::ready_page> pdf_writer::prepare(std::vector<bitmap> passes,
                                                               const resolution& dpi) const {
    auto ready = std::make_unique<pdf_page>();
    std::string why;
    if (!prepare_pdf_page(passes, dpi.x, dpi.y, ready->page, why)) fail(why);
    return ready;
}

void pdf_writer::add_ready(std::unique_ptr<ready_page> ready) {
    const pdf_page& page = dynamic_cast<const pdf_page&>(*ready);
    if (!pdf_.add_ready(page.page, inks_)) fail(pdf_.why().empty() ? std::strerror(errno) : pdf_.why());
}

void pdf_writer::commit() {
    if (!pdf_.close()) fail(std::strerror(errno));
    std::FILE* f = f_;
    f_ = nullptr;
    finish_beside(f, temp_, path_);
}

}  // namespace gelvane::view
