// Page images, device descriptions as the decoders need them, and decoders
// that rebuild page images from printer byte streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/descriptor.h"
#include "platform/page_image.h"
#include "setup/resolution.h"

namespace gelvane::view {

using gelvane::bitmap;

// Where two images differ: "" when equal, else their sizes or the first
// differing dot and how many dots differ.
std::string image_diff(const bitmap& expected, const bitmap& actual);

// What a decoder needs of a device: the keyword values, the page geometry
// and band plan that device setup derives from them, and the control
// strings as written in the command (decoded when matched).
struct device_description {
    raster_format FORMAT = FMT_NONE;
    int WIDTH = 0, HEIGHT = 0, XRES = 1, YRES = 1;
    int BITWIDTH = 1, BITHEIGHT = 1;
    bool LSBTOPLEFT = false;
    int LEFTMARGIN = 0;
    int LINEWIDTH = 10000;
    int DATASHIFT = 0, DATABIAS = 0;
    bool COUNTDESIRED = false, COUNTBINARY = false, COUNTHIGHFIRST = false;
    int COUNTLENGTH = 0;
    int COLORPASSES = 1;
    int LITERALPOS = 2;
    bool BINARY = false;
    int COMPRESSION = 0;  // PCL: 0 not given, 1 NONE, 2, 3, 9, or 10 for AUTO
    std::array<std::optional<std::string>, CTL_SLOTS> ctl;

    // Derived: page in dots, bytes per byte row, byte rows per page, and the
    // band plan (bands per page, byte rows per band, band height in input
    // units and in dot rows).
    int rpw = 0, rph = 0, minsize = 0, byh = 0;
    int npasses = 1, nbyh = 0, nph = 0, nrph = 0;
    // The dots' physical size as the description and its control strings
    // state it, before any the user gives.
    page_resolution dpi;
};

// Fills the derived fields of a description whose keyword values are set,
// by running them through the program's own parser and device setup (so a
// control string holding ':' must write it as \072, as a print file does).
// passes is the least number of bands, as gelvane's /p; 0 for none. Throws
// std::invalid_argument with setup's message for a description it rejects.
void complete_description(device_description& d, int passes = 0);

// The name of a raster format ("PCL"), and the format of a name in any
// case; FMT_NONE for an unknown name.
const char* format_name(raster_format f);
raster_format format_of(std::string_view name);

// A malformed stream: what was expected, at which byte offset of the
// stream as given.
struct decode_error : std::runtime_error {
    std::size_t offset;
    decode_error(std::size_t off, const std::string& what);
};

// One byte row as it reached the printer: the data bytes with framing,
// counts and margin removed (before any un-biasing), and where it stood.
struct decoded_row {
    int page = 0;
    int pass = 0;
    int top = 0;  // page dot row, counted from the top, of the row's top dot row
    std::size_t offset = 0;
    std::vector<std::uint8_t> data;
};

struct decoded_page {
    std::vector<bitmap> passes;  // one image per colour pass
    std::string literal;         // the page's literal text, when it could be told apart
};

struct decode_result {
    std::vector<decoded_page> pages;
    std::vector<decoded_row> rows;
};

enum class line_ends {
    from_description,  // text-mode CR LF unless the description says BINARY
    binary,            // bytes as they reached the printer port
    text,              // every LF was written as CR LF
};

struct decode_options {
    line_ends ends = line_ends::from_description;
};

// Rebuilds the pages of a printer byte stream. With a description the
// stream must be exactly what gelvane sends for that device: its control
// strings frame pages, bands and rows, and the pages have the device's
// size. Without one (every format but GENERAL) the printer language itself
// is read: PCL raster transfers, EPSON bit-image commands, Printronix plot
// lines, sixel images; the page is as large as the dots it holds. Throws
// decode_error at the first byte that does not fit, std::invalid_argument
// for a description the stream cannot be decoded with.
decode_result decode_stream(raster_format format, const device_description* dev, std::string_view bytes,
                            const decode_options& opt = {});

}  // namespace gelvane::view
