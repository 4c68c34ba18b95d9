// Images that peer programs write as netpbm files, read back for comparison.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "view/png.h"

namespace gelvane::view::test {

// A PNM image (P4, P5 or P6) as RGB pixels.
struct rgb_image {
    // Pixels are stored row by row from the top, so (x, y) is at y * width + x: with width 10, (3,
    // 2) is pixels[23]. x and y must lie inside the image, since at() does not check them.
    int width = 0, height = 0;
    std::vector<rgb> pixels;
    rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// After false, out may already hold the new size and some of the pixels, so use it only when the
// result is true.
inline bool parse_pnm(const std::string& s, rgb_image& out) {
    if (s.size() < 2 || s[0] != 'P') return false;
    const char kind = s[1];
    std::size_t i = 2;
    // Skips white space and # comments, then reads digits and leaves i on the first character
    // after them. Without a digit the result is 0.
    auto number = [&]() {
        while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == '#')) {
            if (s[i] == '#')
                while (i < s.size() && s[i] != '\n') ++i;
            else
                ++i;
        }
        long v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
        return v;
    };
    out.width = static_cast<int>(number());
    out.height = static_cast<int>(number());
    // A P4 header ends after the height, so reading a third number would eat into the raster.
    const long maxval = kind == '4' ? 1 : number();
    // Only one character is skipped, because a raster byte may itself have the value of a space or
    // a newline.
    ++i;  // the single white space before the raster
    if (maxval != 1 && maxval != 255) return false;
    out.pixels.clear();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            rgb c;
            if (kind == '4') {
                // P4 rows are padded to whole bytes, and i stays at the start of the raster. With
                // width 12 a row takes 2 bytes, so pixel (9, 1) is in byte 1 * 2 + 1 = 3, at bit 7
                // - 1 = 6.
                const std::size_t at = i + static_cast<std::size_t>(y) * static_cast<std::size_t>((out.width + 7) / 8) +
                                       static_cast<std::size_t>(x / 8);
                if (at >= s.size()) return false;
                const bool ink = (static_cast<unsigned char>(s[at]) >> (7 - x % 8)) & 1;
                // In a PBM a set bit is black.
                c = ink ? rgb{0, 0, 0} : rgb{255, 255, 255};
            } else if (kind == '5') {
                if (i >= s.size()) return false;
                const auto v = static_cast<std::uint8_t>(s[i++]);
                c = rgb{v, v, v};
            } else if (kind == '6') {
                if (i + 2 >= s.size()) return false;
                c = rgb{static_cast<std::uint8_t>(s[i]), static_cast<std::uint8_t>(s[i + 1]),
                        static_cast<std::uint8_t>(s[i + 2])};
                i += 3;
            } else {
                return false;
            }
            out.pixels.push_back(c);
        }
    return true;
}

// How a page a peer rendered differs from the preview as pngtopnm reads
// it: "" when every pixel has the same colour.
inline std::string pixel_diff(const rgb_image& preview, const rgb_image& pdf) {
    // Equal sizes are settled first, so the loops below stay inside both images.
    if (preview.width != pdf.width || preview.height != pdf.height)
        return "preview " + std::to_string(preview.width) + "x" + std::to_string(preview.height) + ", PDF page " +
               std::to_string(pdf.width) + "x" + std::to_string(pdf.height);
    long wrong = 0;
    std::string first;
    for (int y = 0; y < pdf.height; ++y)
        for (int x = 0; x < pdf.width; ++x) {
            const rgb a = preview.at(x, y), b = pdf.at(x, y);
            if (a == b) continue;
            // Every differing pixel is counted, but only the first in reading order is described,
            // which keeps the message short.
            if (wrong++ == 0) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "first at (%d,%d): preview %02x%02x%02x, PDF %02x%02x%02x", x, y, a.r,
                              a.g, a.b, b.r, b.g, b.b);
                first = buf;
            }
        }
    return wrong ? std::to_string(wrong) + " pixels differ, " + first : "";
}

}  // namespace gelvane::view::test
