// A progress line for long work that a person watches: one line on the
// error stream that rewrites itself, shown only on a terminal and only once
// the work has lasted about a second. Messages take it away first.
#pragma once

#include <string>

namespace gelvane {

// Starts the clock; the line is shown from now on only when on is set and
// the error stream is a terminal.
void progress_start(bool on);

// Rewrites the line with text, once the work has lasted about a second.
void progress_show(const std::string& text);

// Takes the line away: before a message, and at the end of the work.
void progress_clear();

}  // namespace gelvane
