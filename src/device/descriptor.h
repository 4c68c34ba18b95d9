// The device descriptor: the one record of the device description and the
// raster state, plus the run-wide keyword values that outlive print files.
#pragma once

#include <cstdint>

#include "core/arith16.h"

namespace gelvane {

// Input units to dots along an axis of res units per dot: an arithmetic
// shift for 2 (rounding toward minus infinity), truncating division above.
// Lines, text and EPSON8's direct text all place dots by this one rule.
constexpr std::int16_t to_dots(std::int16_t v, std::int16_t res) {
    if (res <= 1) return v;
    return res == 2 ? sar16(v, 1) : div16(v, res);
}

// ESC R parameter slots.
constexpr int max_params = 20;

// One block of the page-text chain: literal printer bytes of a page.
struct pagetext_block {
    pagetext_block* next;
    std::int16_t used;  // bytes held, 0..512
    std::uint8_t data[513];
};

// Control-string slots, in the order of the descriptor.
enum ctl_slot : int {
    CTL_NAME = 0,
    CTL_PREPAGE = 1,
    CTL_POSTPAGE = 2,
    CTL_PRELINE = 3,
    CTL_POSTLINE = 4,
    CTL_PRECOLOR0 = 5,  // PRECOLOR1..3 follow
    CTL_POSTCOUNT = 9,
    CTL_BREAKLINE = 10,
    CTL_PRELITERAL = 11,
    CTL_POSTLITERAL = 12,
    CTL_INI = 13,
    CTL_FINI = 14,
    CTL_SLOTS = 15,
};

struct format_routines;

enum raster_format : std::uint8_t {
    FMT_NONE = 0,
    FMT_GENERAL = 1,
    FMT_SIXEL = 2,
    FMT_EPSON8 = 3,
    FMT_PRINTRONIX = 4,
    FMT_PCL = 5,
};

// The device's part of the drawing state: what colour, font and line type
// the reading draws in.
struct drawing_style {
    std::int16_t color;     // current colour: bit n set draws it in colour pass n
    std::int16_t font;      // current font code
    std::int16_t dashstep;  // what is left of the current dash stretch, tenths of an input unit
    std::int16_t dashbits;  // dash pattern of the current line type
    std::int16_t linetype;  // current line type 1..6
    std::uint8_t colorset;  // a colour command has been carried out
    bool operator==(const drawing_style&) const = default;
};

// The reading's part of the state every reading of a page starts from:
// the current position and the vector address registers, so that a page
// that starts where the previous one left off does so in every band; the
// character size; the fill pattern; and the ESC R parameter slots, since a
// command with fewer parameters than the last one keeps the slots after
// them. The reading's own start values are those of reading_state.
struct reading_start {
    std::int16_t curx, cury;          // current position, input units
    std::int16_t charw, charh;        // character size, input units
    std::int16_t fillpat;             // fill pattern number for boxes
    std::int16_t params[max_params];  // ESC R parameter slots
    std::int16_t tekx, teky;          // 10-bit vector address registers
    bool operator==(const reading_start&) const = default;
};

// The drawing state as a page starts, put back as a whole before each
// reading of the page again.
struct page_start_state {
    drawing_style style;
    reading_start reading;
    bool operator==(const page_start_state&) const = default;
};

// What drawing a band into its own buffer and sending it read of the
// device: the format's routines, the keyword values that place and send
// dots, the control strings and the page geometry, all fixed once the
// device is set up. Band workers are handed a copy of this alone, never
// the descriptor the reading goes on changing.
struct band_settings {
    const format_routines* fmt;  // the format's routines; null before setup
    char* ctl[CTL_SLOTS];        // control strings as written, or null
    std::uint8_t COUNTBINARY;
    std::uint8_t COUNTDESIRED;
    std::uint8_t COUNTHIGHFIRST;
    std::uint8_t FORMAT;  // raster_format
    std::uint8_t LSBTOPLEFT;
    std::uint8_t COLORMASK;
    std::uint8_t TRIMPAGE;
    std::uint8_t colbytes;     // 1: a band byte holds a pixel column
    std::uint8_t COMPRESSION;  // pcl_compression: 0 when not given
    std::int16_t BITHEIGHT;
    std::int16_t BITWIDTH;
    std::int16_t byh;      // byte rows in a whole page
    std::int16_t minsize;  // bytes in a byte row
    std::int16_t COUNTLENGTH;
    std::int16_t DATABIAS;
    std::int16_t diagstep;  // dash step of a diagonal, from XRES and YRES
    std::int16_t DATASHIFT;
    std::int16_t LEFTMARGIN;
    std::int16_t LITERALPOS;
    std::int16_t LINEWIDTH;
    std::int16_t nbyh;  // byte rows held by the band
    std::int16_t COLORPASSES;
    std::int16_t nrph;  // band height, pixel rows
    std::int16_t HEIGHT;
    std::int16_t WIDTH;
    std::int16_t rph;  // page height in pixel rows
    std::int16_t rpw;  // page width in pixel columns
    std::int16_t XRES;
    std::int16_t YRES;
    std::uint16_t nsize;  // band size in bytes
    bool operator==(const band_settings&) const = default;
};

// Fields that hold a keyword's value bear its name. Zero-filled means empty;
// device_reset releases the owned blocks and zero-fills it again. Its
// drawing style is a part of its own, which a page start keeps as a whole,
// and so are its band settings, which a page's bands are drawn with.
struct device : drawing_style, band_settings {
    pagetext_block* pagetext;
    std::uint8_t BINARY;
    std::uint8_t FLATSYMBOLS;
    std::int8_t LITERALTERM;
    std::uint8_t passoff;   // drawing suppressed in the current colour pass
    std::uint8_t* linebuf;  // minsize + LEFTMARGIN bytes
    std::uint8_t* band;     // nsize bytes
    std::int32_t lsize;     // bytes of a whole-page raster
    std::int16_t nboty;     // clip window lower bound, input units, inclusive
    std::int16_t nleftx;    // clip window left bound, input units
    std::int16_t npasses;   // bands a page is cut into
    std::int16_t nph;       // band height, input units
    std::int16_t nrbase;    // page pixel row held in the band's byte row 0
    std::int16_t nrboty;    // clip window lower bound, pixel rows, inclusive
    std::int16_t nrightx;   // clip window right bound, input units
    std::int16_t nrleftx;   // clip window left bound, pixel columns, inclusive
    std::int16_t nrrightx;  // clip window right bound, pixel columns, exclusive
    std::int16_t nrtopy;    // clip window upper bound, pixel rows, exclusive
    std::int16_t ntopy;     // clip window upper bound, input units
    std::int16_t colorpass;  // current colour pass, 0 to COLORPASSES - 1
    std::int16_t DPI[2];     // dots per inch across and down, 0 when not given
    page_start_state start;
    bool operator==(const device&) const = default;
};

// Keywords held outside the descriptor, by the run: they survive from file
// to file, and a run starts from these values.
struct run_keywords {
    std::int16_t LTMULT = 2;     // dash stretch length, input units
    std::int16_t HCWIDTH = 22;   // stroke-font design cell width
    std::int16_t HCHEIGHT = 32;  // stroke-font design cell height
    std::int16_t SHDELTA = 8;    // hatch spacing, input units
    bool operator==(const run_keywords&) const = default;
};

}  // namespace gelvane
