// Placeholder until this module is written: defines its names so the program links.
#include "render/tek.h"

namespace gelvane {

std::int16_t tekx = 0, teky = 0;
void tek_vectors() {}

}  // namespace gelvane
