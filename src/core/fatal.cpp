// Fatal errors and consistency reports.
#include "core/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace gelvane {

std::FILE* g_err = stderr;
std::FILE* g_out = stdout;

namespace {

char g_message[fatal_message_size];

// The buffer the calling thread's fatal errors write their message to: the
// one above unless the thread has a buffer of its own.
thread_local char* t_message = nullptr;
thread_local std::size_t t_message_size = 0;

char* message_buffer() { return t_message ? t_message : g_message; }
std::size_t message_size() { return t_message ? t_message_size : sizeof g_message; }

// The message of an earlier failure, apart from g_message: it is taken
// while another message may be on its way there.
char g_earlier[sizeof g_message];
std::mutex g_earlier_mutex;
std::atomic<earlier_failure_check> g_earlier_check{nullptr};

// Memory set aside for exception objects, in pieces: each throw for want of
// memory gives one piece back to the heap just before it throws, so a run
// that recovers (a band drawn again in the page loop) still has pieces for
// the throws after it.
constexpr int reserve_pieces = 16;
constexpr std::size_t piece_size = 4096;
// Band workers run out of memory too, so the pieces are taken atomically.
std::atomic<void*> g_reserve[reserve_pieces] = {};

void release_reserve() {
    for (std::atomic<void*>& piece : g_reserve) {
        if (void* p = piece.exchange(nullptr)) {
            std::free(p);
            return;
        }
    }
}

// With no memory even for an exception object, the message goes straight
// to the error stream's descriptor and the process ends: nothing was
// deleted, and the status still says the run failed.
[[noreturn]] void report_and_exit(const char* msg) {
    // One message, from the first thread here; the others wait for the end.
    static std::atomic_flag reporting = ATOMIC_FLAG_INIT;
    if (reporting.test_and_set())
        for (;;) ::pause();
    if (const char* first = earlier_failure()) msg = first;
    static const char head[] = "gelvane error: ";
    ssize_t ignored = ::write(STDERR_FILENO, head, sizeof head - 1);
    ignored = ::write(STDERR_FILENO, msg, std::strlen(msg));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    ::_exit(1);
}

// Makes room for the exception object about to be thrown: the reserve goes
// back to the heap, and if even then a small block cannot be had, the
// throw could not happen at all.
void room_to_throw(const char* msg) {
    release_reserve();
    void* probe = std::malloc(1024);
    if (!probe) report_and_exit(msg);
    std::free(probe);
}

void out_of_memory() {
    room_to_throw("Not enough memory.");
    throw std::bad_alloc();
}

}  // namespace

const char* fatal::what() const noexcept { return message_buffer(); }

void own_message_buffer(char* buffer, std::size_t size) {
    t_message = size > 0 ? buffer : nullptr;
    t_message_size = size;
}

void keep_fatal_reserve() {
    for (std::atomic<void*>& piece : g_reserve) {
        if (piece.load()) continue;
        void* p = std::malloc(piece_size);
        void* none = nullptr;
        if (!piece.compare_exchange_strong(none, p)) std::free(p);
    }
    std::set_new_handler(out_of_memory);
}

namespace {

[[noreturn]] void throw_fatal(const char* msg, bool stops_run) {
    char* const message = message_buffer();
    std::size_t n = std::strlen(msg);
    if (n >= message_size()) n = message_size() - 1;
    if (msg != message) std::memmove(message, msg, n);
    message[n] = '\0';
    room_to_throw(message);
    fatal f;
    f.stops_run = stops_run;
    throw f;
}

}  // namespace

void fatal_error(const char* msg) { throw_fatal(msg, false); }

void fatal_error(const std::string& msg) { throw_fatal(msg.c_str(), false); }

void fatal_run_error(const std::string& msg) { throw_fatal(msg.c_str(), true); }

void fatal_errorf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(message_buffer(), message_size(), fmt, ap);
    va_end(ap);
    fatal_error(message_buffer());
}

void exit_run(int status) { throw run_exit{status}; }

void set_earlier_failure_check(earlier_failure_check check) { g_earlier_check = check; }

const char* earlier_failure() {
    const earlier_failure_check check = g_earlier_check.load();
    if (!check) return nullptr;
    const std::lock_guard<std::mutex> lock(g_earlier_mutex);
    return check(g_earlier, sizeof g_earlier) ? g_earlier : nullptr;
}

void before_message() {
    if (const char* first = earlier_failure()) fatal_error(first);
}

void assert_report(const char* source, int line) {
    before_message();
    std::fprintf(g_err, "[Assert failure: %s:%d]\n", source, line);
}

}  // namespace gelvane
