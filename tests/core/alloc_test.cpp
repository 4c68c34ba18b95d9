// The replaceable allocator behind every device buffer.
#include <gtest/gtest.h>

#include "core/alloc.h"

using namespace gelvane;

TEST(Alloc, ReplacementAllocatorCanRefuse) {
    alloc_fn old = set_allocator([](std::size_t) -> void* { return nullptr; });
    EXPECT_EQ(mem_alloc(10), nullptr);
    set_allocator(old);
    void* p = mem_alloc(10);
    EXPECT_NE(p, nullptr);
    mem_free(p);
}
