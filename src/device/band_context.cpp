// The routines of a device that is not set up yet.
#include "device/band_context.h"

#include "core/fatal.h"

namespace gelvane {

void not_initialized() { fatal_error("Incorrect file format - no initialization."); }

namespace {
void no_setpix(band_context&, std::int16_t, std::int16_t) { not_initialized(); }
void no_run(band_context&, const linestep&) { not_initialized(); }
void no_text(band_context&, std::int16_t, std::int16_t, std::int16_t, const std::uint8_t*, int) { not_initialized(); }
void no_pageout(band_context&) { not_initialized(); }
}  // namespace

const format_routines no_init_routines = {no_setpix, no_run, no_run, no_text, no_pageout};

}  // namespace gelvane
