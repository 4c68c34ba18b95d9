// Line runs that write the band directly, for every packing of dots into
// bytes: the same dots as the default runs through the format's setter.
#pragma once

#include "device/hooks.h"

namespace gelvane {

// A run that lies wholly inside the band, its window and the page is
// stepped through the band's bytes with no division per dot, whole bytes at
// a time where a row run covers them; any other run goes through setpix.
void direct_xrun(const linestep& step);
void direct_yrun(const linestep& step);

}  // namespace gelvane
