// Outputs that stop taking bytes: a printer off line, a command or a FIFO
// reader that never reads. The run waits for them, says so after a few
// seconds, and gives up after the bound GELVANE_TIMEOUT sets.
#pragma once

#include <chrono>
#include <string>

namespace gelvane {

// How long an output may take no byte before the run gives up on it, in
// seconds: GELVANE_TIMEOUT, default 300; 0 waits forever. A value that is
// not a whole number of seconds is fatal, naming the variable.
int output_timeout_seconds();

// Watches one output for progress while the run waits on it.
class stall_watch {
public:
    // name is what the notice calls the output ("waiting for NAME to take
    // data"). The bound is read here, once for the whole wait.
    explicit stall_watch(std::string name);

    // The output took something: the wait starts again.
    void progress();

    // Waits at most one short tick (growing from 1 ms to 100 ms over a
    // wait) for fd to be ready for events; fd -1 only sleeps the tick.
    // True when fd is ready.
    bool wait(int fd, short events);

    // True once the output has taken nothing for longer than the bound.
    // Writes the notice once a wait has lasted a few seconds; what says
    // what is waited for.
    bool given_up(const char* what = "take data");

    // The bound as text, for the message of a failure: "300 s".
    std::string bound() const;

private:
    std::string name_;
    int timeout_s_;
    std::chrono::steady_clock::time_point since_;
    int tick_ms_ = 1;
    bool noticed_ = false;
};

}  // namespace gelvane
