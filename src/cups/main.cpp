// gelvane-cups: the CUPS filter for print files (application/vnd.gelvane-print).
#include <string>
#include <vector>

#include "cups/filter.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return gelvane::cups::filter_main(args);
}
