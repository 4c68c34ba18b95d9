// The print-file reader: framing, byte classes, ESC R grammar and dispatch.
#pragma once

#include <cstdint>
#include <string>

#include "device/descriptor.h"
#include "platform/text_stream.h"

namespace gelvane {

// The print file being processed; null between copies.
extern text_stream* g_ifp;


constexpr int text_run_max = 150;

// The message for a stream that is no print file.
inline constexpr const char* bad_format_message =
    "Bad file format.  A print file begins with ESC P R.  GELVANE_PRINTER may be set to the wrong device name.";

// Returns only when g_ifp begins with ESC P R; leaves it rewound.
void check_print_file(const std::string& name);

// Reads and dispatches page content up to the end of the page: 1 after a
// form feed (consumed), 0 at the end of the file.
int read_page_content();

// Handles the byte after an ESC in page content.
void dispatch_escape();

// Reads marker, parameters and final byte; returns the final byte or eof.
int read_esc_r(std::int16_t defval);

// Reads, traces and carries out one ESC R command.
void do_esc_r();

}  // namespace gelvane
