// Control-string notation, count fields, and the two output routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/descriptor.h"
#include "device/band_context.h"
#include "output/control.h"
#include "core/fatal.h"
#include "platform/out_stream.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::hex;
using test::to_hex;

// A zeroed descriptor and a recorder as the sink; every call is kept.
class ControlTest : public ::testing::Test {
protected:
    // Static because the sink takes a plain function, which has no fixture to reach. The tests
    // therefore share this list, and SetUp must empty it.
    static inline std::vector<std::string> calls;
    static void record(void*, const std::uint8_t* bytes, int count) {
        // The explicit length keeps zero bytes inside the data, and one element per call lets a
        // test check how the output was split as well as its bytes.
        calls.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }

    void SetUp() override {
        dev_ = device{};
        sink_ = {record, nullptr};
        calls.clear();
    }

    void set_slot(int slot, const std::string& text) {
        text_[slot] = text;
        // The descriptor holds only a pointer into text_, so the fixture's copy must stay in place
        // for as long as the slot is used.
        dev_.ctl[slot] = text_[slot].data();
    }

    device dev_{};
    std::string text_[CTL_SLOTS];
    byte_sink sink_{};
};

// A negative result becomes a visible marker, which keeps an abandoned string apart from one that
// decodes to no bytes.
std::string decoded(const std::string& text) {
    std::uint8_t buf[128];
    int n = decode_control(text.c_str(), buf);
    if (n < 0) return "<abandoned>";
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Octal 123 is 0x53, so the 4 left over in the third case comes out as the plain character 0x34. A
// caret keeps the low five bits of the next character: M and m both give 0D, and 0xC1 gives 01.
TEST(DecodeControl, Notation) {
    struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"^[E", hex("1B 45")},
        {"\\033*b", hex("1B 2A 62")},
        {"\\1234", hex("53 34")},  // three octal digits at most
        {"A%RB", hex("41 0D 0A 42")},
        {"50%", hex("35 30 25")},
        {"\\r\\n\\t\\b\\f\\e\\E", hex("0D 0A 09 08 0C 1B 1B")},
        {"\\0", hex("00")},
        {"\\400", hex("00")},  // low 8 bits of 256
        {"\\777", hex("FF")},
        {"\\7x", hex("07 78")},
        {"\\12\\e", hex("0A 1B")},  // the character ending a number is read normally
        {"\\8\\9", "89"},
        {"\\q", "q"},
        {"\\\\", "\\"},
        {"\\^\\%R", "^%R"},
        {"a\nb\tc\rd\be", "abcde"},  // raw layout characters vanish
        {" \x01\x7f", hex("20 01 7F")},
        {"%r", "%r"},
        {"%%R", hex("25 0D 0A")},
        {"^M^m^@^a", hex("0D 0D 00 01")},
        {"\x1b\xc1", hex("1B C1")},
        {"^\xc1", hex("01")},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(to_hex(c.bytes), to_hex(decoded(c.text))) << "text: " << c.text;
}

TEST(DecodeControl, LoneTrailingIntroducerAbandonsTheString) {
    // The last text shows that a valid start does not survive either: its decoded ESC and E are
    // dropped with the stray caret.
    for (const char* text : {"ABC\\", "ABC^", "\\", "^", "^[E^"})
        EXPECT_EQ("<abandoned>", decoded(text)) << text;
    // The doubled backslash is a complete escape, so this text ends properly and is kept.
    EXPECT_EQ("ABC\\", decoded("ABC\\\\"));
}

TEST(DecodeControl, LongTextNeverOverrunsTheBuffer) {
    // Slots hold 127 characters at most; anything longer is cut at 128 bytes.
    std::string text(300, 'x');
    // The 16 extra bytes hold a known pattern, so a write just past the 128-byte limit shows up.
    std::vector<std::uint8_t> buf(128 + 16, 0xEE);
    EXPECT_EQ(128, decode_control(text.c_str(), buf.data()));
    EXPECT_EQ(0xEE, buf[128]);
}

TEST_F(ControlTest, SendControlMakesOneCallPerString) {
    // The zero byte in the middle proves that the decoded length is passed on, not one found by
    // looking for a terminator.
    set_slot(CTL_PREPAGE, "^[E\\0%R");
    send_control(dev_, sink_, CTL_PREPAGE);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(hex("1B 45 00 0D 0A"), calls[0]);
}

TEST_F(ControlTest, SendControlSendsNothingForEmptyOrAbandonedSlots) {
    set_slot(CTL_INI, "");
    set_slot(CTL_FINI, "reset^");
    set_slot(CTL_POSTPAGE, "page\\");
    // CTL_PREPAGE is still null from SetUp, while -1 and CTL_SLOTS lie just outside the table on
    // either side.
    for (int slot : {int{CTL_PREPAGE}, int{CTL_INI}, int{CTL_FINI}, int{CTL_POSTPAGE}, -1, int{CTL_SLOTS}})
        send_control(dev_, sink_, slot);
    EXPECT_TRUE(calls.empty());
    sink_ = {};  // before the output is opened
    // The slot now holds valid text, so only the empty sink can hold the call back.
    set_slot(CTL_PREPAGE, "x");
    send_control(dev_, sink_, CTL_PREPAGE);
    EXPECT_TRUE(calls.empty());
}

// 300 is 0x012C, so a one-byte field carries 01 when the high byte goes first and 2C when the low
// byte does. In decimal the length is a minimum width: 7 in three places is 007, but 1234 keeps
// all four digits.
TEST_F(ControlTest, CountFields) {
    struct {
        bool binary, highfirst;
        int length, count;
        std::string bytes;
    } cases[] = {
        {true, true, 1, 300, hex("01")},
        {true, true, 2, 300, hex("01 2C")},
        {true, false, 2, 300, hex("2C 01")},
        {true, false, 1, 300, hex("2C")},
        {true, false, 2, 0x10A0A, hex("0A 0A")},  // only 16 bits are sent
        {false, false, 3, 7, "007"},
        {false, false, 3, 1234, "1234"},
        {false, false, 0, 42, "42"},
        {false, false, -3, 42, "42"},  // no padding, and never on the right
        {false, true, 5, 0, "00000"},
    };
    for (auto& c : cases) {
        calls.clear();
        dev_.COUNTDESIRED = 1;
        dev_.COUNTBINARY = c.binary;
        dev_.COUNTHIGHFIRST = c.highfirst;
        dev_.COUNTLENGTH = static_cast<std::int16_t>(c.length);
        send_count_field(dev_, sink_, c.count);
        ASSERT_EQ(1u, calls.size()) << c.count;
        EXPECT_EQ(to_hex(c.bytes), to_hex(calls[0])) << "count " << c.count << " length " << c.length;
    }
    calls.clear();
    dev_.COUNTDESIRED = 0;
    send_count_field(dev_, sink_, 300);
    EXPECT_TRUE(calls.empty());
}

// The output routines write through the run's output to a real file.
class OutputTest : public ::testing::Test {
protected:
    // Runs even when an assertion ends a test early; closing again after the test's own close does
    // nothing.
    void TearDown() override { close_output(out_); }
    run_output out_;
    std::string path_ = test::scratch_dir() + "/out.bin";
};

TEST_F(OutputTest, FileOutputTranslatesLineFeedsUnlessBinary) {
    const std::uint8_t bytes[] = {0x41, 0x0A, 0x0D, 0x0A, 0x0A};
    for (bool binary : {false, true}) {
        // Both rounds open the same path, so the second expects the first round's bytes to be
        // gone.
        set_output(out_, open_out_file(path_, binary));
        ra_fpocs(&out_, bytes, 5);
        ra_fpocs(&out_, bytes, 0);
        ra_fpocs(&out_, bytes, -1);
        close_output(out_);
        // Each 0A gains a 0D, even one that already follows a 0D, so five bytes become eight.
        EXPECT_EQ(binary ? hex("41 0A 0D 0A 0A") : hex("41 0D 0A 0D 0D 0A 0D 0A"), test::read_file(path_))
            << "binary " << binary;
    }
}

TEST_F(OutputTest, PrinterOutputIsNeverTranslated) {
    // Even over a stream opened in text mode.
    set_output(out_, open_out_file(path_, false));
    const std::uint8_t bytes[] = {0x0A, 0x1A, 0x00, 0x0A};
    e_pocs(&out_, bytes, 4);
    e_pocs(&out_, bytes, 0);
    // Closing comes before the read so that buffered bytes have reached the file.
    close_output(out_);
    EXPECT_EQ(hex("0A 1A 00 0A"), test::read_file(path_));
}

TEST_F(OutputTest, WriteErrorIsFatalAndReportedOnce) {
    set_output(out_, open_out_file("/dev/full", true));
    std::vector<std::uint8_t> bytes(100, 0x55);
    // This stands outside the try: the bytes are expected to wait in the buffer, and the device's
    // refusal to surface only at the flush.
    ra_fpocs(&out_, bytes.data(), 100);
    try {
        flush_output(out_);
        FAIL() << "the flush succeeded";
    } catch (const fatal& f) {
        EXPECT_STREQ("Error writing output file /dev/full.", f.what());
    }
    close_output(out_);  // already reported: no second error
    EXPECT_EQ(nullptr, out_.stream);
}

TEST_F(OutputTest, NothingOpenNothingWritten) {
    ASSERT_EQ(nullptr, out_.stream);
    const std::uint8_t b = 1;
    e_pocs(&out_, &b, 1);
    ra_fpocs(&out_, &b, 1);
    close_output(out_);
}

}  // namespace
}  // namespace gelvane
