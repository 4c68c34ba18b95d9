// The physical resolution of a device's dots, as the view's images and PDF
// pages take it: the program's one rule.
#pragma once

#include "setup/resolution.h"

namespace gelvane::view {

using gelvane::parse_resolution;
using gelvane::resolution;

}  // namespace gelvane::view
