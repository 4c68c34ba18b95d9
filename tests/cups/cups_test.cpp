// gelvane as a CUPS queue: a private scheduler (Debian's cupsd) with its own
// configuration, on a port of 127.0.0.1, a queue made from gelvane.ppd whose
// device is a listener of the test, and jobs submitted with lp. The printer
// receives the bytes gelvane /o writes for the same file. The filter itself
// is also run as CUPS runs it, for its arguments and messages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/harness.h"
#include "support/ipp_everywhere.h"
#include "version.h"
#include "support/listener.h"

extern char** environ;

namespace gelvane {
namespace {

namespace fs = std::filesystem;
using test::byte_diff;
using test::dcs;
using test::file_exists;
using test::free_port;
using test::ipp_printer;
using test::listener;
using test::read_file;
using test::run_gelvane;
using test::run_options;
using test::run_program;
using test::run_result;
using test::scratch_dir;
using test::write_file;

std::string build_dir() { return fs::path(GELVANE_EXE).parent_path().string(); }
std::string cups_source(const std::string& name) { return std::string(GELVANE_SOURCE_DIR) + "/src/cups/" + name; }

const std::string example = std::string(GELVANE_SOURCE_DIR) + "/examples/laserjet.prn";

// A scheduler of the test's own: every directory under root, the filter
// directory holding the system's filters and gelvane-cups, the MIME rules of
// gelvane beside the configuration. Stopped when the object goes.
class private_cupsd {
public:
    private_cupsd() : root_(scratch_dir()), port_(free_port()) {
        // The filters run as user lp, who must reach the filter directory.
        ::chmod(root_.c_str(), 0755);
        for (const char* d : {"etc", "lib", "lib/filter", "spool", "spool/tmp", "cache", "run", "log"})
            fs::create_directories(root_ + "/" + d);
        for (const char* d : {"backend", "daemon", "notifier", "driver"})
            if (fs::exists(std::string("/usr/lib/cups/") + d))
                fs::create_symlink(std::string("/usr/lib/cups/") + d, root_ + "/lib/" + d);
        if (fs::is_directory("/usr/lib/cups/filter"))
            for (const auto& f : fs::directory_iterator("/usr/lib/cups/filter"))
                fs::create_symlink(f.path(), root_ + "/lib/filter/" + f.path().filename().string());
        // The filter under each name it is installed by.
        for (const char* name : {"gelvane-cups", "gelvanetopdf", "gelvanetopwg"})
            fs::copy_file(build_dir() + "/gelvane-cups", root_ + "/lib/filter/" + name);
        fs::copy_file(cups_source("gelvane.types"), root_ + "/etc/gelvane.types");
        fs::copy_file(cups_source("gelvane.convs"), root_ + "/etc/gelvane.convs");
        write_file(root_ + "/etc/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                                  "\n"
                                                  "LogLevel info\n"
                                                  "Browsing Off\n"
                                                  "DefaultShared No\n"
                                                  "WebInterface No\n"
                                                  "DefaultPolicy open\n"
                                                  "<Policy open>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n"
                                                  "<Location />\nOrder allow,deny\nAllow all\n</Location>\n");
        write_file(root_ + "/etc/cups-files.conf",
                   "ServerRoot " + root_ + "/etc\nServerBin " + root_ + "/lib\nRequestRoot " + root_ +
                       "/spool\nTempDir " + root_ + "/spool/tmp\nCacheDir " + root_ + "/cache\nStateDir " + root_ +
                       "/run\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                       "/log/access_log\nPageLog " + root_ + "/log/page_log\nPrintcap " + root_ +
                       "/run/printcap\nSystemGroup root\nUser lp\nGroup lp\n");
    }

    ~private_cupsd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }

    // Starts cupsd in the foreground of its own process; "" once it
    // answers on its port, else why it did not.
    std::string start() {
        const std::string out = root_ + "/log/cupsd.out";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::string exe = "/usr/sbin/cupsd", f = "-f", c = "-c", conf = root_ + "/etc/cupsd.conf", s = "-s",
                    files = root_ + "/etc/cups-files.conf";
        char* argv[] = {exe.data(), f.data(), c.data(), conf.data(), s.data(), files.data(), nullptr};
        const int r = ::posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        if (r != 0) return "cannot run /usr/sbin/cupsd";
        for (int i = 0; i < 100; ++i) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return "cupsd stopped at once: " + read_file(out) + read_file(root_ + "/log/error_log");
            }
            if (lp({"lpstat", "-r"}, 1).status == 0) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "cupsd does not answer on port " + std::to_string(port_) + ": " + read_file(root_ + "/log/error_log");
    }

    // Runs a CUPS client program against this scheduler only.
    run_result lp(std::vector<std::string> argv, int attempts = 5) const {
        argv[0] = (file_exists("/usr/sbin/" + argv[0]) ? "/usr/sbin/" : "/usr/bin/") + argv[0];
        argv.insert(argv.begin() + 1, {"-h", server()});
        // A client that could not reach the scheduler did nothing there, so
        // it is tried again: a loaded machine can keep cupsd from answering.
        run_result r;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            r = run_program(root_, argv, {"CUPS_SERVER=" + server(), "CUPS_STATEDIR=" + root_ + "/run"});
            if (r.status == 0 || r.err.find("Unable to connect to server") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return r;
    }

    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string error_log() const { return read_file(root_ + "/log/error_log"); }

private:
    std::string root_;
    int port_;
    pid_t pid_ = -1;
};

// Waits until the error log holds text (the scheduler writes it as jobs run).
bool log_shows(const private_cupsd& cupsd, const std::string& text) {
    for (int i = 0; i < 300; ++i) {
        if (cupsd.error_log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(Cups, AQueueOfGelvanePpdPrintsJobsAsGelvaneDoes) {
    for (const char* program : {"/usr/sbin/cupsd", "/usr/bin/lp", "/usr/sbin/lpadmin", "/usr/bin/lpstat"})
        if (!file_exists(program))
            GTEST_SKIP() << program << " is not installed (Debian: cups, cups-daemon, cups-client; tools/setup-deps)";
    if (!file_exists("/usr/lib/cups/backend/socket"))
        GTEST_SKIP() << "CUPS's socket backend is not installed (Debian: cups; tools/setup-deps)";
    private_cupsd cupsd;
    const std::string why = cupsd.start();
    if (!why.empty()) GTEST_SKIP() << "a private cupsd cannot start on this machine: " << why;

    const std::string prn = read_file(example);
    struct {
        std::vector<std::string> lp_options;
        std::vector<std::string> gelvane_options;
    } jobs[] = {
        {{}, {}},
        {{"-n", "2"}, {"/c", "2"}},
    };
    for (const auto& job : jobs) {
        listener printer;
        // The socket backend asks the printer for its state over SNMP first,
        // waiting for a reply: the listener gives none.
        auto r = cupsd.lp({"lpadmin", "-p", "legacy", "-v", printer.uri() + "/?snmp=false", "-P",
                           cups_source("gelvane.ppd"), "-E"});
        ASSERT_EQ(0, r.status) << r.out << r.err;
        std::vector<std::string> argv{"lp", "-d", "legacy"};
        argv.insert(argv.end(), job.lp_options.begin(), job.lp_options.end());
        argv.push_back(example);
        r = cupsd.lp(argv);
        ASSERT_EQ(0, r.status) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find("request id is legacy-")) << r.out;
        const std::string expected = run_gelvane(prn, job.gelvane_options).output;
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ("", byte_diff(expected, printer.received())) << cupsd.error_log();
    }

    // A print file that its printer cannot print: the filter's ERROR line
    // reaches the scheduler, and the printer receives nothing (its backend
    // connects only once there is data: the listener waits 2 s).
    listener printer(std::string::npos, 2000);
    auto r = cupsd.lp({"lpadmin", "-p", "legacy", "-v", printer.uri() + "/?snmp=false"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string dir = scratch_dir();
    write_file(dir + "/bad.prn", dcs("FORMAT=PCL:HEIGHT=10") + "text\f");
    r = cupsd.lp({"lp", "-d", "legacy", dir + "/bad.prn"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(log_shows(cupsd, "Device WIDTH must be specified.")) << cupsd.error_log();
    EXPECT_EQ("", printer.received());
}

// A CUPS queue as an IPP printer that is not accepting jobs, then stopped:
// gelvane says so in one line naming it, status 1, and keeps the job.
TEST(Cups, AQueueThatTakesNoJobsIsNamedAndTheJobKept) {
    for (const char* program : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/sbin/cupsreject", "/usr/sbin/cupsdisable"})
        if (!file_exists(program))
            GTEST_SKIP() << program << " is not installed (Debian: cups, cups-daemon, cups-client; tools/setup-deps)";
    private_cupsd cupsd;
    const std::string why = cupsd.start();
    if (!why.empty()) GTEST_SKIP() << "a private cupsd cannot start on this machine: " << why;
    auto r = cupsd.lp({"lpadmin", "-p", "office", "-v", "socket://127.0.0.1:" + std::to_string(free_port()), "-E"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string uri = "ipp://" + cupsd.server() + "/printers/office";
    struct {
        std::vector<std::string> command;
        std::string reason;
    } cases[] = {
        {{"cupsreject", "office"}, "the printer is not accepting jobs"},
        {{"cupsdisable", "office"}, "the printer is stopped"},
    };
    for (const auto& c : cases) {
        r = cupsd.lp(c.command);
        ASSERT_EQ(0, r.status) << r.err;
        // Stopped alone: accepting jobs again.
        if (c.command[0] == "cupsdisable") {
            ASSERT_EQ(0, cupsd.lp({"cupsaccept", "office"}).status);
        }
        const std::string dir = scratch_dir();
        write_file(dir + "/in.prn", read_file(example));
        r = run_program(dir, {GELVANE_EXE, "/d", "in.prn"}, {"GELVANE_PRINTER=" + uri});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("gelvane error: Cannot print to " + uri + ": " + c.reason + ".\n", r.err);
        EXPECT_TRUE(file_exists(dir + "/in.prn"));
    }
}

// A driverless queue (lpadmin -m everywhere) on an IPP Everywhere printer:
// lp of a print file arrives there as its pages. A printer of PWG raster
// gets exactly what gelvanetopwg writes, copies and pages as chosen; a
// printer of PDF alone gets gelvanetopdf's pages through CUPS's pdftopdf,
// at their true size.
TEST(Cups, ADriverlessQueuePrintsPrintFilesAsTheirPages) {
    for (const char* program : {"/usr/sbin/cupsd", "/usr/bin/lp", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/ipp"})
        if (!file_exists(program))
            GTEST_SKIP() << program << " is not installed (Debian: cups, cups-daemon, cups-client; tools/setup-deps)";
    private_cupsd cupsd;
    const std::string why = cupsd.start();
    if (!why.empty()) GTEST_SKIP() << "a private cupsd cannot start on this machine: " << why;
    const std::string dir = scratch_dir();
    std::string prn = dcs("WIDTH=400:HEIGHT=300:XRES=2:YRES=2:FORMAT=PCL:BINARY=TRUE:DPI=100");
    for (int i = 1; i <= 3; ++i) prn += test::esc_r("0;0;" + std::to_string(i * 60) + ";" + std::to_string(i * 40), 'L') + "\f";
    write_file(dir + "/job.prn", prn);
    fs::copy_file(build_dir() + "/gelvane-cups", dir + "/gelvanetopwg");
    fs::copy_file(build_dir() + "/gelvane-cups", dir + "/gelvanetopdf");

    // The printer's first document, once the queue's job has ended: the
    // printer writes the document as it arrives, so a file that is there
    // may not be whole until the scheduler has seen the job completed.
    auto document = [&cupsd](const ipp_printer& printer, const std::string& queue) {
        for (int i = 0; i < 600; ++i) {
            const run_result pending = cupsd.lp({"lpstat", "-o", queue});
            if (pending.status == 0 && pending.out.empty() && !printer.documents().empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return printer.documents().empty() ? std::string() : read_file(printer.documents()[0]);
    };

    {
        START_PRINTER(printer, "image/pwg-raster");
        auto r = cupsd.lp({"lpadmin", "-p", "pwg", "-v", printer.uri(), "-m", "everywhere", "-E"});
        ASSERT_EQ(0, r.status) << r.out << r.err;
        // The scheduler makes a driverless queue's driver after lpadmin has
        // returned; a job queued before that would go to the printer raw.
        ASSERT_TRUE(log_shows(cupsd, "Printer \"pwg\" is now available.")) << cupsd.error_log();
        r = cupsd.lp({"lp", "-d", "pwg", "-n", "2", "-P", "2-3", dir + "/job.prn"});
        ASSERT_EQ(0, r.status) << r.out << r.err;
        const run_result want = run_program(dir, {dir + "/gelvanetopwg", "1", "u", "t", "2", "page-ranges=2-3", "job.prn"});
        ASSERT_EQ(0, want.status) << want.err;
        EXPECT_EQ("", byte_diff(want.out, document(printer, "pwg"))) << cupsd.error_log();
    }
    {
        START_PRINTER(printer, "application/pdf");
        auto r = cupsd.lp({"lpadmin", "-p", "pdf", "-v", printer.uri(), "-m", "everywhere", "-E"});
        ASSERT_EQ(0, r.status) << r.out << r.err;
        // The scheduler makes a driverless queue's driver after lpadmin has
        // returned; a job queued before that would go to the printer raw.
        ASSERT_TRUE(log_shows(cupsd, "Printer \"pdf\" is now available.")) << cupsd.error_log();
        r = cupsd.lp({"lp", "-d", "pdf", dir + "/job.prn"});
        ASSERT_EQ(0, r.status) << r.out << r.err;
        const std::string pdf = document(printer, "pdf");
        ASSERT_TRUE(pdf.starts_with("%PDF-")) << cupsd.error_log();
        write_file(dir + "/got.pdf", pdf);
        const run_result ours = run_program(dir, {dir + "/gelvanetopdf", "1", "u", "t", "1", "", "job.prn"});
        ASSERT_EQ(0, ours.status) << ours.err;
        write_file(dir + "/ours.pdf", ours.out);
        // The dots of page 3 at 100 dpi, the device's: the same on the
        // queue's medium as on a page of their own size, so not scaled.
        auto inked = [&](const std::string& pdf) {
            const run_result r = run_program(dir, {"/usr/bin/pdftoppm", "-r", "100", "-f", "3", "-l", "3", "-gray", pdf});
            EXPECT_EQ(0, r.status) << r.err;
            std::istringstream in(r.out);
            std::string magic;
            int w = 0, h = 0, max = 0;
            in >> magic >> w >> h >> max;
            in.get();
            long n = 0;
            for (char c; in.get(c);) n += static_cast<unsigned char>(c) < 128 ? 1 : 0;
            return n;
        };
        const run_result info = run_program(dir, {"/usr/bin/pdfinfo", "got.pdf"});
        const run_result own = run_program(dir, {"/usr/bin/pdfinfo", "ours.pdf"});
        auto pages = [](const std::string& text) { return text.substr(text.find("Pages:"), text.find('\n', text.find("Pages:")) - text.find("Pages:")); };
        EXPECT_EQ(pages(own.out), pages(info.out)) << info.out;
        // Centred on the medium, a dot may fall across two pixels; scaled
        // to fit it, the line would be three times as long.
        const long want_dots = inked("ours.pdf");
        EXPECT_GT(want_dots, 80);
        EXPECT_LE(std::labs(want_dots - inked("got.pdf")), want_dots / 10);
    }
}

// The filter as CUPS calls it: job user title copies options [file].
run_result filter(const std::string& dir, std::vector<std::string> args, const std::string& stdin_file = "") {
    args.insert(args.begin(), build_dir() + "/gelvane-cups");
    if (stdin_file.empty()) return run_program(dir, args);
    std::string shell = "exec \"$0\"";
    for (std::size_t i = 1; i < args.size(); ++i) shell += " \"$" + std::to_string(i) + "\"";
    shell += " < " + stdin_file;
    args.insert(args.begin(), {"/bin/sh", "-c", shell});
    return run_program(dir, args);
}

TEST(Cups, FilterReadsTheFileOrStandardInputAndSpeaksInCupsMessages) {
    const std::string dir = scratch_dir();
    const std::string prn = read_file(example);
    write_file(dir + "/job.prn", prn);
    write_file(dir + "/-job.prn", prn);
    write_file(dir + "/bad.prn", dcs("FORMAT=PCL:HEIGHT=10"));
    const std::string once = run_gelvane(prn).output, three = run_gelvane(prn, {"/c", "3"}).output;

    auto r = filter(dir, {"7", "ann", "report", "1", "", "job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", byte_diff(once, r.out));
    EXPECT_EQ("INFO: Printing job 7 with gelvane\nINFO: Ready to print.\n", r.err);
    // From standard input, three copies; a name that looks like an option.
    r = filter(dir, {"7", "ann", "report", "3", "media=Letter"}, "job.prn");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", byte_diff(three, r.out));
    r = filter(dir, {"7", "ann", "report", "1", "", "-job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", byte_diff(once, r.out));

    struct {
        std::vector<std::string> args;
        const char* err;
    } failures[] = {
        {{"7", "ann", "report", "1", "", "bad.prn"},
         "INFO: Printing job 7 with gelvane\nERROR: bad.prn: Device WIDTH must be specified.\n"},
        {{"7", "ann", "report", "1", "", "missing.prn"}, "ERROR: Cannot open the job's file missing.prn\n"},
        // The job's file is one name: a pattern that matches is no name.
        {{"7", "ann", "report", "1", "", "*job.prn"}, "ERROR: Cannot open the job's file *job.prn\n"},
        {{"7", "ann", "report"}, "Usage: gelvane-cups job-id user title copies options [file]\n"},
    };
    for (const auto& f : failures) {
        r = filter(dir, f.args);
        EXPECT_EQ(1, r.status) << f.err;
        EXPECT_EQ(f.err, r.err);
    }

    r = filter(dir, {"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(r.out.starts_with("Usage: gelvane-cups job-id user title copies options [file]\n")) << r.out;
    r = filter(dir, {"--version"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("gelvane-cups (gelvane) " GELVANE_VERSION "\n", r.out);
}

// The queue's Compression option reaches gelvane as GELVANE_COMPRESSION:
// the job's choice first, else the default in the queue's PPD ($PPD), and
// Job leaves the job's own description to decide.
TEST(Cups, FilterPassesTheCompressionOption) {
    const std::string dir = scratch_dir();
    write_file(dir + "/job.prn", read_file(example));
    write_file(dir + "/queue.ppd", read_file(cups_source("gelvane.ppd")));
    std::string ppd = read_file(cups_source("gelvane.ppd"));
    const std::string line = "*DefaultCompression: Job";
    ASSERT_NE(std::string::npos, ppd.find(line)) << "the PPD's default is Job";
    write_file(dir + "/auto.ppd", ppd.replace(ppd.find(line), line.size(), "*DefaultCompression: Auto"));
    auto printed = [&](const std::string& c) {
        run_options o;
        if (!c.empty()) o.env = {"GELVANE_COMPRESSION=" + c};
        return run_gelvane(read_file(example), {}, o).output;
    };
    struct {
        const char* ppd;
        const char* options;
        std::string want;
    } cases[] = {
        {"queue.ppd", "", printed("")},
        {"queue.ppd", "media=Letter Compression=Auto", printed("AUTO")},
        {"queue.ppd", "Compression='9' sides=one-sided", printed("9")},
        {"auto.ppd", "", printed("AUTO")},
        {"auto.ppd", "Compression=Job", printed("")},
        {"auto.ppd", "Compression=3", printed("3")},
    };
    for (const auto& c : cases) {
        auto r = run_program(dir, {"/usr/bin/env", std::string("PPD=") + dir + "/" + c.ppd,
                                   build_dir() + "/gelvane-cups", "7", "ann", "report", "1", c.options, "job.prn"});
        EXPECT_EQ(0, r.status) << c.ppd << " " << c.options << ": " << r.err;
        EXPECT_EQ("", byte_diff(c.want, r.out)) << c.ppd << " " << c.options;
    }
    EXPECT_LT(printed("AUTO").size() * 3, printed("").size());
    auto bad = run_program(dir, {"/usr/bin/env", std::string("PPD=") + dir + "/queue.ppd",
                                 build_dir() + "/gelvane-cups", "7", "ann", "report", "1", "Compression=7", "job.prn"});
    EXPECT_EQ(1, bad.status);
    EXPECT_EQ("INFO: Printing job 7 with gelvane\nERROR: GELVANE_COMPRESSION expects NONE, 2, 3, 9 or AUTO.\n", bad.err);
}

// The pages a user chose, and the copies, as gelvane /r and /c print them.
TEST(Cups, FilterHonoursPageRangesAndCopies) {
    const std::string dir = scratch_dir();
    std::string prn = dcs("WIDTH=32:HEIGHT=8:FORMAT=PCL:BINARY=TRUE:INI=<I>:FINI=<F>:PREPAGE=<P>:POSTPAGE=<Q>");
    for (int i = 1; i <= 4; ++i) prn += test::esc_r("0;0;" + std::to_string(i * 7) + ";7", 'L') + "\f";
    write_file(dir + "/job.prn", prn);
    const std::string want = run_gelvane(prn, {"/c", "2", "/r", "2-3"}).output;
    auto r = filter(dir, {"7", "ann", "report", "2", "page-ranges=2-3 media=A4", "job.prn"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", byte_diff(want, r.out));
    EXPECT_NE(want, run_gelvane(prn, {"/c", "2"}).output);

    r = filter(dir, {"7", "ann", "report", "1", "page-ranges=3-1", "job.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("INFO: Printing job 7 with gelvane\nERROR: page-ranges takes pages and ranges such as 3-5,8, not \"3-1\"\n",
              r.err);
    EXPECT_EQ("", r.out);
}

// The filter by its other names: the pages as PDF or PWG raster. The PWG
// pages are the filter's copies and chosen pages, at their true size, on
// the media asked for; what raster pages cannot do is refused with a
// message. The PDF is every page once: CUPS's pdftopdf, after it in every
// queue, makes the copies, the pages and the fitting.
TEST(Cups, FilterWritesThePagesAsPdfOrPwgRaster) {
    const std::string dir = scratch_dir();
    std::string prn = dcs("WIDTH=400:HEIGHT=300:XRES=2:YRES=2:FORMAT=PCL:BINARY=TRUE:DPI=100");
    for (int i = 1; i <= 3; ++i) prn += test::esc_r("0;0;" + std::to_string(i * 60) + ";40", 'L') + "\f";
    write_file(dir + "/job.prn", prn);
    for (const char* name : {"gelvanetopdf", "gelvanetopwg"}) fs::copy_file(build_dir() + "/gelvane-cups", dir + "/" + name);
    auto run = [&](const char* program, const char* copies, const char* options) {
        return run_program(dir, {dir + "/" + program, "7", "ann", "report", copies, options, "job.prn"});
    };
    // The first page header of a PWG raster stream: its size in points and dots.
    auto header = [](const std::string& pwg) {
        if (pwg.size() < 4 + 1796) return std::string("no page");
        auto word = [&](std::size_t at) {
            const auto* b = reinterpret_cast<const unsigned char*>(pwg.data() + 4 + at);
            return std::to_string((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
        };
        // PageSize at 352, cupsWidth and cupsHeight at 372 and 376.
        return word(352) + "x" + word(356) + " pt, " + word(372) + "x" + word(376) + " dots";
    };

    const run_result one = run("gelvanetopwg", "1", "");
    ASSERT_EQ(0, one.status) << one.err;
    EXPECT_EQ("144x108 pt, 200x150 dots", header(one.out));
    const run_result letter = run("gelvanetopwg", "1", "media=Letter");
    ASSERT_EQ(0, letter.status) << letter.err;
    EXPECT_EQ("612x792 pt, 850x1100 dots", header(letter.out));
    const run_result a4 = run("gelvanetopwg", "1", "media=iso_a4_210x297mm,tray-1");
    ASSERT_EQ(0, a4.status) << a4.err;
    EXPECT_EQ("595x842 pt, 827x1169 dots", header(a4.out));
    // Copies and pages as gelvane /c and /r make them: two copies of two
    // pages are four pages of the one.
    const run_result some = run("gelvanetopwg", "2", "page-ranges=2-3");
    ASSERT_EQ(0, some.status) << some.err;
    EXPECT_EQ(4, [&] {
        int n = 0;
        for (std::size_t at = some.out.find("PwgRaster"); at != std::string::npos; at = some.out.find("PwgRaster", at + 1)) ++n;
        return n;
    }());
    // PDF: one copy of every page whatever is asked; pdftopdf does the rest.
    const run_result pdf = run("gelvanetopdf", "3", "page-ranges=2 fit-to-page media=A4");
    ASSERT_EQ(0, pdf.status) << pdf.err;
    EXPECT_EQ(pdf.out, run("gelvanetopdf", "1", "").out);
    EXPECT_TRUE(pdf.out.starts_with("%PDF-1.4"));

    struct {
        const char* options;
        std::string err;
    } refused[] = {
        {"fit-to-page", "ERROR: Print files print at their true size: fit-to-page and print-scaling=fit or fill are not done for them\n"},
        {"print-scaling=fill", "ERROR: Print files print at their true size: fit-to-page and print-scaling=fit or fill are not done for them\n"},
        {"media=Bogus", "ERROR: Unknown media \"Bogus\": give a size such as A4, Letter or iso_a4_210x297mm\n"},
        {"media=custom_small_40x30mm", "ERROR: The page of 50.8 x 38.1 mm does not fit on the media custom_small_40x30mm (40.0 x 30.0 mm): print it on media that holds it, or without media=.\n"},
    };
    for (const auto& c : refused) {
        const run_result r = run("gelvanetopwg", "1", c.options);
        EXPECT_EQ(1, r.status) << c.options;
        EXPECT_EQ("INFO: Printing job 7 with gelvane\n" + c.err, r.err) << c.options;
    }
    // fit-to-page turned off is no request.
    EXPECT_EQ(0, run("gelvanetopwg", "1", "fit-to-page=false").status);
}

}  // namespace
}  // namespace gelvane
