// The keyword table of the Device-initialization command: one row per
// keyword, saying how its value is read and where it is stored.
#include "setup/params.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/fatal.h"
#include "setup/dcs.h"
#include "device/descriptor.h"
#include "output/pcl.h"
#include "setup/resolution.h"

namespace gelvane {

namespace {

// Maps a keyword to the place its value is stored and the way it is read. The table pairs a name
// with a kind and a pointer to member or a string slot; dcs_param finds the row by name, then
// switches on the kind to convert the text and store the result in the descriptor or the run's
// keywords. Text that cannot be converted ends in a fatal error, so after a normal return the
// setting holds a usable value or, for an empty one, what it held before.
enum class kind { integer, at_least_one, boolean, string, character, format, dpi, compression };

// The kind decides which member is used, and dcs_param follows that member without a null check. A
// boolean row therefore needs flag_field, an at_least_one row run_field, and an integer row one of
// the two integer fields. The row helpers below fill in the matching member and null the others.
struct keyword_row {
    const char* name;
    kind how;
    std::int16_t device::*int_field;    // integer keywords kept in the descriptor
    std::int16_t run_keywords::*run_field;  // integer keywords kept run-wide
    std::uint8_t device::*flag_field;   // boolean keywords
    int slot;                           // string keywords
};

constexpr keyword_row int_row(const char* name, std::int16_t device::*field) {
    return {name, kind::integer, field, nullptr, nullptr, 0};
}
// Takes the kind as an argument because run-wide integers come in two sorts: stored as read, or
// raised to at least 1.
constexpr keyword_row run_row(const char* name, kind how, std::int16_t run_keywords::*field) {
    return {name, how, nullptr, field, nullptr, 0};
}
constexpr keyword_row bool_row(const char* name, std::uint8_t device::*field) {
    return {name, kind::boolean, nullptr, nullptr, field, 0};
}
constexpr keyword_row string_row(const char* name, int slot) {
    return {name, kind::string, nullptr, nullptr, nullptr, slot};
}
// For kinds whose case in dcs_param names its target field itself, so the row carries no pointer.
constexpr keyword_row other_row(const char* name, kind how) {
    return {name, how, nullptr, nullptr, nullptr, 0};
}

// Names must be in upper case, since dcs_read upper-cases the keyword before the lookup and the
// comparison is exact. They must also fit its 31 characters, or they could never match. The
// PRECOLOR rows rely on four consecutive slots starting at CTL_PRECOLOR0.
const keyword_row keyword_table[] = {
    string_row("INI", CTL_INI),
    string_row("FINI", CTL_FINI),
    string_row("NAME", CTL_NAME),
    int_row("XRES", &device::XRES),
    int_row("YRES", &device::YRES),
    int_row("WIDTH", &device::WIDTH),
    bool_row("BINARY", &device::BINARY),
    other_row("FORMAT", kind::format),
    int_row("HEIGHT", &device::HEIGHT),
    run_row("LTMULT", kind::at_least_one, &run_keywords::LTMULT),
    run_row("HCWIDTH", kind::integer, &run_keywords::HCWIDTH),
    string_row("PREPAGE", CTL_PREPAGE),
    string_row("PRELINE", CTL_PRELINE),
    run_row("SHDELTA", kind::at_least_one, &run_keywords::SHDELTA),
    int_row("BITWIDTH", &device::BITWIDTH),
    int_row("DATABIAS", &device::DATABIAS),
    run_row("HCHEIGHT", kind::integer, &run_keywords::HCHEIGHT),
    string_row("POSTLINE", CTL_POSTLINE),
    string_row("POSTPAGE", CTL_POSTPAGE),
    bool_row("TRIMPAGE", &device::TRIMPAGE),
    int_row("BITHEIGHT", &device::BITHEIGHT),
    string_row("PRECOLOR0", CTL_PRECOLOR0),
    string_row("PRECOLOR1", CTL_PRECOLOR0 + 1),
    string_row("PRECOLOR2", CTL_PRECOLOR0 + 2),
    string_row("PRECOLOR3", CTL_PRECOLOR0 + 3),
    bool_row("COLORMASK", &device::COLORMASK),
    int_row("DATASHIFT", &device::DATASHIFT),
    string_row("POSTCOUNT", CTL_POSTCOUNT),
    int_row("LINEWIDTH", &device::LINEWIDTH),
    string_row("BREAKLINE", CTL_BREAKLINE),
    bool_row("LSBTOPLEFT", &device::LSBTOPLEFT),
    int_row("LEFTMARGIN", &device::LEFTMARGIN),
    int_row("LITERALPOS", &device::LITERALPOS),
    string_row("PRELITERAL", CTL_PRELITERAL),
    int_row("COLORPASSES", &device::COLORPASSES),
    bool_row("COUNTBINARY", &device::COUNTBINARY),
    int_row("COUNTLENGTH", &device::COUNTLENGTH),
    bool_row("FLATSYMBOLS", &device::FLATSYMBOLS),
    other_row("LITERALTERM", kind::character),
    string_row("POSTLITERAL", CTL_POSTLITERAL),
    bool_row("COUNTDESIRED", &device::COUNTDESIRED),
    bool_row("COUNTHIGHFIRST", &device::COUNTHIGHFIRST),
    other_row("DPI", kind::dpi),
    other_row("COMPRESSION", kind::compression),
};

// The position in this list is the offset from FMT_GENERAL, so the order must follow the format
// codes: "PCL" at index 4 yields FMT_GENERAL + 4.
const char* const format_names[] = {"GENERAL", "SIXEL", "EPSON8", "PRINTRONIX", "PCL"};

// Upper-cases the value in place; the message shows it upper-cased.
std::uint8_t format_code(char* value) {
    for (char* p = value; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    for (std::size_t i = 0; i < std::size(format_names); ++i)
        if (std::strcmp(value, format_names[i]) == 0) return static_cast<std::uint8_t>(FMT_GENERAL + i);
    fatal_errorf("Unrecognized raster format: %s", value);
}

}  // namespace

void dcs_param(device& dev, run_keywords& run, const char* keyword, int keyword_length, char* value,
               int value_length) {
    // An empty value, as in "XRES=:", leaves the setting alone. The test comes before the lookup,
    // so an unknown keyword with an empty value is passed over too instead of being fatal.
    if (value_length <= 0) return;
    const keyword_row* row = nullptr;
    for (const keyword_row& r : keyword_table) {
        // Exact match: a keyword holding a zero byte is not a shorter keyword.
        if (std::strlen(r.name) == static_cast<std::size_t>(keyword_length) &&
            std::memcmp(r.name, keyword, static_cast<std::size_t>(keyword_length)) == 0) {
            row = &r;
            break;
        }
    }
    if (!row) fatal_errorf("Unrecognized parameter: %s", keyword);

    switch (row->how) {
    case kind::integer: {
        std::int16_t v = dcs_int(keyword, value);
        // Exactly one of the two pointers is set in an integer row, and it tells whether the value
        // belongs to the run or to the descriptor.
        if (row->run_field)
            run.*row->run_field = v;
        else
            dev.*row->int_field = v;
        break;
    }
    case kind::at_least_one: {
        std::int16_t v = dcs_int(keyword, value);
        // Values below 1 are raised, not refused: "0" and "-3" both store 1, and "5" stays 5. An
        // LTMULT of 0 would give dash stretches of no length, turning the pattern at every dot.
        run.*row->run_field = v < 1 ? std::int16_t{1} : v;
        break;
    }
    case kind::boolean:
        dev.*row->flag_field = static_cast<std::uint8_t>(dcs_bool(keyword, value));
        break;
    case kind::string:
        // The length goes along because a control string may contain zero bytes, where a plain C
        // string would end.
        dcs_string(dev, row->slot, value, value_length);
        break;
    case kind::character:
        // Keeps the first byte and ignores the rest; the early return above guarantees that there
        // is one.
        dev.LITERALTERM = static_cast<std::int8_t>(value[0]);
        break;
    case kind::format:
        dev.FORMAT = format_code(value);
        break;
    case kind::dpi: {
        resolution r;
        if (!parse_resolution(value, r)) fatal_errorf("%s expects X or XxY dots per inch, from 1 to 10000.", keyword);
        // The largest value the message allows, 10000, fits 16 bits, so the narrowing keeps both
        // numbers intact.
        dev.DPI[0] = static_cast<std::int16_t>(r.x);
        dev.DPI[1] = static_cast<std::int16_t>(r.y);
        break;
    }
    case kind::compression:
        dev.COMPRESSION = compression_value(value);
        // COMPRESSION_ABSENT is the reader's answer to text it does not accept, so it must stay
        // distinct from the codes of the accepted values.
        if (dev.COMPRESSION == COMPRESSION_ABSENT) fatal_errorf("%s expects NONE, 2, 3, 9 or AUTO.", keyword);
        break;
    }
}

}  // namespace gelvane
