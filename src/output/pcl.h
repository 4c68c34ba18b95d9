// PCL raster compression: the values of the COMPRESSION keyword and the
// row encoder that picks each row's mode.
#pragma once

#include <cstdint>
#include <vector>

namespace gelvane {

// The descriptor's COMPRESSION: absent (0) and NONE send the rows as they
// are; a mode number sends rows in that mode; AUTO picks 0, 2 or 3 by row.
enum pcl_compression : std::uint8_t {
    COMPRESSION_ABSENT = 0,
    COMPRESSION_NONE = 1,
    COMPRESSION_TIFF = 2,         // mode 2, TIFF PackBits runs
    COMPRESSION_DELTA = 3,        // mode 3, delta row
    COMPRESSION_REPLACEMENT = 9,  // mode 9, replacement delta row
    COMPRESSION_AUTO = 10,
};

// The value of COMPRESSION or GELVANE_COMPRESSION ("NONE", "2", "3", "9" or
// "AUTO" in any case, blanks around it allowed); COMPRESSION_ABSENT for
// anything else.
pcl_compression compression_value(const char* text);

// Whether the value asks for compressed rows.
constexpr bool compresses(std::uint8_t c) { return c >= COMPRESSION_TIFF; }

// The compressed modes a COMPRESSION value lets a row take besides mode 0
// (AUTO: 2, then 3), written at modes; returns how many (at most 2).
constexpr int compressed_modes(std::uint8_t compression, int* modes) {
    switch (compression) {
    case COMPRESSION_TIFF: modes[0] = 2; return 1;
    case COMPRESSION_DELTA: modes[0] = 3; return 1;
    case COMPRESSION_REPLACEMENT: modes[0] = 9; return 1;
    default: modes[0] = 2, modes[1] = 3; return 2;
    }
}

// The most modes the printer may be in before a row that the encoder
// chooses for at once: unknown, 0, and the two AUTO compresses in.
constexpr int pcl_entry_modes = 4;

// The most data bytes a raster transfer's count may announce.
constexpr int pcl_count_limit = 32767;

// The bytes free before the data of a transfer the encoder compressed:
// room for the row's header (a mode command, PRELINE, the count and "W"),
// so that the header and the data go out in one piece.
constexpr int pcl_header_room = 160;

// One row as the encoder sends it. A blank row is held: nothing goes out
// for it now, and it joins the blank rows after it. Otherwise the blank
// rows held before it go first, as one ESC * b <skip> Y (which also blanks
// the printer's seed row), then the mode command when mode_changed, then
// the transfer of count bytes at data. Where the data is the encoder's own
// (not the row itself), room is data again, writable, with the
// pcl_header_room bytes before it free.
struct pcl_transfer {
    bool held = false;
    int skip = 0;
    int mode = 0;
    bool mode_changed = false;
    int count = 0;
    const std::uint8_t* data = nullptr;
    std::uint8_t* room = nullptr;
};

// Encodes rows one after another as a printer that takes them keeps its
// seed row (the row before) and its compression mode. A run of blank rows
// goes as one Y offset, however long, where its next row or the pass's end
// is reached; that is decided row by row, so a run that crosses a band seam
// goes as on a page of one band. Each other row goes in the
// smallest of mode 0 and the modes the COMPRESSION value allows, with the 5
// bytes of a mode command counted against a mode other than the current
// one; a tie goes to the current mode, then to 2 before 3, then to mode 0.
// A transfer larger than the limit is never chosen: mode 0, which never
// exceeds the row, is always a candidate.
class pcl_encoder {
public:
    // The top row of a page's colour pass comes next: the printer's seed row
    // and mode are not known there (whatever the page strings did to them),
    // so the first row sent goes after a mode command, and in a mode of its
    // own (0 or 2) unless blank rows, whose Y offset blanks the seed, came
    // before it. Where rows_stay, each row given to encode or resume is a
    // whole row of row_size bytes that stays where it lies until the row
    // after it has been encoded: the seed is read there, not copied.
    void start_pass(int row_size, bool rows_stay = false);

    // The blank rows held at the pass's end, which go out as a Y offset
    // there; none are held after it.
    int end_pass();

    // Encodes a row of the size given to start_pass, whose bytes from used
    // on are zero (used is its trimmed length); it becomes the seed. The
    // transfer's data lives until the next call.
    pcl_transfer encode(const std::uint8_t* row, int used, std::uint8_t compression, int limit = pcl_count_limit);

    // Encodes the row as encode would from each of n modes (-1 unknown; n
    // at most pcl_entry_modes), at the cost of about one encode: the row's
    // encodings are made once, and chosen[k] is the transfer encode gives
    // from mode from[k]. The encoder goes on as from from[0].
    void encode_from(const std::uint8_t* row, int used, std::uint8_t compression, const int* from, int n,
                     pcl_transfer* chosen, int limit = pcl_count_limit);

    // Takes on the printer's state as rows sent elsewhere left it: seed the
    // row given (used bytes of it; the rest of the row is zero), mode the
    // current mode (-1 unknown), held blank rows not sent yet. Allocates
    // nothing: start_pass has made the room of a row this size.
    void resume(const std::uint8_t* seed, int used, int mode, int held);
    int mode() const { return mode_; }
    int held() const { return held_; }

private:
    void choose(const std::uint8_t* row, int used, std::uint8_t compression, const int* from, int n,
                pcl_transfer* chosen, int limit);
    const std::uint8_t* seed() const { return seed_row_ ? seed_row_ : seed_.data(); }
    std::vector<std::uint8_t> seed_;
    const std::uint8_t* seed_row_ = nullptr;  // where rows stay: the seed where it lies
    bool rows_stay_ = false;
    int seed_used_ = 0;  // the seed's trimmed length
    bool seeded_ = false;
    int mode_ = -1;  // -1 unknown
    int held_ = 0;   // blank rows not sent yet
    std::vector<std::uint8_t> tiff_, delta_, replacement_;
};

// The encoding of a row in each mode, into out (room for 2 * size + 64
// bytes); each returns the count of bytes written, or stops soon after it
// passes cap, with a count above cap. A row in mode 2 is its first used
// bytes; modes 3 and 9 describe the first width bytes against the seed.
int encode_tiff(const std::uint8_t* row, int used, std::uint8_t* out, int cap = pcl_count_limit);
// At least the count encode_tiff gives the row, at a fraction of the cost:
// where another mode is smaller already, mode 2 often cannot win by it.
// It stops soon after it passes cap, with a count above cap.
int tiff_floor(const std::uint8_t* row, int used, int cap = pcl_count_limit);
int encode_delta(const std::uint8_t* row, const std::uint8_t* seed, int width, std::uint8_t* out,
                 int cap = pcl_count_limit);
int encode_replacement(const std::uint8_t* row, const std::uint8_t* seed, int width, std::uint8_t* out,
                       int cap = pcl_count_limit);

}  // namespace gelvane
