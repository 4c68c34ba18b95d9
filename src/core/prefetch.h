// Hints that bring a cache line before the code reaches it. Several threads
// hand each other memory (the page record, the band buffers, the output's
// vectors): a line another core holds costs a transfer between caches,
// which a hint issued early enough overlaps with the work before it. Hints
// never fault, so they may point past the end of a buffer: the address is
// worked out as a number, beyond what pointer arithmetic allows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gelvane {

// For writing: the line ahead bytes past at is taken over from the caches
// that hold it.
inline void prefetch_for_write(const void* at, std::size_t ahead = 0) {
    const void* const p = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + ahead);
#if defined(__x86_64__)
    // The write hint as such: without a -march that has it, the compiler's
    // builtin gives a read hint, which leaves the store to take the line
    // over itself. Processors without the hint run it as a no-op.
    asm volatile("prefetchw (%0)" : : "r"(p));
#else
    __builtin_prefetch(p, 1);
#endif
}

// For reading.
inline void prefetch_for_read(const void* p) { __builtin_prefetch(p, 0); }

}  // namespace gelvane
