// A device for text tests: one band over a small page, a setter that records
// every pixel it is handed, and the text, pen and font state put back
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "page/page.h"
#include "render/bitmap.h"
#include "render/line.h"
#include "render/session.h"
#include "render/stroke.h"
#include "render/text.h"
#include "support/capture.h"

namespace gelvane::test {

using dot = std::pair<int, int>;  // page column, page row
using dot_set = std::set<dot>;

inline std::vector<dot>* g_recorded_pixels = nullptr;

inline void record_pixel(band_context&, std::int16_t x, std::int16_t y) { g_recorded_pixels->push_back({x, y}); }

// Rows of a picture, top row first, '#' a dot; the bottom-left character
// lands on page pixel (x0, y0).
inline dot_set dots_of(const std::vector<std::string>& rows, int x0 = 0, int y0 = 0) {
    dot_set dots;
    const int h = static_cast<int>(rows.size());
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < static_cast<int>(rows[r].size()); ++x)
            if (rows[r][x] == '#') dots.insert({x0 + x, y0 + h - 1 - r});
    return dots;
}

inline dot_set shifted(const dot_set& s, int dx, int dy) {
    dot_set out;
    for (auto& d : s) out.insert({d.first + dx, d.second + dy});
    return out;
}

inline std::string show_dots(const dot_set& s) {
    std::string out;
    int n = 0;
    for (auto& d : s) {
        if (n++ == 60) return out + " ...";
        out.append("(").append(std::to_string(d.first)).append(",").append(std::to_string(d.second)).append(")");
    }
    return out;
}

class text_fixture : public ::testing::Test {
protected:
    device dev{};
    print_run run;
    print_session session{run, dev};
    // Every dot goes to the recording setter; bitmap runs are drawn as TEXT
    // draws them.
    format_routines fmt{record_pixel, default_xrun, default_yrun, draw_bitmap_text_at, nullptr};
    std::vector<dot> pixels;

    text_fixture() {
        dev.fmt = &fmt;
        g_recorded_pixels = &pixels;
        set_char_size(session, 22, 32);
        page(400, 300, 1, 1);
    }
    ~text_fixture() override { g_recorded_pixels = nullptr; }

    // A page of width x height input units at the given resolution, with the
    // clip window over all of it.
    void page(int width, int height, int xres, int yres) {
        dev.WIDTH = static_cast<std::int16_t>(width);
        dev.HEIGHT = static_cast<std::int16_t>(height);
        dev.XRES = static_cast<std::int16_t>(xres);
        dev.YRES = static_cast<std::int16_t>(yres);
        dev.rpw = static_cast<std::int16_t>((width + xres - 1) / xres);
        dev.rph = static_cast<std::int16_t>((height + yres - 1) / yres);
        dev.linetype = 1;
        dev.dashbits = 0xFF;
        dev.nleftx = 0;
        dev.nrightx = dev.WIDTH;
        dev.nrleftx = 0;
        dev.nrrightx = dev.rpw;
        rows(0, dev.rph);
    }

    // The band: pixel rows [bottom, top), and the same rows in input units.
    void rows(int bottom, int top) {
        dev.nrboty = dev.nrbase = static_cast<std::int16_t>(bottom);
        dev.nrtopy = static_cast<std::int16_t>(top);
        dev.nboty = static_cast<std::int16_t>(bottom * dev.YRES);
        dev.ntopy = static_cast<std::int16_t>(top * dev.YRES);
    }

    dot_set dots() const { return dot_set(pixels.begin(), pixels.end()); }

    // Reads a string as a text run: drawn in the current font.
    void text(const std::string& s) {
        text_run(session, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
    }

    // The device's band at its window, drawing in the device's reading state.
    band_context ctx() const {
        band_context b = band_of(dev, {}, run.trace);
        b.keywords = run.keywords;
        b.passoff = dev.passoff != 0;
        b.font = font_of(dev.font);
        return b;
    }
};

// Font 1's 'A' as the table documents it: columns 0 and 4 set on rows 4 to
// 9, columns 1 to 3 on rows 7 and 10; bottom-left of the picture is row 4.
inline const std::vector<std::string> font1_A = {
    ".###.",  // row 10
    "#...#",  // row 9
    "#...#",  // row 8
    "#####",  // row 7
    "#...#",  // row 6
    "#...#",  // row 5
    "#...#",  // row 4: the baseline row
};

}  // namespace gelvane::test
