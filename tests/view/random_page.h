// Seeded random page content for the previewer's tests.
#pragma once

#include <algorithm>
#include <random>
#include <string>

#include "support/harness.h"

namespace gelvane::view::test {

// Seeded random pages: lines in every line type, hatched boxes, text in
// every font and size, marker symbols, Tektronix vectors and colours, some
// reaching past the page edges.
inline std::string random_pages(unsigned seed, int width, int height, int pages, bool colour) {
    // Each choice below draws from this one generator, so a seed and a set of arguments repeat the
    // same body within one build. Another standard library may map the same seed to other pages,
    // so no test should expect particular dots.
    std::mt19937 rng(seed);
    // Reaches an eighth of the extent past both edges, so that clipping is exercised: 640 gives
    // -80 to 720.
    auto coord = [&](int extent) {
        std::uniform_int_distribution<int> d(-extent / 8, extent + extent / 8);
        return d(rng);
    };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto num = [](int v) { return std::to_string(v); };
    std::string body;
    for (int p = 0; p < pages; ++p) {
        // The form feed goes between pages only. One after the last page would add a blank page
        // and upset callers that count pages.
        if (p > 0) body += "\f";
        const int items = pick(8, 20);
        for (int i = 0; i < items; ++i) {
            if (colour && pick(0, 2) == 0) body += gelvane::test::esc_r(num(pick(1, 7)), 'C');
            // Literal printer bytes, collected once a page and sent where
            // LITERALPOS says, ended by ESC and the quotation mark.
            if (colour && pick(0, 5) == 0) body += gelvane::test::esc_r("", '"') + "lit" + num(pick(0, 999)) + "\x1b\"";
            // Six equally likely kinds of item; the default takes the value 5.
            switch (pick(0, 5)) {
                case 0:
                    body += gelvane::test::esc_r(num(pick(1, 6)), 'T');
                    body += gelvane::test::esc_r(num(coord(width)) + ";" + num(coord(height)) + ";" + num(coord(width)) + ";" +
                                      num(coord(height)),
                                  'L');
                    break;
                case 1:
                    body += gelvane::test::esc_r(num(pick(0, 9)), 'H');
                    body += gelvane::test::esc_r(num(coord(width)) + ";" + num(coord(height)) + ";" + num(coord(width)) + ";" +
                                      num(coord(height)),
                                  'B');
                    break;
                case 2:
                    body += gelvane::test::esc_r(num(pick(0, 5)), 'F');
                    body += gelvane::test::esc_r(num(pick(8, 60)) + ";" + num(pick(10, 80)), 'S');
                    body += gelvane::test::esc_r(num(coord(width)) + ";" + num(coord(height)), 'M');
                    body += "Gelvane " + num(pick(0, 99999)) + " pqy!";
                    break;
                case 3:
                    body += gelvane::test::esc_r(num(coord(width)) + ";" + num(coord(height)), 'M');
                    body += gelvane::test::esc_r(num(pick(0, 20)), 'X');
                    break;
                case 4: {
                    // Tek addresses are 0..1023 in input units.
                    body += "\x1d";
                    // The first address after GS only moves and each later one draws, so at least
                    // two are needed for a vector.
                    const int n = pick(2, 8);
                    for (int k = 0; k < n; ++k) {
                        // An address has ten bits, hence the cap at 1023.
                        const int x = pick(0, std::min(width, 1023)), y = pick(0, std::min(height, 1023));
                        // Each coordinate is split into two five-bit halves, sent as high y, low
                        // y, high x, low x, with tag bits telling them apart. For y = 300 and x =
                        // 500 the bytes are 0x29, 0x6c, 0x2f, 0x54. The low x byte completes the
                        // point, so it must come last.
                        body += static_cast<char>(0x20 | (y >> 5));
                        body += static_cast<char>(0x60 | (y & 31));
                        body += static_cast<char>(0x20 | (x >> 5));
                        body += static_cast<char>(0x40 | (x & 31));
                    }
                    // US leaves vector mode; without it the next item's plain text would be read
                    // as coordinates.
                    body += "\x1f";
                    break;
                }
                // Both ends stay within 0 to the extent, so these lines put dots on the page even
                // when the others fall largely outside it.
                default:
                    body += gelvane::test::esc_r(num(pick(1, 6)), 'T');
                    body += gelvane::test::esc_r(num(pick(0, width)) + ";" + num(pick(0, height)) + ";" + num(pick(0, width)) +
                                      ";" + num(pick(0, height)),
                                  'L');
                    break;
            }
        }
    }
    return body;
}

}  // namespace gelvane::view::test
