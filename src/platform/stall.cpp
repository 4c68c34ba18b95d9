// Waiting on an output that takes no bytes, within a bound.
#include "platform/stall.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"
#include "core/progress.h"

namespace gelvane {

namespace {

// Measures how long an output has gone without taking a byte. The class moves no data itself: its
// caller reports success through progress, sleeps in wait, and asks given_up whether to go on.
// Both since_ and the tick length start afresh with each progress.
constexpr int default_timeout_s = 300;
// The notice comes after this long, or after half the bound if that is
// shorter, so that it always comes before the run gives up.
constexpr int notice_after_s = 5;
constexpr int longest_tick_ms = 100;

int read_timeout() {
    const char* v = std::getenv("GELVANE_TIMEOUT");
    if (!v || !*v) return default_timeout_s;
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so an old value would look
    // like an error.
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    if (errno != 0 || *end != '\0' || n < 0 || n > 1000000000L || end == v)
        fatal_run_error(std::string("Bad GELVANE_TIMEOUT value ") + v +
                    ": give a whole number of seconds (0 waits forever).");
    return static_cast<int>(n);
}

}  // namespace

int output_timeout_seconds() { return read_timeout(); }

stall_watch::stall_watch(std::string name)
    : name_(std::move(name)), timeout_s_(output_timeout_seconds()), since_(std::chrono::steady_clock::now()) {}

void stall_watch::progress() {
    since_ = std::chrono::steady_clock::now();
    tick_ms_ = 1;
    noticed_ = false;
}

bool stall_watch::wait(int fd, short events) {
    pollfd p{fd, events, 0};
    // With no descriptor poll gets a count of 0 and merely sleeps. An error or hang-up on fd also
    // counts as ready.
    const int ready = ::poll(&p, fd >= 0 ? 1 : 0, tick_ms_);
    tick_ms_ = tick_ms_ * 2 > longest_tick_ms ? longest_tick_ms : tick_ms_ * 2;
    return ready > 0;
}

bool stall_watch::given_up(const char* what) {
    const int timeout = timeout_s_;
    const auto waited = std::chrono::steady_clock::now() - since_;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    long notice_ms = notice_after_s * 1000L;
    // Half the bound in milliseconds: a bound of 4 s gives the notice at 2000 ms, and from 10 s up
    // it stays at 5000.
    if (timeout > 0 && timeout * 500L < notice_ms) notice_ms = timeout * 500L;
    if (!noticed_ && ms >= notice_ms) {
        noticed_ = true;
        progress_clear();
        std::fprintf(g_err, "gelvane: waiting for %s to %s\n", name_.c_str(), what);
        std::fflush(g_err);
    }
    return timeout > 0 && ms >= timeout * 1000L;
}

std::string stall_watch::bound() const { return std::to_string(timeout_s_) + " s"; }

}  // namespace gelvane
