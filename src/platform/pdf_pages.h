// PDF documents of page images written a page at a time to any writer of
// bytes, so memory stays that of one page however long the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/page_image.h"

namespace gelvane {

// The size of a sheet in hundredths of a millimetre, as IPP gives media
// sizes; 0 by 0 for none.
struct sheet_size {
    int width = 0, height = 0;
    bool operator==(const sheet_size&) const = default;
};

// A page made ready to be added to a PDF document: its size and each
// pass with dots as a compressed image mask. Making it needs no other
// page, so any thread may make several at once.
struct pdf_ready_page {
    struct mask {
        std::size_t pass = 0;
        int width = 0, height = 0;
        std::vector<std::uint8_t> data;  // Flate-compressed rows of dots
    };
    long long width = 0, height = 0;  // millionths of a point
    std::vector<mask> masks;
};

// Makes a page of 1 to 4 passes of one size ready, its dots at xdpi by
// ydpi; a page without dots is a blank page of one dot. False when it
// cannot, why telling.
bool prepare_pdf_page(const std::vector<bitmap>& passes, int xdpi, int ydpi, pdf_ready_page& page,
                      std::string& why);

// A PDF document being written: the file header, then for each page its
// image masks, content stream and page object, and at the end the page
// tree, the catalog and the cross-reference table. Each colour pass of a
// page is a 1-bit image mask (Flate-compressed, so lossless) painted in its
// ink, the passes after the first multiplied over the ones before, as the
// previews mix them.
class pdf_stream {
public:
    // write takes every byte it is given, or returns false. producer goes
    // into the document's information.
    using writer = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
    pdf_stream(writer write, std::string producer);
    pdf_stream(const pdf_stream&) = delete;
    pdf_stream& operator=(const pdf_stream&) = delete;

    // Adds a page made ready, after the pages added before, its passes in
    // inks. On a sheet the page is the sheet, the dots at its top left
    // corner. False when it cannot be written: why() tells, or is "" when
    // the writer failed.
    bool add_ready(const pdf_ready_page& page, const palette& inks, const sheet_size& sheet = {});
    // Makes the page ready and adds it.
    bool add_page(const std::vector<bitmap>& passes, const palette& inks, int xdpi, int ydpi,
                  const sheet_size& sheet = {});
    // Ends the document; false when any byte was not written.
    bool close();

    int pages() const { return static_cast<int>(page_objects_.size()); }
    long bytes() const { return offset_; }
    const std::string& why() const { return why_; }

private:
    bool begin();
    int begin_object();
    void put(const std::string& text);
    void put(const std::uint8_t* bytes, std::size_t count);

    writer write_;
    std::string producer_;
    bool begun_ = false;
    bool failed_ = false;
    std::string why_;
    long offset_ = 0;                // bytes written so far
    std::vector<long> offsets_;      // of each object, numbered from 1
    std::vector<int> page_objects_;  // object number of each page
};

// The PDF size, in points, of dots at dpi dots per inch, written with six
// decimals at most and rounded down: a reader rendering the page at dpi
// makes exactly the dots and no sliver of one more.
std::string points_of(int dots, int dpi);

}  // namespace gelvane
