// Test helpers: print-file builders, child-process runs, byte comparisons.
#include "support/harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Builds print-file bytes, runs programs on them in scratch directories and renders byte strings
// for test messages. run_gelvane writes the input into a new directory, assembles the command line
// and hands it to run_program, which starts the child with its streams sent to files and collects
// them once it has ended. Each directory is registered when created and removed at normal process
// exit, unless GELVANE_KEEP_SCRATCH is set.
extern char** environ;

namespace gelvane::test {

namespace fs = std::filesystem;

// The hex escape ends at P because P is no hex digit; a letter from A to F there would become part
// of the number.
std::string dcs(const std::string& pairs) { return "\x1bPR" + pairs + "\x1b\\"; }

// For example, "6" and 'F' give the escape byte followed by R6F.
std::string esc_r(const std::string& params, char final_byte) {
    return "\x1bR" + params + std::string(1, final_byte);
}

namespace {
struct scratch_registry {
    std::vector<std::string> dirs;
    ~scratch_registry() {
        if (std::getenv("GELVANE_KEEP_SCRATCH")) return;
        for (auto& d : dirs) {
            std::error_code ec;
            // The error_code form does not throw on a failed removal, so the loop goes on to the
            // other directories.
            fs::remove_all(d, ec);
        }
    }
};
// Built on first use, so a process that asks for no scratch directory has nothing to clean up.
scratch_registry& registry() {
    static scratch_registry r;
    return r;
}
}  // namespace

std::string scratch_dir() {
    std::string base = (fs::temp_directory_path() / "gelvane-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    registry().dirs.push_back(buf.data());
    return buf.data();
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

run_result run_program(const std::string& dir, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env) {
    // Output goes to files rather than pipes, so a child that writes a lot cannot block while this
    // process waits for it.
    run_result r;
    std::string outp = dir + "/.stdout", errp = dir + "/.stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added, so the files are opened before the directory changes. A
    // relative argv[0] is looked up from the new directory.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    // A variable env sets replaces the one this process has.
    auto set_anew = [&](const char* e) {
        // The comparison includes the '=', so PATH=x replaces PATH but not PATHEXT.
        for (auto& v : env)
            if (const std::size_t n = v.find('='); n != std::string::npos && std::strncmp(e, v.c_str(), n + 1) == 0)
                return true;
        return false;
    };
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        if (!set_anew(*e)) envs.emplace_back(*e);
    for (auto& e : env) envs.push_back(e);
    // Pointers are taken only once envs is complete, since growing the vector could move its
    // strings.
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A child killed by a signal reports 128 plus its number, as shells do: signal 11 gives 139.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(outp);
    r.err = read_file(errp);
    std::remove(outp.c_str());
    std::remove(errp.c_str());
    return r;
}

run_result run_gelvane(const std::string& prn, const std::vector<std::string>& args,
                       const run_options& opts) {
    std::string dir = scratch_dir();
    for (auto& [name, bytes] : opts.files) write_file(dir + "/" + name, bytes);
    std::string in = dir + "/in.prn", out = dir + "/out.bin";
    write_file(in, prn);
    // Using {in} or {out} leaves the whole command line to the caller. Otherwise {"/p", "4"}
    // becomes /o out.bin /p 4 in.prn.
    bool placeholders = false;
    for (auto& a : args)
        if (a == "{in}" || a == "{out}") placeholders = true;
    std::vector<std::string> argv{GELVANE_EXE};
    if (!placeholders) {
        argv.push_back("/o");
        argv.push_back("out.bin");
    }
    for (auto& a : args) argv.push_back(a == "{in}" ? "in.prn" : a == "{out}" ? "out.bin" : a);
    if (!placeholders) argv.push_back("in.prn");
    run_result r = run_program(dir, argv, opts.env);
    // output keeps its initial value when the run wrote no file.
    if (file_exists(out)) r.output = read_file(out);
    return r;
}

std::string to_hex(const std::string& bytes) {
    std::string s;
    char b[4];
    // Unsigned, so that 0xFF prints as FF and is not sign-extended.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

std::string byte_diff(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    // Shows 24 bytes starting 8 before the difference: offset 20 shows 12 to 35. When one string
    // is a prefix of the other, i is the shorter length, so substr stays in range for both.
    std::size_t from = i >= 8 ? i - 8 : 0;
    char head[96];
    std::snprintf(head, sizeof head, "first difference at offset 0x%zx (expected %zu bytes, got %zu)\n", i,
                  expected.size(), actual.size());
    return std::string(head) + "  expected: " + to_hex(expected.substr(from, 24)) + "\n" +
           "  actual:   " + to_hex(actual.substr(from, 24)) + "\n";
}

std::string hex(const std::string& pairs) {
    std::string out;
    // -1 means that the next digit is a high one. Other characters are skipped even inside a pair,
    // so "4 1" gives the single byte 0x41.
    int nib = -1;
    for (char c : pairs) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (nib < 0) {
            nib = v;
        } else {
            out.push_back(static_cast<char>(nib * 16 + v));
            nib = -1;
        }
    }
    return out;
}

}  // namespace gelvane::test
