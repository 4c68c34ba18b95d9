// Sends a band as PCL raster rows: a decimal count, "W", the row's bytes,
// as they are or, when the description asks for it, compressed row by row.
#include "output/pcl.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "output/control.h"
#include "output/drivers.h"
#include "output/raster_row.h"

namespace gelvane {

void pcl_out(band_context& band) {
    const band_settings& d = band.dev;
    if (tracing(band.trace, TRACE_OUTPUT)) std::fprintf(g_out, "[Doing output to PCL...]\n");
    if (band.rows == nullptr || d.minsize <= 0) return;

    const byte_sink out = band.out;
    // A blank row goes out as its first byte, a zero: "1W" and one byte.
    rows_bottom_up<1>(band, [&](const std::uint8_t* row, int n) {
        const int sent = n > 0 ? n : 1;
        send_control(d, out, CTL_PRELINE);
        // The count is built in a buffer of its own: a narrow page's
        // linebuf may be shorter than "32767W".
        std::uint8_t count[16];
        const int len = put_decimal(count, static_cast<unsigned>(sent));
        count[len] = 'W';
        out(count, len + 1);
        out(row, sent);
    });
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

// Word-at-a-time scans read eight bytes as one little-endian word, so that
// byte k of the eight is bits 8k to 8k + 7; elsewhere they go byte by byte.
constexpr bool word_scans = std::endian::native == std::endian::little;
constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The lowest zero byte of w, 8 when none is: the borrow trick marks every
// zero byte's high bit, and perhaps a few above the lowest, never below.
int first_zero_byte(std::uint64_t w) {
    const std::uint64_t z = (w - ones) & ~w & highs;
    return z == 0 ? 8 : std::countr_zero(z) / 8;
}

// The bytes from at on that equal the byte at at, at most most of them.
int run_at(const std::uint8_t* p, int at, int end, int most) {
    int k = at + 1;
    const int stop = end - at > most ? at + most : end;
    if constexpr (word_scans) {
        const std::uint64_t v = p[at] * ones;
        for (; stop - k >= 8; k += 8) {
            const std::uint64_t x = load8(p + k) ^ v;
            if (x != 0) return k + std::countr_zero(x) / 8 - at;
        }
    }
    while (k < stop && p[k] == p[at]) ++k;
    return k - at;
}

// The first index from q on, below stop, where three equal bytes begin
// that all lie below end (stop <= end); stop when none does.
int next_triple(const std::uint8_t* p, int q, int stop, int end) {
    if constexpr (word_scans) {
        // Bytes q + k, q + k + 1 and q + k + 2 are equal where byte k of e is zero.
        for (; q < stop && end - q >= 10; q += 8) {
            const std::uint64_t w = load8(p + q);
            const int k = first_zero_byte((w ^ load8(p + q + 1)) | (w ^ load8(p + q + 2)));
            if (k < 8) return q + k < stop ? q + k : stop;
        }
    }
    while (q < stop && !(q + 2 < end && p[q] == p[q + 1] && p[q] == p[q + 2])) ++q;
    return q < stop ? q : stop;
}

#if defined(__SSE2__)
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Bit k set where byte base + k of row and seed differ, for the 64 bytes
// from base on; bytes from end on count as the same. Sixteen bytes are
// compared at once where the processor can, and nothing at or past end is
// read.
[[gnu::always_inline]] inline std::uint64_t differ64(const std::uint8_t* row, const std::uint8_t* seed, int base,
                                                     int end) {
    std::uint64_t m = 0;
    const int n = end - base < 64 ? end - base : 64;
    int k = 0;
#if defined(__SSE2__)
    auto differ16 = [&](int at) {
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi8(load16(row + at), load16(seed + at)));
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(~same));
    };
    for (; n - k >= 16; k += 16) m |= differ16(base + k) << k;
    // The last few bytes of a row from the sixteen that end with it.
    if (k < n && end >= 16) return m | differ16(end - 16) >> (16 - (n - k)) << k;
#endif
    for (; k < n; ++k) m |= static_cast<std::uint64_t>(row[base + k] != seed[base + k]) << k;
    return m;
}

// Calls put(from, to, roomy) for each stretch of bytes that differ between
// row and seed, below end, in order, while more() holds; that is asked
// every 64 bytes. roomy is std::true_type where eight bytes from the
// stretch's start are known to lie below end (all but the last 64 bytes or
// so), std::false_type elsewhere, so that the test is made once for the
// 64 bytes rather than for each stretch. The stretches are read from masks
// of the bytes that differ, 64 at a time: where each begins and where each
// ends are two walks over their bits that do not wait on each other.
template <typename More, typename Put>
[[gnu::always_inline]] inline void each_stretch(const std::uint8_t* row, const std::uint8_t* seed, int end, More more,
                                                Put put) {
    int open = -1;            // where a stretch that goes on past these 64 bytes began
    std::uint64_t carry = 0;  // whether the byte before these 64 differs
    std::uint64_t cur = end > 0 ? differ64(row, seed, 0, end) : 0;
    for (int base = 0; base < end; base += 64) {
        if (!more()) return;
        const std::uint64_t next = end - base > 64 ? differ64(row, seed, base + 64, end) : 0;
        std::uint64_t begins = cur & ~((cur << 1) | carry);
        std::uint64_t lasts = cur & ~((cur >> 1) | (next << 63));  // each stretch's last byte
        carry = cur >> 63;
        cur = next;
        if (open >= 0) {
            if (lasts == 0) continue;  // every byte here differs
            put(open, base + std::countr_zero(lasts) + 1, std::false_type{});
            lasts &= lasts - 1;
            open = -1;
        }
        auto walk = [&](auto roomy) {
            while (begins != 0) {
                const int from = base + std::countr_zero(begins);
                begins &= begins - 1;
                if (lasts == 0) {
                    open = from;
                    break;
                }
                put(from, base + std::countr_zero(lasts) + 1, roomy);
                lasts &= lasts - 1;
            }
        };
        if (end - base >= 72)
            walk(std::true_type{});
        else
            walk(std::false_type{});
    }
}

// Copies n bytes from from to out, eight at a time while from has them
// (avail bytes may be read there): the copies are short and many, and a
// call to memcpy for each would cost more than the bytes. Up to 7 bytes
// past the n may be written: each encoder's out has room to spare.
void copy_bytes(std::uint8_t* out, const std::uint8_t* from, int n, int avail) {
    int k = 0;
    for (; k < n && avail - k >= 8; k += 8) std::memcpy(out + k, from + k, 8);
    for (; k < n; ++k) out[k] = from[k];
}

// A value past what its field holds goes on in bytes: 255 for "and more",
// then the rest.
std::uint8_t* put_more(std::uint8_t* out, int rest) {
    for (; rest >= 255; rest -= 255) *out++ = 255;
    *out++ = static_cast<std::uint8_t>(rest);
    return out;
}

}  // namespace

// The bytes that differ from the byte before them, and one: each lies
// inside a literal, which sends at least as many bytes, or where one piece
// ends and the next begins, and every piece sends a byte more than the
// differences within it. Counted sixteen bytes at a time where the
// processor can, a fraction of an encoding's cost, and only until the
// count passes cap.
int tiff_floor(const std::uint8_t* row, int used, int cap) {
    int n = 1, k = 0;
#if defined(__SSE2__)
    // Sixteen neighbours compared at once, 64 a step: each equal pair adds
    // one to a byte's count, and the counts are summed by psadbw; the
    // differences are the pairs less those.
    const __m128i zero = _mm_setzero_si128();
    auto equal = [&](__m128i counts) {
        const __m128i sums = _mm_sad_epu8(counts, zero);
        return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    };
    auto equal16 = [&](int at) { return _mm_cmpeq_epi8(load16(row + at), load16(row + at + 1)); };
    for (; used - 1 - k >= 64 && n <= cap; k += 64) {
        const __m128i counts = _mm_sub_epi8(_mm_sub_epi8(_mm_sub_epi8(_mm_sub_epi8(zero, equal16(k)), equal16(k + 16)),
                                                         equal16(k + 32)),
                                            equal16(k + 48));
        n += 64 - equal(counts);
    }
    for (; used - 1 - k >= 16 && n <= cap; k += 16) n += 16 - equal(_mm_sub_epi8(zero, equal16(k)));
#endif
    for (; k < used - 1 && n <= cap; ++k) n += row[k + 1] != row[k];
    return n;
}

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
        const int q = next_triple(row, p + 1, used - p > 128 ? p + 128 : used, used);
        *out++ = static_cast<std::uint8_t>(q - p - 1);
        copy_bytes(out, row + p, q - p, used - p);
        out += q - p;
        p = q;
    }
    return static_cast<int>(out - start);
}

namespace {

// The changed bytes from i to end as commands of up to 8 bytes each, the
// first with the offset from last; roomy where eight bytes from i are
// known to lie below width.
template <typename Roomy>
[[gnu::always_inline]] inline std::uint8_t* put_delta_run(std::uint8_t* out, const std::uint8_t* row, int i, int end,
                                                          int last, int width, Roomy roomy) {
    // Most stretches: one command of a short offset, eight bytes moved.
    if (end - i <= 8 && i - last < 31 && (roomy || width - i >= 8)) [[likely]] {
        *out = static_cast<std::uint8_t>(((end - i - 1) << 5) | (i - last));
        std::memcpy(out + 1, row + i, 8);
        return out + 1 + (end - i);
    }
    while (i < end) {
        const int offset = i - last, count = end - i < 8 ? end - i : 8;
        *out++ = static_cast<std::uint8_t>(((count - 1) << 5) | (offset < 31 ? offset : 31));
        if (offset >= 31) out = put_more(out, offset - 31);
        copy_bytes(out, row + i, count, width - i);
        out += count;
        i += count;
        last = i;
    }
    return out;
}

}  // namespace

// Each stretch of changed bytes as commands of 1 to 8 bytes: the command
// byte holds the count less one in its top three bits and, in the low
// five, the bytes left unchanged since the last command (31 and up go on
// in further bytes); the new bytes follow. The stretches are read from a
// mask of the changed bytes, 64 at a time: where each begins and where
// each ends are two independent walks over its bits.
int encode_delta(const std::uint8_t* row, const std::uint8_t* seed, int width, std::uint8_t* out, int cap) {
    std::uint8_t* const start = out;
    int last = 0;  // just past the last byte sent
    each_stretch(row, seed, width, [&] { return out - start <= cap; },
                 [&](int from, int to, auto roomy) {
                     out = put_delta_run(out, row, from, to, last, width, roomy);
                     last = to;
                 });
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
    each_stretch(row, seed, width, [&] { return out - start <= cap; }, [&](int i, int end, auto) {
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
                const int q = next_triple(row, i + 1, end, end);
                const int c = q - i - 1;
                *out++ = static_cast<std::uint8_t>((offset < 15 ? offset : 15) << 3 | (c < 7 ? c : 7));
                if (offset >= 15) out = put_more(out, offset - 15);
                if (c >= 7) out = put_more(out, c - 7);
                copy_bytes(out, row + i, q - i, width - i);
                out += q - i;
                i = q;
            }
            last = i;
        }
    });
    return static_cast<int>(out - start);
}

void pcl_encoder::start_pass(int row_size, bool rows_stay) {
    const auto size = static_cast<std::size_t>(row_size > 0 ? row_size : 0);
    seed_.assign(size, 0);
    seed_row_ = nullptr;
    rows_stay_ = rows_stay;
    seed_used_ = 0;
    seeded_ = false;
    mode_ = -1;
    held_ = 0;
    const std::size_t room = pcl_header_room + 2 * size + 64;
    for (auto* b : {&tiff_, &delta_, &replacement_})
        if (b->size() < room) b->resize(room);
}

void pcl_encoder::resume(const std::uint8_t* seed, int used, int mode, int held) {
    if (rows_stay_) {
        seed_row_ = seed;
    } else {
        if (seed_used_ > used) std::memset(seed_.data() + used, 0, static_cast<std::size_t>(seed_used_ - used));
        if (used > 0) std::memcpy(seed_.data(), seed, static_cast<std::size_t>(used));
    }
    seed_used_ = used;
    seeded_ = true;
    mode_ = mode;
    held_ = held;
}

int pcl_encoder::end_pass() {
    const int n = held_;
    held_ = 0;
    return n;
}

// The choice of encode for each of the n modes at from, from encodings of
// the row made once; the encoder goes on as from the first. Inlined into
// both callers, so that encode, on every row, gets a copy made for n = 1.
[[gnu::always_inline]] inline void pcl_encoder::choose(const std::uint8_t* row, int used, std::uint8_t compression,
                                                       const int* from, int n, pcl_transfer* chosen, int limit) {
    if (used == 0) {
        // The Y offset that will send it leaves a blank seed row, and the
        // printer's mode as it was.
        ++held_;
        if (rows_stay_)
            seed_row_ = row;
        else if (seed_used_ > 0)
            std::memset(seed_.data(), 0, static_cast<std::size_t>(seed_used_));
        seed_used_ = 0;
        seeded_ = true;
        for (int e = 0; e < n; ++e) {
            chosen[e] = pcl_transfer{};
            chosen[e].held = true;
            chosen[e].mode = from[e];
        }
        mode_ = from[0];
        return;
    }
    // The candidates in the order that breaks a tie: the current mode,
    // then the modes the value names (AUTO: 2 and 3), then mode 0. They are
    // tried in another order, each only while it can still win: first the
    // mode that describes the row by the seed (the smallest on most rows
    // that follow a row like them), then mode 2, whose floor then often
    // rules it out without encoding the row, then mode 0. Each is encoded
    // once for all the modes at from, as far as it can still win from one
    // of them.
    int modes[3];
    int nmodes = compressed_modes(compression, modes);
    modes[nmodes++] = 0;
    // A candidate's place in a tie (0 first) after a mode other than it,
    // -1 for a mode that is none; after its own mode it comes first.
    auto place = [&](int m) {
        for (int k = 0; k < nmodes; ++k)
            if (modes[k] == m) return k + 1;
        return -1;
    };

    // Rows the same as the seed, and blank rows, cost nothing in the modes
    // that describe them by the seed, or by their used bytes.
    const int width = used > seed_used_ ? used : seed_used_;
    const std::uint8_t* const seed = this->seed();
    const bool same = seeded_ && used == seed_used_ && std::memcmp(row, seed, static_cast<std::size_t>(used)) == 0;

    // The best so far from each mode at from: its cost (-1: none yet) and
    // its place in a tie.
    int best_cost[pcl_entry_modes], best_rank[pcl_entry_modes];
    for (int e = 0; e < n; ++e) chosen[e] = pcl_transfer{}, best_cost[e] = -1, best_rank[e] = 0;
    for (int m : {3, 9, 2, 0}) {
        const int p = place(m);
        if (p < 0 || ((m == 3 || m == 9) && !seeded_)) continue;
        // The most data bytes that still win from each mode at from: as
        // many as the best so far where this mode comes first in a tie,
        // one fewer where it does not; the encoding goes as far as the
        // largest of them.
        int caps[pcl_entry_modes];
        int cap = -1;
        bool all_best = true;
        for (int e = 0; e < n; ++e) {
            const int command = m == from[e] ? 0 : 5;
            const int r = m == from[e] ? 0 : p;
            int c = best_cost[e] < 0 ? limit : best_cost[e] - command - (r < best_rank[e] ? 0 : 1);
            if (c > limit) c = limit;
            caps[e] = c;
            if (c > cap) cap = c;
            all_best = all_best && best_cost[e] >= 0;
        }
        if (cap < 0) continue;
        int count = used;
        std::uint8_t* room = nullptr;  // mode 0 sends the row as it lies
        if (m == 2) {
            // Where another mode is smaller already, mode 2 is often too
            // large by its floor alone.
            if (all_best && tiff_floor(row, used, cap) > cap) continue;
            room = tiff_.data() + pcl_header_room;
            count = encode_tiff(row, used, room, cap);
        } else if (m == 3) {
            room = delta_.data() + pcl_header_room;
            count = same ? 0 : encode_delta(row, seed, width, room, cap);
        } else if (m == 9) {
            room = replacement_.data() + pcl_header_room;
            count = same ? 0 : encode_replacement(row, seed, width, room, cap);
        }
        for (int e = 0; e < n; ++e) {
            if (count > caps[e]) continue;
            chosen[e].mode = m, chosen[e].mode_changed = m != from[e], chosen[e].count = count;
            chosen[e].data = room != nullptr ? room : row, chosen[e].room = room;
            best_cost[e] = count + (m == from[e] ? 0 : 5);
            best_rank[e] = m == from[e] ? 0 : p;
        }
    }
    for (int e = 0; e < n; ++e) {
        pcl_transfer& best = chosen[e];
        // Mode 0 is never larger than the row, which a count always holds.
        if (best_cost[e] < 0)
            best.mode = 0, best.mode_changed = from[e] != 0, best.count = used, best.data = row, best.room = nullptr;
        best.skip = held_;
    }
    held_ = 0;
    mode_ = chosen[0].mode;
    if (rows_stay_) {
        seed_row_ = row;
        seed_used_ = used;
    } else if (!same) {
        std::memcpy(seed_.data(), row, static_cast<std::size_t>(used));
        if (seed_used_ > used) std::memset(seed_.data() + used, 0, static_cast<std::size_t>(seed_used_ - used));
        seed_used_ = used;
    }
    seeded_ = true;
}

pcl_transfer pcl_encoder::encode(const std::uint8_t* row, int used, std::uint8_t compression, int limit) {
    pcl_transfer t;
    const int from = mode_;
    choose(row, used, compression, &from, 1, &t, limit);
    return t;
}

void pcl_encoder::encode_from(const std::uint8_t* row, int used, std::uint8_t compression, const int* from, int n,
                              pcl_transfer* chosen, int limit) {
    choose(row, used, compression, from, n, chosen, limit);
}

}  // namespace gelvane
