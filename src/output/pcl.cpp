// Sends a band as PCL raster rows: a decimal count, "W", the row's bytes,
// as they are or, when the description asks for it, compressed row by row.
#include "output/pcl.h"

#include <cstdio>
#include <cstring>
#include <algorithm>

#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

void pcl_out(band_context& band) {
    const device& d = band.dev;
    if (tracing(TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to PCL...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const byte_sink out = band.out;
    const int minsize = d.minsize;
    for (int i = 0; i < d.nbyh; ++i) {
        const int r = d.nbyh - 1 - i;
        const std::uint8_t* row = band.rows + r * minsize;
        int n = row_length(row, minsize);
        // A blank row goes out as its first byte, a zero: "1W" and one byte.
        const int sent = n > 0 ? n : 1;
        trace_row(i, r, n, r * minsize, r * minsize + sent);
        n = sent;

        send_control(d, out, CTL_PRELINE);
        // The count is built in a buffer of its own: a narrow page's
        // linebuf may be shorter than "32767W".
        std::uint8_t count[16];
        const int len = put_decimal(count, static_cast<unsigned>(n));
        count[len] = 'W';
        out(count, len + 1);
        out(row, n);
    }
}

pcl_compression compression_value(const char* text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (blank(*text)) ++text;
    const char* end = text + std::strlen(text);
    while (end > text && blank(end[-1])) --end;
    const std::size_t n = static_cast<std::size_t>(end - text);
    auto is = [&](const char* word) {
        if (std::strlen(word) != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            char c = text[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (is("NONE")) return COMPRESSION_NONE;
    if (is("2")) return COMPRESSION_TIFF;
    if (is("3")) return COMPRESSION_DELTA;
    if (is("9")) return COMPRESSION_REPLACEMENT;
    if (is("AUTO")) return COMPRESSION_AUTO;
    return COMPRESSION_ABSENT;
}

namespace {

// The bytes from at on that equal the byte at at, at most most of them.
int run_at(const std::uint8_t* p, int at, int end, int most) {
    int k = at + 1;
    const int stop = end - at > most ? at + most : end;
    while (k < stop && p[k] == p[at]) ++k;
    return k - at;
}

// The first index from i on, below end, where row and seed differ; end
// when none does. Eight bytes at a time while they agree.
int next_change(const std::uint8_t* row, const std::uint8_t* seed, int i, int end) {
    for (std::uint64_t a, b; end - i >= 8; i += 8) {
        std::memcpy(&a, row + i, 8);
        std::memcpy(&b, seed + i, 8);
        if (a != b) break;
    }
    while (i < end && row[i] == seed[i]) ++i;
    return i;
}

// The first index from i on, below end, where row and seed agree.
int next_same(const std::uint8_t* row, const std::uint8_t* seed, int i, int end) {
    while (i < end && row[i] != seed[i]) ++i;
    return i;
}

// A value past what its field holds goes on in bytes: 255 for "and more",
// then the rest.
std::uint8_t* put_more(std::uint8_t* out, int rest) {
    for (; rest >= 255; rest -= 255) *out++ = 255;
    *out++ = static_cast<std::uint8_t>(rest);
    return out;
}

}  // namespace

// Runs of three or more equal bytes as a repeat (control byte 1 - count,
// then the byte), the rest as literals (control byte count - 1, then the
// bytes); at most 128 bytes either way.
int encode_tiff(const std::uint8_t* row, int used, std::uint8_t* out, int cap) {
    std::uint8_t* const start = out;
    int p = 0;
    while (p < used) {
        if (out - start > cap) break;
        const int run = run_at(row, p, used, 128);
        if (run >= 3) {
            *out++ = static_cast<std::uint8_t>(257 - run);
            *out++ = row[p];
            p += run;
            continue;
        }
        int q = p + 1;
        while (q < used && q - p < 128 && !(q + 2 < used && row[q] == row[q + 1] && row[q] == row[q + 2])) ++q;
        *out++ = static_cast<std::uint8_t>(q - p - 1);
        std::memcpy(out, row + p, static_cast<std::size_t>(q - p));
        out += q - p;
        p = q;
    }
    return static_cast<int>(out - start);
}

// Each stretch of changed bytes as commands of 1 to 8 bytes: the command
// byte holds the count less one in its top three bits and, in the low
// five, the bytes left unchanged since the last command (31 and up go on
// in further bytes); the new bytes follow.
int encode_delta(const std::uint8_t* row, const std::uint8_t* seed, int width, std::uint8_t* out, int cap) {
    std::uint8_t* const start = out;
    int last = 0;
    for (int i = next_change(row, seed, 0, width); i < width; i = next_change(row, seed, i, width)) {
        if (out - start > cap) break;
        const int offset = i - last;
        std::uint8_t* const command = out++;
        if (offset >= 31) out = put_more(out, offset - 31);
        int count = 0;
        do {
            *out++ = row[i++];
            ++count;
        } while (count < 8 && i < width && row[i] != seed[i]);
        *command = static_cast<std::uint8_t>(((count - 1) << 5) | (offset < 31 ? offset : 31));
        last = i;
    }
    return static_cast<int>(out - start);
}

// Each stretch of changed bytes as commands that replace any number of
// bytes: runs of three or more equal bytes by a repeated byte (bit 7 set,
// offset in bits 6-5, count less two in bits 4-0), the rest literally (bit
// 7 clear, offset in bits 6-3, count less one in bits 2-0). A field at its
// largest value goes on in further bytes, the offset's first.
int encode_replacement(const std::uint8_t* row, const std::uint8_t* seed, int width, std::uint8_t* out, int cap) {
    std::uint8_t* const start = out;
    int last = 0;
    for (int i = next_change(row, seed, 0, width); i < width; i = next_change(row, seed, i, width)) {
        if (out - start > cap) break;
        const int end = next_same(row, seed, i, width);
        while (i < end) {
            const int offset = i - last;
            const int run = run_at(row, i, end, end - i);
            if (run >= 3) {
                const int c = run - 2;
                *out++ = static_cast<std::uint8_t>(0x80 | (offset < 3 ? offset : 3) << 5 | (c < 31 ? c : 31));
                if (offset >= 3) out = put_more(out, offset - 3);
                if (c >= 31) out = put_more(out, c - 31);
                *out++ = row[i];
                i += run;
            } else {
                int q = i + 1;
                while (q < end && !(q + 2 < end && row[q] == row[q + 1] && row[q] == row[q + 2])) ++q;
                const int c = q - i - 1;
                *out++ = static_cast<std::uint8_t>((offset < 15 ? offset : 15) << 3 | (c < 7 ? c : 7));
                if (offset >= 15) out = put_more(out, offset - 15);
                if (c >= 7) out = put_more(out, c - 7);
                std::memcpy(out, row + i, static_cast<std::size_t>(q - i));
                out += q - i;
                i = q;
            }
            last = i;
        }
    }
    return static_cast<int>(out - start);
}

void pcl_encoder::start_pass(int row_size) {
    const auto size = static_cast<std::size_t>(row_size > 0 ? row_size : 0);
    seed_.assign(size, 0);
    seed_used_ = 0;
    seeded_ = false;
    mode_ = -1;
    held_ = 0;
    const std::size_t room = 2 * size + 64;
    for (auto* b : {&tiff_, &delta_, &replacement_})
        if (b->size() < room) b->resize(room);
}

int pcl_encoder::end_pass() {
    const int n = held_;
    held_ = 0;
    return n;
}

pcl_transfer pcl_encoder::encode(const std::uint8_t* row, int used, std::uint8_t compression, int limit) {
    if (used == 0) {
        // The Y offset that will send it leaves a blank seed row, and the
        // printer's mode as it was.
        ++held_;
        if (seed_used_ > 0) std::memset(seed_.data(), 0, static_cast<std::size_t>(seed_used_));
        seed_used_ = 0;
        seeded_ = true;
        pcl_transfer t;
        t.held = true;
        t.mode = mode_;
        return t;
    }
    // The mode the value names (AUTO: 2 and 3), then mode 0. The current
    // mode is tried first and wins a tie; then the others in that order,
    // each only while it can still be smaller.
    int modes[4];
    int nmodes = 0;
    switch (compression) {
    case COMPRESSION_TIFF: modes[nmodes++] = 2; break;
    case COMPRESSION_DELTA: modes[nmodes++] = 3; break;
    case COMPRESSION_REPLACEMENT: modes[nmodes++] = 9; break;
    default: modes[nmodes++] = 2, modes[nmodes++] = 3; break;
    }
    modes[nmodes++] = 0;
    for (int k = 1; k < nmodes; ++k)
        if (modes[k] == mode_) std::rotate(modes, modes + k, modes + k + 1);

    // Rows the same as the seed, and blank rows, cost nothing in the modes
    // that describe them by the seed, or by their used bytes.
    const int width = used > seed_used_ ? used : seed_used_;
    const bool same = seeded_ && used == seed_used_ && std::memcmp(row, seed_.data(), static_cast<std::size_t>(used)) == 0;

    pcl_transfer best;
    int best_cost = -1;
    for (int k = 0; k < nmodes; ++k) {
        const int m = modes[k];
        if ((m == 3 || m == 9) && !seeded_) continue;
        const int command = m == mode_ ? 0 : 5;
        // The most data bytes that still win.
        int cap = best_cost < 0 ? limit : best_cost - command - 1;
        if (cap > limit) cap = limit;
        if (cap < 0) continue;
        int count = 0;
        const std::uint8_t* data = row;
        if (m == 2) {
            count = encode_tiff(row, used, tiff_.data(), cap);
            data = tiff_.data();
        } else if (m == 3) {
            count = same ? 0 : encode_delta(row, seed_.data(), width, delta_.data(), cap);
            data = delta_.data();
        } else if (m == 9) {
            count = same ? 0 : encode_replacement(row, seed_.data(), width, replacement_.data(), cap);
            data = replacement_.data();
        } else {
            count = used;
        }
        if (count > cap) continue;
        best.mode = m, best.mode_changed = m != mode_, best.count = count, best.data = data;
        best_cost = count + command;
    }
    // Mode 0 is never larger than the row, which a count always holds.
    if (best_cost < 0) best.mode = 0, best.mode_changed = mode_ != 0, best.count = used, best.data = row;
    best.skip = held_;
    held_ = 0;
    mode_ = best.mode;
    if (!same) {
        std::memcpy(seed_.data(), row, static_cast<std::size_t>(used));
        if (seed_used_ > used) std::memset(seed_.data() + used, 0, static_cast<std::size_t>(seed_used_ - used));
        seed_used_ = used;
    }
    seeded_ = true;
    return best;
}

namespace {

// The printer's raster state as the rows sent so far leave it. Compressed
// bands go out from the page loop alone, one after another down the page,
// so the seed runs on from each band into the next.
pcl_encoder g_pcl_rows;

// ESC * b <rows> Y: the printer moves down past that many blank rows and
// blanks its seed row. A count holds at most 32767 rows, so a longer run
// goes in several.
void send_blank_rows(const byte_sink& out, int rows) {
    while (rows > 0) {
        const int n = rows < pcl_count_limit ? rows : pcl_count_limit;
        std::uint8_t head[16];
        std::memcpy(head, "\x1b*b", 3);
        int len = 3 + put_decimal(head + 3, static_cast<unsigned>(n));
        head[len++] = 'Y';
        out(head, len);
        rows -= n;
    }
}

// Whether the page loop's next window after this band is a new pass or
// the page's end, as it moves the window down.
bool last_band_of_pass(const band_context& band) {
    return band.nrbase <= 0 || mul16(band.nrbase, band.dev.YRES) <= 0 || band.dev.nrph <= 0;
}

}  // namespace

void pcl_compressed_out(band_context& band) {
    const device& d = band.dev;
    if (tracing(TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to PCL...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const byte_sink out = band.out;
    const int minsize = d.minsize;
    // The top band of a pass holds the page's top row.
    if (band.win.nrtopy >= d.rph) g_pcl_rows.start_pass(minsize);
    for (int i = 0; i < d.nbyh; ++i) {
        const int r = d.nbyh - 1 - i;
        const std::uint8_t* row = band.rows + r * minsize;
        const int n = row_length(row, minsize);
        const pcl_transfer t = g_pcl_rows.encode(row, n, d.COMPRESSION);
        trace_row(i, r, n, r * minsize, r * minsize + t.count);
        if (t.held) continue;
        send_blank_rows(out, t.skip);

        std::uint8_t head[24];
        int len = 0;
        if (t.mode_changed) {
            // ESC * b <mode> M
            std::memcpy(head, "\x1b*b", 3);
            len = 3 + put_decimal(head + 3, static_cast<unsigned>(t.mode));
            head[len++] = 'M';
            out(head, len);
        }
        send_control(d, out, CTL_PRELINE);
        len = put_decimal(head, static_cast<unsigned>(t.count));
        head[len++] = 'W';
        out(head, len);
        if (t.count > 0) out(t.data, t.count);
    }
    if (last_band_of_pass(band)) send_blank_rows(out, g_pcl_rows.end_pass());
}

}  // namespace gelvane
