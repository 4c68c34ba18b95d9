// PWG raster, the page format every IPP Everywhere printer takes, written
// through libcups's raster API to any writer of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/page_image.h"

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

// The colour space a page of n passes in these inks needs: 1-bit black
// when every ink is black, 8-bit grey when every ink is grey, else sRGB.
pwg_colour colour_for(const palette& inks, int n);

// How the dots of a page stand to the dots of the raster it is written
// into: dev_x device dots across take printer_x printer dots, and so down.
// Each printer dot takes the colour of the device dot under its centre, so
// every device dot becomes a whole block of printer dots at its own place,
// blocks of one size when printer_x is a multiple of dev_x.
struct dot_scale {
    int dev_x = 1, printer_x = 1, dev_y = 1, printer_y = 1;
};

class pwg_stream;

// Writes a page's passes (1 to 4 of one size), mixed as the previews mix
// them, as a page of format f: the page's top left corner at the raster's,
// the raster's dots beyond the page white. False when the passes do not
// fit the format or a write failed.
bool write_pwg_page(pwg_stream& out, const pwg_page_format& f, const dot_scale& scale,
                    const std::vector<bitmap>& passes, const palette& inks);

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
