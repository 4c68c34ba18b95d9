// Memory that lives in a temporary file: each block a shared mapping of a
// piece of the file, whose pages the kernel writes out and reads back as
// memory requires, so that a buffer larger than memory should hold still
// works at memory speed where it can.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>

namespace gelvane {

// What a spill file throws when it cannot grow (the file system is full,
// or no address space is left for the mapping).
struct spill_full : std::bad_alloc {
    const char* what() const noexcept override { return "temporary file full"; }
};

class spill_file final : public std::pmr::memory_resource {
public:
    // A new file without a name in TMPDIR (or /tmp), gone when the object
    // is; null when none can be made there.
    static std::unique_ptr<spill_file> make();
    ~spill_file() override;
    spill_file(const spill_file&) = delete;
    spill_file& operator=(const spill_file&) = delete;

    // Bytes of the file in use.
    std::size_t size() const { return used_; }

private:
    explicit spill_file(int fd) : fd_(fd) {}
    // The file's room is taken before its pages are mapped: a full file
    // system fails here, not as a fault at a later store.
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    int fd_;
    std::size_t end_ = 0;   // the file's length
    std::size_t used_ = 0;  // bytes of it mapped
    struct piece {
        std::size_t offset, length;
    };
    std::map<const void*, piece> pieces_;  // where each block lies in the file
};

}  // namespace gelvane
