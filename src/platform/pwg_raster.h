// PWG raster, the page format every IPP Everywhere printer takes, written
// through libcups's raster API to any writer of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

typedef struct _cups_raster_s cups_raster_t;

namespace gelvane {

// The colour spaces of the pages written: 1-bit black (1 is ink), 8-bit
// grey (0 black, 255 white), 8-bit sRGB.
enum class pwg_colour { black_1, sgray_8, srgb_8 };

struct pwg_page_format {
    int width = 0, height = 0;  // dots
    int xdpi = 300, ydpi = 300;
    pwg_colour colour = pwg_colour::black_1;
    int copies = 1;  // the number the printer is told to make of the document
};

// The bytes of a line of a page of the format.
std::size_t pwg_line_bytes(const pwg_page_format& f);

// The printer's name of a colour space and depth ("black_1", "sgray_8",
// "srgb_8"), as pwg-raster-document-type-supported lists them.
const char* pwg_type_name(pwg_colour c);

// A stream of PWG raster pages. Each page is its header and then exactly
// height lines, top first. Write failures of the writer and of libcups end
// in false; the stream is then of no more use.
class pwg_stream {
public:
    // write takes every byte it is given, or returns false.
    using writer = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
    explicit pwg_stream(writer write);
    ~pwg_stream();
    pwg_stream(const pwg_stream&) = delete;
    pwg_stream& operator=(const pwg_stream&) = delete;

    bool begin_page(const pwg_page_format& f);
    // A line of pwg_line_bytes of the page's format.
    bool write_line(const std::uint8_t* line);
    // Ends the stream (the last page must be complete); false when any
    // byte was not written.
    bool close();

private:
    static long long call_writer(void* self, unsigned char* bytes, std::size_t count);

    writer write_;
    cups_raster_t* raster_ = nullptr;
    bool failed_ = false;
    pwg_page_format page_;
    std::size_t line_bytes_ = 0;
};

}  // namespace gelvane
