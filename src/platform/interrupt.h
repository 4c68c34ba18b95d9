// SIGINT and SIGTERM end the run with one line and the signal's usual
// status. A printer job in progress is broken off as an error first, so
// that the printer never takes half a job for a whole one.
#pragma once

#include <sys/types.h>

namespace gelvane {

// Installs the handlers for SIGINT and SIGTERM (once; again is harmless).
void handle_interrupts();

// The connection of the job in progress, reset on an interrupt instead of
// closed in order; -1 when there is none.
void break_on_interrupt(int socket_fd);

// The process group of the printer command in progress, sent SIGTERM on an
// interrupt; 0 when there is none.
void terminate_on_interrupt(pid_t group);

// While an object lives, an interrupt only waits: a job its printer has
// confirmed is deleted before the run ends. Waits in between ask
// interrupt_pending and break the job off themselves. When the object
// ends, a waiting interrupt ends the run as it would have at once.
class interrupts_deferred {
public:
    interrupts_deferred();
    ~interrupts_deferred();
    interrupts_deferred(const interrupts_deferred&) = delete;
    interrupts_deferred& operator=(const interrupts_deferred&) = delete;
};

// True when an interrupt waits for the end of a deferral.
bool interrupt_pending();

}  // namespace gelvane
