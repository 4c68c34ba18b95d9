// Rows of dots compressed for FlateDecode: zlib's own inflate gives back
// every byte, whichever kind of piece the bytes went into and wherever the
// pieces join.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pdf_pages_flate.h"

namespace gelvane {
namespace {

// Inflates a whole zlib stream (header and adler32 checked); "" when it is
// not one, or holds other bytes than want's count.
std::string inflated(const std::vector<std::uint8_t>& stream, std::size_t want, std::vector<std::uint8_t>& out) {
    out.assign(want + 1, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "no inflate";
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const std::size_t got = z.total_out;
    const bool whole = z.avail_in == 0;
    inflateEnd(&z);
    if (r != Z_STREAM_END) return "inflate: " + std::to_string(r) + (z.msg ? std::string(" ") + z.msg : "");
    if (!whole) return "bytes after the stream";
    out.resize(got);
    return "";
}

TEST(FlateDots, InflatesToTheSameBytes) {
    std::mt19937 rng(5);
    auto bytes = [&](std::size_t n, auto byte) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(byte());
        return v;
    };
    // A page of short runs of every byte value, as dense drawing gives.
    auto dense = [&] { return rng() & 0xFF; };
    auto blank = [] { return 0; };
    auto inked = [] { return 0xFF; };
    // Mostly paper with a dot here and there.
    auto sparse = [&] { return rng() % 50 ? 0 : 1u << (rng() % 8); };
    // Counts that fall off geometrically make a Huffman tree deeper than
    // deflate's 15 bits allow, unless it is flattened.
    auto skewed = [&] {
        unsigned k = 0;
        while (k < 255 && (rng() & 1)) ++k;
        return k;
    };
    auto two = [&] { return rng() & 1 ? 0x55 : 0xAA; };
    auto one_value = [] { return 0x3C; };
    struct {
        const char* what;
        std::vector<std::uint8_t> in;
    } cases[] = {
        {"nothing", {}},
        {"one byte", {0x81}},
        {"three bytes", {1, 2, 3}},
        {"a blank page", bytes(1'000'000, blank)},
        {"an inked page", bytes(300'000, inked)},
        {"a dense page", bytes(1'000'000, dense)},
        {"a sparse page", bytes(500'000, sparse)},
        {"a deep tree", bytes(400'000, skewed)},
        {"two values", bytes(200'000, two)},
        {"one value but for runs", bytes(70'000, one_value)},
        {"a dense piece and a bit", bytes(64 * 1024 + 1, dense)},
        {"exactly two dense pieces", bytes(2 * 64 * 1024, dense)},
    };
    // Dense and sparse pieces in turn, joined wherever they fall.
    std::vector<std::uint8_t> mixed;
    for (int k = 0; k < 9; ++k) {
        const auto part = k % 2 ? bytes(50'000 + 7'000 * k, sparse) : bytes(40'000 + 9'000 * k, dense);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    std::vector<std::uint8_t> out, back;
    for (const auto& c : cases) {
        ASSERT_TRUE(flate_dots(c.in.data(), c.in.size(), out)) << c.what;
        EXPECT_EQ("", inflated(out, c.in.size(), back)) << c.what;
        EXPECT_TRUE(back == c.in) << c.what;
    }
    ASSERT_TRUE(flate_dots(mixed.data(), mixed.size(), out));
    EXPECT_EQ("", inflated(out, mixed.size(), back));
    EXPECT_TRUE(back == mixed);
    // Dense bytes are Huffman-coded, not stored, and blank ones packed to
    // almost nothing.
    const auto d = bytes(1'000'000, skewed);
    ASSERT_TRUE(flate_dots(d.data(), d.size(), out));
    EXPECT_LT(out.size(), d.size() / 3);
    const auto b = bytes(1'000'000, blank);
    ASSERT_TRUE(flate_dots(b.data(), b.size(), out));
    EXPECT_LT(out.size(), 10'000u);
}

}  // namespace
}  // namespace gelvane
