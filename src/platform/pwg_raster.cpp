// PWG raster pages written with libcups: the page header of the page's
// true size and resolution, and its lines, compressed by the library.
#include "platform/pwg_raster.h"

#include <cups/raster.h>

#include <algorithm>
#include <cstring>

namespace gelvane {

// Turns a page's ink passes into printer lines and hands them to libcups, which passes its output
// to a writer callback. write_pwg_page works out which device dot lies under each printer dot,
// then calls begin_page once and write_line for every line of the format's height. The stream
// opens its raster at the first page and keeps it for later ones until close or the destructor. A
// failure sets failed_, which is not cleared, so later calls return false. Header and line buffer
// both take their length from pwg_line_bytes and must agree.
std::size_t pwg_line_bytes(const pwg_page_format& f) {
    const std::size_t w = static_cast<std::size_t>(f.width);
    switch (f.colour) {
        // Eight dots share a byte and a part byte counts whole: 10 dots give (10 + 7) / 8 = 2
        // bytes.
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

// Both flags start true and one ink that doesn't fit clears them for good, so n = 0 gives black_1.
// Black also counts as grey, which is why black is tested first at the end.
pwg_colour colour_for(const palette& inks, int n) {
    bool black = true, grey = true;
    for (int p = 0; p < n; ++p) {
        const rgb& c = inks[static_cast<std::size_t>(p)];
        black = black && c == rgb{0, 0, 0};
        grey = grey && c.r == c.g && c.g == c.b;
    }
    return black ? pwg_colour::black_1 : grey ? pwg_colour::sgray_8 : pwg_colour::srgb_8;
}

namespace {

// The device dot under the centre of each of count printer dots; -1 past
// the last of the dots device dots.
std::vector<int> dots_under(int count, int dev, int printer, int dots) {
    // The centre of dot c is c + 1/2, doubled here to stay in whole numbers. With dev 2 and
    // printer 3, dots 0, 1 and 2 give 2/6, 6/6 and 10/6, so device dots 0, 1 and 1. The product is
    // taken in long long so that large pages don't overflow an int.
    std::vector<int> under(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const long long d = (2LL * c + 1) * dev / (2LL * printer);
        under[static_cast<std::size_t>(c)] = d < dots ? static_cast<int>(d) : -1;
    }
    return under;
}

// The grey of a colour, by its luminance: a grey ink keeps its own value.
std::uint8_t grey_of(const rgb& c) {
    // The weights add up to 1000 and the 500 rounds to nearest, so r = g = b = v gives back v
    // exactly. Pure red gives (76245 + 500) / 1000 = 76.
    return static_cast<std::uint8_t>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

}  // namespace

bool write_pwg_page(pwg_stream& out, const pwg_page_format& f, const dot_scale& scale,
                    const std::vector<bitmap>& passes, const palette& inks) {
    // The empty test must come before passes[0] is read, and the scale tests keep dots_under from
    // dividing by zero.
    if (passes.empty() || passes.size() > 4 || f.width < 1 || f.height < 1 || scale.dev_x < 1 ||
        scale.printer_x < 1 || scale.dev_y < 1 || scale.printer_y < 1)
        return false;
    const int n = static_cast<int>(passes.size());
    const int w = passes[0].width, h = passes[0].height;
    for (const auto& b : passes)
        if (b.width != w || b.height != h) return false;
    // One colour for each combination of passes, indexed by a mask with bit p set for pass p: 3
    // passes give 8 entries. Mixing is done here once instead of at every dot.
    std::vector<rgb> colours(std::size_t{1} << n);
    for (std::size_t m = 0; m < colours.size(); ++m) colours[m] = mixed_inks(inks, n, static_cast<unsigned>(m));
    const std::vector<int> column = dots_under(f.width, scale.dev_x, scale.printer_x, w);
    const std::vector<int> row = dots_under(f.height, scale.dev_y, scale.printer_y, h);
    // The passes' mask of each device dot of a row, then the printer line.
    std::vector<unsigned> masks(static_cast<std::size_t>(std::max(w, 0)));
    std::vector<std::uint8_t> line(pwg_line_bytes(f));
    // Blank paper is 0 in black_1, where a set bit is ink, but 255 in the other two, where 0 is
    // black.
    const std::uint8_t paper = f.colour == pwg_colour::black_1 ? 0 : 255;
    // The header goes out only after the checks above, so a page refused by them leaves nothing in
    // the stream.
    if (!out.begin_page(f)) return false;
    // Starts at -2, which no entry of row can be, so the first line is always built. Printer lines
    // over the same device row reuse the buffer: at 1 device row to 3 printer rows it is built
    // once and written three times.
    int made = -2;  // the device row line holds; -1 a white line
    for (int y = 0; y < f.height; ++y) {
        const int dy = row[static_cast<std::size_t>(y)];
        if (dy != made) {
            made = dy;
            std::fill(line.begin(), line.end(), paper);
            if (dy >= 0) {
                for (int x = 0; x < w; ++x) {
                    unsigned mask = 0;
                    for (int p = 0; p < n; ++p)
                        if (passes[static_cast<std::size_t>(p)].get(x, dy)) mask |= 1u << p;
                    masks[static_cast<std::size_t>(x)] = mask;
                }
                for (int x = 0; x < f.width; ++x) {
                    const int dx = column[static_cast<std::size_t>(x)];
                    // Device columns never decrease along the line, so after the first -1 the rest
                    // lies beyond the page too and keeps the paper value.
                    if (dx < 0) break;
                    const unsigned mask = masks[static_cast<std::size_t>(dx)];
                    if (mask == 0) continue;
                    const rgb& c = colours[mask];
                    const std::size_t d = static_cast<std::size_t>(x);
                    switch (f.colour) {
                        // The leftmost dot is the highest bit: dot 10 sets 0x80 >> 2 = 0x20 in
                        // byte 1. The OR keeps the neighbours already set in that byte.
                        case pwg_colour::black_1: line[d >> 3] |= static_cast<std::uint8_t>(0x80 >> (d & 7)); break;
                        case pwg_colour::sgray_8: line[d] = grey_of(c); break;
                        case pwg_colour::srgb_8:
                            line[3 * d] = c.r, line[3 * d + 1] = c.g, line[3 * d + 2] = c.b;
                            break;
                    }
                }
            }
        }
        // Written even for rows below the page, since the header has promised f.height lines.
        if (!out.write_line(line.data())) return false;
    }
    return true;
}

pwg_stream::pwg_stream(writer write) : write_(std::move(write)) {}

pwg_stream::~pwg_stream() {
    if (raster_) cupsRasterClose(raster_);
}

long long pwg_stream::call_writer(void* self, unsigned char* bytes, std::size_t count) {
    auto* s = static_cast<pwg_stream*>(self);
    // After one refusal the writer isn't called again, so no bytes can follow a gap. The -1
    // reports the failure to libcups.
    if (s->failed_ || !s->write_(bytes, count)) {
        s->failed_ = true;
        return -1;
    }
    return static_cast<long long>(count);
}

bool pwg_stream::begin_page(const pwg_page_format& f) {
    if (failed_ || f.width < 1 || f.height < 1 || f.xdpi < 1 || f.ydpi < 1) return false;
    if (!raster_) {
        // The callback gets this as its context, so the object must stay at one address while the
        // raster is open; the deleted copy operations keep to that.
        raster_ = cupsRasterOpenIO(
            [](void* ctx, unsigned char* b, size_t n) -> ssize_t { return call_writer(ctx, b, n); }, this,
            CUPS_RASTER_WRITE_PWG);
        if (!raster_) {
            failed_ = true;
            return false;
        }
    }
    cups_page_header2_t h;
    // Header fields not set below must read as zero rather than stack contents.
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
    // The samples of a dot lie side by side, as write_pwg_page stores r, g and b at 3 * d.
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

// failed_ is read after the raster is closed, so a write refused during closing still counts.
// Clearing raster_ keeps the destructor from closing it a second time.
bool pwg_stream::close() {
    if (raster_) cupsRasterClose(raster_);
    raster_ = nullptr;
    return !failed_;
}

}  // namespace gelvane
