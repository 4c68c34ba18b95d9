// The physical size of a device's dots: stated by the description (DPI=),
// read from the control strings the printer is sent, or given by the user.
// Previews, PDF and PWG pages and IPP jobs all take it from here.
#pragma once

#include <optional>
#include <string>

#include "device/descriptor.h"

namespace gelvane {

// Dots per inch across and down; they differ where dots are not square (an
// Epson at 120 x 72).
struct resolution {
    int x = 300;
    int y = 300;
    bool operator==(const resolution&) const = default;
};

// Parses "X" (both ways) or "XxY", each a whole number from 1 to 10000;
// false otherwise.
bool parse_resolution(const std::string& text, resolution& out);

// The resolution the control strings of a set-up device tell the printer
// to print at, or none when they do not say it both ways. Only the strings
// sent before and between the rows count (INI, PREPAGE, PRECOLOR0, PRELINE,
// POSTLINE), in that order; where two of them state it differently, the
// later one is what the printer prints at.
//   PCL          ESC * t # R (both ways)
//   EPSON8       across: the bit-image command of PRELINE (ESC K, L, Y, Z,
//                ESC * m); down: the eight dots of a head pass over the paper
//                fed between passes (line feeds at the line spacing set by
//                ESC 0, 1, 2, 3 n, A n; ESC J n)
//   GENERAL      a column of BITHEIGHT dots a byte read as EPSON8 is, or as
//                an ImageWriter (ESC G in PRELINE: the pitch ESC n, N, E, e,
//                q, Q, p, P across, ESC T nn down)
//   PRINTRONIX   ENQ (odd-dot plot: 60 x 72)
//   SIXEL        the grid size of ESC P p1;p2;p3 q (p3 decipoints a dot)
//                and the pixel aspect of its raster attributes
std::optional<resolution> stated_resolution(const device& dev);

// Where a page's resolution came from.
enum class resolution_source { given, keyword, control_strings, fallback };

struct page_resolution {
    resolution dpi;
    resolution_source source = resolution_source::fallback;
};

// The one rule: what the user gave (--dpi, GELVANE_DPI), else the DPI
// keyword, else the control strings, else 300 dpi.
page_resolution true_resolution(const device& dev, const std::optional<resolution>& given);

// GELVANE_DPI, or none when it is not set. Fatal when it is set but is not
// X or XxY.
std::optional<resolution> resolution_from_environment();

// The one line on the error stream, from program, for a page whose size
// matters but whose resolution nobody stated; "" for any other.
std::string fallback_note(const page_resolution& r, const char* program, const std::string& file);

}  // namespace gelvane
