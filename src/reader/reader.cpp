// Placeholder until this module is written: defines its names so the program links.
#include "reader/reader.h"

namespace gelvane {

text_stream* g_ifp = nullptr;
std::int16_t g_params[max_params] = {};
std::int16_t g_nparams = 0;
void check_print_file(const std::string&) {}
int read_page_content() { return 0; }
void dispatch_escape() {}
int read_esc_r(std::int16_t) { return text_stream::eof; }
void do_esc_r() {}

}  // namespace gelvane
