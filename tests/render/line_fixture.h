// A small page cut into bands for drawing tests: the real pixel setters and
// runs, band windows built as the page loop builds them, a decoder of band
// bytes into page dots, and an independent model of the dots a line sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/drivers.h"
#include "reader/page_commands.h"
#include "reader/reader.h"
#include "render/bitmap.h"
#include "render/drawing.h"
#include "render/line.h"
#include "render/runs.h"
#include "render/session.h"
#include "reader/tek.h"
#include "render/text.h"
#include "support/capture.h"

namespace gelvane::test {

using dot = std::pair<int, int>;  // page column, page row
using dot_set = std::set<dot>;

// A device as the setup derives it, with the format's setter and runs in a
// table of the fixture's own.
struct page_geom {
    std::int16_t WIDTH = 32, HEIGHT = 32, XRES = 1, YRES = 1;
    raster_format FORMAT = FMT_GENERAL;
    std::int16_t BITWIDTH = 1, BITHEIGHT = 8;
    bool LSBTOPLEFT = false;
    bool direct_runs = true;  // the runs the setup installs, not the setter's
};

inline std::string describe(const page_geom& g) {
    static const char* names[] = {"NONE", "GENERAL", "SIXEL", "EPSON8", "PRINTRONIX", "PCL"};
    return std::string(names[g.FORMAT]) + " " + std::to_string(g.WIDTH) + "x" +
           std::to_string(g.HEIGHT) + " res " + std::to_string(g.XRES) + "/" +
           std::to_string(g.YRES) + " bits " + std::to_string(g.BITWIDTH) + "x" +
           std::to_string(g.BITHEIGHT) + (g.LSBTOPLEFT ? " lsb" : "");
}

inline void PrintTo(const page_geom& g, std::ostream* os) { *os << describe(g); }


class draw_fixture {
public:
    device dev{};
    print_run run;
    print_session session{run, dev};
    format_routines fmt{};

    draw_fixture() = default;
    draw_fixture(const draw_fixture&) = delete;
    draw_fixture& operator=(const draw_fixture&) = delete;

    // Derives the page geometry and installs the format's routines; the
    // band holds the whole page until bands() cuts it.
    void setup(const page_geom& g) {
        geom_ = g;
        dev = device{};
        dev.WIDTH = g.WIDTH;
        dev.HEIGHT = g.HEIGHT;
        dev.XRES = g.XRES;
        dev.YRES = g.YRES;
        dev.FORMAT = g.FORMAT;
        dev.BITWIDTH = g.BITWIDTH;
        dev.BITHEIGHT = g.BITHEIGHT;
        dev.LSBTOPLEFT = g.LSBTOPLEFT;
        dev.colbytes = g.BITWIDTH == 1;
        dev.rpw = static_cast<std::int16_t>((g.WIDTH + g.XRES - 1) / g.XRES);
        dev.rph = static_cast<std::int16_t>((g.HEIGHT + g.YRES - 1) / g.YRES);
        dev.minsize = static_cast<std::int16_t>((dev.rpw + g.BITWIDTH - 1) / g.BITWIDTH);
        dev.byh = static_cast<std::int16_t>((dev.rph + g.BITHEIGHT - 1) / g.BITHEIGHT);
        dev.dashbits = 0xFF;
        dev.linetype = 1;
        dev.diagstep = 14;
        fmt = format_routines{};
        fmt.xrun = g.direct_runs ? direct_xrun : default_xrun;
        fmt.yrun = g.direct_runs ? direct_yrun : default_yrun;
        fmt.textout = draw_bitmap_text_at;
        switch (g.FORMAT) {
        case FMT_GENERAL:
            fmt.setpix = g.BITWIDTH == 1 ? setpix_general_col : setpix_general_row;
            break;
        case FMT_SIXEL: fmt.setpix = setpix_sixel; break;
        case FMT_EPSON8:
            fmt.setpix = setpix_epson8;
            fmt.xrun = g.direct_runs ? epson8_xrun : default_xrun;
            fmt.yrun = g.direct_runs ? epson8_yrun : default_yrun;
            fmt.textout = epson8_text_at;
            break;
        case FMT_PRINTRONIX: fmt.setpix = setpix_printronix; break;
        case FMT_PCL: fmt.setpix = setpix_pcl; break;
        default: break;
        }
        dev.fmt = &fmt;
        bands(1);
    }

    // Cuts the page into npasses bands of equal byte rows (npasses divides
    // byh) and puts the window on the top one.
    void bands(int npasses) {
        npasses_ = npasses;
        dev.npasses = static_cast<std::int16_t>(npasses);
        dev.nbyh = static_cast<std::int16_t>(dev.byh / npasses);
        dev.nrph = static_cast<std::int16_t>((dev.rph + npasses - 1) / npasses);
        dev.nsize = static_cast<std::uint16_t>(dev.nbyh * dev.minsize);
        storage_.reset(new std::uint8_t[dev.nsize]);
        dev.band = storage_.get();
        band(0);
    }

    // How the page is cut: bands laid on the page's byte rows from the
    // bottom (as the page loop lays them), or bands of ceil(rph / npasses)
    // rows from the top of the page down.
    bool byte_row_bands = true;

    // The window of band k from the top, in pixels, and in input units
    // derived from it (the page top stays HEIGHT).
    void band(int k) {
        int top, bot;
        if (byte_row_bands) {
            const int rows = dev.nbyh * dev.BITHEIGHT;
            bot = (dev.byh - dev.nbyh) * dev.BITHEIGHT - k * rows;
            top = k == 0 ? dev.rph : bot + rows;
        } else {
            top = dev.rph - k * dev.nrph;
            bot = top - dev.nrph;
        }
        bot = std::max(0, bot);
        dev.nrtopy = static_cast<std::int16_t>(top);
        dev.nrboty = dev.nrbase = static_cast<std::int16_t>(bot);
        dev.nrleftx = 0;
        dev.nrrightx = dev.rpw;
        dev.ntopy = k == 0 ? dev.HEIGHT : static_cast<std::int16_t>(top * dev.YRES);
        dev.nboty = static_cast<std::int16_t>(bot * dev.YRES);
        dev.nleftx = 0;
        dev.nrightx = dev.WIDTH;
        clear();
    }

    // Any window, both unit sets derived from the pixel bounds.
    void window(int left, int right, int bottom, int top) {
        dev.nrleftx = static_cast<std::int16_t>(left);
        dev.nrrightx = static_cast<std::int16_t>(right);
        dev.nrboty = static_cast<std::int16_t>(bottom);
        dev.nrtopy = static_cast<std::int16_t>(top);
        dev.nleftx = static_cast<std::int16_t>(left * dev.XRES);
        dev.nrightx = static_cast<std::int16_t>(right * dev.XRES);
        dev.nboty = static_cast<std::int16_t>(bottom * dev.YRES);
        dev.ntopy = static_cast<std::int16_t>(top * dev.YRES);
    }

    void clear() {
        for (int i = 0; i < dev.nsize; ++i) dev.band[i] = 0;
    }

    // The device's band at its window, drawing in the device's reading state.
    band_context ctx() const {
        band_context b = band_of(dev, {}, run.trace);
        b.keywords = run.keywords;
        b.passoff = dev.passoff != 0;
        b.fillpat = session.reading.fillpat;
        b.font = font_of(dev.font);
        return b;
    }
    // One dot through the format's setter.
    void setpix(std::int16_t x, std::int16_t y) {
        band_context b = ctx();
        fmt.setpix(b, x, y);
    }

    std::vector<std::uint8_t> bytes() const {
        return std::vector<std::uint8_t>(dev.band, dev.band + dev.nsize);
    }

    // Page dots held in the band, read back by where each format puts a
    // pixel: the bit order is stated per format, not derived from a setter.
    dot_set band_dots() const {
        dot_set dots;
        for (int i = 0; i < dev.nsize; ++i) {
            const int row = i / dev.minsize, col = i % dev.minsize;
            for (int b = 0; b < 8; ++b) {
                if (!(dev.band[i] >> b & 1)) continue;
                int x = col, y = row;  // pixel offsets inside the band
                switch (dev.FORMAT) {
                case FMT_GENERAL:
                    if (dev.colbytes)  // bit 0 bottom, or top when LSBTOPLEFT
                        y = row * dev.BITHEIGHT + (dev.LSBTOPLEFT ? dev.BITHEIGHT - 1 - b : b);
                    else  // bit 0 right, or left when LSBTOPLEFT
                        x = col * dev.BITWIDTH + (dev.LSBTOPLEFT ? b : dev.BITWIDTH - 1 - b);
                    break;
                case FMT_SIXEL: y = row * 6 + 5 - b; break;  // top of six in bit 0
                case FMT_EPSON8: y = row * 8 + b; break;     // top of eight in bit 7
                case FMT_PCL: x = col * 8 + 7 - b; break;    // left in bit 7
                case FMT_PRINTRONIX: x = col * 6 + b; break;  // left in bit 0
                default: break;
                }
                dots.insert({x, dev.nrbase + y});
            }
        }
        return dots;
    }

    // Renders the same drawing once per band, each band from the same
    // start state, and gathers the dots of every band.
    dot_set render(int npasses, const std::function<void()>& draw) {
        bands(npasses);
        dot_set all;
        for (int k = 0; k < npasses; ++k) {
            band(k);
            draw();
            dot_set d = band_dots();
            all.insert(d.begin(), d.end());
        }
        return all;
    }

private:
    page_geom geom_{};
    int npasses_ = 1;
    std::unique_ptr<std::uint8_t[]> storage_;
};

// Input units to pixels: floor for 2, toward zero otherwise.
inline int model_scale(int v, int res) {
    if (res == 2) return v >= 0 ? v / 2 : -((-v + 1) / 2);
    return res > 1 ? v / res : v;
}

// n / d rounded to the nearest integer, an exact half rounding down
// (n >= 0, d > 0).
inline int round_half_down(long n, long d) {
    const long q = n / d, r = n % d;
    return static_cast<int>(2 * r > d ? q + 1 : q);
}

struct model_window {
    int left, right, bottom, top;          // input units
    int rleft, rright, rbottom, rtop;      // pixels
};

inline model_window window_of(const device& d) {
    return {d.nleftx, d.nrightx, d.nboty, d.ntopy, d.nrleftx, d.nrrightx, d.nrboty, d.nrtopy};
}

// The dots of a line: nothing when both ends lie beyond the same edge of the
// input-unit window; else every pixel nearest the ideal line along the major
// axis from the left end (ties toward the left end's minor coordinate),
// kept where it lies inside the pixel window.
inline dot_set model_line(int x0, int y0, int x1, int y1, int xres, int yres,
                          const model_window& w) {
    auto code = [&](int x, int y) {
        return (x < w.left ? 1 : x >= w.right ? 2 : 0) | (y < w.bottom ? 8 : y >= w.top ? 4 : 0);
    };
    dot_set dots;
    if (code(x0, y0) & code(x1, y1)) return dots;
    x0 = model_scale(x0, xres);
    x1 = model_scale(x1, xres);
    y0 = model_scale(y0, yres);
    y1 = model_scale(y1, yres);
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0, ady = std::abs(y1 - y0), sy = y1 >= y0 ? 1 : -1;
    auto keep = [&](int x, int y) {
        if (x >= w.rleft && x < w.rright && y >= w.rbottom && y < w.rtop) dots.insert({x, y});
    };
    if (dx >= ady) {
        for (int k = 0; k <= dx; ++k)
            keep(x0 + k, y0 + sy * (dx == 0 ? 0 : round_half_down(long(k) * ady, dx)));
    } else {
        for (int k = 0; k <= ady; ++k) keep(x0 + round_half_down(long(k) * dx, ady), y0 + sy * k);
    }
    return dots;
}

inline std::string show(const dot_set& s, std::size_t limit = 40) {
    std::string out;
    std::size_t n = 0;
    for (auto& d : s) {
        if (n++ == limit) return out + " ...";
        out.append("(").append(std::to_string(d.first)).append(",").append(std::to_string(d.second)).append(")");
    }
    return out;
}

// The dots of one set that the other lacks, both ways; "" when equal.
inline std::string set_diff(const dot_set& want, const dot_set& got) {
    if (want == got) return "";
    dot_set missing, extra;
    for (auto& d : want)
        if (!got.count(d)) missing.insert(d);
    for (auto& d : got)
        if (!want.count(d)) extra.insert(d);
    return "missing " + show(missing) + " extra " + show(extra);
}

// Rows of a picture, top row first: '#' for a dot, '.' for none; the
// bottom-left character is page pixel (0, 0).
inline dot_set picture(const std::vector<std::string>& rows) {
    dot_set dots;
    const int h = static_cast<int>(rows.size());
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < static_cast<int>(rows[r].size()); ++x)
            if (rows[r][x] == '#') dots.insert({x, h - 1 - r});
    return dots;
}

}  // namespace gelvane::test
