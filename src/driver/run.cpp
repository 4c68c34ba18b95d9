// Placeholder until this module is written: defines its names so the program links.
#include "driver/run.h"

namespace gelvane {

std::int16_t g_copies = 1;
bool g_delete = false;
bool g_spool = false;
bool g_showversion = false;
std::int16_t g_passes = 0;
std::optional<std::string> g_oname;
int gelvane_main(const std::vector<std::string>&) { return 0; }
void reset_program_state() {}
std::int16_t parse_int(const std::string&) { return 0; }
bool run_file(const std::string&) { return false; }

}  // namespace gelvane
