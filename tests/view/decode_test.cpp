// The stream decoders on hand-written streams: what each format's bytes
// mean as dots, how bands, passes and pages are framed, and where a
// malformed stream is reported.
#include <gtest/gtest.h>

#include "view/decode.h"
#include "view_support.h"

using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::hex;

namespace {

// The backslashes are doubled in the tests so that the notation itself, such as \e or \005,
// reaches the description uninterpreted by the C++ compiler.
struct ctl_text {
    int slot;
    const char* text;  // escape notation, as written in a description
};

// BINARY is set to true here, so a test about text-mode line ends has to clear it afterwards. The
// GENERAL tests set their dot and count fields on the returned description and then call
// complete_description again. A nonzero passes forces the number of bands, as the tests that check
// npasses show.
device_description described(raster_format f, int width, int height, std::initializer_list<ctl_text> ctl = {},
                             int passes = 0) {
    device_description d;
    d.FORMAT = f;
    d.WIDTH = width;
    d.HEIGHT = height;
    d.BINARY = true;
    for (auto c : ctl) d.ctl[static_cast<std::size_t>(c.slot)] = c.text;
    complete_description(d, passes);
    return d;
}

// The expectations do not stop the test, so at() is used to throw on a missing page or pass
// instead of reading past the end. The bitmap is returned by value because callers often pass a
// temporary decode_result.
bitmap only_page(const decode_result& r) {
    EXPECT_EQ(1u, r.pages.size());
    EXPECT_EQ(1u, r.pages.at(0).passes.size());
    return r.pages.at(0).passes.at(0);
}

// image_diff gives an empty string for equal images; on a mismatch both pictures are printed as
// well.
void expect_image(const bitmap& expected, const bitmap& actual) {
    EXPECT_EQ("", image_diff(expected, actual)) << "expected\n" << show(expected) << "got\n" << show(actual);
}

TEST(DecodeFramed, PclRowsTopFirstLeftDotInBit7) {
    auto d = described(FMT_PCL, 16, 3, {{CTL_PRELINE, "\\e*b"}, {CTL_PREPAGE, "\\e*r1A"}, {CTL_POSTPAGE, "\\e*rB"}});
    // hex() supplies the data bytes because a 00 inside a plain string literal would end the text
    // when it is converted to std::string.
    std::string s = "\x1b*r1A"
                    "\x1b*b" "2W" + hex("80 01") +
                    "\x1b*b" "1W" + hex("00") +
                    "\x1b*b" "1W" + hex("40") + "\x1b*rB";
    auto r = decode_stream(FMT_PCL, &d, s);
    expect_image(art({"#..............#",
                      "................",
                      ".#.............."}),
                 only_page(r));
    // The blank middle row is recorded too, so the third transfer is rows[2], with its top counted
    // from the top of the page.
    ASSERT_EQ(3u, r.rows.size());
    EXPECT_EQ(hex("80 01"), std::string(r.rows[0].data.begin(), r.rows[0].data.end()));
    EXPECT_EQ(0, r.rows[0].top);
    EXPECT_EQ(2, r.rows[2].top);
}

TEST(DecodeFramed, Epson8ColumnsTopDotInBit7WithMargin) {
    auto d = described(FMT_EPSON8, 3, 8, {{CTL_PRELINE, "\\eL"}, {CTL_POSTLINE, "\\r\\n"}});
    // The margin is part of the transmitted count but not of the page: count 4 less 2 margin
    // columns leaves columns 0 and 1, and column 2 of the page, which is not sent, stays blank.
    d.LEFTMARGIN = 2;
    // Count 4: two blank margin columns, then two columns of data.
    std::string s = "\x1bL" + hex("04 00 00 00 80 01") + "\r\n";
    expect_image(art({"#..",
                      "...",
                      "...",
                      "...",
                      "...",
                      "...",
                      "...",
                      ".#."}),
                 only_page(decode_stream(FMT_EPSON8, &d, s)));
}

TEST(DecodeFramed, PrintronixSixDotsLeftmostInBit0BlankRowIsFramingOnly) {
    auto d = described(FMT_PRINTRONIX, 12, 2, {{CTL_PRELINE, "\\005"}, {CTL_POSTLINE, "\\n"}});
    // Six dots lie in the low bits of each byte, and 40 is set in both data bytes. 41 leaves bit
    // 0, column 0; 60 leaves bit 5 of the second byte, column 6 + 5 = 11. The second row is just
    // PRELINE and POSTLINE.
    std::string s = hex("05 41 60 0A 05 0A");
    expect_image(art({"#..........#",
                      "............"}),
                 only_page(decode_stream(FMT_PRINTRONIX, &d, s)));
}

TEST(DecodeFramed, SixelRepeatsTopDotInBit0) {
    auto d = described(FMT_SIXEL, 6, 12, {{CTL_POSTLINE, "-"}});
    // Bytes 2,2,2,3,3,0 then a blank row (nothing between PRELINE and POSTLINE).
    std::string s = "!3ABB?--";
    // A sixel character carries its value plus 3F, so A is 2 (the second dot down) and B is 3 (the
    // top two). The run of three, the two Bs and the ? fill the 6 columns.
    expect_image(art({"...##.",
                      "#####.",
                      "......", "......", "......", "......",
                      "......", "......", "......", "......", "......", "......"}),
                 only_page(decode_stream(FMT_SIXEL, &d, s)));
}

TEST(DecodeFramed, SixelPiecesMarginAndDroppedBlankRun) {
    auto d = described(FMT_SIXEL, 12, 6, {{CTL_POSTLINE, "-"}, {CTL_BREAKLINE, "\\n"}});
    d.LEFTMARGIN = 4;
    // Pieces are counted in data columns, without the margin. A BREAKLINE follows the second piece
    // as well, since the row's last four columns were still to come; POSTLINE then takes their
    // place.
    d.LINEWIDTH = 4;
    // Eight different bytes in two pieces of four; the last four columns
    // are a final blank run and are not sent. The margin comes first only.
    std::string s = "!4?" "@ACG" "\n" "O_~^" "\n" "-";
    // Less 3F, the characters @ A C G O _ are 1, 2, 4, 8, 16 and 32, which gives the diagonal; ~
    // is 3F, a full column, and ^ is 1F, which lacks the bottom dot.
    expect_image(art({"#.....##....",
                      ".#....##....",
                      "..#...##....",
                      "...#..##....",
                      "....#.##....",
                      ".....##....."}),
                 only_page(decode_stream(FMT_SIXEL, &d, s)));
}

TEST(DecodeFramed, GeneralDecimalCountColumnsLsbTop) {
    // An ImageWriter-like device: four-digit counts, the top pin in bit 0.
    auto d = described(FMT_GENERAL, 3, 8, {{CTL_PRELINE, "\\eG"}, {CTL_POSTLINE, "\\r\\n"}});
    d.BITWIDTH = 1, d.BITHEIGHT = 8, d.LSBTOPLEFT = true, d.COUNTDESIRED = true, d.COUNTLENGTH = 4;
    // This second call is needed because described() completed the description before the GENERAL
    // fields were set.
    complete_description(d);
    // The count is text here, as COUNTBINARY is not set: 0002 announces two columns. With the top
    // pin in bit 0, 01 is the top dot and 80 the bottom one.
    std::string s = "\x1bG" "0002" + hex("01 80") + "\r\n";
    expect_image(art({"#..", "...", "...", "...", "...", "...", "...", ".#."}),
                 only_page(decode_stream(FMT_GENERAL, &d, s)));
}

TEST(DecodeFramed, GeneralPiecesShiftBiasMarginBinaryCount) {
    // Rows of 4 dots a byte (left-most in bit 3), shifted left 2 and biased by
    // 63, one-byte counts, pieces of 2 bytes, one margin byte.
    auto d = described(FMT_GENERAL, 16, 2, {{CTL_POSTCOUNT, "\\072"}, {CTL_BREAKLINE, "+"}, {CTL_POSTLINE, "\\n"}});
    // Sixteen dots at 4 a byte make 4 bytes a row. Band byte 8 is sent as 8 * 4 + 63 = 95 (5F), 0
    // as 63 (3F) and 1 as 1 * 4 + 63 = 67 (43).
    d.BITWIDTH = 4, d.BITHEIGHT = 1, d.DATASHIFT = 2, d.DATABIAS = 63, d.LINEWIDTH = 2, d.LEFTMARGIN = 1;
    d.COUNTDESIRED = true, d.COUNTBINARY = true, d.COUNTLENGTH = 1;
    complete_description(d);
    // Top row: band bytes 8, 0, 1 sent as 5F 3F 43 after the margin 3F;
    // bottom row blank: count 0, POSTCOUNT, POSTLINE.
    std::string s = hex("03") + ":" + hex("3F 5F 3F") + "+" + hex("01") + ":" + hex("43") + "\n" + hex("00") + ":\n";
    auto r = decode_stream(FMT_GENERAL, &d, s);
    // The first count, 3, includes the margin byte; the second, 1, covers the third data byte, and
    // the blank fourth is not sent. Band byte 8 is column 0 of its group, and 1 in the third byte
    // is column 8 + 3 = 11.
    expect_image(art({"#..........#....",
                      "................"}),
                 only_page(r));
    // The row keeps its bytes as transmitted, still shifted and biased, but without counts, margin
    // or BREAKLINE.
    EXPECT_EQ(hex("5F 3F 43"), std::string(r.rows.at(0).data.begin(), r.rows.at(0).data.end()));
}

TEST(DecodeFramed, BandsColourPassesAndPages) {
    // Four rows cut into two bands; two colour passes; two pages.
    auto d = described(FMT_PCL, 8, 4,
                       {{CTL_PRECOLOR0, "<0>"}, {CTL_PRECOLOR0 + 1, "<1>"}, {CTL_PREPAGE, "["},
                        {CTL_POSTPAGE, "]"}, {CTL_INI, "I"}, {CTL_FINI, "F"}},
                       2);
    d.COLORPASSES = 2;
    ASSERT_EQ(2, d.npasses);
    auto band = [](const char* a, const char* b) { return "1W" + hex(a) + "1W" + hex(b); };
    // A colour pass sends all its bands before the next pass starts, and its colour string comes
    // again before each band. Bands of two rows follow from the top, so 01 in the second band of
    // pass 0 lands in page row 3.
    std::string page1 = "[" "<0>" + band("80", "00") + "<0>" + band("00", "01") +
                        "<1>" + band("00", "40") + "<1>" + band("20", "00") + "]";
    // Only the last row of the second pass has dots, so anything carried over from page 1 would
    // show.
    std::string page2 = "[" "<0>" + band("00", "00") + "<0>" + band("00", "00") +
                        "<1>" + band("00", "00") + "<1>" + band("00", "FF") + "]";
    auto r = decode_stream(FMT_PCL, &d, "I" + page1 + page2 + "F");
    ASSERT_EQ(2u, r.pages.size());
    ASSERT_EQ(2u, r.pages[0].passes.size());
    expect_image(art({"#.......", "........", "........", ".......#"}), r.pages[0].passes[0]);
    expect_image(art({"........", ".#......", "..#.....", "........"}), r.pages[0].passes[1]);
    expect_image(art({"........", "........", "........", "########"}), r.pages[1].passes[1]);
}

TEST(DecodeFramed, BandsTileTheByteRowsFromThePageBottom) {
    // Ten dot rows, EPSON8 (8 a byte row), forced into 2 bands of one byte
    // row: the bottom band holds rows 0..7, the top band rows 8..15, of
    // which 10..15 lie above the page.
    auto d = described(FMT_EPSON8, 1, 10, {}, 2);
    ASSERT_EQ(2, d.npasses);
    ASSERT_EQ(8, d.nrph);
    // Top band: bit 1 is page row 9; bottom band: bit 7 is row 7, bit 0 row 0.
    std::string s = hex("01 00 02") + hex("01 00 81");
    expect_image(art({"#", ".", "#", ".", ".", ".", ".", ".", ".", "#"}),
                 only_page(decode_stream(FMT_EPSON8, &d, s)));
}

TEST(DecodeFramed, TextModeLineEndsAreUndone) {
    auto d = described(FMT_EPSON8, 1, 8, {{CTL_POSTLINE, "\\n"}});
    d.BINARY = false;
    // The column byte 0A was written as 0D 0A, as was the POSTLINE.
    auto r = decode_stream(FMT_EPSON8, &d, hex("01 00 0D 0A 0D 0A"));
    // 0A has bits 3 and 1 set, which are rows 4 and 6 with the top dot in bit 7.
    expect_image(art({".", ".", ".", ".", "#", ".", "#", "."}), only_page(r));
    // Text-mode writing puts 0D before each 0A, so a bare 0A cannot belong to such a stream and is
    // refused. The line_ends::binary option below overrides the description's BINARY setting.
    EXPECT_THROW(decode_stream(FMT_EPSON8, &d, hex("01 00 0A 0D 0A")), decode_error);
    // Bytes as the printer port got them: no carriage returns to undo.
    expect_image(only_page(r), only_page(decode_stream(FMT_EPSON8, &d, hex("01 00 0A 0A"),
                                                       decode_options{line_ends::binary})));
}

}  // namespace

namespace {

// The same device as in GeneralPiecesShiftBiasMarginBinaryCount, used below for the margin and
// shift errors.
device_description general_shifted() {
    auto d = described(FMT_GENERAL, 16, 2, {{CTL_POSTCOUNT, "\\072"}, {CTL_BREAKLINE, "+"}, {CTL_POSTLINE, "\\n"}});
    d.BITWIDTH = 4, d.BITHEIGHT = 1, d.DATASHIFT = 2, d.DATABIAS = 63, d.LINEWIDTH = 2, d.LEFTMARGIN = 1;
    d.COUNTDESIRED = true, d.COUNTBINARY = true, d.COUNTLENGTH = 1;
    complete_description(d);
    return d;
}

TEST(DecodeFramed, MalformedStreamsNameTheOffsetAndWhatWasExpected) {
    auto pcl = described(FMT_PCL, 16, 1, {{CTL_PRELINE, "\\e*b"}});
    auto pcl_fini = described(FMT_PCL, 8, 1, {{CTL_FINI, "F"}});
    auto pcl_page = described(FMT_PCL, 8, 1, {{CTL_PREPAGE, "["}});
    auto epson = described(FMT_EPSON8, 4, 8);
    epson.LEFTMARGIN = 2;
    auto epson_text = described(FMT_EPSON8, 1, 8, {{CTL_POSTLINE, "\\n"}});
    epson_text.BINARY = false;
    auto sixel = described(FMT_SIXEL, 6, 6, {{CTL_POSTLINE, "-"}});
    auto general = general_shifted();
    struct {
        const char* what;
        // This is a reference, so the descriptions above must outlive the table.
        const device_description& dev;
        std::string stream;
        // Offsets count bytes of the stream as passed in, before line ends are undone: in the
        // epson_text case X is byte 5, though it would be byte 4 once 0D 0A has become 0A. In the
        // GENERAL shift case, 40 less the bias 3F is 1, which is no multiple of 4.
        std::size_t offset;
        const char* message;
    } cases[] = {
        {"no PRELINE", pcl, "2W" + hex("80 01"), 0, "expected PRELINE (1B 2A 62), found 32 57 80 01"},
        {"no W", pcl, "\x1b*b2X", 4, "expected \"W\" after the byte count, found 58"},
        {"row too wide", pcl, "\x1b*b3W" + hex("01 02 03"), 3, "a PCL row of 3 bytes is wider than the page's 2 bytes"},
        {"row cut short", pcl, "\x1b*b2W" + hex("80"), 6, "the stream ends inside a PCL row of 2 bytes"},
        {"blank row as 0W", pcl, "\x1b*b0W", 3, "byte count is 0"},
        {"FINI missing", pcl_fini, "1W" + hex("00"), 3, "expected FINI (46) after the last page, found the end"},
        {"bytes after the page", pcl_page, "[1W" + hex("00") + "x", 4, "expected PREPAGE (5B), found 78"},
        {"count within the margin", epson, hex("02 00 00 00"), 0, "leaves no data after the 2 margin columns"},
        {"margin not blank", epson, hex("03 00 00 05 01"), 3, "expected a blank margin column (00), found 05"},
        {"offset of the file as given", epson_text, hex("01 00 01 0D 0A") + "X", 5,
         "expected the two bytes of an EPSON8 column count"},
        {"sixel run too wide", sixel, "!7~-", 0, "a run of 7 columns from column 0 goes past the row's 6 columns"},
        {"sixel row without its end", sixel, "!4~-", 3, "expected sixel data for the last 2 columns"},
        {"GENERAL margin byte", general, hex("03") + ":" + hex("40 5F 3F"), 2, "expected margin byte 3F, found 40"},
        {"GENERAL shift", general, hex("02") + ":" + hex("3F 40") + "\n" + hex("00") + ":\n", 3,
         "data byte 40 cannot come from DATASHIFT 2 and DATABIAS 63"},
    };
    for (const auto& c : cases) {
        try {
            decode_stream(c.dev.FORMAT, &c.dev, c.stream);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const decode_error& e) {
            EXPECT_EQ(c.offset, e.offset) << c.what << ": " << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << c.what << ": " << e.what();
            char head[40];
            std::snprintf(head, sizeof head, "offset %zu (0x%zx): ", c.offset, c.offset);
            // rfind with position 0 tests for a prefix: the message has to begin with the offset
            // in decimal and hex, such as "offset 5 (0x5): ".
            EXPECT_EQ(0u, std::string(e.what()).rfind(head, 0)) << c.what << ": " << e.what();
        }
    }
}

// These errors are std::invalid_argument and not decode_error, because the arguments are at fault
// and no stream offset applies; three of the four are raised even for an empty stream. GENERAL
// names no printer language, so it cannot be read without a description.
TEST(DecodeFramed, DescriptionsThatCannotFrameRowsAreRefused) {
    auto sixel = described(FMT_SIXEL, 6, 6);
    EXPECT_THROW(decode_stream(FMT_SIXEL, &sixel, "~"), std::invalid_argument);
    auto general = described(FMT_GENERAL, 8, 8);
    EXPECT_THROW(decode_stream(FMT_GENERAL, &general, ""), std::invalid_argument);
    EXPECT_THROW(decode_stream(FMT_PCL, &general, ""), std::invalid_argument);  // the device is GENERAL
    EXPECT_THROW(decode_stream(FMT_GENERAL, nullptr, ""), std::invalid_argument);
}

TEST(DecodeLanguage, PclRasterTransfersAndRowSkips) {
    // "\x1b" and "E" are separate literals because E is a hex digit and would otherwise be read as
    // part of the escape. Here 0W stands for a blank row, though a described stream refuses it,
    // and 1Y skips another, so 40 lands in row 3.
    std::string s = "\x1b" "E\x1b*r1A\x1b*b0M\x1b*b2W" + hex("80 01") + "\x1b*b0W\x1b*b1Y\x1b*b1W" + hex("40") +
                    "\x1b*rB\x1b" "E";
    expect_image(art({"#..............#",
                      "................",
                      "................",
                      ".#.............."}),
                 only_page(decode_stream(FMT_PCL, nullptr, s)));
}

TEST(DecodeLanguage, EpsonBitImagesLineSpacingAndPages) {
    // ESC A 8: a line feed moves down 8 dots (and back to the left edge).
    std::string page = "\x1b" "A" + hex("08") + "\x1bL" + hex("02 00 80 01") + "\r\n" + "\x1b*" + hex("01 01 00 01") +
                       "\n\f";
    auto r = decode_stream(FMT_EPSON8, nullptr, page + page);
    ASSERT_EQ(2u, r.pages.size());
    // ESC L draws two columns in rows 0 to 7, and the line feed moves down 8, so 01 in the ESC *
    // image is row 8 + 7 = 15. The line feed before the form feed adds no height.
    bitmap expected(2, 16);
    expected.set(0, 0), expected.set(1, 7), expected.set(0, 15);
    expect_image(expected, r.pages[0].passes[0]);
    expect_image(expected, r.pages[1].passes[0]);
}

TEST(DecodeLanguage, PrintronixPlotLines) {
    std::string s = hex("41 60 05 0A 05 0A 40 41 05 0A");
    expect_image(art({"#..........#",
                      "............",
                      "......#....."}),
                 only_page(decode_stream(FMT_PRINTRONIX, nullptr, s)));
}

TEST(DecodeLanguage, SixelImageSizedByRasterAttributes) {
    std::string s = "\x1bPq\"1;1;6;12#0;2;0;0;0#1!3ABB?-\x1b\\";
    // The data fills a single band of 6 rows; the height of 12 comes from the raster attributes
    // 1;1;6;12. Register 1 is never defined, and its dots still count as ink.
    bitmap expected(6, 12);
    for (int x : {3, 4}) expected.set(x, 0);
    for (int x : {0, 1, 2, 3, 4}) expected.set(x, 1);
    expect_image(expected, only_page(decode_stream(FMT_SIXEL, nullptr, s)));
}

// A row painted in a register defined white is paper: drawing in black
// over it after '$' is the ink, and white over ink takes it away again.
// Registers defined in other colours (HLS as well as RGB) are ink.
TEST(DecodeLanguage, SixelDotsInAWhiteRegisterArePaper) {
    std::string s = "\x1bPq#0;2;100;100;100#1;2;0;0;0#0!6~$#1~~?~-#0!6~$#1!3@$#0?~-"
                    "#2;1;0;95;0#3;1;0;50;100#2~#3~\x1b\\";
    // In the second band black sets the top dots of columns 0 to 2, then white in column 1 clears
    // the middle one. In the third, register 2 is HLS with lightness 95 and counts as white, so
    // column 0 stays paper, while register 3 at lightness 50 is ink.
    expect_image(art({"##.#..",
                      "##.#..",
                      "##.#..",
                      "##.#..",
                      "##.#..",
                      "##.#..",
                      "#.#...",
                      "......",
                      "......",
                      "......",
                      "......",
                      "......",
                      ".#....",
                      ".#....",
                      ".#....",
                      ".#....",
                      ".#....",
                      ".#...."}),
                 only_page(decode_stream(FMT_SIXEL, nullptr, s)));
}

TEST(DecodeLanguage, MalformedStreams) {
    struct {
        raster_format f;
        std::string stream;
        // Truncated input is reported at the end of the stream: ESC L, a two-byte count and one of
        // five columns make 5 bytes, so the offset is 5. An unknown command is reported at its
        // ESC.
        std::size_t offset;
        const char* message;
    } cases[] = {
        {FMT_PCL, "\x1b*b5M\x1b*b1W" + hex("00"), 10, "raster compression mode 5 is not decoded"},
        {FMT_PCL, "\x1b*b", 3, "expected the parameter letter"},
        {FMT_PCL, "x", 0, "expected a PCL escape sequence or raster row, found 78"},
        {FMT_EPSON8, "\x1b~", 0, "ESC 7E is not an EPSON command"},
        {FMT_EPSON8, "\x1bL" + hex("05 00 01"), 5, "the stream ends inside a bit-image row of 5 columns"},
        {FMT_EPSON8, "A", 0, "printable character 41 outside bit-image data"},
        {FMT_PRINTRONIX, hex("41 20 0A"), 1, "byte 20 is not plot data"},
        {FMT_PRINTRONIX, hex("41 41"), 2, "expected LF at the end of the last plot line"},
        {FMT_SIXEL, "\x1bPq~~", 5, "expected the string terminator"},
        {FMT_SIXEL, "x", 0, "outside a sixel image"},
    };
    for (const auto& c : cases) {
        try {
            decode_stream(c.f, nullptr, c.stream);
            ADD_FAILURE() << gelvane::test::to_hex(c.stream) << ": no error";
        } catch (const decode_error& e) {
            EXPECT_EQ(c.offset, e.offset) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
    }
}

}  // namespace
