// The hook table and its start values.
#include "device/hooks.h"

#include "core/fatal.h"
#include "render/line.h"
#include "render/text.h"

namespace gelvane {

constinit thread_local hook_table g_hooks{};

namespace {
[[noreturn]] void not_initialized() { fatal_error("Incorrect file format - no initialization."); }
}  // namespace

void no_init(const std::uint8_t*, int) { not_initialized(); }
void no_init(std::int16_t, std::int16_t) { not_initialized(); }
void no_init() { not_initialized(); }

void hooks_start() {
    g_hooks.textout = no_init;
    g_hooks.setpix = no_init;
    g_hooks.gt_focsp = nullptr;
    g_hooks.pageout = no_init;
    g_hooks.bitmaptext = TEXT;
    g_hooks.xrun = default_xrun;
    g_hooks.yrun = default_yrun;
}

}  // namespace gelvane
