// Decoders of printer byte streams: the framing gelvane sends for a
// described device, and the printer languages read on their own.
#include "view/decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "core/fatal.h"
#include "output/control.h"
#include "view/preview.h"

namespace gelvane::view {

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

std::string fmt(const char* f, long a, long b = 0, long c = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

}  // namespace

void complete_description(device_description& d, int passes) {
    // The values go through the program's own parser and device setup, so a
    // hand-made description completes exactly as a print file's would.
    static const char* const slot_names[CTL_SLOTS] = {
        "NAME",      "PREPAGE",   "POSTPAGE",  "PRELINE",   "POSTLINE",   "PRECOLOR0",   "PRECOLOR1", "PRECOLOR2",
        "PRECOLOR3", "POSTCOUNT", "BREAKLINE", "PRELITERAL", "POSTLITERAL", "INI",        "FINI"};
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

namespace {

std::string hex_of(std::string_view s, std::size_t max = 12) {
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

// The stream after undoing text-mode line ends, with the offset in the
// stream as given of every byte.
class reader {
public:
    reader(std::string_view raw, bool text_mode) {
        if (!text_mode) {
            bytes_.assign(raw);
            return;
        }
        bytes_.reserve(raw.size());
        orig_.reserve(raw.size() + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\x0D' && i + 1 < raw.size() && raw[i + 1] == '\x0A') continue;
            if (c == '\x0A' && (i == 0 || raw[i - 1] != '\x0D'))
                throw decode_error(i,
                                   "line feed without the carriage return that text-mode output writes before it "
                                   "(was the stream written in binary mode?)");
            bytes_ += c;
            orig_.push_back(i);
        }
        orig_.push_back(raw.size());
    }

    std::size_t pos = 0;

    std::size_t size() const { return bytes_.size(); }
    bool at_end() const { return pos >= bytes_.size(); }
    int peek(std::size_t k = 0) const {
        return pos + k < bytes_.size() ? static_cast<unsigned char>(bytes_[pos + k]) : -1;
    }
    int at(std::size_t p) const { return p < bytes_.size() ? static_cast<unsigned char>(bytes_[p]) : -1; }
    std::uint8_t take() { return static_cast<std::uint8_t>(bytes_[pos++]); }
    std::string_view view(std::size_t p, std::size_t n) const {
        if (p > bytes_.size()) return {};
        return std::string_view(bytes_).substr(p, n);
    }
    bool matches(std::size_t p, const std::string& s) const {
        return p <= bytes_.size() && bytes_.size() - p >= s.size() && bytes_.compare(p, s.size(), s) == 0;
    }
    bool looking_at(const std::string& s) const { return matches(pos, s); }
    std::size_t find(const std::string& s, std::size_t from) const { return bytes_.find(s, from); }

    // The offset in the stream as given.
    std::size_t offset(std::size_t p) const {
        if (orig_.empty()) return p;
        return orig_[std::min(p, orig_.size() - 1)];
    }
    std::string found(std::size_t p) const {
        if (p >= bytes_.size()) return "found the end of the stream";
        return "found " + hex_of(view(p, 12));
    }
    [[noreturn]] void fail_at(std::size_t p, const std::string& what) const { throw decode_error(offset(p), what); }
    [[noreturn]] void fail(const std::string& what) const { fail_at(pos, what); }
    // Fails with "expected <what>, found ..." at p.
    [[noreturn]] void fail_expected(std::size_t p, const std::string& what) const {
        fail_at(p, "expected " + what + ", " + found(p));
    }

    void expect(const char* name, const std::string& s) {
        if (s.empty()) return;
        if (!looking_at(s)) fail_expected(pos, std::string(name) + " (" + hex_of(s, 16) + ")");
        pos += s.size();
    }

private:
    std::string bytes_;
    std::vector<std::size_t> orig_;
};

const char* const slot_names[CTL_SLOTS] = {"NAME",      "PREPAGE",   "POSTPAGE",  "PRELINE",    "POSTLINE",
                                           "PRECOLOR0", "PRECOLOR1", "PRECOLOR2", "PRECOLOR3",  "POSTCOUNT",
                                           "BREAKLINE", "PRELITERAL", "POSTLITERAL", "INI",     "FINI"};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A PCL raster transfer's data in compression mode 0, 2 (TIFF PackBits), 3
// (delta row) or 9 (replacement delta row) made into the row it prints.
// seed holds the row before (bytes past its end are zero) and becomes the
// new row. Rows wider than most bytes are refused. Returns what is wrong,
// with the index in data where it shows, or nothing.
struct transfer_error {
    std::size_t at;
    std::string what;
};

std::optional<transfer_error> apply_transfer(int mode, std::string_view data, std::vector<std::uint8_t>& seed,
                                             std::size_t most) {
    const std::size_t n = data.size();
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    auto too_wide = [&](std::size_t at) {
        return transfer_error{at, fmt("the row would be wider than %ld bytes", static_cast<long>(most))};
    };
    if (mode == 0) {
        if (n > most) return too_wide(0);
        seed.assign(data.begin(), data.end());
        return std::nullopt;
    }
    if (mode == 2) {
        std::vector<std::uint8_t> row;
        for (std::size_t i = 0; i < n;) {
            const int c = static_cast<std::int8_t>(byte(i));
            const std::size_t at = i++;
            if (c == -128) continue;  // no operation
            if (c >= 0) {
                const std::size_t k = static_cast<std::size_t>(c) + 1;
                if (n - i < k) return transfer_error{at, fmt("a literal of %ld bytes runs past the transfer", c + 1)};
                row.insert(row.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                           data.begin() + static_cast<std::ptrdiff_t>(i + k));
                i += k;
            } else {
                if (i >= n) return transfer_error{at, "a repeat without its byte"};
                row.insert(row.end(), static_cast<std::size_t>(1 - c), byte(i++));
            }
            if (row.size() > most) return too_wide(at);
        }
        seed = std::move(row);
        return std::nullopt;
    }
    if (mode != 3 && mode != 9)
        return transfer_error{0, fmt("raster compression mode %ld is not decoded (modes 0, 2, 3 and 9 are)", mode)};
    // Fields at their largest value go on in further bytes, each added,
    // while a byte is 255.
    std::size_t i = 0;
    auto more = [&](std::size_t& v) -> bool {
        for (;;) {
            if (i >= n) return false;
            const std::uint8_t b = byte(i++);
            v += b;
            if (v > most) v = most + 1;  // far enough to refuse
            if (b != 255) return true;
        }
    };
    std::size_t x = 0;  // where the next replacement is counted from
    auto replace = [&](std::size_t at, std::size_t offset, std::size_t count, const std::uint8_t* bytes,
                       std::uint8_t fill) -> std::optional<transfer_error> {
        x += offset;
        if (x > most || count > most - x) return too_wide(at);
        if (seed.size() < x + count) seed.resize(x + count, 0);
        for (std::size_t k = 0; k < count; ++k) seed[x + k] = bytes ? bytes[k] : fill;
        x += count;
        return std::nullopt;
    };
    while (i < n) {
        const std::size_t at = i;
        const std::uint8_t c = byte(i++);
        std::size_t offset = 0, count = 0;
        bool run = false;
        if (mode == 3) {
            count = static_cast<std::size_t>(c >> 5) + 1;
            offset = c & 31u;
            if (offset == 31 && !more(offset)) return transfer_error{at, "the transfer ends inside an offset"};
        } else {
            run = (c & 0x80) != 0;
            offset = run ? (c >> 5) & 3u : (c >> 3) & 15u;
            count = run ? (c & 31u) : (c & 7u);
            const std::size_t offset_max = run ? 3 : 15, count_max = run ? 31 : 7;
            if (offset == offset_max && !more(offset)) return transfer_error{at, "the transfer ends inside an offset"};
            if (count == count_max && !more(count)) return transfer_error{at, "the transfer ends inside a count"};
            count += run ? 2 : 1;
        }
        if (run) {
            if (i >= n) return transfer_error{at, "a repeated replacement without its byte"};
            if (auto e = replace(at, offset, count, nullptr, byte(i++))) return e;
        } else {
            if (n - i < count)
                return transfer_error{at, fmt("a replacement of %ld bytes runs past the transfer", static_cast<long>(count))};
            std::vector<std::uint8_t> bytes(data.begin() + static_cast<std::ptrdiff_t>(i),
                                            data.begin() + static_cast<std::ptrdiff_t>(i + count));
            if (auto e = replace(at, offset, count, bytes.data(), 0)) return e;
            i += count;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Streams of a described device.

class framed_decoder {
public:
    framed_decoder(const device_description& d, reader& in, decode_result& out) : d_(d), in_(in), out_(out) {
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

    void run() {
        in_.expect("INI", c_[CTL_INI]);
        int page = 0;
        while (!in_.at_end()) {
            decode_page(page++);
            if (c_[CTL_FINI].empty()) continue;
            if (in_.looking_at(c_[CTL_FINI])) {
                in_.pos += c_[CTL_FINI].size();
            } else if (in_.at_end()) {
                in_.fail_expected(in_.pos, "FINI (" + hex_of(c_[CTL_FINI], 16) + ") after the last page");
            }
        }
    }

private:
    const device_description& d_;
    reader& in_;
    decode_result& out_;
    std::array<std::string, CTL_SLOTS> c_;

    const std::string& ctl(int slot) const { return c_[static_cast<std::size_t>(slot)]; }
    void expect_slot(int slot) { in_.expect(slot_names[slot], ctl(slot)); }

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
            // Compressed rows: a pass starts with a Y offset or a mode command.
            if (ctl(CTL_POSTLITERAL).empty() && d_.COMPRESSION >= 2) at = std::min(at, next_pcl_command(in_.pos));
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
        // Compressed rows: the printer's seed row and mode are not known at
        // a pass's top, where gelvane sends a mode command first.
        seed_.clear();
        seeded_ = false;
        mode_ = -1;
        blank_left_ = 0;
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
                decode_row(img, bottom + j * d_.BITHEIGHT, j == 0, row);
                out_.rows.push_back(std::move(row));
            }
            nrtopy = bottom;
            base -= band_rows;
            const int ntopy = static_cast<std::int16_t>(static_cast<std::uint16_t>(nrtopy * d_.YRES));
            if (ntopy <= 0 || nrtopy <= 0 || d_.nrph <= 0) break;
        }
        if (blank_left_ > 0)
            in_.fail_at(blank_at_, fmt("ESC * b <rows> Y runs past the pass's last row by %ld", blank_left_));
    }

    // Sets the dot at page column x, page dot row y counted from the bottom;
    // dots outside the page are not shown.
    void dot(bitmap& img, int x, int y) const {
        if (x < 0 || x >= d_.rpw || y < 0 || y >= d_.rph) return;
        img.set(x, d_.rph - 1 - y);
    }

    void decode_row(bitmap& img, int bottom, bool last_in_band, decoded_row& row) {
        switch (d_.FORMAT) {
            case FMT_GENERAL: general_row(img, bottom, last_in_band, row); break;
            case FMT_SIXEL: sixel_row(img, bottom, row); break;
            case FMT_EPSON8: epson8_row(img, bottom, row); break;
            case FMT_PRINTRONIX: printronix_row(img, bottom, row); break;
            case FMT_PCL: pcl_row(img, bottom, row); break;
            default: throw std::invalid_argument("no raster format");
        }
    }

    // PCL: PRELINE, the byte count in digits, "W", the bytes; left-most dot
    // in bit 7. Compressed, a row may begin with ESC * b <mode> M, and its
    // bytes are the row in that mode; ESC * b <rows> Y stands for that many
    // blank rows and blanks the seed row.
    void pcl_row(bitmap& img, int bottom, decoded_row& row) {
        const bool compressed = d_.COMPRESSION >= 2;
        if (compressed) {
            if (blank_left_ == 0) pcl_blank_rows();
            if (blank_left_ > 0) {
                --blank_left_;
                seed_.clear();
                seeded_ = true;
                row.offset = in_.offset(in_.pos);
                return;
            }
            pcl_mode_command();
        }
        expect_slot(CTL_PRELINE);
        const std::size_t start = in_.pos;
        long n = 0;
        while (is_digit(in_.peek()) && n <= 1000000) n = n * 10 + (in_.take() - '0');
        if (in_.pos == start) in_.fail_expected(start, "the digits of a PCL row's byte count");
        if (in_.at(start) == '0' && (n != 0 || !compressed))
            in_.fail_at(start, n == 0 ? "a PCL row's byte count is 0 (a blank row is sent as 1W and one zero byte)"
                                      : "a PCL row's byte count has a leading zero");
        if (in_.peek() != 'W') in_.fail_expected(in_.pos, "\"W\" after the byte count");
        ++in_.pos;
        if (n > (compressed ? 32767 : d_.minsize))
            in_.fail_at(start, fmt(compressed ? "a PCL row of %ld bytes is more than a count may announce (%ld)"
                                              : "a PCL row of %ld bytes is wider than the page's %ld bytes",
                                   n, compressed ? 32767 : d_.minsize));
        if (in_.size() - in_.pos < static_cast<std::size_t>(n))
            in_.fail_at(in_.size(), fmt("the stream ends inside a PCL row of %ld bytes", n));
        row.offset = in_.offset(in_.pos);
        const std::size_t data = in_.pos;
        in_.pos += static_cast<std::size_t>(n);
        if (!compressed) {
            seed_.assign(in_.view(data, static_cast<std::size_t>(n)).begin(),
                         in_.view(data, static_cast<std::size_t>(n)).end());
        } else {
            if (mode_ < 0) in_.fail_expected(start, "a mode command (ESC * b <mode> M) before a pass's first row");
            if (!seeded_ && (mode_ == 3 || mode_ == 9))
                in_.fail_at(start, fmt("a pass's first row in mode %ld rests on a seed row the printer may not hold",
                                       mode_));
            if (auto e = apply_transfer(mode_, in_.view(data, static_cast<std::size_t>(n)), seed_,
                                        static_cast<std::size_t>(d_.minsize)))
                in_.fail_at(data + e->at, "mode " + std::to_string(mode_) + " row: " + e->what);
        }
        seeded_ = true;
        row.data = seed_;
        for (std::size_t i = 0; i < seed_.size(); ++i) {
            const std::uint8_t v = seed_[i];
            for (int b = 0; b < 8; ++b)
                if (v & (0x80 >> b)) dot(img, static_cast<int>(i) * 8 + b, bottom);
        }
    }

    // ESC * b <mode> M, as gelvane sends it before a row whose mode changes.
    void pcl_mode_command() {
        if (!in_.looking_at("\x1b*b") || !is_digit(in_.peek(3))) return;
        std::size_t k = 3;
        long m = 0;
        while (is_digit(in_.peek(k)) && m < 1000) m = m * 10 + (in_.peek(k++) - '0');
        if (in_.peek(k) != 'M') return;  // PRELINE's own escape, then the count
        const std::size_t at = in_.pos;
        in_.pos += k + 1;
        if (m != 0 && m != 2 && m != 3 && m != 9)
            in_.fail_at(at, fmt("raster compression mode %ld is not one gelvane sends (0, 2, 3 or 9)", m));
        mode_ = static_cast<int>(m);
    }

    // The value and letter of ESC * b <value> <letter> at p, with the
    // offset just past it; letter 0 when there is none there.
    struct pcl_command {
        long value = 0;
        int letter = 0;
        std::size_t end = 0;
    };
    pcl_command pcl_command_at(std::size_t p) const {
        if (!in_.matches(p, "\x1b*b") || !is_digit(in_.at(p + 3))) return {};
        pcl_command c;
        std::size_t k = p + 3;
        while (is_digit(in_.at(k)) && c.value <= 1000000) c.value = c.value * 10 + (in_.at(k++) - '0');
        c.letter = in_.at(k);
        c.end = k + 1;
        return c;
    }

    // Where the next Y offset or mode command begins from p on; npos if none.
    std::size_t next_pcl_command(std::size_t p) const {
        for (p = in_.find("\x1b*b", p); p != std::string::npos; p = in_.find("\x1b*b", p + 1)) {
            const int letter = pcl_command_at(p).letter;
            if (letter == 'M' || letter == 'Y') return p;
        }
        return std::string::npos;
    }

    // ESC * b <rows> Y, as gelvane sends a run of blank rows.
    void pcl_blank_rows() {
        const pcl_command c = pcl_command_at(in_.pos);
        if (c.letter != 'Y') return;
        if (c.value == 0 || c.value > 32767)
            in_.fail_at(in_.pos, fmt("ESC * b %ld Y: gelvane sends runs of 1 to 32767 blank rows", c.value));
        blank_at_ = in_.pos;
        blank_left_ = c.value;
        in_.pos = c.end;
    }

    std::vector<std::uint8_t> seed_;
    bool seeded_ = false;
    int mode_ = -1;
    long blank_left_ = 0;       // blank rows the last Y offset has still to give
    std::size_t blank_at_ = 0;  // where it is

    // EPSON8: PRELINE, a two-byte column count (low byte first), the margin
    // columns, one byte per column with its top dot in bit 7, POSTLINE.
    void epson8_row(bitmap& img, int bottom, decoded_row& row) {
        expect_slot(CTL_PRELINE);
        if (in_.size() - in_.pos < 2) in_.fail_expected(in_.pos, "the two bytes of an EPSON8 column count");
        const std::size_t start = in_.pos;
        const int cols = in_.take() | (in_.take() << 8);
        const int lm = d_.LEFTMARGIN;
        if (cols > 0) {
            if (cols <= lm)
                in_.fail_at(start, fmt("a column count of %ld leaves no data after the %ld margin columns", cols, lm));
            if (cols - lm > d_.minsize)
                in_.fail_at(start, fmt("a column count of %ld is more than the margin and the page's %ld columns",
                                       cols, d_.minsize));
            if (in_.size() - in_.pos < static_cast<std::size_t>(cols))
                in_.fail_at(in_.size(), fmt("the stream ends inside a bit-image row of %ld columns", cols));
            for (int i = 0; i < lm; ++i)
                if (in_.peek() != 0) in_.fail_expected(in_.pos, "a blank margin column (00)");
                else ++in_.pos;
            row.offset = in_.offset(in_.pos);
            for (int x = 0; x < cols - lm; ++x) {
                const std::uint8_t v = in_.take();
                row.data.push_back(v);
                for (int b = 0; b < 8; ++b)
                    if (v & (0x80 >> b)) dot(img, x, bottom + 7 - b);
            }
        } else {
            row.offset = in_.offset(in_.pos);
        }
        expect_slot(CTL_POSTLINE);
    }

    // PRINTRONIX: PRELINE; for a row with dots the margin characters and
    // one character 0x40..0x7F per six dots, left-most dot in bit 0;
    // POSTLINE.
    void printronix_row(bitmap& img, int bottom, decoded_row& row) {
        expect_slot(CTL_PRELINE);
        const int lm = d_.LEFTMARGIN;
        const std::size_t start = in_.pos;
        std::size_t n = 0;
        const std::size_t most = static_cast<std::size_t>(lm) + static_cast<std::size_t>(d_.minsize);
        while (n < most && in_.at(start + n) >= 0x40 && in_.at(start + n) <= 0x7F) ++n;
        if (n > 0) {
            if (n <= static_cast<std::size_t>(lm))
                in_.fail_at(start, fmt("a row of %ld characters is no longer than its %ld margin characters",
                                       static_cast<long>(n), lm));
            for (int i = 0; i < lm; ++i)
                if (in_.peek() != 0x40) in_.fail_expected(in_.pos, "a blank margin character (40)");
                else ++in_.pos;
            row.offset = in_.offset(in_.pos);
            for (std::size_t i = 0; i < n - static_cast<std::size_t>(lm); ++i) {
                const std::uint8_t v = in_.take();
                row.data.push_back(v);
                for (int b = 0; b < 6; ++b)
                    if (v & (1 << b)) dot(img, static_cast<int>(i) * 6 + b, bottom);
            }
        } else {
            row.offset = in_.offset(in_.pos);
        }
        if (!in_.looking_at(ctl(CTL_POSTLINE)) && n == most)
            in_.fail_expected(in_.pos, "POSTLINE after a full row of " + std::to_string(d_.minsize) + " characters");
        expect_slot(CTL_POSTLINE);
    }

    std::string sixel_margin() const {
        const int lm = d_.LEFTMARGIN;
        if (lm <= 0) return "";
        if (lm <= 3) return std::string(static_cast<std::size_t>(lm), '?');
        return "!" + std::to_string(lm) + "?";
    }

    // SIXEL: PRELINE, pieces of sixel characters (top dot in bit 0, "!"
    // repeats) of about LINEWIDTH characters with BREAKLINE between them,
    // the margin before the first character, POSTLINE. A final blank run of
    // three or more columns is not sent.
    void sixel_row(bitmap& img, int bottom, decoded_row& row) {
        expect_slot(CTL_PRELINE);
        const int minsize = d_.minsize;
        const int limit = std::min(minsize, d_.LINEWIDTH);
        const std::string margin = sixel_margin();
        bool margin_due = !margin.empty();
        row.offset = in_.offset(in_.pos);
        int x = 0;
        auto is_data = [](int c) { return c == '!' || (c >= 0x3F && c <= 0x7E); };
        for (;;) {
            int built = 0;
            bool by_limit = false;
            if (margin_due && is_data(in_.peek()) && x < minsize) {
                in_.expect("the left margin", margin);
                margin_due = false;
            }
            while (x < minsize) {
                if (built >= limit) {
                    by_limit = true;
                    break;
                }
                const int c = in_.peek();
                if (!is_data(c)) break;
                const std::size_t at = in_.pos;
                int k = 1, v;
                if (c == '!') {
                    ++in_.pos;
                    long count = 0;
                    const std::size_t digits = in_.pos;
                    while (is_digit(in_.peek()) && count < 100000) count = count * 10 + (in_.take() - '0');
                    if (in_.pos == digits) in_.fail_expected(in_.pos, "the digits of a sixel repeat");
                    if (count == 0) in_.fail_at(digits, "a sixel repeat of 0");
                    const int ch = in_.peek();
                    if (ch < 0x3F || ch > 0x7E) in_.fail_expected(in_.pos, "the sixel character of a repeat");
                    ++in_.pos;
                    k = static_cast<int>(std::min<long>(count, 1L << 20));
                    v = ch - 0x3F;
                } else {
                    ++in_.pos;
                    if (in_.peek() == c) ++in_.pos, k = 2;  // a run of two is sent as two characters
                    v = c - 0x3F;
                }
                if (x + k > minsize)
                    in_.fail_at(at, fmt("a run of %ld columns from column %ld goes past the row's %ld columns", k, x,
                                        minsize));
                built += static_cast<int>(in_.pos - at);
                for (int i = 0; i < k; ++i) {
                    row.data.push_back(static_cast<std::uint8_t>(v + 0x3F));
                    for (int b = 0; b < 6; ++b)
                        if (v & (1 << b)) dot(img, x + i, bottom + 5 - b);
                }
                x += k;
            }
            if (x < minsize && by_limit) {
                expect_slot(CTL_BREAKLINE);
                continue;
            }
            if (x < minsize && minsize - x < 3)
                in_.fail_expected(in_.pos, fmt("sixel data for the last %ld columns of the row", minsize - x));
            break;
        }
        expect_slot(CTL_POSTLINE);
    }

    // The bytes of a count field for count, as the device sends it.
    std::string count_field(int count) const {
        if (!d_.COUNTDESIRED) return "";
        if (d_.COUNTBINARY) {
            const char lo = static_cast<char>(count & 0xFF), hi = static_cast<char>((count >> 8) & 0xFF);
            std::string two = d_.COUNTHIGHFIRST ? std::string{hi, lo} : std::string{lo, hi};
            return two.substr(0, d_.COUNTLENGTH == 1 ? 1 : 2);
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*d", d_.COUNTLENGTH, count);
        return buf;
    }

    std::uint8_t unadjust(std::size_t at, std::uint8_t sent) const {
        const int v = (sent - d_.DATABIAS) & 0xFF;
        if (d_.DATASHIFT == 0) return static_cast<std::uint8_t>(v);
        const int low = d_.DATASHIFT >= 8 ? 0xFF : (1 << d_.DATASHIFT) - 1;
        if (d_.DATASHIFT >= 8 ? v != 0 : (v & low) != 0)
            in_.fail_at(at, fmt("data byte %02lX cannot come from DATASHIFT %ld and DATABIAS %ld", sent, d_.DATASHIFT,
                                d_.DATABIAS));
        return static_cast<std::uint8_t>(d_.DATASHIFT >= 8 ? 0 : v >> d_.DATASHIFT);
    }

    struct piece {
        std::size_t data = 0;  // where its data bytes begin
        int m = 0;             // data bytes
        bool margin = false;
        std::size_t end = 0;   // just after the data
        bool more = false;     // BREAKLINE and another piece follow
    };

    // Checks that a piece of m data bytes starts at in_.pos; the error text
    // when it does not.
    std::optional<std::pair<std::size_t, std::string>> try_piece(int m, bool first, int cols, bool last_in_band,
                                                                 piece& p) const {
        const int lm = d_.LEFTMARGIN;
        p.m = m;
        p.margin = first && m > 0 && lm > 0;
        std::size_t q = in_.pos;
        const std::string field = count_field(m + (p.margin ? lm : 0));
        if (!in_.matches(q, field)) return std::pair{q, "expected the count field " + hex_of(field) + ", " + in_.found(q)};
        q += field.size();
        if (!in_.matches(q, ctl(CTL_POSTCOUNT)))
            return std::pair{q, "expected POSTCOUNT (" + hex_of(ctl(CTL_POSTCOUNT)) + "), " + in_.found(q)};
        q += ctl(CTL_POSTCOUNT).size();
        if (p.margin) {
            const int bias = d_.DATABIAS & 0xFF;
            for (int i = 0; i < lm; ++i, ++q)
                if (in_.at(q) != bias)
                    return std::pair{q, fmt("expected margin byte %02lX, ", bias) + in_.found(q)};
        }
        p.data = q;
        if (in_.size() - std::min(q, in_.size()) < static_cast<std::size_t>(m))
            return std::pair{in_.size(), fmt("the stream ends inside a piece of %ld data bytes", m)};
        p.end = q + static_cast<std::size_t>(m);
        const bool can_continue = m == d_.LINEWIDTH && cols + m < d_.minsize;
        const std::string& post = ctl(CTL_POSTLINE);
        bool ends = in_.matches(p.end, post);
        if (ends && post.empty() && !last_in_band && !ctl(CTL_PRELINE).empty())
            ends = in_.matches(p.end, ctl(CTL_PRELINE));
        const bool breaks = can_continue && in_.matches(p.end, ctl(CTL_BREAKLINE));
        if (!ends && !breaks) {
            const char* what = can_continue ? "expected BREAKLINE or POSTLINE" : "expected POSTLINE";
            return std::pair{p.end, std::string(what) + fmt(" after a piece of %ld data bytes, ", m) + in_.found(p.end)};
        }
        // A non-empty BREAKLINE that matches wins; without one a full piece
        // is taken to go on unless POSTLINE says otherwise.
        p.more = breaks && (!ctl(CTL_BREAKLINE).empty() || !ends || post.empty());
        return std::nullopt;
    }

    // The data lengths a piece at in_.pos may have, most likely first.
    std::vector<int> piece_candidates(bool first, int maxm) const {
        std::vector<int> ms;
        const int lm = first ? d_.LEFTMARGIN : 0;
        auto add_count = [&](long c) {
            if (first && c == 0) return ms.push_back(0);
            const long m = c - lm;
            if (m >= 1 && m <= maxm) ms.push_back(static_cast<int>(m));
        };
        if (d_.COUNTDESIRED && d_.COUNTBINARY && d_.COUNTLENGTH == 2) {
            if (in_.size() - std::min(in_.pos, in_.size()) >= 2) {
                const int a = in_.peek(0), b = in_.peek(1);
                add_count(d_.COUNTHIGHFIRST ? (a << 8 | b) : (b << 8 | a));
            }
        } else if (d_.COUNTDESIRED && !d_.COUNTBINARY) {
            // Longest digit run first: the way the count reads.
            std::size_t n = 0;
            while (n < 9 && is_digit(in_.peek(n))) ++n;
            for (std::size_t len = n; len >= 1; --len) {
                const long c = std::stol(std::string(in_.view(in_.pos, len)));
                if (count_field(static_cast<int>(std::min(c, 1000000L))) == in_.view(in_.pos, len)) add_count(c);
            }
        } else {
            for (int m = first ? 0 : 1; m <= maxm; ++m) ms.push_back(m);
        }
        return ms;
    }

    // GENERAL: PRELINE; pieces of at most LINEWIDTH data bytes, each with
    // its count field and POSTCOUNT, the first of a row with dots carrying
    // the margin, BREAKLINE between them; POSTLINE.
    void general_row(bitmap& img, int bottom, bool last_in_band, decoded_row& row) {
        expect_slot(CTL_PRELINE);
        row.offset = in_.offset(in_.pos);
        int cols = 0;
        bool first = true;
        for (;;) {
            const int maxm = std::min(d_.LINEWIDTH, d_.minsize - cols);
            std::optional<std::pair<std::size_t, std::string>> err;
            piece p;
            bool found = false;
            for (int m : piece_candidates(first, maxm)) {
                auto e = try_piece(m, first, cols, last_in_band, p);
                if (!e) {
                    found = true;
                    break;
                }
                // The reading that got furthest tells best what is wrong.
                if (!err || e->first > err->first) err = e;
            }
            if (!found) {
                if (err) in_.fail_at(err->first, err->second);
                in_.fail_expected(in_.pos, d_.COUNTDESIRED
                                               ? fmt("a count field of at most %ld", maxm + d_.LEFTMARGIN)
                                               : std::string("a GENERAL piece"));
            }
            if (first && p.m == 0) {
                in_.pos = p.end;
                break;
            }
            for (int i = 0; i < p.m; ++i) {
                const std::size_t at = p.data + static_cast<std::size_t>(i);
                const std::uint8_t sent = static_cast<std::uint8_t>(in_.at(at));
                row.data.push_back(sent);
                put_general(img, bottom, cols + i, unadjust(at, sent), at);
            }
            cols += p.m;
            in_.pos = p.end;
            first = false;
            if (!p.more) break;
            expect_slot(CTL_BREAKLINE);
        }
        expect_slot(CTL_POSTLINE);
    }

    // A GENERAL byte as the description packs it: a column of BITHEIGHT dots
    // (lowest in bit 0 unless LSBTOPLEFT) or a run of BITWIDTH dots of one
    // row (left-most in the highest used bit unless LSBTOPLEFT).
    void put_general(bitmap& img, int bottom, int index, std::uint8_t v, std::size_t at) const {
        const int bw = d_.BITWIDTH, bh = d_.BITHEIGHT;
        const int used = bw == 1 ? bh : bw;
        if (used < 8 && (v >> used) != 0)
            in_.fail_at(at, fmt("data byte %02lX sets bits above the %ld a byte holds", in_.at(at), used));
        for (int b = 0; b < used; ++b) {
            if (!(v & (1 << b))) continue;
            if (bw == 1)
                dot(img, index, bottom + (d_.LSBTOPLEFT ? bh - 1 - b : b));
            else
                dot(img, index * bw + (d_.LSBTOPLEFT ? b : bw - 1 - b), bottom);
        }
    }
};

// ---------------------------------------------------------------------------
// Printer languages read without a description. The page grows to hold
// every dot; a form feed (or a reset after dots) ends it.

class canvas {
public:
    void set(long x, long y) {
        if (x < 0 || y < 0) return;
        extend(x + 1, y + 1);
        if (rows_.size() <= static_cast<std::size_t>(y)) rows_.resize(static_cast<std::size_t>(y) + 1);
        auto& r = rows_[static_cast<std::size_t>(y)];
        const auto byte = static_cast<std::size_t>(x >> 3);
        if (r.size() <= byte) r.resize(byte + 1, 0);
        r[byte] = static_cast<std::uint8_t>(r[byte] | (0x80 >> (x & 7)));
    }
    // Makes the dot paper again, and the page at least as large as set would.
    void clear(long x, long y) {
        if (x < 0 || y < 0) return;
        extend(x + 1, y + 1);
        if (rows_.size() <= static_cast<std::size_t>(y)) return;
        auto& r = rows_[static_cast<std::size_t>(y)];
        const auto byte = static_cast<std::size_t>(x >> 3);
        if (byte < r.size()) r[byte] = static_cast<std::uint8_t>(r[byte] & ~(0x80 >> (x & 7)));
    }
    // Makes the page at least w by h dots; a page of more than 65536 dots
    // either way, or of more than 2^30 dots, is refused.
    void extend(long w, long h) {
        w = std::max(width_, w), h = std::max(height_, h);
        if (w > limit || h > limit || w * h > area_limit)
            throw std::length_error("the page would be larger than 65536 dots either way or 2^30 dots in all");
        width_ = w, height_ = h;
    }
    bool empty() const { return !marked_ && width_ == 0 && height_ == 0; }
    void mark() { marked_ = true; }
    bitmap take() {
        bitmap b(static_cast<int>(width_), static_cast<int>(height_));
        for (std::size_t y = 0; y < rows_.size(); ++y)
            std::copy(rows_[y].begin(), rows_[y].end(), b.row(static_cast<int>(y)));
        *this = canvas();
        return b;
    }

private:
    static constexpr long limit = 65536;
    static constexpr long area_limit = 1L << 30;
    std::vector<std::vector<std::uint8_t>> rows_;  // packed as a bitmap's rows
    long width_ = 0, height_ = 0;
    bool marked_ = false;
};

class language_decoder {
public:
    language_decoder(reader& in, decode_result& out) : in_(in), out_(out) {}

protected:
    reader& in_;
    decode_result& out_;
    canvas page_;

    void end_page() {
        if (page_.empty()) return;
        decoded_page p;
        p.passes.push_back(page_.take());
        out_.pages.push_back(std::move(p));
    }
    void add_row(long top, std::size_t at, std::vector<std::uint8_t> data) {
        decoded_row r;
        r.page = static_cast<int>(out_.pages.size());
        r.top = static_cast<int>(top);
        r.offset = in_.offset(at);
        r.data = std::move(data);
        out_.rows.push_back(std::move(r));
    }
    // A decimal number; every digit is read, the value stops growing past most.
    long number(long most = 100000000) {
        long n = 0;
        while (is_digit(in_.peek())) {
            n = n * 10 + (in_.take() - '0');
            if (n > most) n = most + 1;
        }
        return n;
    }
};

// PCL: raster rows are ESC * b <n> W and n bytes, left-most dot in bit 7,
// in the compression mode ESC * b <m> M chose (0, 2, 3 or 9); ESC * b <n> Y
// skips rows; other escape sequences are read past. A row
// count without its escape ("12W") is read too, as gelvane sends rows when
// the device's PRELINE does not carry the escape.
class pcl_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        while (!in_.at_end()) {
            const int c = in_.peek();
            if (c == 0x1B) {
                escape();
            } else if (c == 0x0C) {
                ++in_.pos;
                end_page();
                y_ = 0;
            } else if (is_digit(c)) {
                const long n = number();
                if (in_.peek() != 'W') in_.fail_expected(in_.pos, "\"W\" after a raster row's byte count");
                ++in_.pos;
                raster_row(n);
            } else {
                in_.fail_at(in_.pos, "expected a PCL escape sequence or raster row, " + in_.found(in_.pos));
            }
        }
        end_page();
    }

private:
    long y_ = 0;
    int compression_ = 0;

    std::vector<std::uint8_t> seed_;  // the row before, as the printer keeps it

    // A transfer of n bytes in the current compression mode; a row of more
    // than 65536 dots is refused, as the page is.
    void raster_row(long n) {
        if (in_.size() - in_.pos < static_cast<std::size_t>(n))
            in_.fail_at(in_.size(), fmt("the stream ends inside a raster row of %ld bytes", n));
        const std::size_t data = in_.pos;
        in_.pos += static_cast<std::size_t>(n);
        if (auto e = apply_transfer(compression_, in_.view(data, static_cast<std::size_t>(n)), seed_, 65536 / 8))
            in_.fail_at(data + e->at, "raster row in mode " + std::to_string(compression_) + ": " + e->what);
        for (std::size_t i = 0; i < seed_.size(); ++i) {
            const std::uint8_t v = seed_[i];
            for (int b = 0; b < 8; ++b)
                if (v & (0x80 >> b)) page_.set(static_cast<long>(i) * 8 + b, y_);
        }
        page_.extend(static_cast<long>(seed_.size()) * 8, y_ + 1);
        page_.mark();
        add_row(y_, data, seed_);
        ++y_;
    }

    // ESC, then either one character 0x30..0x7E, or a parameter character,
    // a group character and values each ended by a letter: lower case goes
    // on, upper case ends the sequence.
    void escape() {
        const std::size_t at = in_.pos++;
        const int p = in_.peek();
        if (p < 0) in_.fail_expected(in_.pos, "the rest of an escape sequence");
        ++in_.pos;
        if (p >= 0x30 && p <= 0x7E) {
            if (p == 'E') {
                end_page();
                y_ = 0;
                compression_ = 0;
                seed_.clear();
            }
            return;
        }
        if (p < 0x21 || p > 0x2F) in_.fail_at(at, fmt("ESC followed by %02lX is not a PCL escape sequence", p));
        const int group = in_.peek();
        if (group < 0x60 || group > 0x7E) in_.fail_expected(in_.pos, "the group character of a PCL escape sequence");
        ++in_.pos;
        for (;;) {
            if (in_.peek() == '+' || in_.peek() == '-') ++in_.pos;
            const long v = number();
            if (in_.peek() == '.') {
                ++in_.pos;
                number();
            }
            const int term = in_.peek();
            if (term < 0x40 || term > 0x7E) in_.fail_expected(in_.pos, "the parameter letter of a PCL escape sequence");
            ++in_.pos;
            const int letter = term & ~0x20;
            if (p == '*' && group == 'b') {
                if (letter == 'W') raster_row(v);
                else if (letter == 'Y') y_ += v, page_.extend(0, y_), page_.mark(), seed_.clear();
                else if (letter == 'M') compression_ = static_cast<int>(v);
            } else if (p == '*' && group == 'r' && letter == 'A') {
                seed_.clear();  // raster graphics start from a blank seed row
            } else if (letter == 'W') {
                // Other data-carrying commands (fonts, macros): skip their bytes.
                if (in_.size() - in_.pos < static_cast<std::size_t>(v))
                    in_.fail_at(in_.size(), fmt("the stream ends inside %ld data bytes", v));
                in_.pos += static_cast<std::size_t>(v);
            }
            if (term >= 0x40 && term <= 0x5E) return;  // upper case ends it
        }
    }
};

// EPSON: bit-image commands ESC K, L, Y, Z and ESC * with an 8-dot mode
// (two-byte column count, low byte first; top dot in bit 7), CR back to the
// left edge, LF back and down by the line spacing (ESC A n: n dots; ESC 3 n: n/3
// dots; ESC 2: 12; ESC 0: 9; ESC 1: 7; default 12), ESC J n down n/3 dots.
class epson_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        while (!in_.at_end()) {
            const std::size_t at = in_.pos;
            const int c = in_.take();
            switch (c) {
                case 0x1B: escape(at); break;
                case 0x0D: x_ = 0; break;
                case 0x0A:  // ESC/P's line feed also returns to the left margin
                    x_ = 0;
                    y_ += spacing3_ / 3;
                    page_.extend(0, y_);
                    break;
                case 0x0C:
                    end_page();
                    x_ = 0, y_ = 0;
                    break;
                default:
                    if (c >= 0x20 && c != 0x7F)
                        in_.fail_at(at, fmt("printable character %02lX outside bit-image data (text is not decoded)",
                                            c));
                    break;  // other control bytes do not move the head
            }
        }
        end_page();
    }

private:
    long x_ = 0, y_ = 0;
    long spacing3_ = 36;  // line spacing in 1/216 inch: 1/6 inch

    int arg() {
        if (in_.at_end()) in_.fail_expected(in_.pos, "the argument of an ESC command");
        return in_.take();
    }

    void image(std::size_t at, int bytes_per_column) {
        if (in_.size() - in_.pos < 2) in_.fail_expected(in_.pos, "the two bytes of a column count");
        const long cols = in_.take() | (in_.take() << 8);
        if (bytes_per_column != 1)
            in_.fail_at(at, "24-pin bit-image modes are not decoded (only 8-dot columns)");
        if (in_.size() - in_.pos < static_cast<std::size_t>(cols))
            in_.fail_at(in_.size(), fmt("the stream ends inside a bit-image row of %ld columns", cols));
        const std::size_t data = in_.pos;
        std::vector<std::uint8_t> bytes;
        for (long i = 0; i < cols; ++i) {
            const std::uint8_t v = in_.take();
            bytes.push_back(v);
            for (int b = 0; b < 8; ++b)
                if (v & (0x80 >> b)) page_.set(x_ + i, y_ + b);
        }
        add_row(y_, data, std::move(bytes));
        x_ += cols;
        page_.extend(x_, y_ + 8);
        page_.mark();
    }

    void escape(std::size_t at) {
        const int c = arg();
        switch (c) {
            case '@': spacing3_ = 36; break;
            case 'A': spacing3_ = 3L * arg(); break;
            case '3': spacing3_ = arg(); break;
            case '2': spacing3_ = 36; break;
            case '0': spacing3_ = 27; break;
            case '1': spacing3_ = 21; break;
            case 'J':
                y_ += arg() / 3;
                page_.extend(0, y_);
                break;
            case 'K': case 'L': case 'Y': case 'Z': image(at, 1); break;
            case '*': {
                const int mode = arg();
                image(at, mode >= 32 ? 3 : 1);
                break;
            }
            case 'E': case 'F': case 'G': case 'H': case '4': case '5': case 'M': case 'P': case 'g': case '<':
                break;
            case 'x': case 'l': case 'Q': case 'U': case '!': case '-': case 'W': case 'S': case 'R': case 'k':
            case 'N': case 't':
                arg();
                break;
            case 'C':
                if (arg() == 0) arg();
                break;
            case '$': {
                const int lo = arg(), hi = arg();
                x_ = (hi << 8 | lo);  // in 1/60 inch; taken as columns
                break;
            }
            default:
                in_.fail_at(at, fmt("ESC %02lX is not an EPSON command this decoder knows", c));
        }
    }
};

// Printronix plot mode: a line of characters 0x40..0x7F, six dots each with
// the left-most in bit 0, ended by LF; the plot-mode mark ENQ (05) and CR
// are skipped; FF ends the page.
class printronix_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        std::vector<std::uint8_t> line;
        std::size_t line_at = 0;
        bool open = false;
        while (!in_.at_end()) {
            const std::size_t at = in_.pos;
            const int c = in_.take();
            if (c >= 0x40 && c <= 0x7F) {
                if (!open) line_at = at, open = true;
                line.push_back(static_cast<std::uint8_t>(c));
            } else if (c == 0x0A) {
                for (std::size_t i = 0; i < line.size(); ++i)
                    for (int b = 0; b < 6; ++b)
                        if (line[i] & (1 << b)) page_.set(static_cast<long>(i) * 6 + b, y_);
                page_.extend(static_cast<long>(line.size()) * 6, y_ + 1);
                page_.mark();
                add_row(y_, open ? line_at : at, line);
                line.clear();
                open = false;
                ++y_;
            } else if (c == 0x0C) {
                if (open) in_.fail_at(at, "form feed inside a plot line (expected LF)");
                end_page();
                y_ = 0;
            } else if (c != 0x05 && c != 0x0D) {
                in_.fail_at(at, fmt("byte %02lX is not plot data (expected 40..7F, ENQ, CR, LF or FF)", c));
            }
        }
        if (open) in_.fail_expected(in_.pos, "LF at the end of the last plot line");
        end_page();
    }

private:
    long y_ = 0;
};

// Sixel images: DCS (ESC P or 90) parameters "q", then data up to ST (ESC
// backslash or 9C). Raster attributes '"' set the size; '#' selects a colour
// register and may define it: dots in a register defined as white are paper
// (a description may paint each row white before drawing, for viewers that
// start an image black), every other colour is ink. '$' returns to the left,
// '-' moves down six rows, '!' repeats. Each image is a page.
class sixel_decoder : language_decoder {
public:
    using language_decoder::language_decoder;
    void run() {
        while (!in_.at_end()) {
            const std::size_t at = in_.pos;
            const int c = in_.take();
            if (c == 0x90 || (c == 0x1B && in_.peek() == 'P')) {
                if (c == 0x1B) ++in_.pos;
                while (is_digit(in_.peek()) || in_.peek() == ';') ++in_.pos;
                if (in_.peek() != 'q') in_.fail_expected(in_.pos, "\"q\" that starts sixel data");
                ++in_.pos;
                image();
                end_page();
            } else if (c >= 0x20 && c != 0x7F && c < 0x80) {
                in_.fail_at(at, fmt("byte %02lX outside a sixel image (expected ESC P)", c));
            }
        }
    }

private:
    void image() {
        long x = 0, y = 0;
        page_.mark();
        std::vector<std::uint8_t> row;
        std::size_t row_at = in_.pos;
        auto flush = [&] {
            add_row(y, row_at, row);
            row.clear();
        };
        for (;;) {
            if (in_.at_end()) in_.fail_expected(in_.pos, "the string terminator (ESC \\) of the sixel image");
            const std::size_t at = in_.pos;
            const int c = in_.take();
            if (c >= 0x3F && c <= 0x7E) {
                put(x++, y, c - 0x3F, row);
            } else if (c == '!') {
                const long k = number();
                const int ch = in_.peek();
                if (ch < 0x3F || ch > 0x7E) in_.fail_expected(in_.pos, "the sixel character of a repeat");
                ++in_.pos;
                if (k > 65536) in_.fail_at(at, "a sixel repeat wider than 65536 dots");
                for (long i = 0; i < k; ++i) put(x++, y, ch - 0x3F, row);
            } else if (c == '$') {
                x = 0;
            } else if (c == '-') {
                flush();
                x = 0;
                y += 6;
                row_at = in_.pos;
                page_.extend(0, y);
            } else if (c == '#' || c == '"') {
                long v[5] = {0, 0, 0, 0, 0};
                int n = 0;
                for (;;) {
                    const long val = number();
                    if (n < 5) v[n] = val;
                    ++n;
                    if (in_.peek() != ';') break;
                    ++in_.pos;
                }
                if (c == '"' && n >= 4) page_.extend(v[2], v[3]);
                if (c == '#') select_colour(v, n);
            } else if (c == 0x9C || (c == 0x1B && in_.peek() == '\\')) {
                if (c == 0x1B) ++in_.pos;
                if (!row.empty()) flush();
                return;
            } else if (c == 0x1B) {
                in_.fail_at(at, "escape inside sixel data other than the string terminator");
            }
            // Other control bytes are ignored inside sixel data.
        }
    }

    // Repeats over the same columns ('$' goes back) could make a short
    // stream cost without end: the columns drawn are counted.
    long budget_ = 1L << 24;

    // Registers defined as white; the one selected now.
    std::set<long> white_;
    bool paper_ = false;

    // '#' with its numbers: the register, and when five are given its
    // definition, RGB (2) in percent or HLS (1) with the lightness second.
    void select_colour(const long (&v)[5], int n) {
        if (n >= 5 && (v[1] == 1 || v[1] == 2)) {
            const bool white = v[1] == 2 ? std::min({v[2], v[3], v[4]}) >= 90 : v[3] >= 90;
            if (white) {
                white_.insert(v[0]);
            } else {
                white_.erase(v[0]);
            }
        }
        paper_ = white_.count(v[0]) > 0;
    }

    void put(long x, long y, int v, std::vector<std::uint8_t>& row) {
        if (--budget_ < 0) throw std::length_error("the sixel data draws more than 2^24 columns");
        if (row.size() <= static_cast<std::size_t>(x)) row.resize(static_cast<std::size_t>(x) + 1, 0x3F);
        auto& cell = row[static_cast<std::size_t>(x)];
        const int ink = paper_ ? (cell - 0x3F) & ~v : (cell - 0x3F) | v;
        cell = static_cast<std::uint8_t>(ink + 0x3F);
        for (int b = 0; b < 6; ++b) {
            if (!(v & (1 << b))) continue;
            if (paper_) {
                page_.clear(x, y + b);
            } else {
                page_.set(x, y + b);
            }
        }
        page_.extend(x + 1, y + 6);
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
            case FMT_PCL: pcl_decoder(in, out).run(); break;
            case FMT_EPSON8: epson_decoder(in, out).run(); break;
            case FMT_PRINTRONIX: printronix_decoder(in, out).run(); break;
            case FMT_SIXEL: sixel_decoder(in, out).run(); break;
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
