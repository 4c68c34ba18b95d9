// PCL driver: decimal counts, "W", trimmed rows, blank rows; compressed
// rows, hand-checked and read back by the tests' own PCL reader.
#include <random>

#include "output/drivers.h"
#include "output/driver_fixture.h"
#include "output/pcl.h"
#include "device/print_run.h"
#include "output/pcl_bands.h"
#include "support/harness.h"
#include "support/pcl_reference.h"

namespace gelvane::test {
namespace {

using Pcl = DriverTest;

// For each row pcl_out makes three writes: PRELINE, the count with its W, and the data. The count
// runs through the last non-zero byte, so index 9 gives 10, but it never drops below 1: a blank
// row sends one zero byte.
TEST_F(Pcl, CountIsTheRowUpToItsLastNonZeroByte) {
    struct {
        int last;  // index of the row's last non-zero byte, -1 for a blank row
        std::string count;
        std::size_t sent;
    } cases[] = {{-1, "1W", 1}, {0, "1W", 1}, {9, "10W", 10}, {99, "100W", 100}, {1199, "1200W", 1200}};
    for (auto& c : cases) {
        make_band(1200, 1);
        calls.clear();
        if (c.last >= 0) band_[static_cast<std::size_t>(c.last)] = 0x01;
        send(pcl_out);
        ASSERT_EQ(calls.size(), 3u) << c.count;
        EXPECT_EQ(calls[0], "<L>");
        EXPECT_EQ(calls[1], c.count);
        std::string want(c.sent, '\0');
        if (c.last >= 0) want.back() = '\x01';
        EXPECT_EQ(calls[2], want) << c.count;
    }
}

TEST_F(Pcl, ZeroBytesInsideTheRowAreSentAndNoPostlineIsUsed) {
    make_band(6, 2);
    set_row(1, {0x80, 0x00, 0x00, 0x01});
    send(pcl_out);
    EXPECT_EQ(output(), "<L>4W" + hex("80 00 00 01") + "<L>1W" + hex("00"));
}

// The count text "1W" is two characters, longer than the one-byte row, so it cannot rely on space
// sized by the page width.
TEST_F(Pcl, NarrowPageCountFitsWithoutTheLineBuffer) {
    make_band(1, 1);
    band_[0] = 0xC0;
    send(pcl_out);
    EXPECT_EQ(output(), "<L>1W" + hex("C0"));
}

TEST_F(Pcl, TraceShowsTheRowAndItsSentBytes) {
    make_band(5, 2);
    set_row(0, {0, 7});
    run_.trace = TRACE_OUTPUT;
    send(pcl_out);
    EXPECT_EQ(trace_text(),
              "[Doing output to PCL...]\n"
              " [  0/  1: (  0) 0005 - 0006]\n"
              " [  1/  0: (  2) 0000 - 0002]\n");
}

std::string bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(PclModes, EachModeEncodesAsThePrinterLanguageDefinesIt) {
    std::uint8_t out[256];
    auto as_string = [&](int n) { return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n)); };
    // Mode 2: four zeros repeat (1 - 4 = FD), two bytes literally (count - 1).
    const std::vector<std::uint8_t> tiff_row = {0, 0, 0, 0, 0xAA, 0xBB};
    EXPECT_EQ(hex("FD 00 01 AA BB"), as_string(encode_tiff(tiff_row.data(), 6, out)));
    // A run of 130 equal bytes is a repeat of 128 and a literal of 2.
    const std::vector<std::uint8_t> long_run(130, 0x55);
    EXPECT_EQ(hex("81 55 01 55 55"), as_string(encode_tiff(long_run.data(), 130, out)));

    // Mode 3 against a blank seed: byte 5; then ten bytes from 40, whose
    // offset of 34 goes on in a second byte (31 + 3), cut into 8 and 2.
    std::vector<std::uint8_t> seed(64, 0), row(64, 0);
    row[5] = 0xFF;
    for (int k = 40; k < 50; ++k) row[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
    EXPECT_EQ(hex("05 FF  FF 03 28 29 2A 2B 2C 2D 2E 2F  20 30 31"),
              as_string(encode_delta(row.data(), seed.data(), 64, out)));
    // The same row against itself is no bytes at all.
    EXPECT_EQ(0, encode_delta(row.data(), row.data(), 64, out));

    // Mode 9: byte 5 literally (offset 5, count 1 - 1); bytes 40..49 after
    // an offset of 34 (15 + 19) as ten literal bytes (7 + 2 more); a run
    // of 40 equal bytes from 10 as a repeat (offset 3 + 7, count 2 + 31 + 7).
    EXPECT_EQ(hex("28 FF  7F 13 02 28 29 2A 2B 2C 2D 2E 2F 30 31"),
              as_string(encode_replacement(row.data(), seed.data(), 64, out)));
    std::vector<std::uint8_t> run_row(64, 0);
    for (int k = 10; k < 50; ++k) run_row[static_cast<std::size_t>(k)] = 0x77;
    EXPECT_EQ(hex("FF 07 07 77"), as_string(encode_replacement(run_row.data(), seed.data(), 64, out)));
}

TEST(PclModes, LongStretchesAndRunsAcrossEightAndSixtyFourBytes) {
    std::uint8_t out[512];
    auto as_string = [&](int n) { return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n)); };
    // Mode 3: bytes 60 to 139 changed, across two 64-byte boundaries: ten
    // commands of eight, the first after an offset of 60 (31 + 29).
    std::vector<std::uint8_t> seed(200, 0), row(200, 0);
    std::fill(row.begin() + 60, row.begin() + 140, 0xAA);
    std::string want = hex("FF 1D") + bytes_of(8, '\xAA');
    for (int k = 0; k < 9; ++k) want += hex("E0") + bytes_of(8, '\xAA');
    EXPECT_EQ(to_hex(want), to_hex(as_string(encode_delta(row.data(), seed.data(), 200, out))));
    // Bytes 63 and 64, on both sides of a boundary, then byte 199, the last.
    std::fill(row.begin(), row.end(), 0);
    row[63] = 1, row[64] = 2, row[199] = 3;
    EXPECT_EQ(hex("3F 20 01 02  1F 67 03"), as_string(encode_delta(row.data(), seed.data(), 200, out)));
    // Mode 2: eleven distinct bytes, three 7s, six distinct bytes.
    const std::vector<std::uint8_t> tiff = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 7, 7, 7, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(hex("0A 01 02 03 04 05 06 07 08 09 0A 0B  FE 07  05 0C 0D 0E 0F 10 11"),
              as_string(encode_tiff(tiff.data(), 20, out)));
}

// The floor of mode 2's count never passes the count, for rows of every
// length (the sixteen- and 64-byte steps and the bytes after them) and
// kind, and stopped at a cap it tells the same as the whole count.
TEST(PclModes, ModeTwoFloorIsNeverAboveItsCount) {
    std::uint8_t out[1400];
    std::mt19937 g(9);  // 32-bit draws
    for (int used = 1; used <= 600; ++used) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<std::uint8_t> row(static_cast<std::size_t>(used));
            for (auto& v : row) {
                const auto r = static_cast<std::uint32_t>(g());
                v = static_cast<std::uint8_t>(kind == 0 ? r : kind == 1 ? r % 3 : kind == 2 ? (r % 8 == 0 ? r >> 8 : 0) : r % 2 * 0x55);
            }
            if (kind == 3 && used % 2) std::fill(row.begin(), row.end(), 0x55);
            const int floor = tiff_floor(row.data(), used);
            EXPECT_LE(floor, encode_tiff(row.data(), used, out)) << used << " bytes, kind " << kind;
            // Stopped at a cap, it passes the cap exactly where the whole
            // count does (caps about the count and at 64-byte steps).
            for (int cap : {floor - 1, floor, floor / 2, used / 3, 63, 64, 65}) {
                EXPECT_EQ(floor > cap, tiff_floor(row.data(), used, cap) > cap)
                    << used << " bytes, kind " << kind << ", cap " << cap;
            }
        }
    }
    // A repeat ("9D 77") has no differences; two distinct bytes ("01 01
    // 02") have one.
    const std::vector<std::uint8_t> repeat(100, 0x77), pair = {1, 2};
    EXPECT_EQ(1, tiff_floor(repeat.data(), 100));
    EXPECT_EQ(2, tiff_floor(pair.data(), 2));
}

using PclCompressed = DriverTest;

TEST_F(PclCompressed, ModeCommandOnlyWhereTheModeChangesAndSeedRunsAcrossBands) {
    make_band(8, 2);
    set_ctl(CTL_PRELINE, "\\e*b");
    dev_.COMPRESSION = COMPRESSION_DELTA;
    dev_.rph = 4;
    dev_.nrph = 2;
    dev_.YRES = 1;
    // Top band: a row of eight distinct bytes, then the same row.
    dev_.nrtopy = 4;
    dev_.nrbase = 2;
    set_row(1, {1, 2, 3, 4, 5, 6, 7, 8});
    set_row(0, {1, 2, 3, 4, 5, 6, 7, 8});
    send(pcl_compressed_out);
    // The band below: one byte changed from the row above its top, then
    // the same again.
    dev_.nrtopy = 2;
    dev_.nrbase = 0;
    std::fill(band_.begin(), band_.end(), 0);
    set_row(1, {1, 2, 3, 9, 5, 6, 7, 8});
    set_row(0, {1, 2, 3, 9, 5, 6, 7, 8});
    send(pcl_compressed_out);
    // A pass's top row stands alone (mode 0 here, as 3 alone may not);
    // the rest go in mode 3 from the seed before them, band seam or not.
    EXPECT_EQ(to_hex("\x1b*b0M\x1b*b8W" + hex("01 02 03 04 05 06 07 08") + "\x1b*b3M\x1b*b0W" +
                     "\x1b*b2W" + hex("03 09") + "\x1b*b0W"),
              to_hex(output()));
}

TEST_F(PclCompressed, AutoTakesTheSmallestCountingTheModeCommand) {
    make_band(40, 4);
    set_ctl(CTL_PRELINE, "<L>");
    dev_.COMPRESSION = COMPRESSION_AUTO;
    // Top first: a blank row (held, then sent as a Y offset); 40 bytes of
    // one value (mode 2 repeats: 2 bytes); the same row (mode 3 would be nothing, but
    // its command costs 5: mode 2 again); one byte changed (mode 3: 2 bytes
    // and a command, 7 in all, against mode 2's 5: the byte changed splits
    // the run into a repeat, a literal and a repeat).
    set_row(2, std::vector<std::uint8_t>(40, 0x11));
    set_row(1, std::vector<std::uint8_t>(40, 0x11));
    std::vector<std::uint8_t> changed(40, 0x11);
    changed[20] = 0x12;
    set_row(0, changed);
    send(pcl_compressed_out);
    EXPECT_EQ(to_hex("\x1b*b1Y\x1b*b2M<L>2W" + hex("D9 11") + "<L>2W" + hex("D9 11") + "<L>6W" +
                     hex("ED 11 00 12 EE 11")),
              to_hex(output()));
}

TEST_F(PclCompressed, AutoTakesModeTwoWhereItWinsByOneByte) {
    // Top first: eight distinct bytes (mode 0: 8 and a command, against
    // mode 2's 9); the last byte changed (mode 3: 2 and a command); eight
    // 0A bytes, seven of them changed (mode 3: 8 bytes; mode 2: a repeat of
    // 2 bytes and a command, 7 in all, smaller by one).
    make_band(8, 3);
    dev_.COMPRESSION = COMPRESSION_AUTO;
    set_row(2, {0x0A, 1, 2, 3, 4, 5, 6, 7});
    set_row(1, {0x0A, 1, 2, 3, 4, 5, 6, 8});
    set_row(0, std::vector<std::uint8_t>(8, 0x0A));
    send(pcl_compressed_out);
    EXPECT_EQ(to_hex("\x1b*b0M<L>8W" + hex("0A 01 02 03 04 05 06 07") + "\x1b*b3M<L>2W" + hex("07 08") +
                     "\x1b*b2M<L>2W" + hex("F9 0A")),
              to_hex(output()));
}

// A page of six rows, top first: F0, three blank rows, F0, a blank row.
// The blank rows go as Y offsets where the next row, or the pass's end,
// comes: the same bytes from one band as from three, whose middle band
// sends nothing.
TEST_F(PclCompressed, BlankRowsGoAsOneYOffsetWhateverTheBands) {
    const std::string want = "\x1b*b0M\x1b*b1W" + hex("F0") + "\x1b*b3Y\x1b*b1W" + hex("F0") + "\x1b*b1Y";
    const std::vector<std::vector<std::uint8_t>> page = {{0xF0}, {}, {}, {}, {0xF0}, {}};
    for (int rows : {6, 3, 2, 1}) {
        make_band(4, rows);
        set_ctl(CTL_PRELINE, "\\e*b");
        dev_.COMPRESSION = COMPRESSION_AUTO;
        dev_.rph = 6;
        dev_.nrph = static_cast<std::int16_t>(rows);
        dev_.YRES = 1;
        calls.clear();
        for (int top = 6; top > 0; top -= rows) {
            dev_.nrtopy = static_cast<std::int16_t>(top);
            dev_.nrbase = static_cast<std::int16_t>(top - rows);
            std::fill(band_.begin(), band_.end(), 0);
            for (int r = 0; r < rows; ++r) set_row(rows - 1 - r, page[static_cast<std::size_t>(6 - top + r)]);
            const std::size_t before = calls.size();
            send(pcl_compressed_out);
            if (rows == 2 && top == 4) {
                EXPECT_EQ(before, calls.size()) << "the middle band holds only blank rows";
            }
        }
        EXPECT_EQ(to_hex(want), to_hex(output())) << rows << " rows a band";
    }
}

TEST_F(PclCompressed, BlankRowsAtAPassTopGoFirstAndBlankTheSeed) {
    // Two blank rows, then one with a dot in byte 39 only: after the Y
    // offset the seed is known to be blank, so mode 3 may take the row
    // (offset 31 + 8 and the byte: 3 bytes, against mode 2's repeat and
    // literal, 4).
    make_band(40, 3);
    dev_.COMPRESSION = COMPRESSION_AUTO;
    band_[39] = 0x01;
    send(pcl_compressed_out);
    EXPECT_EQ(to_hex("\x1b*b2Y\x1b*b3M<L>3W" + hex("1F 08 01")), to_hex(output()));
}

TEST_F(PclCompressed, EachPassSendsItsOwnTrailingBlankRows) {
    // Two colour passes of one band: the first ends in a blank row, which
    // goes before the second pass begins; that pass's top row is blank too,
    // and its first row sent has a mode command again.
    make_band(2, 2);
    dev_.COMPRESSION = COMPRESSION_TIFF;
    set_row(1, {0x81});
    send(pcl_compressed_out);
    std::fill(band_.begin(), band_.end(), 0);
    set_row(0, {0x81});
    send(pcl_compressed_out);
    EXPECT_EQ(to_hex("\x1b*b0M<L>1W" + hex("81") + "\x1b*b1Y" + "\x1b*b1Y\x1b*b0M<L>1W" + hex("81")),
              to_hex(output()));
}

TEST_F(PclCompressed, TraceShowsTheRowAndTheBytesItSends) {
    // A blank row sends nothing of its own; four zeros and a 7 go in mode
    // 2 as 4 bytes.
    make_band(5, 2);
    set_row(0, {0, 0, 0, 0, 7});
    dev_.COMPRESSION = COMPRESSION_TIFF;
    run_.trace = TRACE_OUTPUT;
    send(pcl_compressed_out);
    EXPECT_EQ(trace_text(),
              "[Doing output to PCL...]\n"
              " [  0/  1: (  0) 0005 - 0005]\n"
              " [  1/  0: (  5) 0000 - 0004]\n");
}

TEST(PclEncoder, ARowWhoseCompressionPassesTheLimitGoesUncompressed) {
    // 30 distinct bytes and 100 equal ones: 33 bytes in mode 2, 130 in mode 0.
    std::vector<std::uint8_t> row(130, 0x44);
    for (int k = 0; k < 30; ++k) row[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k + 1);
    for (int limit : {33, 32}) {
        pcl_encoder e;
        e.start_pass(130);
        pcl_transfer t = e.encode(row.data(), 130, COMPRESSION_TIFF, limit);
        EXPECT_EQ(limit == 33 ? 2 : 0, t.mode) << limit;
        EXPECT_EQ(limit == 33 ? 33 : 130, t.count) << limit;
        EXPECT_TRUE(t.mode_changed);
    }
}

// Changes a row as the rows of a page change: blank, the same again, a few
// bytes changed, a run of one value, noise, the last byte only, sparse dots.
void change_row(std::mt19937& g, std::vector<std::uint8_t>& row) {
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1)); };
    const int size = static_cast<int>(row.size());
    switch (pick(0, 6)) {
    case 0: std::fill(row.begin(), row.end(), 0); break;
    case 1: break;  // the same again
    case 2:         // a few bytes changed
        for (int k = pick(1, 8); k > 0; --k) row[static_cast<std::size_t>(pick(0, size - 1))] ^= static_cast<std::uint8_t>(pick(1, 255));
        break;
    case 3:  // a run of one value
    {
        const int a = pick(0, size - 1), b = pick(a, size - 1);
        std::fill(row.begin() + a, row.begin() + b + 1, static_cast<std::uint8_t>(pick(0, 255)));
        break;
    }
    case 4:  // noise
        for (auto& v : row) v = static_cast<std::uint8_t>(g());
        break;
    case 5:  // the last byte only
        std::fill(row.begin(), row.end(), 0);
        row.back() = 0x01;
        break;
    default:  // sparse dots
        for (auto& v : row) v = static_cast<std::uint8_t>(g() % 10 == 0 ? 1u << (g() % 8) : 0u);
        break;
    }
}

// Rows of many kinds (blank, repeated, sparse, dense, runs, edges), encoded
// one after another in every compressed setting and read back by the
// tests' own PCL reader: every row comes back as it was; and AUTO's row,
// with its mode command, is never larger than mode 0, 2 or 3 (where the
// printer's seed is known) would have sent it.
TEST(PclEncoder, RandomRowsReadBackByTheReferencePrinter) {
    std::mt19937 g(25);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1)); };
    for (std::uint8_t c : {COMPRESSION_TIFF, COMPRESSION_DELTA, COMPRESSION_REPLACEMENT, COMPRESSION_AUTO}) {
        for (int trial = 0; trial < 40; ++trial) {
            const int size = pick(1, 600);
            std::vector<std::vector<std::uint8_t>> rows;
            std::vector<std::uint8_t> row(static_cast<std::size_t>(size), 0);
            for (int r = pick(1, 60); r > 0; --r) {
                change_row(g, row);
                rows.push_back(row);
            }
            pcl_encoder e;
            std::string stream = "\x1b*r1A";
            auto blank_rows = [&](int n) {
                if (n > 0) stream += "\x1b*b" + std::to_string(n) + "Y";
            };
            int mode = -1;      // the printer's, as the stream leaves it
            bool known = false;  // whether its seed row is
            std::vector<std::uint8_t> seed(static_cast<std::size_t>(size), 0), other(2u * static_cast<std::size_t>(size) + 64);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r == 0 || pick(0, 9) == 0) {  // a new pass now and then
                    blank_rows(e.end_pass());
                    e.start_pass(size);
                    mode = -1;
                    known = false;
                }
                int used = size;
                while (used > 0 && rows[r][static_cast<std::size_t>(used - 1)] == 0) --used;
                const pcl_transfer t = e.encode(rows[r].data(), used, c);
                EXPECT_EQ(used == 0, t.held);
                if (t.held) {
                    std::fill(seed.begin(), seed.end(), 0);
                    known = true;
                    continue;
                }
                EXPECT_TRUE(t.mode_changed || t.mode == 0 || t.mode == c || c == COMPRESSION_AUTO);
                if (c == COMPRESSION_AUTO) {
                    auto cost = [&](int m, int n) { return n + (m == mode ? 0 : 5); };
                    int least = std::min(cost(0, used), cost(2, encode_tiff(rows[r].data(), used, other.data())));
                    if (known) least = std::min(least, cost(3, encode_delta(rows[r].data(), seed.data(), size, other.data())));
                    EXPECT_EQ(least, t.count + (t.mode_changed ? 5 : 0)) << "trial " << trial << ", row " << r;
                }
                mode = t.mode;
                seed = rows[r];
                known = true;
                blank_rows(t.skip);
                if (t.mode_changed) stream += "\x1b*b" + std::to_string(t.mode) + "M";
                stream += "\x1b*b" + std::to_string(t.count) + "W";
                stream.append(reinterpret_cast<const char*>(t.data), static_cast<std::size_t>(t.count));
                EXPECT_LE(t.count, used + 5) << "never more than mode 0 and its command";
            }
            blank_rows(e.end_pass());
            pcl_printer printer(stream + "\f");
            ASSERT_EQ(1u, printer.pages.size());
            ASSERT_EQ(rows.size(), printer.pages[0].size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                std::vector<std::uint8_t> want = rows[r];
                while (!want.empty() && want.back() == 0) want.pop_back();
                ASSERT_EQ(to_hex(bytes(want)), to_hex(bytes(printer.pages[0][r])))
                    << "mode setting " << int(c) << ", trial " << trial << ", row " << r;
            }
        }
    }
}

// Pages of rows of every kind, cut into bands of every height: the bands
// encoded first, as the band workers do, then finished in order, send what
// the row-by-row encoder sends band after band, in every setting, however
// the printer's mode and the blank rows stand at each seam.
TEST_F(PclCompressed, BandsEncodedAheadSendWhatTheRowByRowEncoderSends) {
    std::mt19937 g(2525);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1)); };
    struct sink {
        std::string bytes;
        static void add(void* to, const std::uint8_t* b, int n) {
            static_cast<sink*>(to)->bytes.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
        }
    };
    set_ctl(CTL_PRELINE, "\\e*b");
    for (std::uint8_t c : {COMPRESSION_TIFF, COMPRESSION_DELTA, COMPRESSION_REPLACEMENT, COMPRESSION_AUTO}) {
        for (int trial = 0; trial < 60; ++trial) {
            const int size = pick(2, 120), height = pick(1, 40), rows = pick(1, height);
            std::vector<std::vector<std::uint8_t>> page;
            std::vector<std::uint8_t> row(static_cast<std::size_t>(size), 0);
            for (int r = 0; r < height; ++r) {
                // Long stretches of blank or repeated rows now and then.
                if (pick(0, 3) != 0) change_row(g, row);
                page.push_back(row);
            }
            make_band(size, rows);
            dev_.COMPRESSION = c;
            dev_.rph = static_cast<std::int16_t>(height);
            dev_.nrph = static_cast<std::int16_t>(rows);
            dev_.YRES = 1;
            // Band k's window and rows, the top band first.
            auto fill_band = [&](int top) {
                dev_.nrtopy = static_cast<std::int16_t>(top);
                dev_.nrbase = static_cast<std::int16_t>(top - rows);
                std::fill(band_.begin(), band_.end(), 0);
                for (int r = 0; r < rows && top - 1 - r >= 0; ++r)
                    set_row(rows - 1 - r, page[static_cast<std::size_t>(height - top + r)]);
            };
            sink one_by_one, ahead;
            for (int top = height; top > 0; top -= rows) {
                fill_band(top);
                band_context b = band_of(dev_, {sink::add, &one_by_one}, run_.trace);
                pcl_compressed_out(b);
            }
            std::vector<pcl_band_code> codes;
            std::vector<byte_buffer> encoded;
            for (int top = height; top > 0; top -= rows) {
                fill_band(top);
                codes.emplace_back();
                prepare_pcl_band_code(codes.back(), dev_);
                sink s;
                band_context b = band_of(dev_, {sink::add, &s}, run_.trace);
                pcl_encode_band(b, codes.back());
                encoded.emplace_back(s.bytes.begin(), s.bytes.end());
            }
            // The bands go to a sink of the test's, not to a run's output.
            run_output not_the_output;
            std::size_t k = 0;
            for (int top = height; top > 0; top -= rows, ++k) {
                fill_band(top);
                band_context b = band_of(dev_, {sink::add, &ahead}, run_.trace);
                pcl_send_band(b, codes[k], encoded[k], not_the_output);
            }
            ASSERT_EQ(to_hex(one_by_one.bytes), to_hex(ahead.bytes))
                << "mode setting " << int(c) << ", trial " << trial << ", " << height << " rows, " << rows << " a band";
        }
    }
}

}  // namespace
}  // namespace gelvane::test
