// Page images written as PNG through libpng, and as PBM.
#include "view/png.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace gelvane::view {

// Names are tried before the # form, without regard to ASCII case. out is assigned only on
// success, so a caller's default survives bad text.
bool parse_colour(const std::string& text, rgb& out) {
    struct named {
        const char* name;
        rgb c;
    };
    static const named names[] = {
        {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
        {"green", {0, 160, 0}},     {"blue", {0, 0, 255}},      {"cyan", {0, 255, 255}},
        {"magenta", {255, 0, 255}}, {"yellow", {255, 255, 0}},  {"grey", {128, 128, 128}},
        {"gray", {128, 128, 128}},  {"orange", {255, 140, 0}},
    };
    std::string lower;
    for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const auto& n : names)
        if (lower == n.name) {
            out = n.c;
            return true;
        }
    // The length is tested first, so the index 0 here and 1 to 6 below stay within the string.
    if (lower.size() != 7 || lower[0] != '#') return false;
    unsigned v = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = lower[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    // The casts keep the low eight bits of each shift: #FF8C00 gives v = 0xFF8C00, hence 255, 140
    // and 0, the same as orange.
    out = rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return true;
}

// Entries past the end of the list keep the colours pal came with, and entries read before a bad
// one stay changed. An empty item, as in "red,,blue" or an empty text, is reported as not a
// colour.
std::string parse_palette(const std::string& text, palette& pal) {
    std::size_t start = 0;
    for (int i = 0;; ++i) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Tested before pal is indexed, so a fifth item, even an empty one after a trailing comma,
        // never reaches the array.
        if (i >= 4) return "a palette has at most four colours";
        if (!parse_colour(item, pal[static_cast<std::size_t>(i)]))
            return "'" + item + "' is not a colour (a name such as magenta, or #RRGGBB)";
        if (comma == std::string::npos) return "";
        start = comma + 1;
    }
}

bool parse_scaling(const std::string& text, scaling& out) {
    auto number = [](const std::string& s, int& n) {
        // Two digits at most keep n below 100, so it cannot overflow; "08" is read as 8, but "008"
        // is refused.
        if (s.empty() || s.size() > 2) return false;
        n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        return n >= 1 && n <= 64;
    };
    int n = 0;
    if (text.rfind("1/", 0) == 0) {
        if (!number(text.substr(2), n)) return false;
        out = scaling{1, n};
        return true;
    }
    if (!number(text, n)) return false;
    out = scaling{n, 1};
    return true;
}

namespace {

// The image's file, or the standard output for the name -.
struct png_file {
    std::FILE* f = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~png_file() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (f && f != stdout) std::fclose(f);
    }
    // Closes the file (flushes the standard output); false when its bytes
    // could not all be written.
    bool close() {
        std::FILE* g = std::exchange(f, nullptr);
        if (g == stdout) return std::fflush(g) == 0 && !std::ferror(g);
        return std::fclose(g) == 0;
    }
};

// Why a write failed: the system's reason, or an input/output error where
// the library gave none.
std::string write_failure(const std::string& path) {
    const int why = errno ? errno : EIO;
    return "cannot write " + (path == "-" ? std::string("the standard output") : path) + ": " + std::strerror(why);
}

// Pixels per metre of an image showing each dot as up x up pixels, or each
// down x down block as one, at dpi dots per inch (an inch is 0.0254 m).
png_uint_32 pixels_per_metre(int dpi, int up, int down) {
    // 300 dpi unscaled gives 11811.02, stored as 11811; reduced by 2 it gives 5905.51, stored as
    // 5906.
    const double ppm = dpi * 10000.0 * up / (254.0 * down);
    return static_cast<png_uint_32>(ppm + 0.5);
}

// Writes the prepared rows; false when libpng reports an error. Nothing
// with a destructor is made between setjmp and the end of the writing.
// Run-length matching (zlib's Z_RLE) suits rows of dots: it packs them about
// as tightly as the slowest search, at a tenth of its cost.
bool write_rows(png_file& p, int width, int height, int depth, const std::vector<png_color>& colours,
                const std::vector<const std::uint8_t*>& rows, png_uint_32 ppm_x, png_uint_32 ppm_y) {
    if (setjmp(png_jmpbuf(p.png))) return false;
    png_init_io(p.png, p.f);
    png_set_compression_strategy(p.png, Z_RLE);
    png_set_filter(p.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(p.png, p.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(p.png, p.info, colours.data(), static_cast<int>(colours.size()));
    if (ppm_x) png_set_pHYs(p.png, p.info, ppm_x, ppm_y, PNG_RESOLUTION_METER);
    png_write_info(p.png, p.info);
    for (const std::uint8_t* r : rows) png_write_row(p.png, r);
    png_write_end(p.png, p.info);
    return true;
}

// The pixels of passes laid over each other at depth 2 or 4 bits a pixel,
// pass p in bit p of each pixel, into row (8 pixels from each byte of the
// passes' row y).
void mix_row(const std::vector<bitmap>& passes, int y, int depth, std::uint8_t* row) {
    // Bit 7 - k of a byte, pixel k, spread to the lowest bit of pixel k's
    // field: 2 bits a pixel in 16, 4 bits in 32, pixel 0 highest.
    static const auto spread = [] {
        std::array<std::array<std::uint32_t, 256>, 2> t{};
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned k = 0; k < 8; ++k)
                if (v & (0x80u >> k)) {
                    t[0][v] |= 1u << (14 - 2 * k);
                    t[1][v] |= 1u << (28 - 4 * k);
                }
        return t;
    }();
    const int n = static_cast<int>(passes.size());
    const int stride = passes[0].stride;
    const int per = depth;  // output bytes for each input byte
    for (int i = 0; i < stride; ++i) {
        std::uint32_t v = 0;
        for (int p = 0; p < n; ++p) v |= spread[depth == 4][passes[static_cast<std::size_t>(p)].row(y)[i]] << p;
        for (int b = 0; b < per; ++b)
            row[i * per + b] = static_cast<std::uint8_t>(v >> (8 * (per - 1 - b)));
    }
}

}  // namespace

void write_png(const std::string& path, const std::vector<bitmap>& passes, const palette& inks,
               const scaling& scale, const std::optional<resolution>& dpi) {
    if (passes.empty() || passes.size() > 4) throw std::runtime_error(path + ": a page has 1 to 4 colour passes");
    const bitmap& first = passes[0];
    for (const auto& b : passes)
        if (b.width != first.width || b.height != first.height)
            throw std::runtime_error(path + ": colour passes of different sizes");
    const int up = scale.up < 1 ? 1 : scale.up, down = scale.down < 1 ? 1 : scale.down;
    const long w = up > 1 ? static_cast<long>(first.width) * up : (first.width + down - 1) / down;
    const long h = up > 1 ? static_cast<long>(first.height) * up : (first.height + down - 1) / down;
    if (w < 1 || h < 1) throw std::runtime_error(path + ": the page has no dots to show (0 columns or rows)");
    if (w > 1000000 || h > 1000000) throw std::runtime_error(path + ": the scaled image is too large");

    const int n = static_cast<int>(passes.size());
    const int depth = n == 1 ? 1 : n == 2 ? 2 : 4;
    // Entry m is paper under the inks of the passes whose bits m holds.
    std::vector<png_color> colours(std::size_t{1} << n);
    for (std::size_t m = 0; m < colours.size(); ++m) {
        const rgb c = mixed_inks(inks, n, static_cast<unsigned>(m));
        colours[m] = png_color{c.r, c.g, c.b};
    }

    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(h));
    const int per_byte = 8 / depth;
    const std::size_t row_bytes = static_cast<std::size_t>((w + per_byte - 1) / per_byte);
    std::vector<std::uint8_t> pixels;
    if (up == 1 && down == 1 && n == 1) {
        // One pass at one pixel a dot: the image's rows are the PNG's.
        for (long y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = first.row(static_cast<int>(y));
    } else if (up == 1 && down == 1) {
        // Every byte of a pass's row gives 8 pixels: 2 or 4 bytes.
        const std::size_t mixed = static_cast<std::size_t>(first.stride) * static_cast<std::size_t>(depth);
        pixels.resize(mixed * static_cast<std::size_t>(h));
        for (long y = 0; y < h; ++y) {
            std::uint8_t* row = pixels.data() + mixed * static_cast<std::size_t>(y);
            mix_row(passes, static_cast<int>(y), depth, row);
            rows[static_cast<std::size_t>(y)] = row;
        }
    } else {
        pixels.assign(row_bytes * static_cast<std::size_t>(h), 0);
    }
    std::vector<int> mask(static_cast<std::size_t>(w));
    for (long y = 0; y < h && !(up == 1 && down == 1); ++y) {
        std::fill(mask.begin(), mask.end(), 0);
        const long y0 = up > 1 ? y / up : y * down;
        const long y1 = up > 1 ? y0 + 1 : std::min<long>(y0 + down, first.height);
        for (int p = 0; p < n; ++p)
            for (long sy = y0; sy < y1; ++sy)
                for (long x = 0; x < w; ++x) {
                    const long x0 = up > 1 ? x / up : x * down;
                    const long x1 = up > 1 ? x0 + 1 : std::min<long>(x0 + down, first.width);
                    for (long sx = x0; sx < x1; ++sx)
                        if (passes[static_cast<std::size_t>(p)].get(static_cast<int>(sx), static_cast<int>(sy))) {
                            mask[static_cast<std::size_t>(x)] |= 1 << p;
                            break;
                        }
                }
        std::uint8_t* row = pixels.data() + row_bytes * static_cast<std::size_t>(y);
        for (long x = 0; x < w; ++x) {
            const int shift = 8 - depth * static_cast<int>(x % per_byte + 1);
            row[static_cast<std::size_t>(x / per_byte)] |=
                static_cast<std::uint8_t>(mask[static_cast<std::size_t>(x)] << shift);
        }
        rows[static_cast<std::size_t>(y)] = row;
    }

    png_file p;
    errno = 0;
    p.f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!p.f) throw std::runtime_error(write_failure(path));
    p.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (p.png) p.info = png_create_info_struct(p.png);
    if (!p.png || !p.info) throw std::runtime_error("cannot write " + path + ": out of memory");
    const png_uint_32 ppm_x = dpi ? pixels_per_metre(dpi->x, up, down) : 0;
    const png_uint_32 ppm_y = dpi ? pixels_per_metre(dpi->y, up, down) : 0;
    const bool ok = write_rows(p, static_cast<int>(w), static_cast<int>(h), depth, colours, rows, ppm_x, ppm_y);
    const int write_errno = errno;
    const bool closed = p.close();
    if (!ok) errno = write_errno;
    if (!ok || !closed) throw std::runtime_error(write_failure(path));
}

void write_pbm(const std::string& path, const bitmap& image) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(write_failure(path));
    std::fprintf(f, "P4\n%d %d\n", image.width, image.height);
    bool ok = std::fwrite(image.bits.data(), 1, image.bits.size(), f) == image.bits.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error(write_failure(path));
}

}  // namespace gelvane::view
