// Printer destinations through the real executable: a network printer that
// the test listens as on 127.0.0.1, printer commands run by /bin/sh, and the
// standard output. Each failure stops the run with status 1, names the
// destination, and deletes no input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/listener.h"

namespace gelvane {
namespace {

using test::byte_diff;
using test::dcs;
using test::file_exists;
using test::free_port;
using test::listener;
using test::read_file;
using test::run_program;
using test::run_result;
using test::scratch_dir;
using test::write_file;

// The LaserJet example: a page of some 160 KB of PCL, more than one write.
std::string big_job() { return read_file(std::string(GELVANE_SOURCE_DIR) + "/examples/laserjet.prn"); }
const std::string small_job = dcs("WIDTH=8:HEIGHT=1:FORMAT=PCL:BINARY=TRUE:INI=<I>:FINI=<F>");

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bytes gelvane /o writes for a print file (with more options).
std::string reference(const std::string& prn, const std::vector<std::string>& args = {}) {
    auto r = test::run_gelvane(prn, args);
    EXPECT_EQ(0, r.status) << r.err;
    return r.output;
}

run_result print_to(const std::string& dir, const std::string& printer, std::vector<std::string> args) {
    args.insert(args.begin(), GELVANE_EXE);
    return run_program(dir, args, {"GELVANE_PRINTER=" + printer});
}

TEST(Destination, NetworkPrinterReceivesExactlyTheBytesOfO) {
    for (const std::string& prn : {big_job(), small_job}) {
        const std::string dir = scratch_dir();
        write_file(dir + "/job.prn", prn);
        listener printer;
        auto r = print_to(dir, printer.uri(), {"/c", "2", "/d", "job.prn"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ("", byte_diff(reference(prn, {"/c", "2"}), printer.received()));
        EXPECT_FALSE(file_exists(dir + "/job.prn"));
    }
}

TEST(Destination, NetworkPrinterFailuresAreFatalAndKeepTheJob) {
    const std::string refused = "socket://127.0.0.1:" + std::to_string(free_port());
    // A label longer than 63 characters is no DNS name: the resolver
    // refuses it without asking any server, so the test never leaves the
    // machine.
    const std::string unknown = std::string(64, 'n') + ".invalid";

    struct {
        std::string printer, message;
    } cases[] = {
        {refused, "gelvane error: Cannot connect to printer " + refused + ": Connection refused.\n"},
        {"socket://" + unknown, "gelvane error: Cannot connect to printer socket://" + unknown + ": unknown host " + unknown},
        {"socket://printer:port", "gelvane error: Bad printer address socket://printer:port: give socket://HOST or "
                                  "socket://HOST:PORT.\n"},
    };
    for (const auto& c : cases) {
        const std::string dir = scratch_dir();
        write_file(dir + "/job.prn", small_job);
        auto r = print_to(dir, c.printer, {"/d", "job.prn"});
        EXPECT_EQ(1, r.status) << c.printer;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_TRUE(file_exists(dir + "/job.prn")) << c.printer;
    }

    // A printer that closes the connection after 100 bytes of the job: a
    // long job meets the closed connection while it is sent; a job of one
    // write (the sixel example, 7 KB) has all gone out and hears of it only
    // when the stream ends, after the file would have been deleted.
    const std::string sixel = read_file(std::string(GELVANE_SOURCE_DIR) + "/examples/sixel.prn");
    for (const std::string& prn : {big_job(), sixel}) {
        const std::string dir = scratch_dir();
        write_file(dir + "/job.prn", prn);
        listener printer(100);
        auto r = print_to(dir, printer.uri(), {"/d", "job.prn"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("gelvane error: Error writing printer device " + printer.uri() +
                      ": the printer closed the connection before the end of the job.\n",
                  r.err);
        EXPECT_EQ(100u, printer.received().size());
        EXPECT_TRUE(file_exists(dir + "/job.prn"));
    }
}

TEST(Destination, PrinterCommandTakesTheStreamOnItsInput) {
    const std::string dir = scratch_dir();
    write_file(dir + "/job.prn", big_job());
    auto r = print_to(dir, "|cat > printed.bin", {"job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", byte_diff(reference(big_job()), read_file(dir + "/printed.bin")));
}

TEST(Destination, PrinterCommandFailuresAreFatalAndKeepEveryJob) {
    struct {
        const char* command;
        const char* message;
    } cases[] = {
        // Ends before it reads anything.
        {"|exit 3", "Error writing printer device |exit 3: the command exited with status 3.\n"},
        {"|no-such-program-here", "Error writing printer device |no-such-program-here: the command exited with status 127.\n"},
        // Reads the whole job, then fails (a queue that does not exist):
        // known only once the job's stream is closed.
        {"|cat > /dev/null; exit 4", "Error writing printer device |cat > /dev/null; exit 4: the command exited with "
                                     "status 4.\n"},
        {"|   ", "Bad printer command |   : give a command after the |.\n"},
    };
    for (const auto& c : cases) {
        const std::string dir = scratch_dir();
        // The default input: the queue, deleted as it prints.
        write_file(dir + "/print001.tmp", big_job());
        write_file(dir + "/print002.tmp", small_job);
        auto r = print_to(dir, c.command, {});
        EXPECT_EQ(1, r.status) << c.command;
        EXPECT_TRUE(has(r.err, std::string("gelvane error: ") + c.message)) << r.err;
        EXPECT_TRUE(file_exists(dir + "/print001.tmp")) << c.command;
        EXPECT_TRUE(file_exists(dir + "/print002.tmp")) << c.command;
    }

    // The same queue into a command that succeeds is printed and emptied,
    // each job by a run of the command of its own.
    const std::string dir = scratch_dir();
    write_file(dir + "/print001.tmp", big_job());
    write_file(dir + "/print002.tmp", small_job);
    // Each job is what a run of its own gives, INI and all.
    auto r = run_program(dir, {GELVANE_EXE, "/o", "one.bin", "print001.tmp"});
    ASSERT_EQ(0, r.status) << r.err;
    r = run_program(dir, {GELVANE_EXE, "/o", "two.bin", "print002.tmp"});
    ASSERT_EQ(0, r.status) << r.err;
    r = print_to(dir, "|cat >> printed.bin", {});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_FALSE(file_exists(dir + "/print001.tmp"));
    EXPECT_FALSE(file_exists(dir + "/print002.tmp"));
    EXPECT_EQ("", byte_diff(read_file(dir + "/one.bin") + read_file(dir + "/two.bin"), read_file(dir + "/printed.bin")));
}

TEST(Destination, StandardOutputAsTheOutputFile) {
    const std::string dir = scratch_dir();
    write_file(dir + "/job.prn", big_job());
    auto r = run_program(dir, {GELVANE_EXE, "/o", "-", "job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", byte_diff(reference(big_job()), r.out));

    // A full device, and a reader that stops after ten bytes.
    for (const char* shell : {"exec \"$0\" /o - /d job.prn > /dev/full",
                              "(\"$0\" /o - /d job.prn; echo $? > status) | head -c 10 > /dev/null; exit $(cat status)"}) {
        r = run_program(dir, {"/bin/sh", "-c", shell, GELVANE_EXE});
        EXPECT_EQ(1, r.status) << shell;
        EXPECT_EQ("gelvane error: Error writing output file (standard output).\n", r.err) << shell;
        EXPECT_TRUE(file_exists(dir + "/job.prn"));
    }
}

}  // namespace
}  // namespace gelvane
