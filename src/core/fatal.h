// Fatal errors, consistency reports and the streams messages go to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>

namespace gelvane {

// The error stream (usage lines, messages, assertion reports) and the trace
// stream; stderr and stdout in the program, replaceable by tests.
extern std::FILE* g_err;
extern std::FILE* g_out;

// Thrown by fatal_error; main prints "gelvane error: <msg>" and exits 1.
// Unit tests and fuzz targets catch it in process and go on. It holds no
// string of its own: the message lives in a fixed buffer, so reporting an
// error never needs memory that may have run out.
struct fatal : std::exception {
    const char* what() const noexcept override;
    // Set when every job after this one would fail the same way (the
    // output failed, a printer cannot be reached, memory ran out): the run
    // stops. Otherwise the failure is the job's own, and the run may go on
    // with the next one.
    bool stops_run = false;
};

// Thrown when the run must end with a status after its message has already
// been written (usage errors, spool errors, the version banner).
struct run_exit {
    int status;
};

// The room of a message buffer: two file names each as long as one
// command-line argument may be (128 KiB on this system) and the words
// around them, so no message is ever cut off.
constexpr std::size_t fatal_message_size = 2 * 131072 + 1024;

[[noreturn]] void fatal_error(const char* msg);
[[noreturn]] void fatal_error(const std::string& msg);

// As fatal_error, for a failure that is not the job's own: the output,
// the printer, memory.
[[noreturn]] void fatal_run_error(const std::string& msg);

// Formats a message printf-style, then stops the run.
[[noreturn]] void fatal_errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void exit_run(int status);

// Gives the calling thread a buffer of its own (size bytes) for the
// messages of its fatal errors, so that it may fail while another thread
// fails too; what() of a fatal error then reads the buffer of the thread
// that calls it. A size of 0 gives the shared buffer back.
void own_message_buffer(char* buffer, std::size_t size);

// Sets memory aside for the report of a fatal error and makes a failed
// operator new give it back and throw std::bad_alloc: however short memory
// runs, the run can still throw, report "Not enough memory." and end.
// Called at the start of a run and of every print file, which takes back
// what earlier throws used.
void keep_fatal_reserve();

// Reports a failed consistency check and returns; the run goes on. An
// earlier failure (below) stops the run in its place.
void assert_report(const char* source = "?", int line = 0);

// A failure that happened at a point the run has already passed, learned
// of only later: the output's writer thread writes bytes the run handed it
// earlier. The check copies its message into message (size bytes with the
// ending zero) and returns true, or returns false when nothing failed; it
// may wait for the writing to catch up with the run.
using earlier_failure_check = bool (*)(char* message, std::size_t size);
void set_earlier_failure_check(earlier_failure_check check);

// The message of such a failure, or null. Every report of a fatal error
// asks first, and so does every message that may come while bytes are
// written behind: that failure would have stopped the run before the
// message, so it is the one to report.
const char* earlier_failure();

// Before a message that the run goes on after: stops the run with the
// earlier failure instead, when there is one.
void before_message();

}  // namespace gelvane
