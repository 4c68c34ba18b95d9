// Run control: the command line, the loop over files and copies, deletion,
// and the end of the run with its exit status.
#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "core/alloc.h"
#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/band_context.h"
#include "setup/setup.h"
#include "output/control.h"
#include "platform/destination.h"
#include "platform/files.h"
#include "platform/out_stream.h"
#include "platform/text_stream.h"
#include "page/band_workers.h"
#include "page/page.h"
#include "reader/page_commands.h"
#include "reader/reader.h"
#include "render/drawing.h"
#include "render/text.h"

namespace gelvane {

run_options g_options;

namespace {

const char* const version = "3.0";
const char* const spool_pattern = "print*.tmp";

[[noreturn]] void usage() {
    std::fputs("Usage: gelvane [/s [file]] [/c(opies) n] [/o outfile] [/d(elete)]\n", g_err);
    std::fputs("  [/n(o delete)] [/t(race) value] [/p(asses) n] [/v(ersion)] [infiles]\n", g_err);
    exit_run(1);
}

// Clears g_ifp however a copy ends: the stream it points at dies with the copy.
struct input_guard {
    ~input_guard() { g_ifp = nullptr; }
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

namespace {
// Options are two characters, so an argument that starts with '/' and holds
// a second '/' is an absolute path on this system, not an option.
bool is_absolute_path(const std::string& a) {
    return a.size() > 2 && a[0] == '/' && a.find('/', 1) != std::string::npos;
}
}  // namespace

std::vector<std::string> read_command_line(const std::vector<std::string>& given) {
    std::vector<std::string> args = exparg(given);
    std::vector<std::string> files;
    bool keep_default_input = false;
    bool have_output = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || (a[0] != '/' && a[0] != '-') || is_absolute_path(a)) {
            files.push_back(a);
            continue;
        }
        if (a.size() != 2) usage();
        // A value option takes the next argument, whatever it looks like.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) usage();
            return args[++i];
        };
        switch (a[1]) {
        case 'o':
            if (have_output) usage();
            g_oname = value();
            have_output = true;
            break;
        case 'c': {
            std::int16_t n = parse_int(value());
            if (n < 1) usage();
            g_options.copies = n;
            break;
        }
        case 't':
            g_trace = parse_int(value());
            break;
        case 'p': {
            std::int16_t n = parse_int(value());
            if (n < 1) usage();
            g_passes = n;
            break;
        }
        case 'd': g_options.delete_after = true; break;
        case 'n': keep_default_input = true; break;
        case 's': g_options.spool = true; break;
        case 'v': g_options.showversion = true; break;
        default: usage();
        }
    }
    if (!g_options.spool && files.empty()) {
        // The whole queue in name order, however long it is: a queue that
        // outgrew the argument limit must still drain.
        files = match_files(spool_pattern);
        g_options.queue_input = !files.empty();
        if (files.empty()) files.push_back(spool_pattern);
        if (!keep_default_input) g_options.delete_after = true;
    }
    return files;
}

bool run_file(const std::string& name, std::unique_ptr<text_stream>& kept) {
    keep_fatal_reserve();
    std::unique_ptr<text_stream> in = std::move(kept);
    if (in)
        in->rewind();
    else
        in = open_text_file(name);
    if (!in) {
        std::fprintf(g_err, "gelvane: Cannot open input file %s\n", name.c_str());
        return false;
    }
    input_guard guard;
    g_ifp = in.get();
    check_print_file(name);
    while (print_page() == 1) band_top();
    // A file that changed after its last rewind printed a mix of two files,
    // and it is printing till the bytes handed to a writer thread are out.
    // A write of them that failed stops the run here, before the messages
    // of the files after it.
    wait_for_output();
    in->check();
    g_ifp = nullptr;
    // Bytes read from a pipe cannot be read again by opening the name, so
    // the next copy takes them from memory.
    if (in->in_memory()) kept = std::move(in);
    in.reset();
    device_reset();
    return true;
}

namespace {

// The output must not be one of the inputs: opening it would truncate a
// file before it is read. Only a regular file can be overwritten so; a
// terminal or a device shared by input and output is left alone.
void refuse_output_among_inputs(const std::vector<std::string>& files) {
    const std::string out = g_oname ? *g_oname : printer_device_path();
    std::optional<file_id> out_id = identify(g_oname && is_standard_output(out) ? "/dev/stdout" : out, true);
    if (!out_id) return;
    for (const std::string& name : files) {
        if (identify(name) != out_id) continue;
        fatal_error((g_oname ? "Output file " : "Printer device ") + out + " is the input file " + name + ".");
    }
}

// Deletes a printed file, but only while its name still leads to the file
// that was printed: the name may since hold a job queued by another run.
void delete_printed(const std::string& name, const std::optional<file_id>& printed) {
    if (printed && identify(name) == printed) delete_file(name);
}

// A spool file is claimed before it prints, so that two printing runs never
// print one job: a job another run holds, or one it has already printed and
// deleted, is left to that run. Empty when the job is not this run's; a job
// that is there but cannot be read is reported as any input is.
std::optional<file_claim> claim_job(const std::string& name) {
    dir_lock queue(".");
    std::optional<file_claim> claim = file_claim::take(name);
    if (claim && identify(name) == claim->id()) return claim;
    if (!claim && name_taken(name) && !can_open_for_reading(name))
        std::fprintf(g_err, "gelvane: Cannot open input file %s\n", name.c_str());
    return std::nullopt;
}

// A printed job that waits for the output's close to be deleted, with the
// claim that keeps other runs from printing it meanwhile.
struct deferred_delete {
    std::string name;
    std::optional<file_id> id;
    std::optional<file_claim> claim;
};
std::vector<deferred_delete> g_after_close;

void delete_job(const std::string& name, const std::optional<file_id>& id) {
    if (g_options.queue_input) {
        dir_lock queue(".");
        delete_printed(name, id);
    } else {
        delete_printed(name, id);
    }
}

void print_file(const std::string& name) {
    std::optional<file_claim> claim = g_options.queue_input ? claim_job(name) : std::nullopt;
    if (g_options.queue_input && !claim) return;
    // Only a regular file is deleted: a FIFO or /dev/stdin is a channel, not a job.
    std::optional<file_id> id = claim ? std::optional<file_id>(claim->id()) : identify(name, true);
    std::unique_ptr<text_stream> kept;
    bool printed = true;
    for (int copy = 0; copy < g_options.copies && printed; ++copy) printed = run_file(name, kept);
    // A file that could not be opened was not printed, so it is kept; one
    // whose bytes did not all reach the output is kept too (flush_output
    // stops the run first).
    if (!printed || !g_options.delete_after) return;
    flush_output();
    // A command or network printer only says at its close that it has the
    // job; till then the job stays, and stays claimed.
    if (output_confirms_at_close()) {
        g_after_close.push_back({name, id, std::move(claim)});
        return;
    }
    delete_job(name, id);
}

void run_files(const std::vector<std::string>& files) {
    if (!g_options.spool) refuse_output_among_inputs(files);
    for (const std::string& name : files) {
        if (g_options.spool)
            spool_file(name);
        else
            print_file(name);
    }
}

// Writes a fatal message without formatting through the heap. A write
// behind the run that failed before the error stopped the run first.
void report_fatal(const char* msg) {
    if (const char* first = earlier_failure()) msg = first;
    std::fputs("gelvane error: ", g_err);
    std::fputs(msg, g_err);
    std::fputs("\n", g_err);
}

}  // namespace

int gelvane_main(const std::vector<std::string>& args) {
    int status = 0;
    device* dev = nullptr;
    keep_fatal_reserve();
    ignore_write_signals();
    try {
        gt_focsp = {};
        std::vector<std::string> files = read_command_line(args);
        // Trace lines may go where the printer bytes go (/o -), between
        // them: only an untraced run writes behind.
        write_behind(band_threads() > 1 && g_trace == 0);
        if (g_options.showversion) {
            std::fprintf(g_err, "GELVANE Version %s\n", version);
            return 0;
        }
        dev = static_cast<device*>(mem_alloc(sizeof(device)));
        if (!dev) fatal_error("Not enough memory for raster descriptor.");
        new (dev) device{};
        g_dev = dev;
        run_files(files);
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

    g_ifp = nullptr;
    if (dev) {
        if (g_dev == dev) {
            try {
                device_reset();
            } catch (const fatal&) {
            }
            g_dev = nullptr;
        }
        mem_free(dev);
    }
    // What was written stays written; a run whose output did not all arrive
    // has failed, unless that failure was already reported.
    try {
        // Jobs printed whole before a later error were delivered all the
        // same, unless the output itself failed.
        const bool output_failed = g_ofp && g_ofp->failed();
        close_output();
        if (!output_failed)
            for (const auto& job : g_after_close) delete_job(job.name, job.id);
    } catch (const fatal& f) {
        report_fatal(f.what());
        status = 1;
    }
    g_after_close.clear();
    return status;
}

void reset_program_state() {
    gt_focsp = {};
    g_setup_hook = nullptr;
    g_options = run_options{};
    g_passes = 0;
    g_oname.reset();
    g_trace = 0;
    write_behind(false);

    g_LTMULT = 2;
    g_HCWIDTH = 22;
    g_HCHEIGHT = 32;
    g_SHDELTA = 8;

    // The reading ahead is over before the state it reads is reset.
    forget_page_ahead();
    g_reading = reading_state{};
    g_page_loop = page_loop_state{};

    close_output();
    g_ifp = nullptr;
    g_dev = nullptr;
}

}  // namespace gelvane
