// Fatal errors and consistency reports.
#include "core/fatal.h"

#include <cstdarg>

namespace gelvane {

std::FILE* g_err = stderr;
std::FILE* g_out = stdout;

void fatal_error(const std::string& msg) { throw fatal(msg); }

void fatal_errorf(const char* fmt, ...) {
    // Measured first, so a long file name is never cut off.
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string msg(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(msg.data(), msg.size() + 1, fmt, again);
    va_end(again);
    fatal_error(msg);
}

void exit_run(int status) { throw run_exit{status}; }

void assert_report(const char* source, int line) {
    std::fprintf(g_err, "[Assert failure: %s:%d]\n", source, line);
}

}  // namespace gelvane
