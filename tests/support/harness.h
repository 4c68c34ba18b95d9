// Helpers shared by the tests: print-file builders, runs of the real
// executable, and byte comparisons that name the first differing offset.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace gelvane::test {

// A Device-initialization command: ESC P R, the pairs, ESC backslash.
std::string dcs(const std::string& pairs);

// An ESC R command: ESC R, the parameters, the final byte.
std::string esc_r(const std::string& params, char final_byte);

struct run_result {
    int status = -1;
    std::string output;  // bytes of the /o file (empty when it was not made)
    std::string out;     // standard output (trace lines)
    std::string err;     // error stream
};

// Runs the gelvane executable in a fresh scratch directory. Each argument
// "{in}" is replaced by the path of a file holding prn, "{out}" by the path
// of the output file. With no "{in}" nor "{out}" in args, the arguments are
// "/o {out}", then args, then "{in}". Extra files (name, bytes) are made in
// the directory first; env holds NAME=value settings for the child.
struct run_options {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> env;
    std::string cwd_out;  // when set, receives the scratch directory path (kept)
};
run_result run_gelvane(const std::string& prn, const std::vector<std::string>& args = {},
                       const run_options& opts = {});

// Runs any program with arguments, in dir; captures stdout and stderr.
run_result run_program(const std::string& dir, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {});

// Sets an environment variable of this process for the object's lifetime,
// then puts back what was there (or removes it).
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value, 1);
    }
    ~scoped_env() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A new empty scratch directory (removed at process exit unless kept).
std::string scratch_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// "" when equal; otherwise the first differing offset with a few bytes of
// each side in hex, and both lengths.
std::string byte_diff(const std::string& expected, const std::string& actual);

// Bytes written in hex pairs, spaces allowed: hex("1B 45") == "\x1b\x45".
std::string hex(const std::string& pairs);

// Hex dump of bytes for messages.
std::string to_hex(const std::string& bytes);

}  // namespace gelvane::test
