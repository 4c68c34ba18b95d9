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

}  // namespace gelvane
