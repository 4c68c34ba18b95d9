// Band replay: one band of a page drawn from the page's record.
#pragma once

#include "device/band_context.h"
#include "page/page_record.h"

namespace gelvane {

// Draws into the band what of the record touches band k in colour pass
// pass; the band's passoff, dash state, fill pattern and font are its own.
void replay_band(const page_record& rec, band_context& ctx, int band, int pass);

}  // namespace gelvane
