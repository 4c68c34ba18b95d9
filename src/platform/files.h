// File-system services of run control: delete, rename without replacing,
// and DOS-style wildcard expansion of file arguments.
#pragma once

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

// True when the pattern ('*' any run, '?' any one character) matches name.
// Case counts, as it does for every other name on this system.
bool dos_match(const std::string& pattern, const std::string& name);

// The ordinary files (no hidden entries, no directories) matching a pattern,
// each with the pattern's directory part in front, sorted by name. Empty
// when nothing matches or the pattern holds no wildcard.
std::vector<std::string> match_files(const std::string& pattern);

// Expands every argument after the program name as exparg does. When the
// result would exceed max_entries (program name included), writes
// "exparg: argument list too big\n" on the error stream and returns args.
std::vector<std::string> exparg(const std::vector<std::string>& args, std::size_t max_entries = 128);

}  // namespace gelvane
