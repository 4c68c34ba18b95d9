// Line runs that write the band directly, for every packing of dots into
// bytes: the same dots as the default runs through the format's setter.
#pragma once

#include "device/band_context.h"

namespace gelvane {

// A run that lies wholly inside the band, its window and the page is
// stepped through the band's bytes with no division per dot, whole bytes at
// a time where a row run covers them; any other run goes through setpix.
void direct_xrun(band_context& band, const linestep& step);
void direct_yrun(band_context& band, const linestep& step);

}  // namespace gelvane
