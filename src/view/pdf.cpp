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

file_beside::file_beside(const std::string& path) : path_(path) {
    if (path == "-") {
        // The standard output gets the document at the end, from a file
        // without a name: nothing of a run that fails is written there.
        f_ = std::tmpfile();
        if (!f_) throw std::runtime_error(std::string("cannot write the standard output: ") + std::strerror(errno));
        return;
    }
    // The temporary file shares the target's directory because rename cannot move a file across
    // file systems; mkstemp replaces the six X's with a unique ending.
    std::string name = path + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    // mkstemp makes the file private; the document gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
        // Saved first, since close and unlink may change errno. A constructor that throws gets no
        // destructor call, so the clean-up is done here.
        const int e = errno;
        ::close(fd);
        ::unlink(name.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(e));
    }
    temp_ = name;
}

file_beside::~file_beside() {
    if (f_) std::fclose(f_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void file_beside::fail(const std::string& why) const { throw std::runtime_error("cannot write " + path_ + ": " + why); }

void file_beside::finish() {
    // f_ is given up at once so that the destructor cannot close the file again if a step below
    // throws. temp_ stays set until the rename succeeds, so after a failure the destructor still
    // removes the file.
    std::FILE* const f = f_;
    f_ = nullptr;
    if (path_ == "-") {
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        int why = errno;
        std::rewind(f);
        char buf[65536];
        std::size_t n;
        while (ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0) ok = std::fwrite(buf, 1, n, stdout) == n;
        // fread returns 0 both at the end and on an error; ferror tells the two apart.
        if (ok) ok = std::fflush(stdout) == 0 && !std::ferror(f);
        if (!ok) why = errno ? errno : EIO;
        std::fclose(f);
        if (!ok) throw std::runtime_error(std::string("cannot write the standard output: ") + std::strerror(why));
        return;
    }
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const int flush_errno = errno;
    // fclose stands first in the condition so that it runs even after a failed flush, whose errno
    // was kept because fclose may overwrite it.
    if (std::fclose(f) != 0 || !flushed)
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(flushed ? errno : flush_errno));
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    temp_.clear();
}

// The stream's bytes go through file_, which is declared before pdf_ and so is built before it and
// destroyed after it.
pdf_writer::pdf_writer(const std::string& path, const resolution& dpi, const palette& inks)
    : file_(path), dpi_(dpi), inks_(inks),
      pdf_([this](const std::uint8_t* bytes, std::size_t count) { return file_.write(bytes, count); },
           "gelvane-view " GELVANE_VERSION) {}

pdf_writer::~pdf_writer() = default;

namespace {

// A PDF page made ready by a writer.
struct pdf_page final : page_document::ready_page {
    pdf_ready_page page;
};

}  // namespace

// Fills only the new page and leaves pdf_ alone, so pages can be prepared on several threads while
// another is added.
std::unique_ptr<page_document::ready_page> pdf_writer::prepare(std::vector<bitmap>& passes,
                                                               const resolution& dpi) const {
    auto ready = std::make_unique<pdf_page>();
    std::string why;
    if (!prepare_pdf_page(passes, dpi.x, dpi.y, ready->page, why)) file_.fail(why);
    return ready;
}

void pdf_writer::add_ready(std::unique_ptr<ready_page> ready) {
    const pdf_page& page = dynamic_cast<const pdf_page&>(*ready);
    if (!pdf_.add_ready(page.page, inks_)) file_.fail(pdf_.why().empty() ? std::strerror(errno) : pdf_.why());
}

void pdf_writer::commit() {
    // This must come before finish, which gives up the f_ that the stream's writes go to.
    if (!pdf_.close()) file_.fail(std::strerror(errno));
    file_.finish();
}

}  // namespace gelvane::view
