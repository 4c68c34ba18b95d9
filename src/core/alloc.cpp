// The replaceable heap allocator.
#include "core/alloc.h"

#include <malloc.h>

#include <cstdlib>

namespace gelvane {

namespace {
// malloc(0) may return null, which callers would take for a failure, so an empty request gets one
// byte.
void* default_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
alloc_fn g_alloc = default_alloc;
}  // namespace

void* mem_alloc(std::size_t size) { return g_alloc(size); }
// Always std::free, so a replacement allocator must return malloc's blocks.
void mem_free(void* block) { std::free(block); }

void grow_heap_in_large_steps() { mallopt(M_TOP_PAD, 4 << 20); }

alloc_fn set_allocator(alloc_fn fn) {
    alloc_fn old = g_alloc;
    g_alloc = fn ? fn : default_alloc;
    return old;
}

}  // namespace gelvane
