// gelvane-view's command line: previews of print files, and printer
// streams decoded back into page images.
#pragma once

#include <string>
#include <vector>

namespace gelvane::view {

// The whole program: returns the exit status (0 done, 1 a bad input or a
// file that could not be written, 2 a bad command line). Messages go to
// g_err, help and version to g_out.
int view_main(const std::vector<std::string>& args);

}  // namespace gelvane::view
