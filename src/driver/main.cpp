// gelvane: prints print files on a raster printer.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    // Before the first allocation: memory may be short from the start.
    gelvane::keep_fatal_reserve();
    try {
        std::vector<std::string> args(argv, argv + argc);
        return gelvane::gelvane_main(args);
    } catch (const std::bad_alloc&) {
        std::fputs("gelvane error: Not enough memory.\n", stderr);
        return 1;
    }
}
