// The hook table and its start values.
#include "device/hooks.h"

#include "core/fatal.h"

namespace gelvane {

constinit thread_local hook_table g_hooks{};

namespace {
[[noreturn]] void not_initialized() { fatal_error("Incorrect file format - no initialization."); }
}  // namespace

void no_init(const std::uint8_t*, int) { not_initialized(); }
void no_init(std::int16_t, std::int16_t) { not_initialized(); }
void no_init() { not_initialized(); }

}  // namespace gelvane
