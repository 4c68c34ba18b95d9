// The progress line.
#include "core/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/fatal.h"

namespace gelvane {

namespace {

struct progress_state {
    std::mutex mutex;
    bool on = false;
    bool showing = false;
    std::chrono::steady_clock::time_point since, shown;
};
progress_state g_progress;

constexpr auto show_after = std::chrono::seconds(1);
// A terminal needs no more than ten lines a second.
constexpr auto rewrite_after = std::chrono::milliseconds(100);

}  // namespace

void progress_start(bool on) {
    const std::lock_guard<std::mutex> lock(g_progress.mutex);
    g_progress.on = on && ::isatty(::fileno(g_err)) == 1;
    g_progress.showing = false;
    g_progress.since = std::chrono::steady_clock::now();
}

void progress_show(const std::string& text) {
    const std::lock_guard<std::mutex> lock(g_progress.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!g_progress.on || now - g_progress.since < show_after) return;
    if (g_progress.showing && now - g_progress.shown < rewrite_after) return;
    g_progress.shown = now;
    // Back to the line's start, the text, and the rest of the old line cleared.
    std::fprintf(g_err, "\r%s\033[K", text.c_str());
    std::fflush(g_err);
    g_progress.showing = true;
}

void progress_clear() {
    const std::lock_guard<std::mutex> lock(g_progress.mutex);
    if (!g_progress.showing) return;
    std::fputs("\r\033[K", g_err);
    std::fflush(g_err);
    g_progress.showing = false;
}

}  // namespace gelvane
