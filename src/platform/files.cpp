// File-system services: delete, rename without replacing, wildcard expansion.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/fatal.h"

#ifndef RENAME_NOREPLACE
// Stands in for headers that lack the name; the value is the Linux kernel's own flag bit.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace gelvane {

void delete_file(const std::string& name) { (void)std::remove(name.c_str()); }

int rename_file(const std::string& old_name, const std::string& new_name) {
    if (::renameat2(AT_FDCWD, old_name.c_str(), AT_FDCWD, new_name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the call.
    // Any other error, EEXIST for a name already in use among them, is a real refusal and must not
    // reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: link refuses an existing name,
    // so the old file is only unlinked once the new name holds it.
    if (::link(old_name.c_str(), new_name.c_str()) != 0) return -1;
    // If the old name cannot be removed, the new link is taken back, so that a failed rename does
    // not leave the file under two names.
    if (::unlink(old_name.c_str()) != 0) {
        ::unlink(new_name.c_str());
        return -1;
    }
    return 0;
}

bool can_open_for_reading(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    struct stat st {};
    // On Linux fopen with "rb" succeeds on a directory, so the type is checked too.
    bool ok = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
    std::fclose(f);
    return ok;
}

bool name_taken(const std::string& name) {
    struct stat st {};
    // Errors other than ENOENT, such as a directory that may not be searched, count as taken: only
    // a name known to be absent is reported free.
    return ::lstat(name.c_str(), &st) == 0 || errno != ENOENT;
}

bool is_regular_file(const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
file_id id_of(const struct stat& st) {
    return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

std::optional<file_id> identify(const std::string& name, bool regular_only) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::nullopt;
    if (regular_only && !S_ISREG(st.st_mode)) return std::nullopt;
    return id_of(st);
}

dir_lock::dir_lock(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);  // a file system without locks: go on unlocked
        fd_ = -1;
        return;
    }
}

dir_lock::~dir_lock() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<file_claim> file_claim::take(const std::string& name) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type is
    // known only afterwards.
    int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the descriptor rather than the name, so that the lock and the id belong to the
    // same file even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return file_claim(fd, id_of(st));
}

file_claim::~file_claim() {
    // Closing drops the lock. A claim that was moved from holds -1 and leaves the lock to its
    // successor.
    if (fd_ >= 0) ::close(fd_);
}

bool dos_match(const std::string& pattern, const std::string& name) {
    // Iterative glob match with backtracking to the last '*'.
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // The last '*' takes one character more and matching resumes behind it. With "*.ps"
            // and "a.b.ps", the first '.' matches but 'p' fails on 'b'; mark moves on to the
            // second '.', and the rest fits.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> match_files(const std::string& pattern) {
    std::vector<std::string> out;
    std::size_t cut = pattern.find_last_of("/\\:");
    std::string dir_part = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    std::string name_part = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (name_part.find_first_of("*?") == std::string::npos) return out;
    std::string dir = dir_part.empty() ? "." : dir_part;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;  // hidden entries
        if (!dos_match(name_part, n)) continue;
        struct stat st {};
        // stat follows symlinks, so a link to a regular file is listed.
        if (::stat((dir_part + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(dir_part + n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> exparg(const std::vector<std::string>& args, std::size_t max_entries) {
    if (args.size() < 2) return args;
    std::vector<std::string> out{args[0]};
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::vector<std::string> m = match_files(args[i]);
        if (m.empty()) {
            // A pattern that matches nothing is passed on as written.
            out.push_back(args[i]);
        } else {
            out.insert(out.end(), m.begin(), m.end());
        }
        // Only an expansion is cut: names given one by one are all kept,
        // however many there are.
        if (!m.empty() && out.size() > max_entries) {
            // With 128 entries allowed, the name and 127 matches fit; one more returns all
            // arguments unexpanded, earlier patterns included.
            std::fputs("exparg: argument list too big\n", g_err);
            return args;
        }
    }
    return out;
}

}  // namespace gelvane
