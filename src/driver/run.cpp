// Run control: the command line, the loop over files and copies, deletion,
// and the end of the run with its exit status.
#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "core/alloc.h"
#include "core/arith16.h"
#include "core/fatal.h"
#include "core/progress.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "setup/setup.h"
#include "output/control.h"
#include "platform/destination.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/out_stream.h"
#include "platform/text_stream.h"
#include "page/band_workers.h"
#include "page/page.h"
#include "reader/page_commands.h"
#include "reader/reader.h"
#include "render/drawing.h"
#include "render/text.h"
#include "version.h"

namespace gelvane {

namespace {

const char* const version = "3.0";
const char* const spool_pattern = "print*.tmp";

void usage_lines() {
    std::fputs("Usage: gelvane [/s [file]] [/c(opies) n] [/o outfile] [/d(elete)]\n", g_err);
    std::fputs("  [/n(o delete)] [/t(race) value] [/p(asses) n] [/v(ersion)] [infiles]\n", g_err);
}

// A usage error: what is wrong, then the usage lines; nothing is touched.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(g_err, "gelvane: %s\n", why.c_str());
    usage_lines();
    exit_run(1);
}

const char* const help_text =
    "Usage: gelvane [OPTION]... [FILE]...\n"
    "Prints print files on their raster printer, or queues them for a later run.\n"
    "\n"
    "  /o FILE    write the printer bytes to FILE instead (- is the standard output)\n"
    "  /c N       print each file N times, N from 1 to 32767\n"
    "  /d         delete each named file once it is printed\n"
    "  /n         keep the queued files when printing the queue\n"
    "  /s         move the named files into the queue (print001.tmp, ...)\n"
    "  /t BITS    trace on standard output: 1 plan and bands, 2 input, 4 output,\n"
    "             8 line clipping\n"
    "  /p N       cut every page into at least N bands, N from 1 to 32767\n"
    "  /v         print the version banner and stop\n"
    "  /q         no progress line (shown on a terminal for runs over a second)\n"
    "  /r PAGES   print only these pages of each file, such as 3-5,8 or 4-\n"
    "  -h, --help print this help and stop\n"
    "  --version  print the version and stop\n"
    "\n"
    "Options may also begin with - (-c 2). A FILE of - is the standard input.\n"
    "With no FILE, every queued file (print*.tmp) is printed, then deleted.\n"
    "The printer is GELVANE_PRINTER: a device (default /dev/lp0),\n"
    "socket://HOST[:PORT], or |COMMAND.\n"
    "\n"
    "Exit status: 0 when every file was printed, 1 otherwise.\n"
    "Full documentation: man gelvane (gelvane(1)).\n";

// A count of copies or bands: a whole number from 1 to 32767, nothing else.
std::int16_t read_count(const std::string& option, const std::string& value) {
    long n = 0;
    bool digits = !value.empty();
    for (char c : value) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        n = n * 10 + (c - '0');
        if (n > 32767) break;
    }
    if (!digits || n < 1 || n > 32767)
        usage(option + " takes a whole number from 1 to 32767, not \"" + value + "\"");
    return static_cast<std::int16_t>(n);
}

// Clears the session's input however a copy ends: the stream it points at
// dies with the copy.
struct input_guard {
    print_session& s;
    ~input_guard() { s.in = nullptr; }
};

}  // namespace

std::int16_t parse_int(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = i < s.size() && s[i] == '-';
    if (negative) ++i;
    std::int16_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = fold_digit16(value, s[i] - '0');
    return negative ? neg16(value) : value;
}

bool parse_page_selection(const std::string& text, page_selection& into) {
    page_selection out;
    out.text = text;
    std::size_t i = 0;
    auto number = [&](int& n) {
        const std::size_t start = i;
        long v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v <= 32767) v = v * 10 + (text[i++] - '0');
        n = static_cast<int>(v);
        return i > start && v >= 1 && v <= 32767;
    };
    for (;;) {
        page_selection::range r{};
        if (!number(r.first)) return false;
        r.last = r.first;
        if (i < text.size() && text[i] == '-') {
            ++i;
            if (i == text.size() || text[i] == ',')
                r.last = INT_MAX;
            else if (!number(r.last) || r.last < r.first)
                return false;
        }
        out.ranges.push_back(r);
        if (i == text.size()) break;
        if (text[i++] != ',') return false;
    }
    into = std::move(out);
    return true;
}

namespace {
// Options are two characters, so an argument that starts with '/' and holds
// a second '/' is an absolute path on this system, not an option.
bool is_absolute_path(const std::string& a) {
    return a.size() > 2 && a[0] == '/' && a.find('/', 1) != std::string::npos;
}
}  // namespace

std::vector<std::string> read_command_line(const std::vector<std::string>& given, print_run& run, bool literal_names) {
    std::vector<std::string> args = literal_names ? given : exparg(given);
    std::vector<std::string> files;
    bool keep_default_input = false;
    bool have_output = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone - is the standard input, as for every other program.
        if (a == "-") {
            files.push_back("/dev/stdin");
            continue;
        }
        if (a.empty() || (a[0] != '/' && a[0] != '-') || is_absolute_path(a)) {
            files.push_back(a);
            continue;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(help_text, g_out);
            exit_run(0);
        }
        if (a == "--version") {
            std::fputs("gelvane " GELVANE_VERSION "\n", g_out);
            exit_run(0);
        }
        if (a.size() != 2) usage("unknown option " + a);
        // A value option takes the next argument, whatever it looks like.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) usage(a + " needs a value");
            return args[++i];
        };
        switch (a[1]) {
        case 'o':
            if (have_output) usage("only one " + a + " may be given");
            run.oname = value();
            have_output = true;
            break;
        case 'c': run.options.copies = read_count(a, value()); break;
        case 't':
            run.trace = parse_int(value());
            break;
        case 'p': run.passes = read_count(a, value()); break;
        case 'd': run.options.delete_after = true; break;
        case 'n': keep_default_input = true; break;
        case 's': run.options.spool = true; break;
        case 'v': run.options.showversion = true; break;
        case 'q': run.options.quiet = true; break;
        case 'r': {
            const std::string& v = value();
            if (!parse_page_selection(v, run.options.pages))
                usage(a + " takes pages and ranges from 1 to 32767 such as 3-5,8 or 4-, not \"" + v + "\"");
            break;
        }
        default: usage("unknown option " + a);
        }
    }
    if (!run.options.spool && files.empty()) {
        // The whole queue in name order, however long it is: a queue that
        // outgrew the argument limit must still drain.
        files = match_files(spool_pattern);
        run.options.queue_input = !files.empty();
        // An empty queue is nothing to print, not a failure: the pattern is
        // reported as a name that cannot be opened, and the status stays 0.
        run.options.queue_empty = files.empty();
        if (files.empty()) files.push_back(spool_pattern);
        if (!keep_default_input) run.options.delete_after = true;
    }
    return files;
}

namespace {

// The progress line: pages done, bytes sent, and where they go.
void show_progress(print_run& run) {
    ++run.pages;
    const double mb = static_cast<double>(output_bytes(run.output)) / 1e6;
    char line[64];
    std::snprintf(line, sizeof line, "gelvane: %llu pages, %.1f MB to ", static_cast<unsigned long long>(run.pages), mb);
    progress_show(line + (run.oname ? (is_standard_output(*run.oname) ? std::string("standard output") : *run.oname)
                                    : printer_device_path()));
}

}  // namespace

bool run_file(page_loop& loop, const std::string& name, std::unique_ptr<text_stream>& kept) {
    print_session& s = loop.s;
    const run_options& options = s.run.options;
    keep_fatal_reserve();
    std::unique_ptr<text_stream> in = std::move(kept);
    if (in)
        in->rewind();
    else
        in = open_text_file(name);
    if (!in) {
        progress_clear();
        // The empty queue's pattern names no file: there is no reason to give.
        if (options.queue_empty)
            std::fprintf(g_err, "gelvane: Cannot open input file %s\n", name.c_str());
        else
            std::fprintf(g_err, "gelvane: Cannot open input file %s: %s\n", name.c_str(), std::strerror(errno));
        return false;
    }
    input_guard guard{s};
    s.in = in.get();
    check_print_file(s, name);
    // Pages left out are read all the same, since drawing state carries
    // from page to page, but nothing of them is sent.
    struct mute_guard {
        ~mute_guard() { mute_output(false); }
    } unmute;
    int page = 1, chosen = 0;
    for (;; ++page) {
        const bool wanted = options.pages.has(page);
        chosen += wanted;
        mute_output(!wanted, chosen > 0);
        if (print_page(loop) != 1) break;
        show_progress(s.run);
    }
    // A file that changed after its last rewind printed a mix of two files,
    // and it is printing till the bytes handed to a writer thread are out.
    // A write of them that failed stops the run here, before the messages
    // of the files after it.
    wait_for_output(s.run.output);
    in->check();
    s.in = nullptr;
    if (chosen == 0)
        fatal_error("No page among " + options.pages.text + ": the file has " + std::to_string(page) +
                    (page == 1 ? " page." : " pages."));
    // Bytes read from a pipe cannot be read again by opening the name, so
    // the next copy takes them from memory.
    if (in->in_memory()) kept = std::move(in);
    in.reset();
    device_reset(s.dev);
    return true;
}

namespace {

// The output must not be one of the inputs: opening it would truncate a
// file before it is read. Only a regular file can be overwritten so; a
// terminal or a device shared by input and output is left alone.
void refuse_output_among_inputs(const print_run& run, const std::vector<std::string>& files) {
    const std::string out = run.oname ? *run.oname : printer_device_path();
    std::optional<file_id> out_id = identify(run.oname && is_standard_output(out) ? "/dev/stdout" : out, true);
    if (!out_id) return;
    for (const std::string& name : files) {
        if (identify(name) != out_id) continue;
        fatal_error((run.oname ? "Output file " : "Printer device ") + out + " is the input file " + name + ".");
    }
}

// Deletes a printed file, but only while its name still leads to the file
// that was printed: the name may since hold a job queued by another run.
void delete_printed(const std::string& name, const std::optional<file_id>& printed) {
    if (printed && identify(name) == printed) delete_file(name);
}

// A job is claimed before it prints whenever it is to be deleted, so that
// two runs never print one job: a job another run holds, or one it has
// already printed and deleted, is left to that run. Empty when the job is
// not this run's; a queued job that is there but cannot be read is
// reported as any input is. held is set when another run holds it.
std::optional<file_claim> claim_job(print_run& run, const std::string& name, bool& held) {
    const run_options& options = run.options;
    held = false;
    std::optional<file_claim> claim = [&] {
        if (!options.queue_input) return file_claim::take(name);
        dir_lock queue(".");
        return file_claim::take(name);
    }();
    if (claim && identify(name) == claim->id()) return claim;
    // A queued job that is gone was printed by another run meanwhile; one
    // that is there and cannot be read is reported.
    errno = 0;
    const bool readable = !claim && can_open_for_reading(name);
    const int why = errno;
    if (!claim && options.queue_input && !readable && why != ENOENT && name_taken(name)) {
        std::fprintf(g_err, "gelvane: Cannot open input file %s: %s\n", name.c_str(),
                     std::strerror(why != 0 ? why : EISDIR));
        run.failed = true;
    } else if (!claim && is_regular_file(name)) {
        held = true;
    }
    return std::nullopt;
}

void delete_job(const run_options& options, const std::string& name, const std::optional<file_id>& id) {
    if (options.queue_input) {
        dir_lock queue(".");
        delete_printed(name, id);
    } else {
        delete_printed(name, id);
    }
}

// Writes the message of a failure that was the job's own, naming the job
// where the message does not already.
void report_job_failure(const std::string& name, const char* msg) {
    progress_clear();
    std::fputs("gelvane error: ", g_err);
    if (!std::strstr(msg, ("file " + name).c_str())) {
        std::fputs(name.c_str(), g_err);
        std::fputs(": ", g_err);
    }
    std::fputs(msg, g_err);
    std::fputs("\n", g_err);
}

// After a job that failed on its own content, the next starts as a run's
// first job would: nothing of the failed one read ahead, its device
// emptied, the reading at its start values. A printer that takes each
// output as a job has the broken one ended as broken off.
void recover_from_failed_job(page_loop& loop) {
    print_session& s = loop.s;
    loop.forget_ahead();
    s.in = nullptr;
    s.recording = nullptr;
    device_reset(s.dev);
    s.reading = reading_state{};
    const bool ini_sent = !s.loop.inipending;
    s.loop = page_loop_state{};
    if (output_confirms_at_close(s.run.output)) {
        abort_output(s.run.output);
    } else {
        s.loop.inipending = !ini_sent;
    }
}

void print_file(page_loop& loop, const std::string& name) {
    print_session& s = loop.s;
    print_run& run = s.run;
    const run_options& options = run.options;
    // Only a regular file is claimed and deleted: a FIFO or /dev/stdin is a
    // channel, not a job.
    const bool claimed = options.delete_after && (options.queue_input || is_regular_file(name));
    bool held = false;
    std::optional<file_claim> claim = claimed ? claim_job(run, name, held) : std::nullopt;
    if (claimed) {
        if (!claim) {
            if (held && !options.queue_input) {
                progress_clear();
                std::fprintf(g_err, "gelvane: %s is being printed by another run; left to it\n", name.c_str());
            }
            if (held || options.queue_input) return;
        }
    }
    std::optional<file_id> id = claim ? std::optional<file_id>(claim->id()) : identify(name, true);
    std::unique_ptr<text_stream> kept;
    bool printed = true;
    try {
        for (int copy = 0; copy < options.copies && printed; ++copy) printed = run_file(loop, name, kept);
    } catch (const fatal& f) {
        // A failure of the output stops the run: every later job would
        // fail the same way.
        if (f.stops_run || earlier_failure() || (run.output.stream && run.output.stream->failed())) throw;
        report_job_failure(name, f.what());
        run.failed = true;
        recover_from_failed_job(loop);
        return;
    }
    // A file that could not be opened was not printed, so it is kept; one
    // whose bytes did not all reach the output is kept too (flush_output
    // stops the run first).
    if (!printed) {
        if (!options.queue_empty) run.failed = true;
        return;
    }
    // A printer that takes each connection or command run as a job gets
    // this job (all its copies) alone, and has it only once it confirms it
    // at the close; the next job opens the printer again, and sends INI
    // again.
    if (output_confirms_at_close(run.output)) {
        // An interrupt from here waits till the job, once confirmed, is
        // deleted: it must not be printed again.
        const interrupts_deferred confirming;
        close_output(run.output);
        s.loop.inipending = true;
        if (options.delete_after) delete_job(options, name, id);
        return;
    }
    if (options.delete_after) {
        flush_output(run.output);
        check_output_named(run.output);
        delete_job(options, name, id);
    }
}

void run_files(page_loop& loop, const std::vector<std::string>& files) {
    const print_run& run = loop.s.run;
    if (!run.options.spool) refuse_output_among_inputs(run, files);
    for (const std::string& name : files) {
        if (run.options.spool)
            spool_file(name);
        else
            print_file(loop, name);
    }
}

// Writes a fatal message without formatting through the heap. A write
// behind the run that failed before the error stopped the run first.
void report_fatal(const char* msg) {
    if (const char* first = earlier_failure()) msg = first;
    progress_clear();
    std::fputs("gelvane error: ", g_err);
    std::fputs(msg, g_err);
    std::fputs("\n", g_err);
}

}  // namespace

int gelvane_main(const std::vector<std::string>& args, bool literal_names, const page_output_request& pages) {
    int status = 0;
    keep_fatal_reserve();
    ignore_write_signals();
    handle_interrupts();
    // A run reads the environment afresh.
    forget_run_settings();
    print_run run;
    run.page_output = pages;
    // The run's descriptor, from the heap as the first thing a run needs
    // memory for; the session over it is made once it is there.
    struct descriptor_block {
        device* dev = nullptr;
        ~descriptor_block() {
            if (!dev) return;
            try {
                device_reset(*dev);
            } catch (const fatal&) {
            }
            mem_free(dev);
        }
    } descriptor;
    try {
        std::vector<std::string> files = read_command_line(args, run, literal_names);
        // Trace lines may go where the printer bytes go (/o -), between
        // them: only an untraced run writes behind.
        write_behind(band_threads() > 1 && run.trace == 0);
        // Trace lines on a terminal would break into the line.
        progress_start(!run.options.quiet && run.trace == 0);
        if (run.options.showversion) {
            std::fprintf(g_err, "GELVANE Version %s\n", version);
            return 0;
        }
        descriptor.dev = static_cast<device*>(mem_alloc(sizeof(device)));
        if (!descriptor.dev) fatal_run_error("Not enough memory for raster descriptor.");
        new (descriptor.dev) device{};
        print_session session(run, *descriptor.dev);
        // From the heap: the ring of pages read ahead is far too large for
        // a stack that a memory limit may keep from growing.
        const auto loop = std::make_unique<page_loop>(session);
        run_files(*loop, files);
    } catch (const fatal& f) {
        report_fatal(f.what());
        status = 1;
    } catch (const run_exit& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        report_fatal("Not enough memory.");
        status = 1;
    } catch (const std::system_error& e) {
        // A thread the system cannot start for want of memory or tasks.
        const bool short_of_memory = e.code() == std::errc::resource_unavailable_try_again ||
                                     e.code() == std::errc::not_enough_memory;
        report_fatal(short_of_memory ? "Not enough memory." : e.what());
        status = 1;
    }

    // What was written stays written; a run whose output did not all arrive,
    // or went to a file that is no longer at its name, has failed, unless
    // that failure was already reported.
    try {
        // A job cut short by the failure is broken off at a printer that
        // takes each output as a job; every job before it was confirmed.
        if (status != 0 && output_confirms_at_close(run.output)) abort_output(run.output);
        if (status == 0) check_output_named(run.output);
        close_output(run.output);
    } catch (const fatal& f) {
        report_fatal(f.what());
        status = 1;
        abort_output(run.output);
    }
    progress_clear();
    if (status == 0 && run.failed) status = 1;
    return status;
}

}  // namespace gelvane
