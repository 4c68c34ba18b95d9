// PDF documents written object by object. The pages refer to the page tree
// (object 1) before it is written; the xref table lets a reader find every
// object wherever it stands.
#include "platform/pdf_pages.h"

#include <algorithm>
#include <cstdio>

#include "platform/pdf_pages_flate.h"

namespace gelvane {

namespace {

// Writes a PDF from front to back through a callback, never going back to earlier bytes. put keeps
// the running offset, begin_object notes it for each new object, and close turns these notes into
// the cross-reference table. add_page compresses the passes and hands them to add_ready, which
// writes the images, the content and then the page object. The first failed write sets failed_,
// after which nothing more is sent and each step reports false. Pages come first, then one close.
const int pages_object = 1, catalog_object = 2, multiply_object = 3;

// A value with six decimals at most, trailing zeros dropped.
std::string decimal(long long millionths) {
    char buf[40];
    // The sign is kept apart because the whole part of -500000 is 0, which would lose it; the
    // result is -0.5.
    const char* sign = millionths < 0 ? "-" : "";
    if (millionths < 0) millionths = -millionths;
    std::snprintf(buf, sizeof buf, "%s%lld.%06lld", sign, millionths / 1'000'000, millionths % 1'000'000);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    // The point stops the loop above, so 600.000000 becomes 600 and keeps its own zeros.
    if (s.back() == '.') s.pop_back();
    return s;
}

// An ink component, 0 to 255, as a PDF colour value from 0 to 1: six
// decimals carry every 8-bit value back exactly.
std::string component(std::uint8_t v) {
    char buf[16];
    // 128 gives 0.501961, which times 255 rounds back to 128.
    std::snprintf(buf, sizeof buf, "%.6f", v / 255.0);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Multiplies before dividing, so only the last millionth is cut off: 2550 dots at 300 dpi are
// 612000000, or 612 points. dpi must not be 0.
long long millionths_of_points(int dots, int dpi) { return static_cast<long long>(dots) * 72'000'000 / dpi; }

// Hundredths of a millimetre in millionths of a point.
long long millionths_of_sheet(int hundredths_mm) { return static_cast<long long>(hundredths_mm) * 72'000'000 / 2540; }

}  // namespace

std::string points_of(int dots, int dpi) { return decimal(millionths_of_points(dots, dpi)); }

pdf_stream::pdf_stream(writer write, std::string producer) : write_(std::move(write)), producer_(std::move(producer)) {}

void pdf_stream::put(const std::uint8_t* bytes, std::size_t count) {
    if (failed_) return;
    if (!write_(bytes, count)) failed_ = true;
    offset_ += static_cast<long>(count);
}

void pdf_stream::put(const std::string& text) { put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

int pdf_stream::begin_object() {
    // Noted before the object's first byte, where the cross-reference entry must point; the new
    // count of offsets is the object's number.
    offsets_.push_back(offset_);
    const int number = static_cast<int>(offsets_.size());
    put(std::to_string(number) + " 0 obj\n");
    return number;
}

bool pdf_stream::begin() {
    // Both add_ready and close come through here, so the header is written once, even for a
    // document without pages.
    if (begun_) return !failed_;
    begun_ = true;
    // The binary comment tells transfer programs that the file is binary.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Objects 1 and 2, the page tree and the catalog, come at the end.
    offsets_.assign(2, 0);
    // Gets number 3, after the two reserved places, as multiply_object expects.
    begin_object();
    put("<< /Type /ExtGState /BM /Multiply >>\nendobj\n");
    return !failed_;
}

bool prepare_pdf_page(const std::vector<bitmap>& passes, int xdpi, int ydpi, pdf_ready_page& page,
                      std::string& why) {
    if (passes.empty() || passes.size() > 4) {
        why = "a page has 1 to 4 colour passes";
        return false;
    }
    // An empty image counts as one dot, so 0 by 0 and 1 by 1 passes agree in size.
    const int width = std::max(passes[0].width, 1), height = std::max(passes[0].height, 1);
    for (const auto& b : passes)
        if (std::max(b.width, 1) != width || std::max(b.height, 1) != height) {
            why = "colour passes of different sizes";
            return false;
        }
    page = pdf_ready_page{};
    page.width = millionths_of_points(width, xdpi), page.height = millionths_of_points(height, ydpi);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const bitmap& b = passes[p];
        // A pass without dots gets no mask. The others keep their pass number, so a page with dots
        // only in pass 1 is still painted in the second ink.
        if (!b.any()) continue;
        pdf_ready_page::mask m{p, b.width, b.height, {}};
        if (!flate_dots(b.bits.data(), b.bits.size(), m.data)) {
            why = "out of memory";
            return false;
        }
        page.masks.push_back(std::move(m));
    }
    return true;
}

bool pdf_stream::add_page(const std::vector<bitmap>& passes, const palette& inks, int xdpi, int ydpi,
                          const sheet_size& sheet) {
    why_.clear();
    pdf_ready_page page;
    // Nothing has been written yet when this fails, so the document can still take other pages.
    if (!prepare_pdf_page(passes, xdpi, ydpi, page, why_)) return false;
    return add_ready(page, inks, sheet);
}

bool pdf_stream::add_ready(const pdf_ready_page& page, const palette& inks, const sheet_size& sheet) {
    why_.clear();
    if (!begin()) return false;
    const long long w = page.width, h = page.height;
    const bool on_sheet = sheet.width > 0 && sheet.height > 0;
    const long long box_w = on_sheet ? millionths_of_sheet(sheet.width) : w;
    // PDF measures from the bottom left, so the dots are lifted by box_h - h: on a sheet 29700
    // high, 841.889763 points, a page of 792 is raised 49.889763. A page slightly taller than the
    // sheet gives a negative lift and still meets the top edge.
    const long long box_h = on_sheet ? millionths_of_sheet(sheet.height) : h;

    // Each pass with dots as an image mask: a set bit (ink) marks the page,
    // which Decode [1 0] says, and rows are packed as the bitmap holds them.
    std::string xobjects,
        content = "q\n" + decimal(w) + " 0 0 " + decimal(h) + " 0 " + decimal(box_h - h) + " cm\n";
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
        const rgb& ink = inks[m.pass];
        content += component(ink.r) + " " + component(ink.g) + " " + component(ink.b) + " rg ";
        // The first pass is painted plainly on blank paper. When it has no dots, the next
        // multiplies over white, which leaves its ink unchanged.
        if (m.pass > 0) content += "/M gs ";
        // An image fills the unit square, which the cm above has scaled to the page's size.
        content += name + " Do\n";
    }
    content += "Q\n";

    // Begun only after the images, since objects cannot nest and the stream's length must be known
    // first.
    const int contents = begin_object();
    put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
    page_objects_.push_back(begin_object());
    put("<< /Type /Page /Parent " + std::to_string(pages_object) + " 0 R /MediaBox [0 0 " + decimal(box_w) + " " +
        decimal(box_h) + "] /Resources << /XObject <<" + xobjects + " >> /ExtGState << /M " +
        std::to_string(multiply_object) + " 0 R >> >> /Contents " + std::to_string(contents) + " 0 R >>\nendobj\n");
    return !failed_;
}

bool pdf_stream::close() {
    if (!begin()) return false;
    std::string kids;
    for (int page : page_objects_) {
        kids += ' ';
        kids += std::to_string(page) + " 0 R";
    }
    // Fills the place begin reserved; begin_object would give the page tree a new number, not the
    // one the pages name as their parent.
    offsets_[pages_object - 1] = offset_;
    put(std::to_string(pages_object) + " 0 obj\n<< /Type /Pages /Kids [" + kids + " ] /Count " +
        std::to_string(page_objects_.size()) + " >>\nendobj\n");
    offsets_[catalog_object - 1] = offset_;
    put(std::to_string(catalog_object) + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(pages_object) +
        " 0 R >>\nendobj\n");
    const int info = begin_object();
    put("<< /Producer (" + producer_ + ") >>\nendobj\n");

    // Every entry of the cross-reference table is exactly 20 bytes.
    const long xref = offset_;
    // One more than the objects, for entry 0, the head of the free list. A document of one blank
    // page has 6 objects and so 7 entries.
    put("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (long at : offsets_) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", at);
        put(entry);
    }
    put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(catalog_object) +
        " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    // Covers the whole document, as a failure at any earlier write is still set.
    return !failed_;
}

}  // namespace gelvane
