// The reference page loop: every band of every pass read from the print
// file again.
#pragma once

#include "render/session.h"

namespace gelvane {

// Prints the page whose start state is saved, reading it again for every
// band after the first, till the output fails; returns what the last
// reading returned (1: the page ended at a form feed).
int print_read_page(print_session& s);

}  // namespace gelvane
