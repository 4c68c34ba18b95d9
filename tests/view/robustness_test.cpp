// Damaged streams: every decoder ends a mutated, cut or random stream with
// a decode error or a page, never with anything else (the sanitizer build
// also watches every read and write).
#include <gtest/gtest.h>

#include <random>

#include "view/decode.h"
#include "view/preview.h"
#include "random_page.h"
#include "view_support.h"

using namespace gelvane;
using namespace gelvane::view;
using namespace gelvane::view::test;
using gelvane::test::dcs;
using gelvane::test::run_gelvane;

namespace {

// Decodes s and reports anything but a result or a decode_error.
void decode_survives(raster_format f, const device_description* dev, const std::string& s, const std::string& what) {
    try {
        // The result is dropped: returning at all is a pass, whatever pages come out.
        decode_stream(f, dev, s);
    } catch (const decode_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("offset ")) << what;
        // An offset equal to the size is allowed, since a cut stream can fail at its very end.
        EXPECT_LE(e.offset, s.size()) << what;
    } catch (const std::exception& e) {
        // Reaching this handler is a failure, such as an std::invalid_argument or an
        // std::out_of_range from a string access.
        ADD_FAILURE() << what << ": " << e.what();
    }
}

// Works on its own copy of the stream and applies one to three edits in turn, each to the result
// of the one before: overwrite a byte, cut the tail, insert a byte, delete a stretch or repeat a
// stretch.
std::string mutate(std::string s, std::mt19937& rng) {
    auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
    const int edits = static_cast<int>(pick(1, 3));
    for (int e = 0; e < edits; ++e) {
        // An earlier cut may have emptied the string, and size() - 1 would then wrap round to a
        // huge value. Position 0 is still valid for the insert, erase and substr calls below.
        const std::size_t at = s.empty() ? 0 : pick(0, s.size() - 1);
        switch (pick(0, 4)) {
            case 0:
                if (!s.empty()) s[at] = static_cast<char>(pick(0, 255));
                break;
            case 1: s.resize(at); break;
            case 2: s.insert(at, 1, static_cast<char>(pick(0, 255))); break;
            // erase and substr stop at the end of the string, so the length may run past it.
            case 3: s.erase(at, pick(1, 16)); break;
            // substr copies the stretch before the insert, which doubles it in place: "abcd" at 1
            // with length 2 becomes "abcbcd".
            default: s.insert(at, s.substr(at, pick(1, 40))); break;
        }
    }
    return s;
}

// Prints random pages for each device with the real executable, then damages the output 300 times
// and decodes every damaged copy. The undamaged stream must decode first, or the mutations would
// only exercise early errors.
TEST(DecodeRobustness, MutatedAndCutStreamsOfEveryFormat) {
    const char* devices[] = {
        "FORMAT=PCL:BINARY=TRUE:PRELINE=\\e*b:POSTPAGE=\\f",
        "FORMAT=EPSON8:LEFTMARGIN=2:PRELINE=\\eL:POSTLINE=\\r\\n:FINI=\\e@",
        "FORMAT=SIXEL:BINARY=TRUE:LEFTMARGIN=4:LINEWIDTH=9:BREAKLINE=\\n:POSTLINE=-:PREPAGE=\\ePq:POSTPAGE=\\e\\\\",
        "FORMAT=PRINTRONIX:BINARY=TRUE:LEFTMARGIN=1:PRELINE=\\005:POSTLINE=\\n",
        "FORMAT=GENERAL:BINARY=TRUE:BITHEIGHT=8:COUNTDESIRED=TRUE:COUNTLENGTH=3:LEFTMARGIN=2:PRELINE=\\eG:"
        "POSTLINE=\\r\\n:LINEWIDTH=7:BREAKLINE=+",
        "FORMAT=GENERAL:BINARY=TRUE:BITWIDTH=8:DATASHIFT=1:DATABIAS=3:COUNTDESIRED=TRUE:COUNTBINARY=TRUE:"
        "POSTCOUNT=;:POSTLINE=\\n:LINEWIDTH=5",
        "FORMAT=GENERAL:BITWIDTH=6:DATABIAS=64:POSTLINE=\\n:LITERALPOS=1:PRELITERAL=<:POSTLITERAL=>",
    };
    // One generator runs through all the devices, so adding or moving an entry changes the
    // mutations of those after it.
    std::mt19937 rng(99);
    unsigned seed = 500;
    for (const char* pairs : devices) {
        const std::string prn = dcs(std::string(pairs) + ":WIDTH=120:HEIGHT=50") + random_pages(seed++, 120, 50, 2, false);
        auto run = run_gelvane(prn);
        ASSERT_EQ(0, run.status) << pairs << ": " << run.err;
        const device_description dev = read_device_description(prn);
        decode_survives(dev.FORMAT, &dev, run.output, pairs);  // the stream itself decodes
        // The check above also accepts a decode_error, so this second decoding insists on a
        // result.
        EXPECT_NO_THROW(decode_stream(dev.FORMAT, &dev, run.output)) << pairs;
        for (int i = 0; i < 300; ++i) {
            const std::string s = mutate(run.output, rng);
            decode_survives(dev.FORMAT, &dev, s, pairs);
            // Without a description the decoder has only the printer language to go by, which
            // takes other paths through it. GENERAL has no such language and needs its
            // description.
            if (dev.FORMAT != FMT_GENERAL) decode_survives(dev.FORMAT, nullptr, s, std::string(pairs) + " (language)");
        }
    }
}

// Starts from noise instead of real output. ESC stands three times in the alphabet to make the
// start of a command more likely.
TEST(DecodeRobustness, RandomBytesInEveryPrinterLanguage) {
    // Bytes the languages give meaning to, and any byte now and then.
    const std::string alphabet = "\x1b\x1b\x1b*bWYMrAE@LK!#\"$-;?@~^_`0123456789\n\r\f\x05\x90\x9c";
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (auto f : {FMT_PCL, FMT_EPSON8, FMT_PRINTRONIX, FMT_SIXEL}) {
        for (int i = 0; i < 400; ++i) {
            std::string s;
            const int n = pick(0, 200);
            // About half the SIXEL streams get the introducer, so that the noise after it is read
            // as sixel data; the rest test what comes before one.
            if (f == FMT_SIXEL && pick(0, 1)) s = "\x1bPq";
            // One byte in six is drawn from the whole range, the others from the alphabet. A
            // length of 0 leaves an empty stream, or the bare introducer.
            for (int k = 0; k < n; ++k)
                s += pick(0, 5) == 0 ? static_cast<char>(pick(0, 255))
                                     : alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
            // The hex dump lets a failing stream be rebuilt from the test log.
            decode_survives(f, nullptr, s, std::string(format_name(f)) + ": " + gelvane::test::to_hex(s));
        }
    }
    // Sizes the languages can ask for but no page may have.
    for (auto [f, s] : {std::pair{FMT_SIXEL, std::string("\x1bPq\"1;1;99999999;9~\x1b\\")},
                        std::pair{FMT_PCL, std::string("\x1b*b9999999Y\x1b*b1W\x01")},
                        std::pair{FMT_SIXEL, std::string("\x1bPq") + [] {
                                                 std::string r;
                                                 // Each repeat is 65000 columns wide, under the limit
                                                 // of 65536, and the dollar sign returns to the left
                                                 // edge. Only the sum breaks a limit: 2^24 is
                                                 // 16777216, which the 259th repeat passes with
                                                 // 16835000.
                                                 for (int i = 0; i < 300; ++i) r += "!65000~$";
                                                 return r;
                                             }() + "\x1b\\"}}) {
        try {
            decode_stream(f, nullptr, s);
            ADD_FAILURE() << format_name(f) << ": no error";
        } catch (const decode_error& e) {
            // Accepts either message. npos is the largest size_t, so the sum wraps: with one text
            // found at 30 it is 30 + npos + 1 = 30, and with neither found it is npos again, which
            // fails.
            EXPECT_NE(std::string::npos, std::string(e.what()).find("larger than 65536 dots") +
                                             std::string(e.what()).find("more than 2^24 columns") + 1)
                << e.what();
        }
    }
}

}  // namespace
