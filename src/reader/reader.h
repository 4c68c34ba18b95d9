// The print-file reader: framing, byte classes, ESC R grammar and dispatch.
#pragma once

#include <cstdint>
#include <string>

#include "device/descriptor.h"
#include "platform/text_stream.h"
#include "render/session.h"

namespace gelvane {

constexpr int text_run_max = 150;

// The message for a stream that is no print file.
inline constexpr const char* bad_format_message =
    "Bad file format.  A print file begins with ESC P R.  GELVANE_PRINTER may be set to the wrong device name.";

// Whether a page is read in its turn or ahead, while the bands of the
// page before are still being drawn and sent from that page's snapshot.
// A reading ahead leaves the descriptor as it is: where the page would
// change the device (a Device-initialization command) it throws
// read_ahead_stop, and the page is read again in its turn.
enum class reading_turn { own, ahead };

// Returns only when the session's input begins with ESC P R, and names it
// in the session; leaves it rewound.
void check_print_file(print_session& s, const std::string& name);

// Reads and dispatches page content up to the end of the page: 1 after a
// form feed (consumed), 0 at the end of the file.
int read_page_content(print_session& s, reading_turn turn = reading_turn::own);

// Handles the byte after an ESC in page content.
void dispatch_escape(print_session& s, reading_turn turn = reading_turn::own);

// Reads marker, parameters and final byte; returns the final byte or eof.
int read_esc_r(print_session& s, std::int16_t defval);

// Reads, traces and carries out one ESC R command.
void do_esc_r(print_session& s);

}  // namespace gelvane
