// Placeholder until this module is written: defines its names so the program links.
#include "output/control.h"

namespace gelvane {

out_stream* g_ofp = nullptr;
int decode_control(const char*, std::uint8_t*) { return -1; }
void send_control(int) {}
void send_count_field(int) {}
void e_pocs(const std::uint8_t*, int) {}
void ra_fpocs(const std::uint8_t*, int) {}
void set_output(std::unique_ptr<out_stream>) {}
bool close_output(std::string*) { return true; }

}  // namespace gelvane
