// Byte vectors whose room is made without filling it: output buffers and
// band buffers are written before they are read, and zeroing them first
// would touch every page of a room that a band may use a small part of.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace gelvane {

// Leaves the elements a resize adds as they are (default-initialized);
// elements given a value are constructed with it as usual.
template <class T>
struct uninitialized_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialized_allocator<U>;
    };
    uninitialized_allocator() = default;
    template <class U>
    uninitialized_allocator(const uninitialized_allocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using byte_buffer = std::vector<std::uint8_t, uninitialized_allocator<std::uint8_t>>;

}  // namespace gelvane
