// Run control: the command line, the loop over files and copies, deletion,
// and the end of the run with its exit status.
#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "core/alloc.h"
#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "device/hooks.h"
#include "device/setup.h"
#include "output/control.h"
#include "platform/files.h"
#include "platform/text_stream.h"
#include "raster/page.h"
#include "reader/page_commands.h"
#include "reader/reader.h"
#include "render/bitmap.h"
#include "render/stroke.h"
#include "render/tek.h"
#include "render/text.h"

namespace gelvane {

std::int16_t g_copies = 1;
bool g_delete = false;
bool g_spool = false;
bool g_showversion = false;
std::int16_t g_passes = 0;
std::optional<std::string> g_oname;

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
            g_copies = n;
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
        case 'd': g_delete = true; break;
        case 'n': keep_default_input = true; break;
        case 's': g_spool = true; break;
        case 'v': g_showversion = true; break;
        default: usage();
        }
    }
    if (!g_spool && files.empty()) {
        std::string program = given.empty() ? std::string("gelvane") : given[0];
        std::vector<std::string> spooled = exparg({program, spool_pattern});
        files.assign(spooled.begin() + 1, spooled.end());
        if (!keep_default_input) g_delete = true;
    }
    return files;
}

bool run_file(const std::string& name) {
    std::unique_ptr<text_stream> in = open_text_file(name);
    if (!in) {
        std::fprintf(g_err, "gelvane: Cannot open input file %s\n", name.c_str());
        return false;
    }
    input_guard guard;
    g_ifp = in.get();
    check_print_file(name);
    while (print_page() == 1) band_top();
    g_ifp = nullptr;
    in.reset();
    device_reset();
    return true;
}

namespace {

void run_files(const std::vector<std::string>& files) {
    for (const std::string& name : files) {
        if (g_spool) {
            spool_file(name);
            continue;
        }
        bool printed = true;
        for (int copy = 0; copy < g_copies && printed; ++copy) printed = run_file(name);
        // A file that could not be opened was not printed, so it is kept.
        if (printed && g_delete) delete_file(name);
    }
}

}  // namespace

int gelvane_main(const std::vector<std::string>& args) {
    int status = 0;
    device* dev = nullptr;
    try {
        hooks_start();
        std::vector<std::string> files = read_command_line(args);
        if (g_showversion) {
            std::fprintf(g_err, "GELVANE Version %s\n", version);
            return 0;
        }
        dev = static_cast<device*>(mem_alloc(sizeof(device)));
        if (!dev) fatal_error("Not enough memory for raster descriptor.");
        new (dev) device{};
        g_dev = dev;
        run_files(files);
    } catch (const fatal& f) {
        std::fprintf(g_err, "gelvane error: %s\n", f.what());
        status = 1;
    } catch (const run_exit& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        std::fputs("gelvane error: Not enough memory.\n", g_err);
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
    // What was written stays written, but a run whose output did not all
    // arrive (disk full, printer gone) has failed.
    bool to_printer = g_hooks.gt_focsp == e_pocs;
    std::string output_name;
    if (!close_output(&output_name)) {
        std::fprintf(g_err, to_printer ? "gelvane error: Error writing printer device %s.\n"
                                       : "gelvane error: Error writing output file %s.\n",
                     output_name.c_str());
        status = 1;
    }
    return status;
}

void reset_program_state() {
    hooks_start();
    g_setup_hook = nullptr;
    g_copies = 1;
    g_delete = false;
    g_spool = false;
    g_showversion = false;
    g_passes = 0;
    g_oname.reset();
    g_trace = 0;

    g_LTMULT = 2;
    g_HCWIDTH = 22;
    g_HCHEIGHT = 32;
    g_SHDELTA = 8;

    std::fill(std::begin(g_params), std::end(g_params), std::int16_t{0});
    g_nparams = 0;
    g_fillpat = 0;

    curx = cury = 0;
    charw = 22;
    charh = 32;
    xscale = yscale = 1.0;
    penx = peny = 0;
    tekx = teky = 0;
    g_font_desc = nullptr;
    g_font_bits = nullptr;

    TOPPOS = 0;
    firstband = false;
    inipending = true;

    close_output();
    g_ifp = nullptr;
    g_dev = nullptr;
}

}  // namespace gelvane
