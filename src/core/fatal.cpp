// Fatal errors and consistency reports.
#include "core/fatal.h"

#include <cstdarg>

namespace gelvane {

std::FILE* g_err = stderr;
std::FILE* g_out = stdout;

void fatal_error(const std::string& msg) { throw fatal(msg); }

void fatal_errorf(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    fatal_error(buf);
}

void exit_run(int status) { throw run_exit{status}; }

void assert_report(const char* source, int line) {
    std::fprintf(g_err, "[Assert failure: %s:%d]\n", source, line);
}

}  // namespace gelvane
