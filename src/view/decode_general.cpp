// Decodes the configurable GENERAL format, which only its device
// description tells how to read.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "view/decode_common.h"

namespace gelvane::view::decoding {

namespace {

// The rows of a described GENERAL device.
class framed_general : public framed_rows {
public:
    using framed_rows::framed_rows;

    // GENERAL: PRELINE; pieces of at most LINEWIDTH data bytes, each with
    // its count field and POSTCOUNT, the first of a row with dots carrying
    // the margin, BREAKLINE between them; POSTLINE.
    void read_row(bitmap& img, int bottom, bool last_in_band, decoded_row& row) override {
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

private:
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

}  // namespace

std::unique_ptr<framed_rows> general_framed_rows(framing& f) { return std::make_unique<framed_general>(f); }

}  // namespace gelvane::view::decoding
