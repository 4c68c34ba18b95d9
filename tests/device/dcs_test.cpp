// The Device-initialization command: pair grammar, TOPPOS, trace lines,
// foreign ESC P strings, and the integer, boolean and string readers.
#include "setup/dcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/alloc.h"
#include "device/device_fixture.h"
#include "page/page.h"
#include "support/harness.h"

namespace gelvane::test {
namespace {

const std::string ESC = "\x1b";
const std::string ST = ESC + "\\";
const std::string no_width = "Device WIDTH must be specified.";

class Dcs : public DeviceTest {
protected:
    // Reads an ESC P string whose ESC P has been consumed; returns the
    // message it stops with ("" when the setup succeeds).
    std::string read(const std::string& after_p) {
        feed(after_p);
        return fatal_message([&] { dcs_read(*session_); });
    }
};

TEST_F(Dcs, EmptyCommandReachesTheSetup) {
    EXPECT_EQ(no_width, read("R" + ST));
    EXPECT_EQ(no_width, read("R"));
    EXPECT_EQ(no_width, read("R \n\t" + ST));
}

TEST_F(Dcs, PairsAreAppliedInOrder) {
    // Blanks before keywords are skipped, keywords match in any case, and a
    // later pair for the same keyword wins.
    EXPECT_EQ(no_width, read("R\n XRES=3:\n\tyres=4:Xres=5:PREPAGE=a b:PREPAGE=\\e" + ST));
    EXPECT_EQ(5, dev_->XRES);
    EXPECT_EQ(4, dev_->YRES);
    EXPECT_STREQ("\\e", dev_->ctl[CTL_PREPAGE]);
}

TEST_F(Dcs, ValuesKeepCaseBlanksAndLineEnds) {
    EXPECT_EQ(no_width, read("RINI= Ab\n\tc \x01\x7f" + ST));
    EXPECT_STREQ(" Ab\n\tc \x01\x7f", dev_->ctl[CTL_INI]);
}

TEST_F(Dcs, EmptyValuesAreIgnoredEvenForUnknownKeywords) {
    EXPECT_EQ(no_width, read("RNAME=:FOO=:BAR=" + ST));
    EXPECT_EQ(nullptr, dev_->ctl[CTL_NAME]);
}

TEST_F(Dcs, GrammarErrors) {
    struct {
        std::string body, message;
    } cases[] = {
        {"RXRES = 300" + ST, "Unrecognized parameter: XRES "},
        {"RFOO=1" + ST, "Unrecognized parameter: FOO"},
        {"Rwidth" + ST, "Expected equals sign after 'WIDTH'"},
        {"RXRES=1:WIDTH", "Expected equals sign after 'WIDTH'"},
        {"RWIDTH=12 34" + ST, "WIDTH expects an integer value."},
        // Without a colon the value runs on into the next line.
        {"RXRES=300\nYRES=300" + ST, "XRES expects an integer value."},
        {"RBINARY=yes" + ST, "BINARY expects a boolean value."},
        {"RFORMAT=PCL5" + ST, "Unrecognized raster format: PCL5"},
        // A value cannot hold a colon: the rest becomes the next keyword.
        {"RNAME=a:b" + ST, "Expected equals sign after 'B'"},
        // The first character of a pair belongs to the keyword, even '='.
        {"R=5" + ST, "Expected equals sign after '=5'"},
        {"R==5" + ST, "Unrecognized parameter: ="},
        {"RXRES=1:=" + ST, "Expected equals sign after '='"},
    };
    for (auto& c : cases) EXPECT_EQ(c.message, read(c.body)) << to_hex(c.body);
}

TEST_F(Dcs, OverlongKeywordsAndValuesAreCut) {
    std::string keyword(40, 'k');
    EXPECT_EQ("Unrecognized parameter: " + std::string(31, 'K'), read("R" + keyword + "=1" + ST));

    std::string value;
    for (int i = 0; i < 200; ++i) value += static_cast<char>('a' + i % 26);
    EXPECT_EQ(no_width, read("RPREPAGE=" + value + ":XRES=7" + ST));
    EXPECT_EQ(value.substr(0, 127), dev_->ctl[CTL_PREPAGE]);
    EXPECT_EQ(7, dev_->XRES);
}

TEST_F(Dcs, TopposFollowsTheCharacterAfterTheTerminator) {
    // The whole file: removed carriage returns count in the position.
    run_.trace = TRACE_INPUT;
    feed(ESC + "PR\r\nXRES=1" + ESC + "ZAB");
    session_->in->get();
    session_->in->get();
    EXPECT_EQ(no_width, fatal_message([&] { dcs_read(*session_); }));
    EXPECT_EQ(13, session_->loop.TOPPOS);
    EXPECT_EQ("AB", rest());
    EXPECT_EQ("[ESC P (dcs)...]\n[TOPPOS=13, c=Z after dcs]\n", trace());
}

TEST_F(Dcs, EndOfFileEndsTheCommand) {
    run_.trace = TRACE_INPUT;
    feed(ESC + "PRXRES=2:YRES=3");
    session_->in->get();
    session_->in->get();
    EXPECT_EQ(no_width, fatal_message([&] { dcs_read(*session_); }));
    EXPECT_EQ(2, dev_->XRES);
    EXPECT_EQ(3, dev_->YRES);
    EXPECT_EQ(16, session_->loop.TOPPOS);
    // The end of the file prints as the byte 0xFF.
    EXPECT_EQ("[ESC P (dcs)...]\n[TOPPOS=16, c=\xff after dcs]\n", trace());

    EXPECT_EQ(no_width, read("RXRES=9" + ESC));
    EXPECT_EQ(9, dev_->XRES);
}

TEST_F(Dcs, ForeignStringsAreSkipped) {
    run_.trace = TRACE_INPUT;
    struct {
        std::string body, after;
    } cases[] = {
        {"q WIDTH=5:junk" + ST + "AB", "AB"},
        {ST + "AB", "AB"},  // ESC P ESC \: empty
        {"r" + ESC + "ZAB", "AB"},
        {"qjunk", ""},
        {"", ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ("", read(c.body)) << to_hex(c.body);
        EXPECT_EQ(c.after, rest()) << to_hex(c.body);
    }
    EXPECT_EQ(0, dev_->WIDTH);
    EXPECT_EQ(0, session_->loop.TOPPOS);
    std::string want;
    for (int i = 0; i < 5; ++i) want += "[ESC P (dcs)...]\n";
    EXPECT_EQ(want, trace());
}

TEST_F(Dcs, IntegerValues) {
    struct {
        const char* value;
        std::int16_t result;
    } good[] = {
        {"300", 300},     {" -12 ", -12}, {"-0", 0},  {"70000", 4464},   {"\t7\n", 7},
        {"65536", 0},     {"32768", -32768}, {"-32768", -32768}, {"0007", 7},
    };
    for (auto& c : good) EXPECT_EQ(c.result, dcs_int("K", c.value)) << c.value;
    for (const char* bad : {"", " ", "-", "+5", "5x", "12 34", "- 5", "0x10", "5-", "1.5"})
        EXPECT_EQ("K expects an integer value.", fatal_message([&] { dcs_int("K", bad); })) << bad;
}

TEST_F(Dcs, BooleanValues) {
    struct {
        const char* value;
        int result;
    } good[] = {{"TRUE", 1}, {"true", 1}, {" True\t", 1}, {"FALSE", 0}, {"\nfalse ", 0}};
    for (auto& c : good) {
        char buf[32];
        std::strcpy(buf, c.value);
        EXPECT_EQ(c.result, dcs_bool("K", buf)) << c.value;
    }
    for (const char* bad : {"", "T", "YES", "1", "TRUE1", "TRUE FALSE", "TRU", "FALSEE", "-TRUE", "true."}) {
        char buf[32];
        std::strcpy(buf, bad);
        EXPECT_EQ("K expects a boolean value.", fatal_message([&] { dcs_bool("K", buf); })) << bad;
    }
    char buf[] = "tRue";
    dcs_bool("K", buf);
    EXPECT_STREQ("TRUE", buf);  // upper-cased in place
}

TEST_F(Dcs, StringCopiesReplaceEarlierOnes) {
    dcs_string(*dev_, CTL_POSTLINE, "first", 5);
    dcs_string(*dev_, CTL_POSTLINE, "second and more", 6);  // the previous copy is released
    EXPECT_STREQ("second", dev_->ctl[CTL_POSTLINE]);
    dcs_string(*dev_, CTL_FINI, "x", 1);
    EXPECT_STREQ("x", dev_->ctl[CTL_FINI]);
}

TEST_F(Dcs, StringWithoutMemoryStopsTheRun) {
    alloc_fn old = set_allocator([](std::size_t) -> void* { return nullptr; });
    std::string msg = fatal_message([&] { dcs_string(*dev_, CTL_INI, "abc", 3); });
    set_allocator(old);
    EXPECT_EQ("Ran out of space for parameter values.", msg);
    EXPECT_EQ(nullptr, dev_->ctl[CTL_INI]);
}

}  // namespace
}  // namespace gelvane::test
