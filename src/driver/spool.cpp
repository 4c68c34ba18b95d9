// The spool queue: files print001.tmp to print999.tmp in the current directory.
#include <cstdio>

#include "core/fatal.h"
#include "driver/run.h"
#include "platform/files.h"

namespace gelvane {

void spool_file(const std::string& name) {
    char spool[32];
    int n = 1;
    for (; n <= 999; ++n) {
        std::snprintf(spool, sizeof spool, "print%03d.tmp", n);
        if (!can_open_for_reading(spool)) break;
    }
    if (n > 999) {
        std::fputs("Too many spool files.\n", g_err);
        exit_run(1);
    }
    // The rename refuses an existing name, so a job that took this name in
    // the meantime is never overwritten.
    if (rename_file(name, spool) != 0) {
        std::fprintf(g_err, "Can't rename %s to %s\n", name.c_str(), spool);
        exit_run(1);
    }
}

}  // namespace gelvane
