// Resampling previews to the physical aspect of their dots.
#include "view/aspect.h"

#include <algorithm>
#include <stdexcept>

namespace gelvane::view {

resolution square_resolution(const resolution& dpi) {
    const int finer = std::max(dpi.x, dpi.y);
    return resolution{finer, finer};
}

bitmap square_dots(const bitmap& page, const resolution& dpi) {
    if (dpi.x == dpi.y) return page;
    const long long finer = std::max(dpi.x, dpi.y);
    // The pixels that cover the page: ceil(dots * finer / dpi).
    const long long w = (page.width * finer + dpi.x - 1) / dpi.x;
    const long long h = (page.height * finer + dpi.y - 1) / dpi.y;
    if (w > 1000000 || h > 1000000 || w * h > (1LL << 30))
        throw std::runtime_error("the page at its physical aspect would be too large an image");
    bitmap out(static_cast<int>(w), static_cast<int>(h));
    std::vector<int> column(static_cast<std::size_t>(w));
    // Each pixel takes the dot under its centre; the last pixel's centre may
    // lie past the page's last dot, which it then takes.
    for (long long x = 0; x < w; ++x)
        column[static_cast<std::size_t>(x)] =
            static_cast<int>(std::min<long long>((2 * x + 1) * dpi.x / (2 * finer), page.width - 1));
    for (long long y = 0; y < h; ++y) {
        const int sy = static_cast<int>(std::min<long long>((2 * y + 1) * dpi.y / (2 * finer), page.height - 1));
        for (long long x = 0; x < w; ++x)
            if (page.get(column[static_cast<std::size_t>(x)], sy)) out.set(static_cast<int>(x), static_cast<int>(y));
    }
    return out;
}

}  // namespace gelvane::view
