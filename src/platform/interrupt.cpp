// The interrupt handler: everything it does is safe in a signal handler.
#include "platform/interrupt.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace gelvane {

namespace {

std::atomic<int> g_job_socket{-1};
std::atomic<pid_t> g_job_group{0};
std::atomic<int> g_deferring{0};
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

[[noreturn]] void end_by(int sig);

void on_interrupt(int sig) {
    if (g_deferring.load() > 0) {
        g_pending = sig;
        return;
    }
    end_by(sig);
}

void end_by(int sig) {
    const int fd = g_job_socket.exchange(-1);
    if (fd >= 0) {
        // A close with a zero linger resets the connection: the printer
        // sees the job broken off, not ended.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    const pid_t group = g_job_group.exchange(0);
    if (group > 0) ::kill(-group, SIGTERM);
    static const char line[] = "gelvane: interrupted\n";
    ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
    (void)n;
    // Dies of the signal itself, so that the caller sees which one.
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached: the signal ends the process
}

}  // namespace

void handle_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        // A signal the caller ignores (nohup, a background job of a
        // shell without job control) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

void break_on_interrupt(int socket_fd) { g_job_socket = socket_fd; }

interrupts_deferred::interrupts_deferred() { ++g_deferring; }

interrupts_deferred::~interrupts_deferred() {
    if (--g_deferring == 0) {
        const int sig = g_pending.exchange(0);
        if (sig != 0) end_by(sig);
    }
}

bool interrupt_pending() { return g_pending.load() != 0; }

void terminate_on_interrupt(pid_t group) { g_job_group = group; }

}  // namespace gelvane
