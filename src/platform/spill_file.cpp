// Memory in a temporary file, mapped block by block.
#include "platform/spill_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace gelvane {

namespace {

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// A file in dir that no name leads to, or -1.
int nameless_file(const std::string& dir) {
#ifdef O_TMPFILE
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // A file system without nameless files: the name goes at once.
    std::string name = dir + "/gelvane-spill-XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) unlink(name.c_str());
    return named;
}

}  // namespace

std::unique_ptr<spill_file> spill_file::make() {
    const char* dir = std::getenv("TMPDIR");
    const int fd = nameless_file(dir && *dir ? dir : "/tmp");
    if (fd < 0) return nullptr;
    return std::unique_ptr<spill_file>(new spill_file(fd));
}

spill_file::~spill_file() {
    for (const auto& [at, p] : pieces_) munmap(const_cast<void*>(at), p.length);
    close(fd_);
}

void* spill_file::do_allocate(std::size_t bytes, std::size_t) {
    const std::size_t page = page_size();
    if (bytes > static_cast<std::size_t>(-1) - page) throw spill_full();
    const std::size_t length = bytes == 0 ? page : (bytes + page - 1) / page * page;
    const off_t offset = static_cast<off_t>(end_);
    if (posix_fallocate(fd_, offset, static_cast<off_t>(length)) != 0) {
        // What room it took goes back (or stays till the file goes).
        [[maybe_unused]] const int given_back = ftruncate(fd_, offset);
        throw spill_full();
    }
    void* const at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
    if (at == MAP_FAILED) throw spill_full();
    try {
        pieces_.emplace(at, piece{end_, length});
    } catch (...) {
        munmap(at, length);
        throw;
    }
    end_ += length;
    used_ += length;
    return at;
}

void spill_file::do_deallocate(void* p, std::size_t, std::size_t) {
    const auto it = pieces_.find(p);
    if (it == pieces_.end()) return;
    munmap(p, it->second.length);
    // The file's blocks go back to the file system at once; a file system
    // that cannot punch holes keeps them till the file goes.
    (void)fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(it->second.offset),
                    static_cast<off_t>(it->second.length));
    used_ -= it->second.length;
    pieces_.erase(it);
}

}  // namespace gelvane
