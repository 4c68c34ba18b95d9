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

}  // namespace gelvane
