// The keyword table: every keyword reaches its field or slot, the value
// kinds and their special rules, the raster format names.
#include "setup/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/device_fixture.h"

namespace gelvane::test {
namespace {

// Checks how a single keyword and its value are stored, by calling dcs_param directly instead of
// reading a command from a print file. The helpers return the text of the fatal error, or "" when
// the pair was accepted, so one comparison covers both outcomes. The tests then look in the zeroed
// descriptor for device settings and in run_.keywords for those of the whole run. No setup
// follows, so a field holds what the keyword alone put there.
class Params : public DeviceTest {
protected:
    std::string apply(const char* keyword, const std::string& value) {
        return apply_raw(std::string(keyword), value);
    }
    // The keyword's length is passed beside its pointer, so a zero byte inside it reaches
    // dcs_param; apply takes a C string and would end it there. The value is copied to value_, so
    // the call gets a writable buffer that belongs to the fixture.
    std::string apply_raw(const std::string& keyword, std::string value) {
        value_ = value;
        return fatal_message([&] {
            dcs_param(*dev_, run_.keywords, keyword.c_str(), static_cast<int>(keyword.size()), value_.data(),
                      static_cast<int>(value_.size()));
        });
    }
    std::string value_;
};

TEST_F(Params, IntegerKeywordsFillTheirFields) {
    struct {
        const char* keyword;
        std::int16_t device::*field;
    } rows[] = {
        {"XRES", &device::XRES},           {"YRES", &device::YRES},
        {"WIDTH", &device::WIDTH},         {"HEIGHT", &device::HEIGHT},
        {"BITWIDTH", &device::BITWIDTH},   {"BITHEIGHT", &device::BITHEIGHT},
        {"DATABIAS", &device::DATABIAS},   {"DATASHIFT", &device::DATASHIFT},
        {"LINEWIDTH", &device::LINEWIDTH}, {"LEFTMARGIN", &device::LEFTMARGIN},
        {"LITERALPOS", &device::LITERALPOS}, {"COLORPASSES", &device::COLORPASSES},
        {"COUNTLENGTH", &device::COUNTLENGTH},
    };
    // The value grows by one per row, from 101 for XRES to 113 for COUNTLENGTH. Two keywords that
    // shared a field, or a keyword stored in its neighbour's, would therefore show a wrong number.
    std::int16_t v = 101;
    for (auto& r : rows) {
        // The blanks around the number must be skipped, not refused.
        EXPECT_EQ("", apply(r.keyword, std::string(" ").append(std::to_string(v)).append(" "))) << r.keyword;
        EXPECT_EQ(v, (*dev_).*r.field) << r.keyword;
        EXPECT_EQ(std::string(r.keyword) + " expects an integer value.", apply(r.keyword, "x")) << r.keyword;
        ++v;
    }
    // Integers are stored as read: the setup applies the limits later.
    EXPECT_EQ("", apply("WIDTH", "-40"));
    EXPECT_EQ(-40, dev_->WIDTH);
}

TEST_F(Params, BooleanKeywordsFillTheirFlags) {
    struct {
        const char* keyword;
        std::uint8_t device::*flag;
    } rows[] = {
        {"BINARY", &device::BINARY},           {"TRIMPAGE", &device::TRIMPAGE},
        {"COLORMASK", &device::COLORMASK},     {"LSBTOPLEFT", &device::LSBTOPLEFT},
        {"COUNTBINARY", &device::COUNTBINARY}, {"FLATSYMBOLS", &device::FLATSYMBOLS},
        {"COUNTDESIRED", &device::COUNTDESIRED}, {"COUNTHIGHFIRST", &device::COUNTHIGHFIRST},
    };
    for (auto& r : rows) {
        // Set to 1 before 0, because the descriptor starts zeroed and a FALSE that stored nothing
        // would otherwise pass. The two spellings also show that letter case and a leading blank
        // do not matter.
        EXPECT_EQ("", apply(r.keyword, "true")) << r.keyword;
        EXPECT_EQ(1, (*dev_).*r.flag) << r.keyword;
        EXPECT_EQ("", apply(r.keyword, " FALSE")) << r.keyword;
        EXPECT_EQ(0, (*dev_).*r.flag) << r.keyword;
        EXPECT_EQ(std::string(r.keyword) + " expects a boolean value.", apply(r.keyword, "1")) << r.keyword;
    }
}

TEST_F(Params, StringKeywordsFillTheirSlots) {
    // A name's position here must be its slot's index in dev_->ctl, since the loops below use one
    // counter for both.
    const char* slots[CTL_SLOTS] = {"NAME",      "PREPAGE",   "POSTPAGE",  "PRELINE",    "POSTLINE",
                                    "PRECOLOR0", "PRECOLOR1", "PRECOLOR2", "PRECOLOR3",  "POSTCOUNT",
                                    "BREAKLINE", "PRELITERAL", "POSTLITERAL", "INI",     "FINI"};
    for (int slot = 0; slot < CTL_SLOTS; ++slot) {
        // The slot's own name makes the strings distinct. The caret and bracket are expected back
        // as two plain characters: nothing is decoded at this stage.
        std::string value = std::string("^[") + slots[slot] + " x";
        EXPECT_EQ("", apply(slots[slot], value)) << slots[slot];
    }
    // Checked in a second loop, after all slots are filled, so that a later keyword overwriting an
    // earlier slot is noticed.
    for (int slot = 0; slot < CTL_SLOTS; ++slot)
        EXPECT_EQ(std::string("^[") + slots[slot] + " x", dev_->ctl[slot]) << slots[slot];
    // Given again: the second string stays (the first copy is released).
    EXPECT_EQ("", apply("PREPAGE", "two"));
    EXPECT_STREQ("two", dev_->ctl[CTL_PREPAGE]);
}

// LTMULT and SHDELTA are raised to 1 when they are given as less, so -3 and -32768 both end as 1.
// HCWIDTH and HCHEIGHT are kept as read, 0 and -4 included.
TEST_F(Params, RunWideKeywords) {
    struct {
        const char* keyword;
        const char* value;
        std::int16_t* global;
        std::int16_t stored;
    } cases[] = {
        {"LTMULT", "5", &run_.keywords.LTMULT, 5},       {"LTMULT", "0", &run_.keywords.LTMULT, 1},
        {"LTMULT", "-3", &run_.keywords.LTMULT, 1},      {"SHDELTA", "0", &run_.keywords.SHDELTA, 1},
        {"SHDELTA", "12", &run_.keywords.SHDELTA, 12},   {"SHDELTA", "-32768", &run_.keywords.SHDELTA, 1},
        {"HCWIDTH", "0", &run_.keywords.HCWIDTH, 0},     {"HCWIDTH", "-4", &run_.keywords.HCWIDTH, -4},
        {"HCHEIGHT", "0", &run_.keywords.HCHEIGHT, 0},   {"HCHEIGHT", "40", &run_.keywords.HCHEIGHT, 40},
    };
    for (auto& c : cases) {
        EXPECT_EQ("", apply(c.keyword, c.value)) << c.keyword << "=" << c.value;
        EXPECT_EQ(c.stored, *c.global) << c.keyword << "=" << c.value;
    }
    // They outlive the descriptor.
    EXPECT_EQ("", apply("LTMULT", "5"));
    // The loop left LTMULT at 1, hence the fresh 5 above; the 40 in HCHEIGHT is still that of the
    // last row. Both live in run_, which the reset of the descriptor must not touch.
    device_reset(*dev_);
    EXPECT_EQ(5, run_.keywords.LTMULT);
    EXPECT_EQ(40, run_.keywords.HCHEIGHT);
}

TEST_F(Params, LiteralTermTakesTheFirstCharacter) {
    EXPECT_EQ("", apply("LITERALTERM", "~~"));
    EXPECT_EQ('~', dev_->LITERALTERM);
    // Unlike numbers and flags, this value is not trimmed: a leading blank is itself the
    // terminator.
    EXPECT_EQ("", apply("LITERALTERM", " x"));
    EXPECT_EQ(' ', dev_->LITERALTERM);
    EXPECT_EQ("", apply("LITERALTERM", "\xc8"));
    // The field is signed: byte 0xC8 is 200, which reads back as 200 - 256 = -56.
    EXPECT_EQ(-56, dev_->LITERALTERM);
}

TEST_F(Params, RasterFormats) {
    struct {
        const char* value;
        std::uint8_t code;
    } good[] = {
        {"GENERAL", 1}, {"SIXEL", 2}, {"EPSON8", 3}, {"PRINTRONIX", 4}, {"PCL", 5},
        {"pcl", 5},     {"Sixel", 2}, {"epson8", 3},
    };
    for (auto& c : good) {
        EXPECT_EQ("", apply("FORMAT", c.value)) << c.value;
        EXPECT_EQ(c.code, dev_->FORMAT) << c.value;
    }
    // The name must match as a whole, with no blanks trimmed and no prefix accepted. The message
    // shows the value in upper case with its blanks, so " PCL" gives two blanks after the colon.
    struct {
        const char* value;
        const char* message;
    } bad[] = {
        {"pcl5", "Unrecognized raster format: PCL5"},
        {" PCL", "Unrecognized raster format:  PCL"},
        {"PCL ", "Unrecognized raster format: PCL "},
        {"epson", "Unrecognized raster format: EPSON"},
        {"1", "Unrecognized raster format: 1"},
    };
    for (auto& c : bad) EXPECT_EQ(c.message, apply("FORMAT", c.value)) << c.value;
}

TEST_F(Params, UnknownKeywords) {
    EXPECT_EQ("Unrecognized parameter: FOO", apply("FOO", "1"));
    // An unknown keyword is refused only when it has a value; with an empty one it passes
    // silently.
    EXPECT_EQ("", apply("FOO", ""));
    EXPECT_EQ("Unrecognized parameter: WIDTHS", apply("WIDTHS", "1"));
    EXPECT_EQ("Unrecognized parameter: WIDT", apply("WIDT", "1"));
    // Keywords arrive upper-cased; the table is matched exactly.
    EXPECT_EQ("Unrecognized parameter: width", apply("width", "1"));
    // A zero byte inside a keyword does not make it a shorter keyword.
    EXPECT_EQ("Unrecognized parameter: WIDTH", apply_raw(std::string("WIDTH\0X", 7), "1"));
    // The refused spellings above all carried the value 1, so a 0 here proves that none of them
    // was taken for WIDTH.
    EXPECT_EQ(0, dev_->WIDTH);
}

TEST_F(Params, KeptOnlyKeywordsAreAccepted) {
    EXPECT_EQ("", apply("NAME", "x"));
    EXPECT_EQ("", apply("TRIMPAGE", "TRUE"));
    EXPECT_EQ(1, dev_->TRIMPAGE);
}

}  // namespace
}  // namespace gelvane::test
