// PDF documents written object by object: the file header, then for each
// page its image masks, content stream and page object, and at the end the
// page tree, the catalog and the cross-reference table. The pages refer to
// the page tree (object 1) before it is written; the xref table lets a
// reader find every object wherever it stands.
#include "view/pdf.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "version.h"

namespace gelvane::view {

namespace {

const int pages_object = 1, catalog_object = 2, multiply_object = 3;

// An ink component, 0 to 255, as a PDF colour value from 0 to 1: six
// decimals carry every 8-bit value back exactly.
std::string component(std::uint8_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.6f", v / 255.0);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Compresses rows of dots for a FlateDecode stream. Run-length matching
// (zlib's Z_RLE) packs them about as tightly as the slowest search, at a
// tenth of its cost or less. False when zlib has no memory.
bool deflate_dots(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return false;
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

}  // namespace

std::string points_of(int dots, int dpi) {
    const long long millionths = static_cast<long long>(dots) * 72'000'000 / dpi;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", millionths / 1'000'000, millionths % 1'000'000);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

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
    : path_(path), dpi_(dpi), inks_(inks) {
    f_ = open_beside(path, temp_);
    try {
        // The binary comment tells transfer programs that the file is binary.
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        // Objects 1 and 2, the page tree and the catalog, come at the end.
        offsets_.assign(2, 0);
        begin_object();
        put("<< /Type /ExtGState /BM /Multiply >>\nendobj\n");
        check_written();
    } catch (...) {
        std::fclose(f_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
        throw;
    }
}

pdf_writer::~pdf_writer() {
    if (f_) std::fclose(f_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void pdf_writer::fail(const std::string& why) const { throw std::runtime_error("cannot write " + path_ + ": " + why); }

void pdf_writer::put(const std::uint8_t* bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, f_) != count) fail(std::strerror(errno));
    offset_ += static_cast<long>(count);
}

void pdf_writer::put(const std::string& text) {
    put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void pdf_writer::check_written() {
    if (std::ferror(f_)) fail(std::strerror(errno));
}

int pdf_writer::begin_object() {
    offsets_.push_back(offset_);
    const int number = static_cast<int>(offsets_.size());
    put(std::to_string(number) + " 0 obj\n");
    return number;
}

namespace {

// A PDF page made ready: its size and each pass with dots as a compressed
// image mask.
struct pdf_page final : page_document::ready_page {
    struct mask {
        std::size_t pass = 0;
        int width = 0, height = 0;
        std::vector<std::uint8_t> data;
    };
    std::string w, h;  // the page's size in points
    std::vector<mask> masks;
};

}  // namespace

std::unique_ptr<page_document::ready_page> pdf_writer::prepare(std::vector<bitmap> passes,
                                                               const resolution& dpi) const {
    if (passes.empty() || passes.size() > 4) fail("a page has 1 to 4 colour passes");
    const int width = std::max(passes[0].width, 1), height = std::max(passes[0].height, 1);
    for (const auto& b : passes)
        if (std::max(b.width, 1) != width || std::max(b.height, 1) != height) fail("colour passes of different sizes");
    auto page = std::make_unique<pdf_page>();
    page->w = points_of(width, dpi.x), page->h = points_of(height, dpi.y);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const bitmap& b = passes[p];
        // A pass without dots has no image (the bits past a row's end are never set).
        if (b.width < 1 || b.height < 1 || std::all_of(b.bits.begin(), b.bits.end(), [](std::uint8_t v) { return v == 0; }))
            continue;
        pdf_page::mask m{p, b.width, b.height, {}};
        if (!deflate_dots(b.bits, m.data)) fail("out of memory");
        page->masks.push_back(std::move(m));
    }
    return page;
}

void pdf_writer::add_ready(std::unique_ptr<ready_page> ready) {
    const pdf_page& page = dynamic_cast<const pdf_page&>(*ready);
    // Each pass with dots as an image mask: a set bit (ink) marks the page,
    // which Decode [1 0] says, and rows are packed as the bitmap holds them.
    std::string xobjects, content = "q\n" + page.w + " 0 0 " + page.h + " 0 0 cm\n";
    for (const auto& m : page.masks) {
        const int image = begin_object();
        put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(m.width) + " /Height " +
            std::to_string(m.height) +
            " /ImageMask true /BitsPerComponent 1 /Decode [1 0] /Interpolate false /Filter /FlateDecode /Length " +
            std::to_string(m.data.size()) + " >>\nstream\n");
        put(m.data.data(), m.data.size());
        put("\nendstream\nendobj\n");
        const std::string name = "/I" + std::to_string(m.pass);
        xobjects += ' ';
        xobjects += name;
        xobjects += ' ';
        xobjects += std::to_string(image) + " 0 R";
        const rgb& ink = inks_[m.pass];
        content += component(ink.r) + " " + component(ink.g) + " " + component(ink.b) + " rg ";
        if (m.pass > 0) content += "/M gs ";
        content += name + " Do\n";
    }
    content += "Q\n";

    const int contents = begin_object();
    put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
    page_objects_.push_back(begin_object());
    put("<< /Type /Page /Parent " + std::to_string(pages_object) + " 0 R /MediaBox [0 0 " + page.w + " " + page.h +
        "] /Resources << /XObject <<" + xobjects + " >> /ExtGState << /M " + std::to_string(multiply_object) +
        " 0 R >> >> /Contents " + std::to_string(contents) + " 0 R >>\nendobj\n");
    check_written();
}

void pdf_writer::commit() {
    std::string kids;
    for (int page : page_objects_) {
        kids += ' ';
        kids += std::to_string(page) + " 0 R";
    }
    offsets_[pages_object - 1] = offset_;
    put(std::to_string(pages_object) + " 0 obj\n<< /Type /Pages /Kids [" + kids + " ] /Count " +
        std::to_string(page_objects_.size()) + " >>\nendobj\n");
    offsets_[catalog_object - 1] = offset_;
    put(std::to_string(catalog_object) + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(pages_object) +
        " 0 R >>\nendobj\n");
    const int info = begin_object();
    put("<< /Producer (gelvane-view " GELVANE_VERSION ") >>\nendobj\n");

    // Every entry of the cross-reference table is exactly 20 bytes.
    const long xref = offset_;
    put("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (long at : offsets_) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", at);
        put(entry);
    }
    put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(catalog_object) +
        " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");

    std::FILE* f = f_;
    f_ = nullptr;
    finish_beside(f, temp_, path_);
}

}  // namespace gelvane::view
