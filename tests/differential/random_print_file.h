// A seeded generator of random print files that reach every part of the
// renderer: each raster format and packing, colour passes, every line type
// and fill pattern, the six fonts, markers, literals, Tektronix runs, several
// pages, malformed commands and fatal errors in the middle of a page.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace gelvane::test {

// Draws from a seeded std::mt19937, whose sequence is fixed by the standard,
// so a seed names the same print file on every machine.
class seeded {
public:
    explicit seeded(std::uint32_t seed) : g_(seed) {}
    // A number from lo to hi, both included.
    int range(int lo, int hi) {
        return lo + static_cast<int>(g_() % static_cast<std::uint32_t>(hi - lo + 1));
    }
    // True in percent cases out of 100.
    bool chance(int percent) { return range(0, 99) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(range(0, static_cast<int>(v.size()) - 1))];
    }

private:
    std::mt19937 g_;
};

// What the generator may put in: the differential check takes everything;
// the band-count check leaves out what legitimately changes with the band
// count (colour strings before every band, traces of each reading) and
// what stops a run before its pages.
struct gen_options {
    bool colour_strings = true;
    bool fatal_errors = true;
    bool traces = true;
    // Pages of the print file: from 1 to this many (and at least this
    // many less twelve), each of up to items drawing commands.
    int most_pages = 4;
    int items = 40;
};

// One generated run: the print file, any further input files it names, and
// the command-line options that go before the file names.
struct generated_run {
    std::string prn;
    std::vector<std::pair<std::string, std::string>> more_files;  // name, bytes
    std::vector<std::string> args;                                // options only
    int height_rows = 0;  // byte rows of the smallest page of the run: the most bands /p may ask
};

namespace gen_detail {

inline std::string num(int v) { return std::to_string(v); }

inline std::string esc_r(seeded& r, const std::vector<int>& params, char final_byte) {
    std::string s = "\x1bR";
    if (r.chance(5)) s += static_cast<char>(r.range('<', '?'));  // a marker byte has no effect
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) s += ';';
        s += num(params[i]);
    }
    s += final_byte;
    return s;
}

// A control-string value in the escape notation, never holding ':' or ESC.
inline std::string control_string(seeded& r, const std::string& tag) {
    static const std::vector<std::string> pieces = {
        "\\e*b", "\\r\\n", "%R", "^[E", "\\012", "\\000", "\\377", "~", "\\\\", "^M", "\\f", "ab", "%r", "\\8",
    };
    std::string s = "<" + tag;
    for (int k = r.range(0, 2); k > 0; --k) s += r.pick(pieces);
    return s + ">";
}

struct device_shape {
    int format = 0;  // 1 GENERAL .. 5 PCL
    int width = 0, height = 0, xres = 1, yres = 1, bitheight = 1;
    int colorpasses = 1;
    bool colormask = false;
    char literalterm = '"';
};

// A Device-initialization command with random geometry, packing and strings.
inline std::string device(seeded& r, const gen_options& o, device_shape& d) {
    static const std::vector<std::string> formats = {"", "GENERAL", "SIXEL", "EPSON8", "PRINTRONIX", "PCL"};
    d.format = r.range(1, 5);
    std::vector<std::string> pairs;
    auto add = [&](const std::string& k, const std::string& v) { pairs.push_back(k + "=" + v); };
    std::string fname = formats[static_cast<std::size_t>(d.format)];
    if (r.chance(20)) for (char& c : fname) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    add("FORMAT", fname);
    d.xres = r.chance(10) ? r.range(-2, 0) : r.range(1, 3);
    d.yres = r.chance(10) ? r.range(-2, 0) : r.range(1, 3);
    int xr = d.xres < 1 ? 1 : d.xres, yr = d.yres < 1 ? 1 : d.yres;
    // Pages of up to 300 x 300 dots: big enough for several bands and
    // byte-row seams, small enough that a run takes milliseconds. Now and
    // then a page too big for one band, which the plan cuts by itself.
    const bool big = r.chance(5);
    d.width = xr * (big ? r.range(400, 700) : r.chance(70) ? r.range(60, 300) : r.range(9, 60));
    d.height = yr * (big ? r.range(400, 700) : r.chance(70) ? r.range(60, 300) : r.range(9, 60));
    if (r.chance(50)) d.width += r.range(0, xr - 1);  // not a whole number of dots
    if (r.chance(50)) d.height += r.range(0, yr - 1);
    add("WIDTH", num(d.width));
    add("HEIGHT", num(d.height));
    if (d.xres != 1 || r.chance(50)) add("XRES", num(d.xres));
    if (d.yres != 1 || r.chance(50)) add("YRES", num(d.yres));
    add("BINARY", r.chance(70) ? "TRUE" : "false");

    switch (d.format) {
    case 1:  // GENERAL: every packing, count field and data adjustment
        if (o.fatal_errors && r.chance(3)) {
            add("BITWIDTH", "2");
            add("BITHEIGHT", "2");  // inconsistent: a fatal error at setup
        } else if (r.chance(50)) {
            add("BITWIDTH", "1");
            d.bitheight = r.range(1, 8);
            add("BITHEIGHT", num(d.bitheight));
        } else {
            add("BITWIDTH", num(r.range(2, 8)));
            if (r.chance(50)) add("BITHEIGHT", "1");
        }
        if (r.chance(50)) add("LSBTOPLEFT", "TRUE");
        if (r.chance(60)) add("COUNTDESIRED", "TRUE");
        if (r.chance(40)) add("COUNTBINARY", "TRUE");
        if (r.chance(50)) add("COUNTLENGTH", num(r.range(0, 4)));
        if (r.chance(40)) add("COUNTHIGHFIRST", "TRUE");
        if (r.chance(30)) add("DATASHIFT", num(r.range(-1, 9)));
        if (r.chance(30)) add("DATABIAS", num(r.range(-300, 300)));
        if (r.chance(40)) add("LINEWIDTH", num(r.range(-1, 40)));
        if (r.chance(40)) add("POSTCOUNT", control_string(r, "C"));
        if (r.chance(40)) add("BREAKLINE", control_string(r, "B"));
        break;
    case 2:  // SIXEL
        d.bitheight = 6;
        if (r.chance(40)) add("LINEWIDTH", num(r.range(-1, 60)));
        if (r.chance(40)) add("BREAKLINE", control_string(r, "B"));
        if (r.chance(20)) add("BITWIDTH", "8");  // forced to 1 x 6
        break;
    case 3:
        d.bitheight = 8;
        break;
    default:
        break;
    }
    if (r.chance(40)) add("LEFTMARGIN", num(r.range(-1, 6)));
    if (r.chance(60)) add("PRELINE", control_string(r, "L"));
    if (r.chance(60) && d.format != 5) add("POSTLINE", control_string(r, "l"));
    if (r.chance(60)) add("PREPAGE", control_string(r, "P"));
    if (r.chance(60)) add("POSTPAGE", control_string(r, "p"));
    if (r.chance(40)) add("INI", control_string(r, "I"));
    if (r.chance(40)) add("FINI", control_string(r, "F"));

    d.colorpasses = r.chance(50) ? 1 : r.range(0, 4);
    if (o.fatal_errors && r.chance(2)) d.colorpasses = 5;  // too many: fatal at setup
    if (d.colorpasses != 1 || r.chance(30)) add("COLORPASSES", num(d.colorpasses));
    if (d.colorpasses < 1) d.colorpasses = 1;
    d.colormask = r.chance(60);
    if (d.colormask) add("COLORMASK", "TRUE");
    if (o.colour_strings)
        for (int p = 0; p < 4; ++p)
            if (r.chance(70)) add(std::string("PRECOLOR").append(num(p)), control_string(r, std::string("c").append(num(p))));

    add("LITERALPOS", num(o.fatal_errors && r.chance(2) ? 5 : r.range(-1, 4)));
    if (r.chance(50)) add("PRELITERAL", control_string(r, "["));
    if (r.chance(50)) add("POSTLITERAL", control_string(r, "]"));
    if (r.chance(20)) {
        d.literalterm = '~';
        add("LITERALTERM", "~");
    }
    if (r.chance(40)) add("LTMULT", num(r.range(-1, 6)));
    if (r.chance(40)) add("SHDELTA", num(r.range(0, 20)));
    if (r.chance(20)) add("HCWIDTH", num(r.range(10, 40)));
    if (r.chance(20)) add("HCHEIGHT", num(r.range(10, 50)));
    if (r.chance(30)) add("FLATSYMBOLS", "TRUE");
    if (r.chance(20)) add("NAME", "random device");

    // Keywords in random order: the description means the same in any order.
    for (std::size_t i = pairs.size(); i > 1; --i)
        std::swap(pairs[i - 1], pairs[static_cast<std::size_t>(r.range(0, static_cast<int>(i) - 1))]);
    std::string s = "\x1bPR";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) s += r.chance(20) ? ":\n" : ":";
        s += pairs[i];
    }
    return s + "\x1b\\";
}

// Byte rows of the device's page: the most bands /p may ask for.
inline int byte_rows(const device_shape& d) {
    int yr = d.yres < 1 ? 1 : d.yres;
    int rph = (d.height + yr - 1) / yr;
    return (rph + d.bitheight - 1) / d.bitheight;
}

// A coordinate: mostly on the page, sometimes off it, now and then extreme.
inline int coord(seeded& r, int extent) {
    int k = r.range(0, 99);
    if (k < 80) return r.range(0, extent);
    if (k < 95) return r.range(-extent / 4 - 5, extent + extent / 4 + 5);
    return r.range(-32768, 32767);
}

inline std::string text_bytes(seeded& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(r.chance(85) ? r.range(0x20, 0x7e) : r.range(0x7f, 0xa8));
    return s;
}

// A Tektronix run: GS, points whose bytes may be left out, then the byte
// that ends the run.
inline std::string tek_run(seeded& r, const device_shape& d) {
    std::string s = "\x1d";
    int reach = std::min(1023, std::max(d.width, d.height));
    for (int n = r.range(0, 12); n > 0; --n) {
        int x = r.range(0, reach), y = r.range(0, reach);
        int form = r.range(0, 9);
        if (form < 6) {  // the full address
            s += static_cast<char>(0x20 | (y >> 5));
            s += static_cast<char>(0x60 | (y & 31));
            if (r.chance(10)) s += static_cast<char>(0x60 | r.range(0, 31));  // a second low y
            s += static_cast<char>(0x20 | (x >> 5));
            s += static_cast<char>(0x40 | (x & 31));
        } else if (form < 8) {  // low y and low x only
            s += static_cast<char>(0x60 | (y & 31));
            s += static_cast<char>(0x40 | (x & 31));
        } else if (form < 9) {  // low x only
            s += static_cast<char>(0x40 | (x & 31));
        } else {  // high-bit bytes, classified by bits 6 and 5
            s += static_cast<char>(0xa0 | (y >> 5));
            s += static_cast<char>(0xe0 | (y & 31));
            s += static_cast<char>(0xc0 | (x & 31));
        }
    }
    static const std::vector<std::string> ends = {"\n", "\x1f", "\t", "\x1b", ""};
    return s + r.pick(ends);
}

// Literal bytes up to the terminator; ESC ESC and ESC x pairs are data.
inline std::string literal(seeded& r, const device_shape& d) {
    std::string s;
    for (int n = r.range(0, 30); n > 0; --n) {
        int k = r.range(0, 19);
        if (k == 0) {
            s += "\x1b\x1b";
        } else if (k == 1) {
            s += "\x1bx";
        } else {
            int b;
            do b = r.range(0, 255);
            while (b == 0x0d || b == 0x1a || b == 0x1b);
            s += static_cast<char>(b);
        }
    }
    if (!s.empty() && s.back() == '\x1b') s.pop_back();
    return s + "\x1b" + d.literalterm;
}

// One drawing command, or a piece of harmless junk.
inline std::string page_item(seeded& r, const device_shape& d) {
    int w = d.width, h = d.height;
    switch (r.range(0, 21)) {
    case 0:
    case 1:
        return esc_r(r, {coord(r, w), coord(r, h)}, 'M');
    case 2:
        return esc_r(r, {r.range(-1, 8)}, 'T');
    case 3:
    case 4:
    case 5: {  // a line; sometimes with only some parameters, the rest from the slots
        int n = r.chance(15) ? r.range(1, 3) : 4;
        std::vector<int> p = {coord(r, w), coord(r, h), coord(r, w), coord(r, h)};
        if (r.chance(60)) {  // a short line, as in drawings
            p[2] = p[0] + r.range(-60, 60);
            p[3] = p[1] + r.range(-60, 60);
        }
        p.resize(static_cast<std::size_t>(n));
        return esc_r(r, p, 'L');
    }
    case 6:
        return esc_r(r, {r.range(-1, 9)}, 'H');
    case 7:
    case 8: {
        int bw = r.chance(10) ? -r.range(0, 30) : r.range(0, w / 2 + 5);
        int bh = r.chance(10) ? -r.range(0, 30) : r.range(0, h / 2 + 5);
        return esc_r(r, {coord(r, w), coord(r, h), bw, bh}, 'B');
    }
    case 9:
        return esc_r(r, {r.range(0, 5)}, 'F');
    case 10: {
        int cw = r.chance(10) ? r.range(-30, 0) : r.range(4, 60);
        int ch = r.chance(10) ? r.range(-30, 0) : r.range(4, 80);
        return esc_r(r, {cw, ch}, 'S');
    }
    case 11:
    case 12:
    case 13:
        return (r.chance(50) ? esc_r(r, {coord(r, w), coord(r, h)}, 'M') : "") +
               text_bytes(r, r.chance(10) ? r.range(140, 320) : r.range(1, 12));
    case 14:
        return esc_r(r, {r.range(-1, 10)}, 'X');
    case 15:
        return esc_r(r, {r.range(0, 15)}, 'C');
    case 16:
        return esc_r(r, {}, '"') + literal(r, d);
    case 17:
    case 18:
        return tek_run(r, d);
    case 19: {  // ignored bytes and commands that do nothing
        static const std::vector<std::string> junk = {
            "\n", "\t", "\x01", "\xa9", "\xff", "\x1bZ", "\x1bPq foreign\x1b\\", "\x1bR5 ", "\x1bR1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22Q",
            "\x1bR-5-", "\r",
        };
        return r.pick(junk);
    }
    default:  // a run of drawing like a plot: lines joined end to end
    {
        std::string s = esc_r(r, {r.range(1, 6)}, 'T');
        int x = coord(r, w), y = coord(r, h);
        for (int n = r.range(2, 10); n > 0; --n) {
            int nx = x + r.range(-80, 80), ny = y + r.range(-80, 80);
            s += esc_r(r, {x, y, nx, ny}, 'L');
            x = nx;
            y = ny;
        }
        return s;
    }
    }
}

// A fatal error inside page content.
inline std::string fatal_item(seeded& r) {
    static const std::vector<std::string> fatal = {
        "\x1bR6F", "\x1bR-1F", "\x1bR99F", "\x1bPRWIDTH=10:HEIGHT=10:FORMAT=PCL\x1b\\",
    };
    return r.pick(fatal);
}

}  // namespace gen_detail

// The print file and options of one seed.
inline generated_run generate_run(std::uint32_t seed, const gen_options& o = {}) {
    using namespace gen_detail;
    seeded r(seed);
    generated_run run;
    device_shape d;
    run.prn = device(r, o, d);
    run.height_rows = byte_rows(d);
    int pages = r.range(std::max(1, o.most_pages - 12), o.most_pages);
    int fatal_page = o.fatal_errors && r.chance(12) ? r.range(1, pages) : 0;
    for (int p = 1; p <= pages; ++p) {
        int items = r.range(0, o.items);
        int fatal_at = p == fatal_page ? r.range(0, items) : -1;
        for (int i = 0; i < items; ++i) {
            if (i == fatal_at) run.prn += fatal_item(r);
            run.prn += page_item(r, d);
        }
        if (p < pages || r.chance(20)) run.prn += "\f";  // a final form feed adds an empty page
    }

    // Now and then a second print file in the same run, with its own device:
    // the output, INI and the run-wide keywords carry over into it.
    if (r.chance(10)) {
        device_shape d2;
        std::string second = device(r, o, d2);
        run.height_rows = std::min(run.height_rows, byte_rows(d2));
        for (int i = r.range(0, 15); i > 0; --i) second += page_item(r, d2);
        run.more_files.emplace_back("second.prn", second);
    }

    // Band counts: none asked, a few, or one band per byte row.
    int k = r.range(0, 99);
    if (k < 20) {
    } else if (k < 85) {
        run.args = {"/p", num(r.range(1, std::max(1, std::min(9, run.height_rows))))};
    } else if (k < 97 || !o.fatal_errors) {
        run.args = {"/p", num(std::max(1, run.height_rows))};
    } else {
        run.args = {"/p", num(run.height_rows + 1)};  // more bands than byte rows: fatal
    }
    if (r.chance(10)) {
        run.args.push_back("/c");
        run.args.push_back(num(r.range(2, 3)));
    }
    if (o.traces && r.chance(5)) {
        run.args.push_back("/t");
        run.args.push_back(num(r.range(1, 15)));
    }
    return run;
}

}  // namespace gelvane::test
