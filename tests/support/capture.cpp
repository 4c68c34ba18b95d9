// Message streams collected in memory.
#include "support/capture.h"

#include <cstdlib>

namespace gelvane::test {

// Collects output through open_memstream, optionally in place of a global stream; the destructor
// restores that stream, closes its own and only then frees the buffer.
capture::capture() { f_ = open_memstream(&buf_, &len_); }

capture::capture(std::FILE*& slot) : capture() {
    slot_ = &slot;
    saved_ = slot;
    slot = f_;
}

capture::~capture() {
    if (slot_) *slot_ = saved_;
    std::fclose(f_);
    std::free(buf_);
}

std::string capture::str() const {
    // The buffer pointer and length are brought up to date only by a flush or close.
    std::fflush(f_);
    return std::string(buf_, len_);
}

}  // namespace gelvane::test
