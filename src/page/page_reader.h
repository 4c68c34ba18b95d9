// The page loop's reading thread, which reads pages ahead while the page
// loop sends the bands of those before.
#pragma once

#include <exception>
#include <functional>

namespace gelvane {

// False when the thread is not wanted (fewer than three threads) or the
// system would not start it. start_reading runs task there, and
// wait_for_reading returns once it has returned, with what it threw. One
// task at a time.
bool reading_thread_available();
void start_reading(std::function<void()> task);
std::exception_ptr wait_for_reading();

}  // namespace gelvane
