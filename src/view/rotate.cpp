// Turning page images by quarter turns.
#include "view/rotate.h"

namespace gelvane::view {

bool parse_rotation(const std::string& text, int& degrees) {
    for (int d : {0, 90, 180, 270})
        if (text == std::to_string(d)) {
            degrees = d;
            return true;
        }
    return false;
}

bitmap rotated(const bitmap& page, int degrees) {
    if (degrees == 0) return page;
    const int w = page.width, h = page.height;
    const bool quarter = degrees == 90 || degrees == 270;
    bitmap out(quarter ? h : w, quarter ? w : h);
    // Where the dot at (x, y) goes. A page is mostly blank, so only the
    // dots set are visited, a byte of eight blank dots at a time skipped.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = page.row(y);
        for (int xb = 0; xb < page.stride; ++xb) {
            if (row[xb] == 0) continue;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = xb * 8 + bit;
                if (x >= w || !((row[xb] >> (7 - bit)) & 1)) continue;
                switch (degrees) {
                case 90: out.set(h - 1 - y, x); break;
                case 180: out.set(w - 1 - x, h - 1 - y); break;
                default: out.set(y, w - 1 - x); break;
                }
            }
        }
    }
    return out;
}

resolution rotated(const resolution& dpi, int degrees) {
    return degrees == 90 || degrees == 270 ? resolution{dpi.y, dpi.x} : dpi;
}

void rotate_page(std::vector<bitmap>& passes, resolution& dpi, int degrees) {
    if (degrees == 0) return;
    for (bitmap& b : passes) b = rotated(b, degrees);
    dpi = rotated(dpi, degrees);
}

}  // namespace gelvane::view
