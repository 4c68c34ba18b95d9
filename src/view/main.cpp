// gelvane-view: page previews of print files, and printer streams decoded
// back into page images.
#include <string>
#include <vector>

#include "view/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return gelvane::view::view_main(args);
}
