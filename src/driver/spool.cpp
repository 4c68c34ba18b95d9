// Placeholder until this module is written: defines its names so the program links.
#include "driver/run.h"

namespace gelvane {
void spool_file(const std::string&) {}

}  // namespace gelvane
