// File-system services of run control: delete, rename without replacing,
// DOS-style wildcard expansion of file arguments, file identities and the
// advisory locks that let several runs share one spool queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gelvane {

// Deletes a file; the result is not reported.
void delete_file(const std::string& name);

// Renames old_name to new_name; 0 on success, -1 when refused. Never
// replaces an existing file: a queued job is never overwritten.
int rename_file(const std::string& old_name, const std::string& new_name);

// True when the file can be opened for reading.
bool can_open_for_reading(const std::string& name);

// True when anything at all has the name: a file, a directory, a symlink
// whether or not it leads anywhere.
bool name_taken(const std::string& name);

// True when the name itself (not what a symlink leads to) is a regular file.
bool is_regular_file(const std::string& name);

// Which file a name leads to (after symlinks): device and inode. Two names
// with equal ids are one file, whatever the path says.
struct file_id {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const file_id&) const = default;
};
// Empty when the name leads nowhere; with regular_only also when it leads
// to anything but a regular file.
std::optional<file_id> identify(const std::string& name, bool regular_only = false);

// An exclusive advisory lock on a directory, waited for and held while the
// object lives. Every run that picks, renames or deletes spool files takes
// it on the queue's directory. When the directory cannot be opened the
// object holds nothing and the run goes on unlocked.
class dir_lock {
public:
    explicit dir_lock(const std::string& dir);
    ~dir_lock();
    dir_lock(const dir_lock&) = delete;
    dir_lock& operator=(const dir_lock&) = delete;

private:
    int fd_;
};

// A run's claim on one file: an exclusive advisory lock on it, taken
// without waiting and held until the claim ends. A file another run has
// claimed cannot be claimed.
class file_claim {
public:
    // Empty when the name leads to no regular file or another run holds it.
    static std::optional<file_claim> take(const std::string& name);
    file_claim(file_claim&& other) noexcept : fd_(other.fd_), id_(other.id_) { other.fd_ = -1; }
    file_claim& operator=(file_claim&&) = delete;
    ~file_claim();

    // The claimed file; it may since have been removed from its name.
    const file_id& id() const { return id_; }

private:
    file_claim(int fd, file_id id) : fd_(fd), id_(id) {}
    int fd_;
    file_id id_;
};

// True when the pattern ('*' any run, '?' any one character) matches name.
// Case counts, as it does for every other name on this system.
bool dos_match(const std::string& pattern, const std::string& name);

// The ordinary files (no hidden entries, no directories) matching a pattern,
// each with the pattern's directory part in front, sorted by name. Empty
// when nothing matches or the pattern holds no wildcard.
std::vector<std::string> match_files(const std::string& pattern);

// Expands every argument after the program name as exparg does. When a
// pattern's expansion would make the result exceed max_entries (program
// name included), writes "exparg: argument list too big\n" on the error
// stream and returns args; names that are no pattern count, but never cut.
std::vector<std::string> exparg(const std::vector<std::string>& args, std::size_t max_entries = 128);

}  // namespace gelvane
