// gelvane as a CUPS filter: a queue's job, a print file, becomes the printer
// stream on standard output.
#pragma once

#include <string>
#include <vector>

namespace gelvane::cups {

// Runs the filter with CUPS's arguments: program, job id, user, title,
// copies, options and, when given, the file (else standard input). The
// printer stream goes to standard output; gelvane's messages go to the
// error stream as CUPS reads them ("ERROR: ...", "INFO: ..."). Returns the
// exit status: 0 when the job was printed, 1 when it was not.
int filter_main(const std::vector<std::string>& args);

}  // namespace gelvane::cups
