// Pages for outputs that take page images rather than the device's printer
// language: each band's dots gathered into the page's images, which go to
// the output's page job when the page's last band is done.
#pragma once

#include <string>

#include "device/descriptor.h"

namespace gelvane {

// When the output is sent pages (an IPP printer that does not take the
// device's language, the CUPS filter's PDF or PWG raster), makes the set-up
// device's bands go into page images instead of printer bytes, at the
// page's true resolution (GELVANE_DPI, DPI=, the control strings, else 300
// dpi with a note on the error stream). Nothing otherwise.
// The note names the print file input_name.
void send_pages_to_page_job(device& dev, const std::string& input_name);

}  // namespace gelvane
