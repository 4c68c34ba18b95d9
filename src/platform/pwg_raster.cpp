// PWG raster pages written with libcups: the page header of the page's
// true size and resolution, and its lines, compressed by the library.
#include "platform/pwg_raster.h"

#include <cups/raster.h>

#include <cstring>

namespace gelvane {

std::size_t pwg_line_bytes(const pwg_page_format& f) {
    const std::size_t w = static_cast<std::size_t>(f.width);
    switch (f.colour) {
        case pwg_colour::black_1: return (w + 7) / 8;
        case pwg_colour::sgray_8: return w;
        case pwg_colour::srgb_8: return 3 * w;
    }
    return w;
}

const char* pwg_type_name(pwg_colour c) {
    switch (c) {
        case pwg_colour::black_1: return "black_1";
        case pwg_colour::sgray_8: return "sgray_8";
        case pwg_colour::srgb_8: return "srgb_8";
    }
    return "black_1";
}

pwg_stream::pwg_stream(writer write) : write_(std::move(write)) {}

pwg_stream::~pwg_stream() {
    if (raster_) cupsRasterClose(raster_);
}

long long pwg_stream::call_writer(void* self, unsigned char* bytes, std::size_t count) {
    auto* s = static_cast<pwg_stream*>(self);
    if (s->failed_ || !s->write_(bytes, count)) {
        s->failed_ = true;
        return -1;
    }
    return static_cast<long long>(count);
}

bool pwg_stream::begin_page(const pwg_page_format& f) {
    if (failed_ || f.width < 1 || f.height < 1 || f.xdpi < 1 || f.ydpi < 1) return false;
    if (!raster_) {
        raster_ = cupsRasterOpenIO(
            [](void* ctx, unsigned char* b, size_t n) -> ssize_t { return call_writer(ctx, b, n); }, this,
            CUPS_RASTER_WRITE_PWG);
        if (!raster_) {
            failed_ = true;
            return false;
        }
    }
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    std::strcpy(h.MediaClass, "PwgRaster");
    h.HWResolution[0] = static_cast<unsigned>(f.xdpi);
    h.HWResolution[1] = static_cast<unsigned>(f.ydpi);
    // The page's size in points, as near as whole points come.
    h.PageSize[0] = static_cast<unsigned>((72LL * f.width + f.xdpi / 2) / f.xdpi);
    h.PageSize[1] = static_cast<unsigned>((72LL * f.height + f.ydpi / 2) / f.ydpi);
    h.cupsPageSize[0] = static_cast<float>(72.0 * f.width / f.xdpi);
    h.cupsPageSize[1] = static_cast<float>(72.0 * f.height / f.ydpi);
    h.NumCopies = static_cast<unsigned>(f.copies < 1 ? 1 : f.copies);
    h.cupsWidth = static_cast<unsigned>(f.width);
    h.cupsHeight = static_cast<unsigned>(f.height);
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    switch (f.colour) {
        case pwg_colour::black_1:
            h.cupsColorSpace = CUPS_CSPACE_K, h.cupsBitsPerColor = 1, h.cupsBitsPerPixel = 1, h.cupsNumColors = 1;
            break;
        case pwg_colour::sgray_8:
            h.cupsColorSpace = CUPS_CSPACE_SW, h.cupsBitsPerColor = 8, h.cupsBitsPerPixel = 8, h.cupsNumColors = 1;
            break;
        case pwg_colour::srgb_8:
            h.cupsColorSpace = CUPS_CSPACE_SRGB, h.cupsBitsPerColor = 8, h.cupsBitsPerPixel = 24, h.cupsNumColors = 3;
            break;
    }
    h.cupsBytesPerLine = static_cast<unsigned>(pwg_line_bytes(f));
    std::strcpy(h.cupsRenderingIntent, "perceptual");
    page_ = f;
    line_bytes_ = h.cupsBytesPerLine;
    if (!cupsRasterWriteHeader2(raster_, &h)) failed_ = true;
    return !failed_;
}

bool pwg_stream::write_line(const std::uint8_t* line) {
    if (failed_ || !raster_) return false;
    // The library takes the line as non-const but only reads it.
    if (cupsRasterWritePixels(raster_, const_cast<std::uint8_t*>(line), static_cast<unsigned>(line_bytes_)) !=
        line_bytes_)
        failed_ = true;
    return !failed_;
}

bool pwg_stream::close() {
    if (raster_) cupsRasterClose(raster_);
    raster_ = nullptr;
    return !failed_;
}

}  // namespace gelvane
