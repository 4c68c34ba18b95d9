// The print-file reader: the header check, byte classes and text runs, the
// ESC R grammar and its parameter slots, the trace line and the dispatch.
#include "reader/reader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "device/device_fixture.h"
#include "support/harness.h"
#include "reader/page_commands.h"
#include "render/line.h"
#include "render/text.h"

namespace gelvane::test {
namespace {

const std::string ESC = "\x1b";

class Reader : public DeviceTest {
protected:
    // The first n ESC R parameter slots.
    std::vector<std::int16_t> params(int n) const {
        return std::vector<std::int16_t>(session_->reading.params, session_->reading.params + n);
    }
};

TEST_F(Reader, CheckPrintFileAcceptsEscPRAndRewinds) {
    // A carriage return before the header vanishes before the check.
    feed("\r" + ESC + "PRX=1" + ESC + "\\AB");
    check_print_file(*session_, "a.prn");
    EXPECT_EQ(ESC + "PRX=1" + ESC + "\\AB", rest());
}

TEST_F(Reader, CheckPrintFileRejectsEmptyAndForeignFiles) {
    const std::string bad = "Bad file format.  A print file begins with ESC P R.  GELVANE_PRINTER may be set to the wrong device name.";
    struct {
        std::string bytes, message;
    } cases[] = {
        {"", "Input file a.prn is empty."},
        {"\x1a" + ESC + "PR", "Input file a.prn is empty."},  // 0x1A ends the file at once
        {"\r\r", "Input file a.prn is empty."},
        {ESC + "PX", bad},
        {ESC + "P", bad},
        {ESC, bad},
        {"PR", bad},
        {ESC + "pR", bad},
        {ESC + "P\x1aR", bad},
    };
    for (auto& c : cases) {
        feed(c.bytes);
        EXPECT_EQ(c.message, fatal_message([&] { check_print_file(*session_, "a.prn"); })) << to_hex(c.bytes);
    }
    // A long path is named whole.
    static const std::string long_name = std::string(300, 'd') + "/" + std::string(400, 'f') + ".prn";
    feed("");
    EXPECT_EQ("Input file " + long_name + " is empty.", fatal_message([&] { check_print_file(*session_, long_name); }));
}

TEST_F(Reader, PageEndsAtFormFeedOrEndOfFile) {
    feed("AB\x0c" "CD");
    EXPECT_EQ(1, read_page_content(*session_));
    EXPECT_EQ(std::vector<std::string>{"AB"}, g_text_runs);
    EXPECT_EQ(0, read_page_content(*session_));
    EXPECT_EQ((std::vector<std::string>{"AB", "CD"}), g_text_runs);

    g_text_runs.clear();
    feed("AB\x1a" "CD\x0c");  // nothing after 0x1A is read
    EXPECT_EQ(0, read_page_content(*session_));
    EXPECT_EQ(std::vector<std::string>{"AB"}, g_text_runs);
}

TEST_F(Reader, TextRunsAreCutAt150Bytes) {
    struct {
        int length;
        std::vector<int> runs;
    } cases[] = {
        {1, {1}}, {149, {149}}, {150, {150}}, {151, {150, 1}}, {300, {150, 150}}, {400, {150, 150, 100}},
    };
    for (auto& c : cases) {
        std::string text;
        for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
        g_text_runs.clear();
        feed(text);
        EXPECT_EQ(0, read_page_content(*session_));
        std::vector<int> lengths;
        std::string joined;
        for (auto& r : g_text_runs) {
            lengths.push_back(static_cast<int>(r.size()));
            joined += r;
        }
        EXPECT_EQ(c.runs, lengths) << c.length;
        EXPECT_EQ(text, joined) << c.length;
    }
}

TEST_F(Reader, OnlyBytes20ToA8AreText) {
    // Every byte that is neither text nor ESC, GS or FF splits the run and is dropped.
    // A carriage return never arrives, so it does not split a run.
    std::string file = " \x7f\r\xa8";
    std::vector<std::string> want = {" \x7f\xa8"};
    for (int b : {0x00, 0x01, 0x09, 0x0A, 0x0B, 0x0E, 0x1C, 0x1E, 0x1F, 0xA9, 0xC0, 0xFF}) {
        file += static_cast<char>(b);
        file += "x";
        want.push_back("x");
    }
    feed(file);
    EXPECT_EQ(0, read_page_content(*session_));
    EXPECT_EQ(want, g_text_runs);
}

TEST_F(Reader, TextBeforeACommandIsDrawnFirst) {
    std::vector<std::pair<int, int>> at;
    static std::vector<std::pair<int, int>>* where;
    where = &at;
    static format_routines routines = recording_routines;
    routines.textout = [](band_context&, std::int16_t x, std::int16_t y, std::int16_t, const std::uint8_t*, int) {
        where->emplace_back(x, y);
    };
    dev_->fmt = &routines;
    feed("AB" + ESC + "R5;6MCD");
    read_page_content(*session_);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {5, 6}}), at);
}

// Reads one ESC R command's parameters from bytes (ESC R already consumed).
struct esc_r_case {
    std::string bytes;
    std::vector<std::int16_t> params;
    int final_byte;
    std::string after;  // what the stream holds afterwards
};

TEST_F(Reader, EscRGrammar) {
    const int eof = text_stream::eof;
    esc_r_case cases[] = {
        {"M", {0}, 'M', ""},
        {"10;20M", {10, 20}, 'M', ""},
        {"?5M", {5}, 'M', ""},
        {"<5M", {5}, 'M', ""},
        {"=5M", {5}, 'M', ""},
        {">5M", {5}, 'M', ""},
        {"??5M", {0}, '?', "5M"},  // only one marker byte
        {"5 M", {5}, ' ', "M"},
        {"-M", {0}, 'M', ""},
        {"-5;-;7M", {-5, 0, 7}, 'M', ""},
        {";;", {0, 0, 0}, eof, ""},
        {"5-3M", {5}, '-', "3M"},
        {"--5M", {0}, '-', "5M"},
        {"40000M", {-25536}, 'M', ""},
        {"65535M", {-1}, 'M', ""},
        {"-32768M", {-32768}, 'M', ""},
        {"007M", {7}, 'M', ""},
        {"5\x0c" "AB", {5}, 0x0C, "AB"},
        {"5\x1b" "AB", {5}, 0x1B, "AB"},
        {"5\xff", {5}, 0xFF, ""},
        {"5", {5}, eof, ""},
        {"5;", {5, 0}, eof, ""},
        {"", {0}, eof, ""},
        {"1\r2;\r-\r3\rM", {12, -3}, 'M', ""},  // carriage returns never arrive
        {"\r?5\r;6\r", {5, 6}, eof, ""},
        {"12\x1a" "5M", {12}, eof, ""},  // 0x1A ends the file inside a number
        {"7;\x1a" "5M", {7, 0}, eof, ""},
        // Numbers of seven, eight and more digits wrap as digit by digit.
        {"1234567;12345678M", {-10617, 24910}, 'M', ""},
        {"123456789;99999999M", {-13035, -7937}, 'M', ""},
        {"98765432109876;-00000000000000000005M", {15156, -5}, 'M', ""},
        {"0000000012;00000007M", {12, 7}, 'M', ""},
        {"1234\r5678\r9M", {-13035}, 'M', ""},
        {"12345:M", {12345}, ':', "M"},  // the bytes either side of the digits
        {"7/;M", {7}, '/', ";M"},
        {"31\xb9" "5M", {31}, 0xB9, "5M"},
    };
    // Each case alone, and again after ESC R and with text after it, read
    // from a buffer that holds the command: its numbers are then read in
    // words of eight bytes where the buffer holds that many.
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    for (auto& c : cases) {
        for (const bool followed : {false, true}) {
            if (followed && c.final_byte == eof) continue;
            if (followed) {
                feed(ESC + "R" + c.bytes + text);
                session_->in->get();
                session_->in->get();
            } else {
                feed(c.bytes);
            }
            int final_byte = read_esc_r(*session_, 0);
            std::vector<std::int16_t> got = params(session_->reading.nparams);
            const std::string what = to_hex(c.bytes) + (followed ? " followed by text" : "");
            EXPECT_EQ(c.params, got) << what;
            EXPECT_EQ(c.final_byte, final_byte) << what;
            EXPECT_EQ(c.after + (followed ? text : ""), rest()) << what;
        }
    }
}

// Commands and text runs of every length, some with carriage returns
// inside, over several buffer refills: each command's slots, final byte and
// end position, and the text between them, are those its bytes say,
// wherever a refill falls.
TEST_F(Reader, CommandsAcrossBufferRefills) {
    struct command {
        std::vector<std::int16_t> params;
        int final_byte;
        std::int64_t end;
        std::string text;
    };
    std::vector<command> want;
    std::string file;
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    while (file.size() < 3 * 65536) {
        command c;
        file += ESC + "R";
        const unsigned count = 1 + next(5);
        for (unsigned i = 0; i < count; ++i) {
            const long v = static_cast<long>(next(140000)) - 70000;
            std::string digits = std::to_string(v);
            if (next(4) == 0) digits.insert(next(static_cast<unsigned>(digits.size()) + 1), "\r");
            file += digits + (i + 1 < count ? ";" : "");
            c.params.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
        }
        c.final_byte = "MQZ"[next(3)];
        file += static_cast<char>(c.final_byte);
        c.end = static_cast<std::int64_t>(file.size());
        c.text = std::string(next(200), static_cast<char>('a' + next(26)));
        file += c.text;
        want.push_back(c);
    }
    feed(file);
    for (const command& c : want) {
        ASSERT_EQ(ESC[0], session_->in->get());
        ASSERT_EQ('R', session_->in->get());
        ASSERT_EQ(c.final_byte, read_esc_r(*session_, 0));
        ASSERT_EQ(c.params, params(session_->reading.nparams));
        ASSERT_EQ(c.end, session_->in->tell());
        g_text_runs.clear();
        std::string text;
        if (!c.text.empty()) {
            const int next_byte = session_->in->take_while([](int b) { return b != 0x1B; }, [&text](int b) {
                text += static_cast<char>(b);
            });
            session_->in->unget(next_byte);
        }
        ASSERT_EQ(c.text, text);
    }
    // The same file read as page content: the text runs arrive whole, cut at 150 bytes.
    feed(file);
    g_text_runs.clear();
    EXPECT_EQ(0, read_page_content(*session_));
    std::vector<std::string> runs;
    for (const command& c : want)
        for (std::size_t at = 0; at < c.text.size(); at += 150) runs.push_back(c.text.substr(at, 150));
    EXPECT_EQ(runs, g_text_runs);
}

TEST_F(Reader, ParameterSlotsResetOnlySlotsZeroAndOne) {
    feed("1;2;3;4L");
    read_esc_r(*session_, 0);
    feed("5;6L");
    read_esc_r(*session_, 0);
    EXPECT_EQ(2, session_->reading.nparams);
    EXPECT_EQ((std::vector<std::int16_t>{5, 6, 3, 4}), params(4));

    feed("7M");
    read_esc_r(*session_, 0);
    EXPECT_EQ((std::vector<std::int16_t>{7, 0, 3, 4}), params(4));

    // The default value fills the slots a command leaves out.
    feed(";M");
    read_esc_r(*session_, 9);
    EXPECT_EQ((std::vector<std::int16_t>{9, 9, 3, 4}), params(4));
}

TEST_F(Reader, ParametersAfterTheTwentiethAreDropped) {
    std::string bytes;
    for (int i = 1; i <= 25; ++i) bytes += std::to_string(i * 100) + (i < 25 ? ";" : "");
    feed(bytes + "ZAB");
    EXPECT_EQ('Z', read_esc_r(*session_, 0));
    EXPECT_EQ(20, session_->reading.nparams);
    EXPECT_EQ(2000, session_->reading.params[19]);
    EXPECT_EQ("AB", rest());
}

TEST_F(Reader, EscRTraceLine) {
    run_.trace = TRACE_INPUT;
    std::string many;
    std::string many_trace = "[ESC R";
    for (int i = 1; i <= 25; ++i) {
        many += std::to_string(i) + (i < 25 ? ";" : "Z");
        if (i <= 20) many_trace.append(" ").append(std::to_string(i));
    }
    struct {
        std::string bytes, line;
    } cases[] = {
        {"10;20Z", "[ESC R 10 20 Z]\n"},
        {"Z", "[ESC R 0 Z]\n"},
        {"-7;;40000Z", "[ESC R -7 0 -25536 Z]\n"},
        {many, many_trace + " Z]\n"},
        {"5", "[ESC R 5 \xff]\n"},  // the end of the file
    };
    std::string want;
    for (auto& c : cases) {
        feed(c.bytes);
        do_esc_r(*session_);
        want += c.line;
    }
    EXPECT_EQ(want, trace());
}

TEST_F(Reader, NoTraceWithoutBitTwo) {
    run_.trace = TRACE_PLAN | TRACE_OUTPUT | TRACE_CLIP;
    feed("1;2Z");
    do_esc_r(*session_);
    EXPECT_EQ("", trace());
}

TEST_F(Reader, DispatchesStateCommands) {
    dev_->LITERALTERM = '"';
    feed(ESC + "R100;200M" + ESC + "R4T" + ESC + "R-3H" + ESC + "R6C");
    EXPECT_EQ(0, read_page_content(*session_));
    EXPECT_EQ(100, session_->reading.curx);
    EXPECT_EQ(200, session_->reading.cury);
    EXPECT_EQ(4, dev_->linetype);
    EXPECT_EQ(0xF0, dev_->dashbits);
    EXPECT_EQ(-3, session_->reading.fillpat);
    EXPECT_EQ(6, dev_->color);

    feed(ESC + "R7M" + ESC + "R3X" + ESC + "R40;50S");
    read_page_content(*session_);
    EXPECT_EQ(7 + 22, session_->reading.curx);  // the move, then the marker's advance of charw
    EXPECT_EQ(0, session_->reading.cury);
    EXPECT_EQ(std::vector<std::string>{"\x19"}, g_text_runs);
    EXPECT_EQ(40, session_->reading.charw);
    EXPECT_EQ(50, session_->reading.charh);
}

TEST_F(Reader, FontCommandDecidesTheTextRoutine) {
    feed(ESC + "R0FAB");  // stroked, not a bitmap run
    read_page_content(*session_);
    EXPECT_EQ(0, dev_->font);
    EXPECT_TRUE(g_text_runs.empty());
    feed(ESC + "R2FAB");
    read_page_content(*session_);
    EXPECT_EQ(2, dev_->font);
    EXPECT_EQ(std::vector<std::string>{"AB"}, g_text_runs);
    feed(ESC + "R9F");
    EXPECT_EQ("Font code 9 not supported.", fatal_message([&] { read_page_content(*session_); }));
}

TEST_F(Reader, SpaceInsideParametersEndsTheCommand) {
    // ESC R 5 M: the blank is the final byte and M is text.
    feed(ESC + "R5 M");
    read_page_content(*session_);
    EXPECT_EQ(22, session_->reading.curx);  // no move: only the text's advance of charw
    EXPECT_EQ(std::vector<std::string>{"M"}, g_text_runs);
}

TEST_F(Reader, FormFeedAsFinalByteDoesNotEndThePage) {
    feed(ESC + "R5\x0c" "AB\x0c" "CD");
    EXPECT_EQ(1, read_page_content(*session_));
    EXPECT_EQ(std::vector<std::string>{"AB"}, g_text_runs);
    EXPECT_EQ("CD", rest());
}

TEST_F(Reader, OtherEscapesAreDropped) {
    feed(ESC + "QAB" + ESC + ESC + "CD" + ESC + "\x0c" "EF" + ESC);
    EXPECT_EQ(0, read_page_content(*session_));
    // ESC ESC drops both; ESC FF drops the form feed with the ESC.
    EXPECT_EQ((std::vector<std::string>{"AB", "CD", "EF"}), g_text_runs);
}

TEST_F(Reader, ForeignEscPStringIsSkipped) {
    run_.trace = TRACE_INPUT;
    feed(ESC + "Pq junk;1=2" + ESC + "\\AB" + ESC + "P" + ESC + "\\CD");
    EXPECT_EQ(0, read_page_content(*session_));
    EXPECT_EQ((std::vector<std::string>{"AB", "CD"}), g_text_runs);
    EXPECT_EQ("[ESC P (dcs)...]\n[TEXT( 2) 'AB']\n[ESC P (dcs)...]\n[TEXT( 2) 'CD']\n", trace());
    EXPECT_EQ(0, dev_->WIDTH);
    EXPECT_EQ(nullptr, dev_->band);
}

TEST_F(Reader, EndOfFileInsideACommandEndsThePage) {
    for (std::string tail : {ESC, ESC + "R", ESC + "R12;", ESC + "P", ESC + "Pq", ESC + "Pq" + ESC}) {
        feed("A" + tail);
        EXPECT_EQ(0, read_page_content(*session_)) << to_hex(tail);
    }
}

std::set<std::pair<int, int>> g_pixels;

TEST_F(Reader, LinesBoxesAndVectorsReachTheDrawing) {
    g_pixels.clear();
    run_.setup_hook = [](print_session& s) {
        device& d = s.dev;
        // Every dot through the recording setter.
        static format_routines routines{};
        routines = *d.fmt;
        routines.setpix = [](band_context&, std::int16_t x, std::int16_t y) { g_pixels.emplace(x, y); };
        routines.xrun = default_xrun;
        routines.yrun = default_yrun;
        d.fmt = &routines;
    };
    using px = std::set<std::pair<int, int>>;
    // The second line takes its end point from slots 2 and 3 of the first.
    feed(ESC + "PRWIDTH=40:HEIGHT=40:FORMAT=PCL" + ESC + "\\" + ESC + "R1;2;3;4L" + ESC + "R5;6L\x0c");
    EXPECT_EQ(1, read_page_content(*session_));
    EXPECT_EQ((px{{1, 2}, {2, 3}, {3, 4}, {5, 6}, {4, 5}}), g_pixels);

    // A solid box from (2, 3), 3 wide and 2 high.
    g_pixels.clear();
    feed(ESC + "R7H" + ESC + "R2;3;3;2B");
    read_page_content(*session_);
    EXPECT_EQ((px{{2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}), g_pixels);

    // Vectors: a move to (0, 0), a line to (1, 0); the ESC that ends them is a command.
    g_pixels.clear();
    feed("\x1d\x20\x60\x20\x40\x41" + ESC + "R9;8M");
    read_page_content(*session_);
    EXPECT_EQ((px{{0, 0}, {1, 0}}), g_pixels);
    EXPECT_EQ(9, session_->reading.curx);
    EXPECT_EQ(8, session_->reading.cury);
}

TEST_F(Reader, TextBeforeDeviceSetupStopsTheRun) {
    dev_->fmt = nullptr;  // as before the setup
    feed("AB");
    EXPECT_EQ("Incorrect file format - no initialization.", fatal_message([&] { read_page_content(*session_); }));
}

}  // namespace
}  // namespace gelvane::test
