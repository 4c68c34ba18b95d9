// A zlib stream made of deflate blocks of two kinds, each piece of the
// bytes beginning on a byte boundary (after the empty stored block that
// ends the piece before), so that the pieces join as one deflate stream:
// Huffman-coded bytes written here, and zlib's own run-length blocks.
#include "platform/pdf_pages_flate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace gelvane {

namespace {

constexpr std::size_t piece_bytes = 64 * 1024;

// Bits written least significant first, as deflate packs them.
struct bits_out {
    std::uint8_t* p;
    std::uint64_t buf = 0;
    int n = 0;

    void put(std::uint32_t v, int len) {
        buf |= std::uint64_t{v} << n;
        n += len;
        if (n >= 32) {
            p[0] = static_cast<std::uint8_t>(buf), p[1] = static_cast<std::uint8_t>(buf >> 8);
            p[2] = static_cast<std::uint8_t>(buf >> 16), p[3] = static_cast<std::uint8_t>(buf >> 24);
            p += 4;
            buf >>= 32;
            n -= 32;
        }
    }
    void align() {
        for (; n > 0; n -= 8, buf >>= 8) *p++ = static_cast<std::uint8_t>(buf);
        n = 0, buf = 0;
    }
};

// The lengths of a Huffman code of the n symbols whose freq is not 0, none
// longer than limit bits. While the tree is too deep the counts are halved
// (a count stays at least 1), which flattens it. A lone symbol gets a
// partner, so that the code is always complete.
void huffman_lengths(const std::uint32_t* freq, int n, int limit, std::uint8_t* len) {
    std::array<std::uint32_t, 288> f{};
    std::copy(freq, freq + n, f.begin());
    std::fill(len, len + n, std::uint8_t{0});
    std::array<std::pair<std::uint32_t, int>, 288> leaves;
    int m = 0;
    for (int s = 0; s < n; ++s)
        if (f[static_cast<std::size_t>(s)]) leaves[static_cast<std::size_t>(m++)] = {f[static_cast<std::size_t>(s)], s};
    if (m == 0) return;
    if (m == 1) {
        const int s = leaves[0].second;
        len[s] = 1;
        len[s == 0 ? 1 : 0] = 1;
        return;
    }
    std::array<std::uint64_t, 2 * 288> weight;
    std::array<int, 2 * 288> parent;
    std::array<std::uint8_t, 2 * 288> depth;
    for (;;) {
        std::sort(leaves.begin(), leaves.begin() + m);
        for (int i = 0; i < m; ++i) weight[static_cast<std::size_t>(i)] = leaves[static_cast<std::size_t>(i)].first;
        // Two queues, the sorted leaves and the inner nodes in the order
        // they are made (their weights never fall): the two lightest of
        // their heads become the next inner node.
        int leaf = 0, inner = m, made = m;
        auto lightest = [&] {
            if (leaf < m && (inner >= made || weight[static_cast<std::size_t>(leaf)] <= weight[static_cast<std::size_t>(inner)]))
                return leaf++;
            return inner++;
        };
        for (; made < 2 * m - 1; ++made) {
            const int a = lightest(), b = lightest();
            weight[static_cast<std::size_t>(made)] = weight[static_cast<std::size_t>(a)] + weight[static_cast<std::size_t>(b)];
            parent[static_cast<std::size_t>(a)] = parent[static_cast<std::size_t>(b)] = made;
        }
        const int root = 2 * m - 2;
        depth[static_cast<std::size_t>(root)] = 0;
        int deepest = 0;
        for (int k = root - 1; k >= 0; --k) {
            depth[static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(k)])] + 1);
            if (k < m) deepest = std::max<int>(deepest, depth[static_cast<std::size_t>(k)]);
        }
        if (deepest <= limit) {
            for (int i = 0; i < m; ++i) len[leaves[static_cast<std::size_t>(i)].second] = depth[static_cast<std::size_t>(i)];
            return;
        }
        for (int i = 0; i < m; ++i) leaves[static_cast<std::size_t>(i)].first = leaves[static_cast<std::size_t>(i)].first / 2 | 1;
    }
}

// The canonical codes of the lengths, bit-reversed for writing least
// significant bit first.
void canonical_codes(const std::uint8_t* len, int n, std::uint16_t* code) {
    std::array<int, 16> count{};
    for (int s = 0; s < n; ++s) ++count[len[s]];
    count[0] = 0;
    std::array<int, 16> next{};
    for (int b = 1, c = 0; b < 16; ++b) {
        c = (c + count[static_cast<std::size_t>(b - 1)]) << 1;
        next[static_cast<std::size_t>(b)] = c;
    }
    for (int s = 0; s < n; ++s) {
        const int l = len[s];
        if (!l) continue;
        const int c = next[static_cast<std::size_t>(l)]++;
        int r = 0;
        for (int i = 0; i < l; ++i) r |= ((c >> i) & 1) << (l - 1 - i);
        code[s] = static_cast<std::uint16_t>(r);
    }
}

// Writes the bytes as one dynamic-Huffman block of literals and the end of
// the block; the distance code is two unused codes of one bit, so that
// every code of the block is complete.
void huffman_block(const std::uint8_t* in, std::size_t size, bool last, bits_out& out) {
    constexpr int lit_codes = 257, dist_codes = 2;
    std::array<std::array<std::uint32_t, 256>, 4> part{};
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++part[0][in[i]], ++part[1][in[i + 1]];
        ++part[2][in[i + 2]], ++part[3][in[i + 3]];
    }
    for (; i < size; ++i) ++part[0][in[i]];
    std::array<std::uint32_t, lit_codes> freq{};
    for (std::size_t b = 0; b < 256; ++b) freq[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
    freq[256] = 1;
    std::array<std::uint8_t, lit_codes + dist_codes> lens{};
    huffman_lengths(freq.data(), lit_codes, 15, lens.data());
    lens[lit_codes] = lens[lit_codes + 1] = 1;
    std::array<std::uint16_t, lit_codes> codes{};
    canonical_codes(lens.data(), lit_codes, codes.data());

    // The code lengths, run-length coded: 16 repeats the last length 3 to 6
    // times, 17 and 18 give 3 to 10 and 11 to 138 zeros.
    struct token {
        std::uint8_t sym, extra;
    };
    std::array<token, lit_codes + dist_codes> tokens;
    int count = 0;
    std::array<std::uint32_t, 19> cl_freq{};
    auto emit = [&](int sym, int extra) {
        tokens[static_cast<std::size_t>(count++)] = {static_cast<std::uint8_t>(sym), static_cast<std::uint8_t>(extra)};
        ++cl_freq[static_cast<std::size_t>(sym)];
    };
    constexpr int total = lit_codes + dist_codes;
    for (int k = 0; k < total;) {
        const std::uint8_t v = lens[static_cast<std::size_t>(k)];
        int run = 1;
        while (k + run < total && lens[static_cast<std::size_t>(k + run)] == v) ++run;
        k += run;
        if (v == 0) {
            for (; run >= 11; run -= std::min(run, 138)) emit(18, std::min(run, 138) - 11);
            if (run >= 3) emit(17, run - 3), run = 0;
            for (; run > 0; --run) emit(0, 0);
            continue;
        }
        emit(v, 0), --run;
        for (; run >= 3; run -= std::min(run, 6)) emit(16, std::min(run, 6) - 3);
        for (; run > 0; --run) emit(v, 0);
    }
    std::array<std::uint8_t, 19> cl_lens{};
    huffman_lengths(cl_freq.data(), 19, 7, cl_lens.data());
    std::array<std::uint16_t, 19> cl_codes{};
    canonical_codes(cl_lens.data(), 19, cl_codes.data());
    static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int ncl = 19;
    while (ncl > 4 && cl_lens[order[static_cast<std::size_t>(ncl - 1)]] == 0) --ncl;

    out.put(last ? 1 : 0, 1);
    out.put(2, 2);  // dynamic Huffman codes
    out.put(lit_codes - 257, 5);
    out.put(dist_codes - 1, 5);
    out.put(static_cast<std::uint32_t>(ncl - 4), 4);
    for (int k = 0; k < ncl; ++k) out.put(cl_lens[order[static_cast<std::size_t>(k)]], 3);
    static constexpr std::array<int, 19> extra_bits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    for (int k = 0; k < count; ++k) {
        const token t = tokens[static_cast<std::size_t>(k)];
        out.put(cl_codes[t.sym], cl_lens[t.sym]);
        if (extra_bits[t.sym]) out.put(t.extra, extra_bits[t.sym]);
    }

    std::array<std::uint32_t, 256> table;
    for (std::size_t b = 0; b < 256; ++b) table[b] = codes[b] | std::uint32_t{lens[b]} << 16;
    // Two codes of at most 15 bits go in before the buffer is emptied.
    for (i = 0; i + 2 <= size; i += 2) {
        const std::uint32_t a = table[in[i]], b = table[in[i + 1]];
        out.buf |= std::uint64_t{a & 0xFFFF} << out.n;
        out.n += static_cast<int>(a >> 16);
        out.put(b & 0xFFFF, static_cast<int>(b >> 16));
    }
    if (i < size) out.put(table[in[i]] & 0xFFFF, static_cast<int>(table[in[i]] >> 16));
    out.put(codes[256], lens[256]);
    if (!last) {
        // An empty stored block brings the next piece to a byte boundary.
        out.put(0, 3);
        out.align();
        out.put(0xFFFF0000u, 32);
    }
    out.align();
}

// Whether a piece is better Huffman-coded byte by byte than run-length
// matched: most of its bytes differ from the byte before.
bool dense(const std::uint8_t* in, std::size_t size) {
    std::size_t changes = 0;
    for (std::size_t i = 1; i < size; ++i) changes += in[i] != in[i - 1];
    return changes * 8 > size * 5;
}

// zlib's run-length deflate of a piece, as raw deflate blocks ending in an
// empty stored block, or as the last block of the stream.
class rle_pieces {
public:
    ~rle_pieces() {
        if (open_) deflateEnd(&z_);
    }
    // The most bytes a piece of size bytes can take.
    std::size_t bound(std::size_t size) {
        return open() ? deflateBound(&z_, static_cast<uLong>(size)) + 16 : 0;
    }
    // Writes the piece at out; the bytes written, or 0 when zlib failed.
    std::size_t put(const std::uint8_t* in, std::size_t size, bool last, std::uint8_t* out, std::size_t room) {
        if (!open() || deflateReset(&z_) != Z_OK) return 0;
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(size);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(room);
        const int r = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (last ? r != Z_STREAM_END : r != Z_OK || z_.avail_in != 0 || z_.avail_out == 0) return 0;
        return room - z_.avail_out;
    }

private:
    bool open() {
        if (!open_) open_ = deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_RLE) == Z_OK;
        return open_;
    }
    z_stream z_{};
    bool open_ = false;
};

}  // namespace

bool flate_dots(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out) {
    rle_pieces rle;
    // The zlib header: deflate with a 32 KiB window, no dictionary.
    out.assign(2, 0);
    out[0] = 0x78, out[1] = 0x01;
    std::size_t at = 2;
    std::size_t start = 0;
    do {
        const std::size_t n = std::min(piece_bytes, size - start);
        const bool last = start + n == size;
        const std::uint8_t* piece = in + start;
        if (n > 0 && dense(piece, n)) {
            // Literals of at most 15 bits, the block's header and the stored block.
            out.resize(at + n * 2 + 512);
            bits_out bits{out.data() + at};
            huffman_block(piece, n, last, bits);
            at = static_cast<std::size_t>(bits.p - out.data());
        } else {
            const std::size_t room = rle.bound(n);
            if (room == 0) return false;
            out.resize(at + room);
            const std::size_t wrote = rle.put(piece, n, last, out.data() + at, room);
            if (wrote == 0) return false;
            at += wrote;
        }
        start += n;
    } while (start < size);
    const uLong sum = adler32_z(adler32(0, nullptr, 0), in, size);
    out.resize(at + 4);
    for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(sum >> (24 - 8 * k));
    return true;
}

}  // namespace gelvane
