// The parts every decoder shares: page images compared, device
// descriptions completed, the framing of a described device's stream, and
// the choice of a language's decoder for a stream.
#include "view/decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "output/control.h"
#include "view/decode_common.h"
#include "view/preview.h"

namespace gelvane::view {

using namespace decoding;

std::string image_diff(const bitmap& e, const bitmap& a) {
    char buf[200];
    if (e.width != a.width || e.height != a.height) {
        std::snprintf(buf, sizeof buf, "sizes differ: expected %dx%d, got %dx%d", e.width, e.height, a.width,
                      a.height);
        return buf;
    }
    long differ = 0;
    int fx = -1, fy = -1;
    for (int y = 0; y < e.height; ++y) {
        if (std::memcmp(e.row(y), a.row(y), static_cast<std::size_t>(e.stride)) == 0) continue;
        for (int x = 0; x < e.width; ++x) {
            if (e.get(x, y) == a.get(x, y)) continue;
            if (differ++ == 0) fx = x, fy = y;
        }
    }
    if (differ == 0) return "";
    std::snprintf(buf, sizeof buf, "%ld dots differ; first at column %d, row %d from the top (expected %s)", differ,
                  fx, fy, e.get(fx, fy) ? "ink" : "blank");
    return buf;
}

const char* format_name(raster_format f) {
    switch (f) {
        case FMT_GENERAL: return "GENERAL";
        case FMT_SIXEL: return "SIXEL";
        case FMT_EPSON8: return "EPSON8";
        case FMT_PRINTRONIX: return "PRINTRONIX";
        case FMT_PCL: return "PCL";
        default: return "none";
    }
}

raster_format format_of(std::string_view name) {
    std::string up;
    for (char c : name) up += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (auto f : {FMT_GENERAL, FMT_SIXEL, FMT_EPSON8, FMT_PRINTRONIX, FMT_PCL})
        if (up == format_name(f)) return f;
    return FMT_NONE;
}

namespace {

// The keyword of each control string, by slot.
const char* const slot_names[CTL_SLOTS] = {"NAME",      "PREPAGE",   "POSTPAGE",  "PRELINE",    "POSTLINE",
                                           "PRECOLOR0", "PRECOLOR1", "PRECOLOR2", "PRECOLOR3",  "POSTCOUNT",
                                           "BREAKLINE", "PRELITERAL", "POSTLITERAL", "INI",     "FINI"};

}  // namespace

void complete_description(device_description& d, int passes) {
    // The values go through the program's own parser and device setup, so a
    // hand-made description completes exactly as a print file's would.
    auto flag = [](bool b) { return b ? "TRUE" : "FALSE"; };
    std::string pairs;
    auto put = [&](const char* key, const std::string& value) {
        pairs += pairs.empty() ? "" : ":";
        pairs += key;
        pairs += "=";
        pairs += value;
    };
    if (d.FORMAT != FMT_NONE) put("FORMAT", format_name(d.FORMAT));
    if (d.COMPRESSION == 1) put("COMPRESSION", "NONE");
    if (d.COMPRESSION == 10) put("COMPRESSION", "AUTO");
    if (d.COMPRESSION >= 2 && d.COMPRESSION <= 9) put("COMPRESSION", std::to_string(d.COMPRESSION));
    for (auto [key, value] : {std::pair{"WIDTH", d.WIDTH}, {"HEIGHT", d.HEIGHT}, {"XRES", d.XRES}, {"YRES", d.YRES},
                              {"BITWIDTH", d.BITWIDTH}, {"BITHEIGHT", d.BITHEIGHT}, {"LEFTMARGIN", d.LEFTMARGIN},
                              {"LINEWIDTH", d.LINEWIDTH}, {"DATASHIFT", d.DATASHIFT}, {"DATABIAS", d.DATABIAS},
                              {"COUNTLENGTH", d.COUNTLENGTH}, {"COLORPASSES", d.COLORPASSES},
                              {"LITERALPOS", d.LITERALPOS}})
        put(key, std::to_string(value));
    for (auto [key, value] : {std::pair{"LSBTOPLEFT", d.LSBTOPLEFT}, {"COUNTDESIRED", d.COUNTDESIRED},
                              {"COUNTBINARY", d.COUNTBINARY}, {"COUNTHIGHFIRST", d.COUNTHIGHFIRST},
                              {"BINARY", d.BINARY}})
        put(key, flag(value));
    for (int s = 0; s < CTL_SLOTS; ++s)
        if (const auto& text = d.ctl[static_cast<std::size_t>(s)]; text && !text->empty()) put(slot_names[s], *text);
    try {
        d = read_device_description("\x1bPR" + pairs + "\x1b\\", preview_options{passes});
    } catch (const fatal& f) {
        throw std::invalid_argument(f.what());
    }
}

decode_error::decode_error(std::size_t off, const std::string& what)
    : std::runtime_error(fmt("offset %ld (0x%lx): ", static_cast<long>(off), static_cast<long>(off)) + what),
      offset(off) {}

namespace decoding {

std::string fmt(const char* f, long a, long b, long c) {
    char buf[200];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

std::string hex_of(std::string_view s, std::size_t max) {
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < s.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(s[i]));
        out += b;
    }
    if (s.size() > max) out += "...";
    else if (!out.empty()) out.pop_back();
    return out;
}

framing::framing(const device_description& d, reader& stream) : dev(d), in(stream) {
    for (int s = 0; s < CTL_SLOTS; ++s) {
        if (!d.ctl[s]) continue;
        // Stored values hold at most 127 characters; decoding never grows them.
        std::string text = d.ctl[s]->substr(0, 127);
        std::uint8_t buf[160];
        const int n = decode_control(text.c_str(), buf);
        if (n > 0) c_[s].assign(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    const bool rows_unframed = c_[CTL_PRELINE].empty() && c_[CTL_POSTLINE].empty();
    if (rows_unframed && (d.FORMAT == FMT_SIXEL || d.FORMAT == FMT_PRINTRONIX))
        throw std::invalid_argument(std::string(format_name(d.FORMAT)) +
                                    " rows cannot be told apart: the device sends neither PRELINE nor POSTLINE");
    if (rows_unframed && d.FORMAT == FMT_GENERAL && !d.COUNTDESIRED)
        throw std::invalid_argument(
            "GENERAL rows cannot be told apart: the device sends no count, no PRELINE and no POSTLINE");
}

void framing::expect_slot(int slot) { in.expect(slot_names[slot], ctl(slot)); }

}  // namespace decoding

namespace {

// A description of no raster format: its first row is refused.
class no_rows : public framed_rows {
public:
    using framed_rows::framed_rows;
    void read_row(bitmap&, int, bool, decoded_row&) override { throw std::invalid_argument("no raster format"); }
};

std::unique_ptr<framed_rows> rows_of(framing& f) {
    switch (f.dev.FORMAT) {
        case FMT_GENERAL: return general_framed_rows(f);
        case FMT_SIXEL: return sixel_framed_rows(f);
        case FMT_EPSON8: return epson8_framed_rows(f);
        case FMT_PRINTRONIX: return printronix_framed_rows(f);
        case FMT_PCL: return pcl_framed_rows(f);
        default: return std::make_unique<no_rows>(f);
    }
}

// A described device's stream: INI, pages framed by the control strings,
// each pass's bands of rows read by the language's row reader, FINI.
class framed_decoder {
public:
    framed_decoder(const device_description& d, reader& in, decode_result& out)
        : f_(d, in), rows_(rows_of(f_)), d_(d), in_(in), out_(out) {}

    void run() {
        in_.expect("INI", ctl(CTL_INI));
        int page = 0;
        while (!in_.at_end()) {
            decode_page(page++);
            if (ctl(CTL_FINI).empty()) continue;
            if (in_.looking_at(ctl(CTL_FINI))) {
                in_.pos += ctl(CTL_FINI).size();
            } else if (in_.at_end()) {
                in_.fail_expected(in_.pos, "FINI (" + hex_of(ctl(CTL_FINI), 16) + ") after the last page");
            }
        }
    }

private:
    framing f_;
    std::unique_ptr<framed_rows> rows_;
    const device_description& d_;
    reader& in_;
    decode_result& out_;

    const std::string& ctl(int slot) const { return f_.ctl(slot); }
    void expect_slot(int slot) { f_.expect_slot(slot); }

    // The first non-empty string among slots, or "".
    std::string first_of(std::initializer_list<int> slots) const {
        for (int s : slots)
            if (!ctl(s).empty()) return ctl(s);
        return "";
    }

    // PRELITERAL, the literal text, POSTLITERAL. The text ends where
    // POSTLITERAL begins or, without one, where the next framing string of
    // the page begins; with neither it is taken as empty.
    void literal_block(decoded_page& page, std::initializer_list<int> next) {
        expect_slot(CTL_PRELITERAL);
        const std::string end = ctl(CTL_POSTLITERAL).empty() ? first_of(next) : ctl(CTL_POSTLITERAL);
        if (!end.empty()) {
            std::size_t at = in_.find(end, in_.pos);
            // A language's rows may begin with something else than PRELINE.
            if (ctl(CTL_POSTLITERAL).empty()) at = std::min(at, rows_->literal_end(in_.pos));
            if (at == std::string::npos && !ctl(CTL_POSTLITERAL).empty())
                in_.fail_expected(in_.size(), "POSTLITERAL (" + hex_of(end, 16) + ")");
            // Without the string that follows, the text is taken as empty and
            // the framing that should come next reports what is there.
            if (at != std::string::npos) {
                page.literal.assign(in_.view(in_.pos, at - in_.pos));
                in_.pos = at;
            }
        }
        expect_slot(CTL_POSTLITERAL);
    }

    void decode_page(int page_no) {
        decoded_page page;
        const int lp = d_.LITERALPOS;
        if (lp == 1) literal_block(page, {CTL_PREPAGE, CTL_PRECOLOR0, CTL_PRELINE});
        expect_slot(CTL_PREPAGE);
        if (lp == 2) literal_block(page, {CTL_PRECOLOR0, CTL_PRELINE});
        for (int p = 0; p < d_.COLORPASSES; ++p) {
            page.passes.emplace_back(d_.rpw, d_.rph);
            decode_pass(page_no, p, page.passes.back());
        }
        if (lp == 3) literal_block(page, {CTL_POSTPAGE, CTL_FINI, CTL_PREPAGE});
        expect_slot(CTL_POSTPAGE);
        if (lp == 4) literal_block(page, {CTL_FINI, CTL_PREPAGE});
        out_.pages.push_back(std::move(page));
    }

    // The bands of one pass, top of the page first, as the page loop moves
    // its window: bands tile the page's byte rows from the bottom of the
    // page up, nbyh byte rows each, so the top band holds the rows above
    // the page when its height is not a whole number of byte rows.
    void decode_pass(int page_no, int pass, bitmap& img) {
        rows_->start_pass();
        const int band_rows = d_.nbyh * d_.BITHEIGHT;
        int base = (d_.byh - d_.nbyh) * d_.BITHEIGHT;
        if (base < 0 || base >= d_.rph) base = d_.rph - d_.nrph;
        int nrtopy = d_.rph;
        for (;;) {
            expect_slot(CTL_PRECOLOR0 + pass);
            const int bottom = base < 0 ? 0 : base;
            for (int j = d_.nbyh - 1; j >= 0; --j) {
                decoded_row row;
                row.page = page_no;
                row.pass = pass;
                row.top = d_.rph - 1 - (bottom + j * d_.BITHEIGHT + d_.BITHEIGHT - 1);
                rows_->read_row(img, bottom + j * d_.BITHEIGHT, j == 0, row);
                out_.rows.push_back(std::move(row));
            }
            nrtopy = bottom;
            base -= band_rows;
            const int ntopy = static_cast<std::int16_t>(static_cast<std::uint16_t>(nrtopy * d_.YRES));
            if (ntopy <= 0 || nrtopy <= 0 || d_.nrph <= 0) break;
        }
        rows_->end_pass();
    }
};

}  // namespace

decode_result decode_stream(raster_format format, const device_description* dev, std::string_view bytes,
                            const decode_options& opt) {
    if (dev && dev->FORMAT != format)
        throw std::invalid_argument(std::string("the device description is for ") + format_name(dev->FORMAT) +
                                    ", not " + format_name(format));
    bool text = opt.ends == line_ends::text;
    if (opt.ends == line_ends::from_description) text = dev && !dev->BINARY;
    reader in(bytes, text);
    decode_result out;
    if (dev) {
        if (dev->rpw <= 0 || dev->rph <= 0 || dev->nbyh <= 0)
            throw std::invalid_argument("the device description has not been completed");
        framed_decoder(*dev, in, out).run();
        return out;
    }
    try {
        switch (format) {
            case FMT_PCL: decode_pcl(in, out); break;
            case FMT_EPSON8: decode_epson(in, out); break;
            case FMT_PRINTRONIX: decode_printronix(in, out); break;
            case FMT_SIXEL: decode_sixel(in, out); break;
            case FMT_GENERAL:
                throw std::invalid_argument("a GENERAL stream can only be decoded with its device description");
            default: throw std::invalid_argument("no raster format given");
        }
    } catch (const std::length_error& e) {
        in.fail(e.what());
    }
    return out;
}

}  // namespace gelvane::view
