// Sends compressed PCL bands: each row in the mode the encoder picks, the
// blank runs as Y offsets, the seed row and the mode running on from band
// to band as on a page of one band.
#include "output/pcl_bands.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/arith16.h"
#include "core/trace.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

namespace {

// The printer's raster state as the rows sent so far leave it: the bands
// go out from the page loop alone, one after another down the page, so the
// seed runs on from each band into the next.
pcl_encoder g_pcl_rows;

// Writes the raster command ESC * b <value> <letter> at out; returns its
// length (at most 15 bytes).
int put_raster_command(std::uint8_t* out, unsigned value, char letter) {
    std::memcpy(out, "\x1b*b", 3);
    int len = 3 + put_decimal(out + 3, value);
    out[len++] = static_cast<std::uint8_t>(letter);
    return len;
}

// ESC * b <rows> Y: the printer moves down past that many blank rows and
// blanks its seed row. A count holds at most 32767 rows, so a longer run
// goes in several.
void send_blank_rows(const byte_sink& out, int rows) {
    while (rows > 0) {
        const int n = rows < pcl_count_limit ? rows : pcl_count_limit;
        std::uint8_t head[16];
        out(head, put_raster_command(head, static_cast<unsigned>(n), 'Y'));
        rows -= n;
    }
}

// PRELINE as it goes before every row, decoded once for a band's rows
// (decode_control fills at most 128 bytes).
struct row_prefix {
    std::uint8_t bytes[128];
    int size = 0;
    explicit row_prefix(const band_settings& d) {
        const char* text = d.ctl[CTL_PRELINE];
        if (text && *text) size = decode_control(text, bytes);
        if (size < 0) size = 0;
    }
};

// A row that is not held: skip blank rows first, then the mode command
// when the mode changes, PRELINE, the count and "W" (the header), and the
// data. Where the encoder left room before the data, the header goes there
// and out takes both in one piece.
void send_transfer(const row_prefix& preline, const byte_sink& out, const pcl_transfer& t, int skip) {
    send_blank_rows(out, skip);
    std::uint8_t head[16 + sizeof preline.bytes + 16];
    static_assert(sizeof head <= pcl_header_room);
    int len = t.mode_changed ? put_raster_command(head, static_cast<unsigned>(t.mode), 'M') : 0;
    std::memcpy(head + len, preline.bytes, static_cast<std::size_t>(preline.size));
    len += preline.size;
    len += put_decimal(head + len, static_cast<unsigned>(t.count));
    head[len++] = 'W';
    if (t.room != nullptr) {
        std::memcpy(t.room - len, head, static_cast<std::size_t>(len));
        out(t.room - len, len + t.count);
        return;
    }
    out(head, len);
    if (t.count > 0) out(t.data, t.count);
}

// Whether the page loop's next window after this band is a new pass or
// the page's end, as it moves the window down.
bool last_band_of_pass(const band_context& band) {
    return band.nrbase <= 0 || mul16(band.nrbase, band.dev.YRES) <= 0 || band.dev.nrph <= 0;
}

// The top band of a pass holds the page's top row: the printer's state
// there is not known.
void start_band(const band_context& band) {
    if (band.win.nrtopy >= band.dev.rph) g_pcl_rows.start_pass(band.dev.minsize);
}

// Byte row i of the band in the order sent, the top row first.
const std::uint8_t* sent_row(const band_context& band, int i) {
    return band.rows + (band.dev.nbyh - 1 - i) * band.dev.minsize;
}

// The modes the printer may be in after a band's first row: unknown, 0,
// and those the COMPRESSION value allows.
int entry_modes(std::uint8_t compression, int* modes) {
    int n = 0;
    modes[n++] = -1;
    modes[n++] = 0;
    return n + compressed_modes(compression, modes + n);
}

// A sink that counts the bytes it passes on.
struct counted_sink {
    byte_sink to;
    std::uint32_t written = 0;
    static void write(void* sink, const std::uint8_t* bytes, int count) {
        auto& s = *static_cast<counted_sink*>(sink);
        if (count <= 0) return;
        s.to(bytes, count);
        s.written += static_cast<std::uint32_t>(count);
    }
};

// Sends bytes from to to, when there are any.
void send_span(const byte_sink& out, const std::uint8_t* bytes, std::uint32_t from, std::uint32_t to) {
    if (to > from) out(bytes + from, static_cast<int>(to - from));
}

// Rows from to to of the band in the order sent (0 is the top row), one
// after another through the page's encoder.
void encode_rows(band_context& band, const row_prefix& preline, int from, int to) {
    const band_settings& d = band.dev;
    const int minsize = d.minsize;
    for (int i = from; i < to; ++i) {
        const int r = d.nbyh - 1 - i;
        const std::uint8_t* row = band.rows + r * minsize;
        const int n = row_length(row, minsize);
        const pcl_transfer t = g_pcl_rows.encode(row, n, d.COMPRESSION);
        trace_row(band.trace, i, r, n, r * minsize, r * minsize + t.count);
        if (!t.held) send_transfer(preline, band.out, t, t.skip);
    }
}

}  // namespace

void pcl_compressed_out(band_context& band) {
    const band_settings& d = band.dev;
    if (tracing(band.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to PCL...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const row_prefix preline(d);
    start_band(band);
    encode_rows(band, preline, 0, d.nbyh);
    if (last_band_of_pass(band)) send_blank_rows(band.out, g_pcl_rows.end_pass());
}

bool pcl_bands_by_workers(const band_settings& page) { return routines_of(page).pageout == pcl_compressed_out; }

void prepare_pcl_band_code(pcl_band_code& code, const band_settings& page) {
    const auto rows = static_cast<std::size_t>(page.nbyh > 0 ? page.nbyh : 0);
    // The band's rows stay in its buffer while the worker encodes them.
    code.rows.start_pass(page.minsize, true);
    code.first_sent.start_pass(page.minsize, true);
    if (code.modes.size() < rows) code.modes.resize(rows);
    if (code.row_starts.size() < rows + 1) code.row_starts.resize(rows + 1);
    code.count = 0;
}

void pcl_encode_band(band_context& band, pcl_band_code& code) {
    const band_settings& d = band.dev;
    const int n = d.nbyh;
    code.count = 0;
    code.sends = false;
    code.lead = code.trail = 0;
    code.end = 0;
    if (band.rows == nullptr || d.minsize <= 0 || n <= 1) return;

    const row_prefix preline(d);
    counted_sink counted{band.out};
    const byte_sink out{counted_sink::write, &counted};
    const std::uint32_t& written = counted.written;
    const std::uint8_t* const first = sent_row(band, 0);
    const int first_used = row_length(first, d.minsize);
    // The band's first row sent after the top one (f), after the blank
    // rows up to it, goes against the same seed in every version: its
    // encodings are made once, and each version chooses among them from
    // its mode.
    pcl_encoder& lead_in = code.first_sent;
    lead_in.resume(first, first_used, -1, 0);
    int f = 1, f_used = 0;
    for (; f < n; ++f) {
        f_used = row_length(sent_row(band, f), d.minsize);
        if (f_used > 0) break;
        lead_in.encode(sent_row(band, f), 0, d.COMPRESSION);
    }
    int modes[pcl_entry_modes];
    const int nmodes = entry_modes(d.COMPRESSION, modes);
    pcl_transfer firsts[pcl_entry_modes];
    if (f < n) lead_in.encode_from(sent_row(band, f), f_used, d.COMPRESSION, modes, nmodes, firsts);
    // The first version is the one the page loop can send as it lies, so
    // it goes on from the mode the printer is likeliest to be in: the mode
    // that row takes from an unknown one (where the rows stay in one mode,
    // the top row takes it too).
    const int likeliest = f < n ? firsts[0].mode : -1;
    for (int k = 1; k < nmodes; ++k)
        if (modes[k] == likeliest) std::swap(modes[0], modes[k]), std::swap(firsts[0], firsts[k]);
    pcl_encoder& e = code.rows;
    for (int k = 0; k < nmodes; ++k) {
        pcl_band_code::version& v = code.versions[code.count++];
        v.mode = modes[k];
        v.from = written;
        bool joined = false;
        if (k == 0) {
            for (int i = 1; i <= f && i < n; ++i) {
                code.row_starts[static_cast<std::size_t>(i)] = written;
                code.modes[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(v.mode);
            }
        }
        if (f < n) {
            // The blank rows before it join those above the band, which
            // the page loop sends.
            if (k == 0) {
                code.lead = firsts[0].skip;
                code.modes[static_cast<std::size_t>(f)] = static_cast<std::int8_t>(firsts[0].mode);
            }
            send_transfer(preline, out, firsts[k], 0);
            if (k > 0 && firsts[k].mode == code.modes[static_cast<std::size_t>(f)]) {
                // The same printer state as the first version's from here on.
                joined = true;
                v.join = code.row_starts[static_cast<std::size_t>(f + 1)];
            }
            e.resume(sent_row(band, f), f_used, firsts[k].mode, 0);
        } else {
            e.resume(sent_row(band, n - 1), 0, v.mode, n - 1);
        }
        for (int i = f + 1; i < n && !joined; ++i) {
            if (k == 0) code.row_starts[static_cast<std::size_t>(i)] = written;
            const std::uint8_t* row = sent_row(band, i);
            const pcl_transfer t = e.encode(row, row_length(row, d.minsize), d.COMPRESSION);
            if (!t.held) send_transfer(preline, out, t, t.skip);
            if (k == 0) {
                code.modes[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(e.mode());
            } else if (e.mode() == code.modes[static_cast<std::size_t>(i)]) {
                joined = true;
                v.join = code.row_starts[static_cast<std::size_t>(i + 1)];
            }
        }
        v.to = written;
        if (k == 0) {
            code.end = written;
            code.row_starts[static_cast<std::size_t>(n)] = written;
            code.sends = f < n;
            code.trail = e.held();
            v.join = written;
            v.last_mode = e.mode();
        } else {
            if (!joined) v.join = code.end;
            v.last_mode = joined ? code.versions[0].last_mode : e.mode();
        }
    }
}

void pcl_send_band(band_context& band, const pcl_band_code& code, byte_buffer& bytes, run_output& output) {
    const band_settings& d = band.dev;
    if (tracing(band.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to PCL...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const byte_sink out = band.out;
    const row_prefix preline(d);
    start_band(band);
    encode_rows(band, preline, 0, 1);
    const pcl_band_code::version* v = nullptr;
    for (int k = 0; k < code.count; ++k)
        if (code.versions[k].mode == g_pcl_rows.mode()) v = &code.versions[k];
    if (v == nullptr) {
        // No version goes on from here (the worker made none): the rows
        // one after another.
        encode_rows(band, preline, 1, d.nbyh);
    } else if (!code.sends) {
        g_pcl_rows.resume(sent_row(band, d.nbyh - 1), 0, g_pcl_rows.mode(), g_pcl_rows.held() + d.nbyh - 1);
    } else {
        send_blank_rows(out, g_pcl_rows.held() + code.lead);
        if (v == &code.versions[0]) {
            // The first version lies at the start of the bytes: to the
            // output's writer as they are, where it writes behind.
            const bool to_output = out.write == output.sink.write && out.to == output.sink.to;
            if (!to_output || !send_whole(output, bytes, code.end)) send_span(out, bytes.data(), 0, code.end);
        } else {
            send_span(out, bytes.data(), v->from, v->to);
            send_span(out, bytes.data(), v->join, code.end);
        }
        const std::uint8_t* const last = sent_row(band, d.nbyh - 1);
        g_pcl_rows.resume(last, row_length(last, d.minsize), v->last_mode, code.trail);
    }
    if (last_band_of_pass(band)) send_blank_rows(out, g_pcl_rows.end_pass());
}

}  // namespace gelvane
