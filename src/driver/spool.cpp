// The spool queue: files print001.tmp to print999.tmp in the current directory.
#include <cerrno>
#include <cstdio>

#include "core/fatal.h"
#include "driver/run.h"
#include "platform/files.h"

namespace gelvane {

void spool_file(const std::string& name) {
    // A directory or a symlink moved into the queue would be printed as
    // something it is not, or lead nowhere once it has moved.
    if (name_taken(name) && !is_regular_file(name)) {
        std::fprintf(g_err, "Can't spool %s: not a regular file\n", name.c_str());
        exit_run(1);
    }
    // Runs that share the queue pick and rename one at a time.
    dir_lock queue(".");
    char spool[32];
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(spool, sizeof spool, "print%03d.tmp", n);
        // Anything at the name takes it: a directory, a dangling symlink.
        if (name_taken(spool)) continue;
        // The rename refuses an existing name, so a job that took this name
        // in the meantime (a run that does not lock) is never overwritten;
        // the next free number is taken instead.
        if (rename_file(name, spool) == 0) return;
        if (errno == EEXIST) continue;
        std::fprintf(g_err, "Can't rename %s to %s\n", name.c_str(), spool);
        exit_run(1);
    }
    std::fputs("Too many spool files.\n", g_err);
    exit_run(1);
}

}  // namespace gelvane
