// A band's dots copied into the image of its page.
#pragma once

#include "device/band_context.h"
#include "platform/page_image.h"

namespace gelvane {

// Sets in img (the page's size, rpw by rph dots) the dots of the band,
// reading each byte through the format's dot layout. Band byte row 0
// holds the band's lowest dot rows, from page row nrbase up; rows and
// columns outside the page are not shown. Bits a byte does not hold dots
// in are not dots, and a GENERAL byte loses the bits that DATASHIFT pushes
// out of it before it is sent, so those are not shown either.
void add_band_dots(const band_context& band, bitmap& img);

}  // namespace gelvane
