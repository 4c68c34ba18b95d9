// The heap allocator behind every buffer of the device, replaceable so that
// a test can make one allocation fail and watch the caller fall back.
#pragma once

#include <cstddef>

namespace gelvane {

using alloc_fn = void* (*)(std::size_t size);

// Returns a block of size bytes, or null when memory is short.
void* mem_alloc(std::size_t size);
void mem_free(void* block);

// Installs a replacement allocator (null restores malloc); returns the old one.
alloc_fn set_allocator(alloc_fn fn);

// Has the heap grow in steps of 4 MiB from now on. It asks for address
// space only, which a limit on it may then refuse sooner.
void grow_heap_in_large_steps();

}  // namespace gelvane
