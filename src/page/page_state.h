// The drawing state a page starts with, kept so that every reading of
// the page starts from it.
#pragma once

#include "render/session.h"

namespace gelvane {

// Keeps the reading's state and the page's place in the print file as the
// page starts.
void save_page_state(print_session& s);

// Puts the page loop at the first pass of a page about to be printed,
// read for its first band.
void first_pass(print_session& s);

// What the page loop does before a page is read: its first pass, its
// start state kept.
void start_page(print_session& s);
// Puts that state back and goes back to the page's start, for the page to
// be read again (echoing the bytes before it under the input trace).
void replay_page(print_session& s);

}  // namespace gelvane
