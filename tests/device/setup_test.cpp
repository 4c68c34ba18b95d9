// Device setup: its checks in their order, the defaults and derived page
// geometry, the routines chosen per format, opening the output, and the reset.
#include "setup/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/dcs.h"
#include "device/device_fixture.h"
#include "output/drivers.h"
#include "page/page.h"
#include "render/line.h"
#include "render/runs.h"
#include "render/text.h"
#include "support/harness.h"

namespace gelvane::test {
namespace {

// Drives the device setup from the text of an initialization command to a descriptor ready for
// drawing. The Setup tests feed one command to dcs_read and compare the fatal message, or the
// sizes, defaults and routines left in dev_. The Openout tests look at how the output is chosen
// and opened, partly by calling openout directly, and the SetupRun tests repeat the main cases
// with the whole program. A descriptor takes one command, so tests that try several call
// device_reset in between; the output and the run-wide keywords live in run_ and outlast that
// reset. The constant here is ESC backslash, which ends a command.
const std::string ST = "\x1b\\";

class Setup : public DeviceTest {
protected:
    // Reads a Device-initialization command with these pairs; returns the
    // message the setup stops with, "" when it succeeds.
    std::string setup(const std::string& pairs) {
        // The text starts at the R, after the ESC P that opens the command in a complete print
        // file.
        feed("R" + pairs + ST);
        return fatal_message([&] { dcs_read(*session_); });
    }
};

// Where a case breaks two rules, the expected message shows which check comes first: width,
// height, format, color passes, literal position, then bits per byte. WIDTH=70000 passes because
// it is cut to 16 bits before the check: 70000 - 65536 = 4464, which is positive.
TEST_F(Setup, ChecksInTheirOrder) {
    // Satisfies the three required keywords, so that the cases built on it reach the later checks.
    // The closing colon lets more pairs be appended.
    const std::string base = "WIDTH=80:HEIGHT=16:FORMAT=GENERAL:";
    struct {
        std::string pairs, message;
    } cases[] = {
        {"", "Device WIDTH must be specified."},
        {"WIDTH=0:HEIGHT=0", "Device WIDTH must be specified."},
        {"WIDTH=-5:HEIGHT=10:FORMAT=PCL", "Device WIDTH must be specified."},
        {"WIDTH=70000:HEIGHT=1:FORMAT=PCL", ""},  // wraps to 4464
        {"WIDTH=10:FORMAT=PCL", "Device HEIGHT must be specified."},
        {"WIDTH=10:HEIGHT=-1", "Device HEIGHT must be specified."},
        {"WIDTH=10:HEIGHT=10:COLORPASSES=9", "Device Raster FORMAT must be specified."},
        {base + "COLORPASSES=5", "There can be at most four color passes."},
        {base + "LITERALPOS=5", "LITPOS must be 1, 2, 3, or 4."},
        {base + "COLORPASSES=5:LITERALPOS=5", "There can be at most four color passes."},
        {base + "BITWIDTH=2:BITHEIGHT=2", "Inconsistent number of bits per byte (2x,2y)"},
        {base + "BITWIDTH=9", "Inconsistent number of bits per byte (9x,1y)"},
        {base + "BITHEIGHT=9", "Inconsistent number of bits per byte (1x,9y)"},
        {base + "BITWIDTH=2:BITHEIGHT=2:LITERALPOS=5", "LITPOS must be 1, 2, 3, or 4."},
        {base + "BITWIDTH=8:BITHEIGHT=1", ""},
        {base + "BITWIDTH=1:BITHEIGHT=8", ""},
        {base + "BITWIDTH=-3:BITHEIGHT=0", ""},
        // Only GENERAL keeps the command's bits per byte.
        {"WIDTH=80:HEIGHT=16:FORMAT=SIXEL:BITWIDTH=8:BITHEIGHT=3", ""},
        {"WIDTH=80:HEIGHT=16:FORMAT=PCL:BITWIDTH=9:BITHEIGHT=9", ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.message, setup(c.pairs)) << c.pairs;
        // Without this the next case would meet an initialized descriptor and stop with the
        // message about a second command.
        device_reset(*dev_);
    }
}

// The size is rounded up to whole raster dots, and the sum used for that must fit in 16 bits:
// 32700 + 68 - 1 = 32767 passes, while 69 gives 32768 and is refused. The resolution is limited by
// the sum of its squares: 181 and 2 give 32761 + 4 = 32765, but 181 and 3 give 32770.
TEST_F(Setup, SizesBeyond16BitsAreRefused) {
    struct {
        std::string pairs, message;
    } cases[] = {
        {"WIDTH=32767:HEIGHT=32767", ""},
        {"WIDTH=32767:HEIGHT=10:XRES=2", "Device WIDTH 32767 too large for XRES 2."},
        {"WIDTH=32700:HEIGHT=10:XRES=68", ""},
        {"WIDTH=32700:HEIGHT=10:XRES=69", "Device WIDTH 32700 too large for XRES 69."},
        {"WIDTH=10:HEIGHT=32767:YRES=2", "Device HEIGHT 32767 too large for YRES 2."},
        {"WIDTH=10:HEIGHT=32700:YRES=69", "Device HEIGHT 32700 too large for YRES 69."},
        {"WIDTH=100:HEIGHT=100:XRES=181:YRES=2", ""},  // 32765
        {"WIDTH=100:HEIGHT=100:XRES=181:YRES=3", "Device resolution XRES 181, YRES 3 too large."},
        {"WIDTH=100:HEIGHT=100:XRES=128:YRES=128", "Device resolution XRES 128, YRES 128 too large."},
        {"WIDTH=100:HEIGHT=100:XRES=1:YRES=182", "Device resolution XRES 1, YRES 182 too large."},
        {"WIDTH=100:HEIGHT=100:XRES=-200:YRES=0", ""},  // both become 1
        // The range checks come after the required keywords, before the others.
        {"WIDTH=32767:XRES=2", "Device HEIGHT must be specified."},
        {"WIDTH=32767:HEIGHT=10:XRES=2:COLORPASSES=5", "Device WIDTH 32767 too large for XRES 2."},
    };
    for (auto& c : cases) {
        std::string pairs = c.pairs;
        // The one case without HEIGHT stops before the format is looked at, so it needs none. The
        // change is made to a copy, which keeps the failure text equal to the table.
        if (pairs.find("HEIGHT") != std::string::npos) pairs += ":FORMAT=PCL";
        EXPECT_EQ(c.message, setup(pairs)) << c.pairs;
        device_reset(*dev_);
    }
}

// Divisions round up. In the first case 1000 / 3 gives 334 dots, 334 / 8 gives 42 bytes in a row,
// and 42 * 10 rows gives an lsize of 420. With 8 bits in height the rows shrink instead: 17 / 8
// gives a byh of 3. SIXEL, EPSON8, PRINTRONIX and PCL bring their own bits per byte, so the
// BITWIDTH=8 given with SIXEL is replaced by 1.
TEST_F(Setup, PageGeometry) {
    struct {
        std::string pairs;
        std::int16_t rpw, rph, bitwidth, bitheight, minsize, byh;
        // Needs 32 bits: the largest page here takes 4096 * 32767 = 134213632 bytes.
        std::int32_t lsize;
        // Is 1 in the cases whose BITWIDTH ends as 1, including one bit by one bit, and 0 in the
        // others.
        std::uint8_t colbytes;
    } cases[] = {
        {"WIDTH=1000:HEIGHT=10:XRES=3:FORMAT=PCL", 334, 10, 8, 1, 42, 10, 420, 0},
        {"WIDTH=100:HEIGHT=50:XRES=0:YRES=-4:FORMAT=GENERAL", 100, 50, 1, 1, 100, 50, 5000, 1},
        {"WIDTH=1001:HEIGHT=3:FORMAT=GENERAL:BITWIDTH=8:BITHEIGHT=1", 1001, 3, 8, 1, 126, 3, 378, 0},
        {"WIDTH=10:HEIGHT=17:FORMAT=GENERAL:BITWIDTH=1:BITHEIGHT=8", 10, 17, 1, 8, 10, 3, 30, 1},
        {"WIDTH=20:HEIGHT=13:FORMAT=SIXEL:BITWIDTH=8", 20, 13, 1, 6, 20, 3, 60, 1},
        {"WIDTH=30:HEIGHT=17:YRES=2:FORMAT=EPSON8", 30, 9, 1, 8, 30, 2, 60, 1},
        {"WIDTH=13:HEIGHT=4:FORMAT=PRINTRONIX", 13, 4, 6, 1, 3, 4, 12, 0},
        {"WIDTH=2400:HEIGHT=3000:FORMAT=PCL", 2400, 3000, 8, 1, 300, 3000, 900000, 0},
        {"WIDTH=32767:HEIGHT=32767:FORMAT=GENERAL:BITWIDTH=8", 32767, 32767, 8, 1, 4096, 32767, 134213632, 0},
    };
    for (auto& c : cases) {
        ASSERT_EQ("", setup(c.pairs)) << c.pairs;
        EXPECT_EQ(c.rpw, dev_->rpw) << c.pairs;
        EXPECT_EQ(c.rph, dev_->rph) << c.pairs;
        EXPECT_EQ(c.bitwidth, dev_->BITWIDTH) << c.pairs;
        EXPECT_EQ(c.bitheight, dev_->BITHEIGHT) << c.pairs;
        EXPECT_EQ(c.minsize, dev_->minsize) << c.pairs;
        EXPECT_EQ(c.byh, dev_->byh) << c.pairs;
        EXPECT_EQ(c.lsize, dev_->lsize) << c.pairs;
        EXPECT_EQ(c.colbytes, dev_->colbytes) << c.pairs;
        // The band is planned and the window stands at the top of the page.
        EXPECT_NE(nullptr, dev_->band) << c.pairs;
        // Compared with HEIGHT and not with rph, because the two differ once YRES exceeds 1: the
        // EPSON8 case has 17 against 9.
        EXPECT_EQ(dev_->HEIGHT, dev_->ntopy) << c.pairs;
        device_reset(*dev_);
    }
}

// The step is ten times the diagonal of one raster dot, kept as an integer. For 3 and 4 it is 10 *
// 5 = 50; for 1 and 1 it is 14.14, stored as 14. The case 0 and -1 gives 14 too, since both
// resolutions become 1 first.
TEST_F(Setup, DiagonalStep) {
    struct {
        int xres, yres;
        std::int16_t diagstep;
    } cases[] = {{1, 1, 14}, {2, 2, 28}, {3, 4, 50}, {10, 1, 100}, {0, -1, 14}, {181, 1, 1810}};
    for (auto& c : cases) {
        std::string pairs = "WIDTH=200:HEIGHT=200:FORMAT=PCL:XRES=" + std::to_string(c.xres) +
                            ":YRES=" + std::to_string(c.yres);
        ASSERT_EQ("", setup(pairs));
        EXPECT_EQ(c.diagstep, dev_->diagstep) << c.xres << "," << c.yres;
        device_reset(*dev_);
    }
}

TEST_F(Setup, Defaults) {
    // Values out of range are replaced without a message. LITERALTERM is not given at all, so its
    // field is still zero when the setup picks the double quote.
    ASSERT_EQ("", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL:DATASHIFT=-3:LEFTMARGIN=-1:LINEWIDTH=0:COLORPASSES=0:"
                        "LITERALPOS=-1"));
    EXPECT_EQ(0, dev_->DATASHIFT);
    EXPECT_EQ(0, dev_->LEFTMARGIN);
    EXPECT_EQ(10000, dev_->LINEWIDTH);
    EXPECT_EQ(1, dev_->COLORPASSES);
    EXPECT_EQ(2, dev_->LITERALPOS);
    EXPECT_EQ('"', dev_->LITERALTERM);
    device_reset(*dev_);

    // Usable values must come through unchanged, among them the highest that pass the checks, 4
    // for both COLORPASSES and LITERALPOS.
    ASSERT_EQ("", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL:DATASHIFT=3:LEFTMARGIN=4:LINEWIDTH=1:COLORPASSES=4:"
                        "LITERALPOS=4:LITERALTERM=~"));
    EXPECT_EQ(3, dev_->DATASHIFT);
    EXPECT_EQ(4, dev_->LEFTMARGIN);
    EXPECT_EQ(1, dev_->LINEWIDTH);
    EXPECT_EQ(4, dev_->COLORPASSES);
    EXPECT_EQ(4, dev_->LITERALPOS);
    EXPECT_EQ('~', dev_->LITERALTERM);
    device_reset(*dev_);

    // As a signed character this byte is negative, and the setup replaces it with the double quote
    // as it does a missing terminator.
    ASSERT_EQ("", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL:LITERALTERM=\xc8"));
    EXPECT_EQ('"', dev_->LITERALTERM);
}

// A binary count takes one or two bytes: 4 is cut to 2, and a missing length becomes 2. A count
// that is not binary keeps its length as given, even -2.
TEST_F(Setup, CountLength) {
    struct {
        const char* pairs;
        std::int16_t length;
    } cases[] = {
        {"COUNTBINARY=TRUE:COUNTLENGTH=1", 1},
        {"COUNTBINARY=TRUE:COUNTLENGTH=4", 2},
        {"COUNTBINARY=TRUE", 2},
        {"COUNTBINARY=FALSE:COUNTLENGTH=4", 4},
        {"COUNTLENGTH=-2", -2},
    };
    for (auto& c : cases) {
        ASSERT_EQ("", setup(std::string("WIDTH=8:HEIGHT=8:FORMAT=GENERAL:") + c.pairs));
        EXPECT_EQ(c.length, dev_->COUNTLENGTH) << c.pairs;
        device_reset(*dev_);
    }
}

TEST_F(Setup, LineTypeOneAlsoForTheFirstPageReplays) {
    // Set before the command is read, because the setup works out dashstep from it. The line type
    // of 4 is there to be overwritten.
    run_.keywords.LTMULT = 5;
    dev_->linetype = 4;
    ASSERT_EQ("", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL"));
    EXPECT_EQ(1, dev_->linetype);
    EXPECT_EQ(0xFF, dev_->dashbits);
    EXPECT_EQ(50, dev_->dashstep);
    // The style saved for the start of the page must be solid as well, or a replay of the first
    // page would begin with other dashes than the first pass.
    EXPECT_EQ(0xFF, dev_->start.style.dashbits);
}

TEST_F(Setup, RoutinesPerFormat) {
    using pixel_fn = void (*)(band_context&, std::int16_t, std::int16_t);
    using run_fn = void (*)(band_context&, const linestep&);
    using text_fn = void (*)(band_context&, std::int16_t, std::int16_t, std::int16_t, const std::uint8_t*, int);
    // The expected routines are compared by address. GENERAL picks its dot routine by the bits per
    // byte: BITWIDTH=4 takes the row version, while one bit in width takes the column version.
    // EPSON8 is the one format here with run and text routines of its own.
    struct {
        const char* pairs;
        pixel_fn setpix;
        run_fn xrun, yrun;
        void (*pageout)(band_context&);
        text_fn textout;
    } cases[] = {
        {"FORMAT=GENERAL", setpix_general_col, direct_xrun, direct_yrun, general_out, draw_bitmap_text_at},
        {"FORMAT=GENERAL:BITHEIGHT=8", setpix_general_col, direct_xrun, direct_yrun, general_out, draw_bitmap_text_at},
        {"FORMAT=GENERAL:BITWIDTH=4", setpix_general_row, direct_xrun, direct_yrun, general_out, draw_bitmap_text_at},
        {"FORMAT=SIXEL", setpix_sixel, direct_xrun, direct_yrun, sixel_out, draw_bitmap_text_at},
        {"FORMAT=EPSON8", setpix_epson8, epson8_xrun, epson8_yrun, epson8_out, epson8_text_at},
        {"FORMAT=PRINTRONIX", setpix_printronix, direct_xrun, direct_yrun, printronix_out, draw_bitmap_text_at},
        {"FORMAT=PCL", setpix_pcl, direct_xrun, direct_yrun, pcl_out, draw_bitmap_text_at},
        // The routines of an EPSON8 device do not linger into the next one.
        {"FORMAT=PCL", setpix_pcl, direct_xrun, direct_yrun, pcl_out, draw_bitmap_text_at},
    };
    for (auto& c : cases) {
        // A bitmap font is chosen beforehand, so the 0 expected below has to come from the setup.
        dev_->font = 3;
        ASSERT_EQ("", setup(std::string("WIDTH=48:HEIGHT=48:") + c.pairs)) << c.pairs;
        EXPECT_EQ(0, dev_->font) << "text after the command is stroked: " << c.pairs;
        // Must stop the test on null, since the next line dereferences the pointer.
        ASSERT_NE(nullptr, dev_->fmt) << c.pairs;
        const format_routines& f = *dev_->fmt;
        EXPECT_EQ(c.setpix, f.setpix) << c.pairs;
        EXPECT_EQ(c.xrun, f.xrun) << c.pairs;
        EXPECT_EQ(c.yrun, f.yrun) << c.pairs;
        EXPECT_EQ(c.pageout, f.pageout) << c.pairs;
        EXPECT_EQ(c.textout, f.textout) << c.pairs;
        device_reset(*dev_);
        EXPECT_EQ(nullptr, dev_->fmt) << "forgotten by the reset";
    }
}

TEST_F(Setup, StrokeScaleFollowsTheDesignCell) {
    ASSERT_EQ("", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL:HCWIDTH=11:HCHEIGHT=64"));
    // 2.0 and 0.5 are exact in binary floating point, so plain equality is enough. The scales are
    // kept with the session's reading state, not in the descriptor.
    EXPECT_EQ(2.0, session_->reading.xscale);
    EXPECT_EQ(0.5, session_->reading.yscale);
}

TEST_F(Setup, HookRunsLastWithTheDeviceReady) {
    // Static, so that the hook can set it without a capture. It is cleared separately because a
    // static is initialized once, even if the test is repeated in one process.
    static bool ready;
    ready = false;
    run_.setup_hook = [](print_session& s) {
        const device& d = s.dev;
        // The fixture has already installed its recording routines, so a non-null fmt proves
        // little by itself; the comparison with epson8_out shows that the setup replaced them.
        ready = d.band != nullptr && d.fmt != nullptr && d.fmt->pageout == epson8_out && d.ntopy == 48;
    };
    ASSERT_EQ("", setup("WIDTH=48:HEIGHT=48:FORMAT=EPSON8"));
    EXPECT_TRUE(ready);
}

TEST_F(Setup, SecondCommandInOneFileStopsTheRun) {
    ASSERT_EQ("", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL"));
    EXPECT_EQ("More than one initialization command.", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL"));
    // Even an empty command gets this message and not the one about WIDTH, so the check for a
    // second command comes before those of the description.
    EXPECT_EQ("More than one initialization command.", setup(""));
}

TEST_F(Setup, ResetReleasesAndZeroesEverything) {
    // Gives the reset strings, a band and, further down, page text to deal with.
    ASSERT_EQ("", setup("WIDTH=8:HEIGHT=8:FORMAT=PCL:PREPAGE=a:FINI=b:NAME=c"));
    session_->loop.firstband = true;
    const std::uint8_t text[600] = {1};
    pagetext_append(*session_, text, 300);
    pagetext_append(*session_, text, 300);
    run_.keywords.LTMULT = 7;
    device_reset(*dev_);
    std::string zero(sizeof(device), '\0');
    // Compares the whole object byte by byte, pointers and padding included. A field that rests at
    // anything but zero after a reset would fail here.
    EXPECT_EQ(0, std::memcmp(zero.data(), dev_.get(), sizeof(device)));
    EXPECT_EQ(7, run_.keywords.LTMULT);
    device_reset(*dev_);  // an empty descriptor is reset again without harm
}

class Openout : public Setup {
protected:
    // The environment belongs to the process, so a printer name left behind would reach the tests
    // that run later.
    void TearDown() override {
        unsetenv("GELVANE_PRINTER");
        Setup::TearDown();
    }
};

TEST_F(Openout, OutputFileOnceWithTrace) {
    run_.trace = TRACE_OUTPUT;
    std::string path = scratch_dir() + "/o.bin";
    run_.oname = path;
    openout(run_, *dev_);
    EXPECT_EQ(ra_fpocs, run_.output.sink.write);
    EXPECT_TRUE(file_exists(path));
    // The output is already open, so this call adds its entry line to the trace and changes
    // nothing else.
    openout(run_, *dev_);
    // In the trace g_ofp turns from 0 to 1 once the output is open, and g_oname is 0x1 when a name
    // is set, 0x0 when there is none. The line about gt_focsp appears once, for the call that
    // opened the file.
    EXPECT_EQ(
        "[openout/ibmpc: g_ofp=0, g_oname=0x1]\n"
        "[Setting gt_focsp to ra_fpocs (2)...]\n"
        "[openout/ibmpc: g_ofp=1, g_oname=0x1]\n",
        trace());
}

TEST_F(Openout, PrinterDeviceIsUntranslated) {
    run_.trace = TRACE_OUTPUT;
    std::string path = scratch_dir() + "/lp";
    write_file(path, "");  // the device is opened, never created
    setenv("GELVANE_PRINTER", path.c_str(), 1);
    // With no output name, openout turns to the device named in the environment.
    run_.oname.reset();
    openout(run_, *dev_);
    EXPECT_EQ(e_pocs, run_.output.sink.write);
    const std::uint8_t bytes[] = {'a', '\n', 'b'};
    run_.output.sink(bytes, 3);
    // Closed before reading, so that bytes still buffered are in the file.
    close_output(run_.output);
    EXPECT_EQ("a\nb", read_file(path));
    EXPECT_EQ(
        "[openout/ibmpc: g_ofp=0, g_oname=0x0]\n"
        "[Setting gt_focsp to e_pocs (1)...]\n",
        trace());
}

// The directory is not created, so both kinds of output fail to open. The message for a file adds
// the system's reason; the one for the printer gives the name alone.
TEST_F(Openout, FailuresNameTheOutput) {
    std::string dir = scratch_dir() + "/missing";
    run_.oname = dir + "/o.bin";
    EXPECT_EQ("Cannot open output file " + dir + "/o.bin: No such file or directory.",
              fatal_message([&] { openout(run_, *dev_); }));
    run_.oname.reset();
    setenv("GELVANE_PRINTER", (dir + "/lp").c_str(), 1);
    EXPECT_EQ("Cannot open printer device " + dir + "/lp.", fatal_message([&] { openout(run_, *dev_); }));

    // Names longer than any message buffer are shown whole.
    std::string deep = dir + "/" + std::string(700, 'n');
    // The missing directory comes earlier in the path, so the lookup ends there with the same
    // reason as before and does not reach the 700-letter name.
    run_.oname = deep + "/o.bin";
    EXPECT_EQ("Cannot open output file " + deep + "/o.bin: No such file or directory.",
              fatal_message([&] { openout(run_, *dev_); }));
    run_.oname.reset();
    setenv("GELVANE_PRINTER", (deep + "/lp").c_str(), 1);
    EXPECT_EQ("Cannot open printer device " + deep + "/lp.", fatal_message([&] { openout(run_, *dev_); }));
}

TEST_F(Openout, FileIsOpenedBeforeTheDescriptionIsChecked) {
    std::string path = scratch_dir() + "/o.bin";
    write_file(path, "old");
    run_.oname = path;
    // The command is rejected, yet the old content is gone: the output is opened, and thereby
    // emptied, before the first check.
    EXPECT_EQ("Device WIDTH must be specified.", setup(""));
    EXPECT_EQ("", read_file(path));
}

// The output stays open across device_reset, and with it the translation chosen when it was
// opened. With FALSE or nothing in the first command an LF becomes CR LF, and TRUE in the second
// does not change that.
TEST_F(Openout, BinaryModeIsDecidedByTheFirstFile) {
    const std::uint8_t lf[] = {'\n'};
    struct {
        const char* first;
        const char* second;
        const char* bytes;
    } cases[] = {
        {"BINARY=TRUE", "BINARY=FALSE", "\n\n"},
        {"BINARY=FALSE", "BINARY=TRUE", "\r\n\r\n"},
        {"", "BINARY=TRUE", "\r\n\r\n"},
    };
    for (auto& c : cases) {
        std::string path = scratch_dir() + "/o.bin";
        run_.oname = path;
        ASSERT_EQ("", setup(std::string("WIDTH=8:HEIGHT=8:FORMAT=PCL:") + c.first));
        run_.output.sink(lf, 1);
        device_reset(*dev_);
        ASSERT_EQ("", setup(std::string("WIDTH=8:HEIGHT=8:FORMAT=PCL:") + c.second));
        run_.output.sink(lf, 1);
        device_reset(*dev_);
        // Ends the case: the next one must open the file anew to get a mode of its own.
        close_output(run_.output);
        // Shown in hex because the bytes compared are control characters.
        EXPECT_EQ(to_hex(c.bytes), to_hex(read_file(path))) << c.first << " then " << c.second;
    }
}

}  // namespace
}  // namespace gelvane::test

namespace gelvane::test {
namespace {

// A complete print file for the smallest page, one row of eight dots. PREPAGE holds a backslash
// and an n, which reach the output as a single LF.
const std::string small_pcl = "\x1bPRWIDTH=8:HEIGHT=1:FORMAT=PCL:PREPAGE=\\n\x1b\\";

TEST(SetupRun, OutputFileIsTruncatedEvenWhenTheCommandIsRejected) {
    run_options opts;
    opts.files = {{"out.bin", "old bytes"}};
    // Here the whole program runs. The existing file must end up empty, although the run fails
    // with status 1 and a message that names the print file.
    run_result r = run_gelvane("\x1bPR\x1b\\", {}, opts);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: in.prn: Device WIDTH must be specified.\n", r.err);
    EXPECT_EQ("", r.output);
}

TEST(SetupRun, WithoutOutputFileBytesGoToThePrinterUntranslated) {
    std::string lp = scratch_dir() + "/lp";
    write_file(lp, "");  // the device is opened, never created
    run_options opts;
    opts.env = {"GELVANE_PRINTER=" + lp};
    run_result r = run_gelvane(small_pcl, {"{in}"}, opts);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    // LF is the PREPAGE string, 31 57 is the text 1W, a count of one byte, and 00 is the blank row
    // of 8 / 8 = 1 byte.
    EXPECT_EQ(hex("0A 31 57 00"), read_file(lp));

    // The same run into a text-mode file: the LF becomes CR LF.
    r = run_gelvane(small_pcl);
    EXPECT_EQ(hex("0D 0A 31 57 00"), r.output);
}

TEST(SetupRun, MissingPrinterDeviceStopsTheRun) {
    std::string lp = scratch_dir() + "/no/lp";
    run_options opts;
    opts.env = {"GELVANE_PRINTER=" + lp};
    run_result r = run_gelvane(small_pcl, {"{in}"}, opts);
    EXPECT_EQ(1, r.status);
    // The name of the print file is not in this message, unlike that of a rejected command.
    EXPECT_EQ("gelvane error: Cannot open printer device " + lp + ".\n", r.err);
}

}  // namespace
}  // namespace gelvane::test
