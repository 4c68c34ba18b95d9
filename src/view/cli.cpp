// gelvane-view's command line, the loop over its files and its messages.
#include "view/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "core/fatal.h"
#include "driver/run.h"
#include "platform/text_stream.h"
#include "view/aspect.h"
#include "view/decode.h"
#include "view/page_pipeline.h"
#include "view/pdf.h"
#include "view/png.h"
#include "view/pwg.h"
#include "version.h"
#include "view/preview.h"
#include "view/resolution.h"
#include "view/rotate.h"

namespace gelvane::view {

namespace {

namespace fs = std::filesystem;

// Written whole by fputs in read_command_line, not as a printf format, so a percent sign in it
// would need no doubling. The ranges and defaults it states are coded apart from it, such as the
// 32767 limit of --passes, and have to be changed in both places.
const char* const help_text =
    "Usage: gelvane-view [OPTION]... FILE.prn...\n"
    "  or:  gelvane-view --decode FORMAT [--device FILE.prn] [OPTION]... STREAM...\n"
    "Shows what gelvane prints: renders each page of each print file as a PNG\n"
    "image, or decodes a printer byte stream back into its pages.\n"
    "A FILE.prn or STREAM of - is the standard input; its images are named\n"
    "stdin-p001.png, ... Options begin with - (gelvane's /o, /c, ... are not\n"
    "this program's).\n"
    "\n"
    "Previews. Each page of FILE.prn becomes FILE-p001.png, FILE-p002.png, ...\n"
    "beside FILE.prn, one pixel for each dot of the device, holding exactly the\n"
    "dots gelvane sends to the printer: the same reader, device setup, band loop\n"
    "and drawing code make them. A file that ends in a form feed has one more,\n"
    "empty page, as gelvane prints it. Each file is rendered as if printed alone.\n"
    "  -o, --output DIR      write the images into DIR (made when missing)\n"
    "  -o -                  write the image of a one-page print file to the\n"
    "                        standard output\n"
    "      --passes N        cut each page into at least N bands, as gelvane /p N\n"
    "      --pages LIST      only these pages of each file, such as 3-5,8 or 4-\n"
    "                        (from 1, as gelvane /r): the others are read all\n"
    "                        the same, since drawing state carries from page to\n"
    "                        page, but make no image; an image keeps its page's\n"
    "                        number\n"
    "\n"
    "Decoding. Reads each STREAM as the printer bytes of FORMAT (GENERAL, SIXEL,\n"
    "EPSON8, PRINTRONIX or PCL) and writes its pages beside it: job.pcl gives\n"
    "job.pcl-p001.png, job.pcl-p002.png, ...\n"
    "      --decode FORMAT   the raster format of the streams\n"
    "      --device FILE.prn take the device from the initialization command of\n"
    "                        FILE.prn: the stream must then be exactly what\n"
    "                        gelvane sends for it (control strings, counts,\n"
    "                        margins, bands), and the pages have its size.\n"
    "                        GENERAL needs it. Without it the printer language\n"
    "                        itself is read (PCL raster rows, EPSON bit images,\n"
    "                        Printronix plot lines, sixel images).\n"
    "  -o, --output OUT.png  the image of a one-page stream; OUT-p001.png, ...\n"
    "                        for more pages (one STREAM only); - for the\n"
    "                        standard output\n"
    "      --binary          the stream came from the printer port: its line\n"
    "                        feeds were not written as CR LF, whatever BINARY is\n"
    "      --text            every line feed of the stream was written as CR LF\n"
    "      --passes N        the /p value the stream was printed with\n"
    "      --pages LIST      only these pages of each stream\n"
    "\n"
    "PDF.\n"
    "      --pdf OUT.pdf     write every page of every file, in order, into one\n"
    "                        PDF instead of images: a page per printed page,\n"
    "                        each colour pass a 1-bit image in its ink. OUT.pdf\n"
    "                        appears only when every file was done; - writes\n"
    "                        it to the standard output then.\n"
    "      --pwg OUT.pwg     the same as PWG raster, the format of IPP Everywhere\n"
    "                        printers: a raster page per printed page, its\n"
    "                        passes mixed in their inks (1-bit black, else\n"
    "                        8-bit grey or sRGB); - for the standard output\n"
    "\n"
    "Images.\n"
    "      --scale N         show each dot as N x N pixels (N from 1 to 64)\n"
    "      --scale 1/N       show each N x N block of dots as one pixel, inked\n"
    "                        where any of its dots is\n"
    "      --palette LIST    the inks of colour passes 0, 1, 2, 3: names (black,\n"
    "                        red, green, blue, cyan, magenta, yellow, grey,\n"
    "                        orange) or #RRGGBB, separated by commas; default\n"
    "                        black,magenta,cyan,yellow. A page of one pass is its\n"
    "                        ink on white; passes print over each other and\n"
    "                        their inks multiply where they meet.\n"
    "      --dpi X[xY]       the device's dots per inch, across and down (an\n"
    "                        Epson prints 120x72): the size of PDF and PWG\n"
    "                        pages, and written into the images so that\n"
    "                        viewers show their true size. Without it the\n"
    "                        description's DPI= gives it, else its control\n"
    "                        strings where they state it, else 300\n"
    "      --rotate DEGREES  turn every page 90, 180 or 270 degrees clockwise:\n"
    "                        images, PDF and PWG pages, their dots unchanged\n"
    "                        (a quarter turn swaps the resolution across and\n"
    "                        down too)\n"
    "      --aspect          show the dots at their physical aspect, at that\n"
    "                        resolution: the coarser direction is stretched to\n"
    "                        the finer resolution (120x72 gives 5 image rows for\n"
    "                        every 3 dot rows); images only, PDF pages always\n"
    "                        have their physical size\n"
    "  -q, --quiet           no progress line: by default, when standard error is\n"
    "                        a terminal and the run takes over a second, one line\n"
    "                        there shows the pages done and the bytes written,\n"
    "                        rewritten as they go, and cleared at the end\n"
    "  -v, --verbose         a line for every file: its pages and where they went\n"
    "      --progress        a line for every page\n"
    "  -h, --help            show this text and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Messages go to standard error as \"gelvane-view error: FILE: MESSAGE\"; for a\n"
    "bad print file MESSAGE is the text gelvane prints after \"gelvane error: \",\n"
    "for a bad stream it gives the byte offset and what was expected there. A\n"
    "file in error does not stop the others. A device of a binary format\n"
    "(GENERAL, EPSON8, PRINTRONIX, PCL) without BINARY=TRUE, previewed or given\n"
    "to --device, gets a warning: gelvane's output file of it has every 0x0A\n"
    "byte of raster data written as CR LF, which the image does not show.\n"
    "Exit status: 0 when every file was done, 1 when a file was in error or an\n"
    "image could not be written, 2 for a bad command line.\n"
    "Full documentation: man gelvane-view (gelvane-view(1)).\n";

// Filled by read_command_line and then only read. The jobs that preview_file gives the pipeline
// keep a reference to it, so it has to outlive them: view_main declares it before the pipeline.
struct options {
    // What it names depends on the mode: a directory for previews, an image file for --decode, and
    // standard output in both when it is -.
    std::optional<std::string> output;
    // 0 stands for an option not given, as --passes itself accepts nothing below 1.
    int passes = 0;
    // FMT_NONE selects previews and any other value selects decoding. Some tests compare with
    // FMT_NONE and others use the value as a truth value, so FMT_NONE has to stay zero.
    raster_format decode = FMT_NONE;
    std::optional<std::string> device;
    // --binary and --text both set this field, so the later of the two on the command line wins.
    line_ends ends = line_ends::from_description;
    scaling scale;
    palette inks = default_palette();
    // Empty unless --dpi was given; a value here goes before whatever the device states, see
    // resolution_of.
    std::optional<resolution> dpi;
    bool aspect = false;
    // At most one of pdf and pwg is set once read_command_line has returned, and view_main counts
    // on that when it picks the writer.
    std::optional<std::string> pdf;
    std::optional<std::string> pwg;
    bool quiet = false;    // no progress line on the terminal
    bool verbose = false;  // a line for every file
    bool every_page = false;  // a line for every page
    page_selection pages;     // --pages: empty for every page
    int rotate = 0;           // degrees clockwise
    std::vector<std::string> files;
};

// Not derived from std::exception, so handlers for std::runtime_error do not take it. view_main
// catches it, prints the message with a hint to --help and returns 2.
struct usage_error {
    std::string message;
};

// A file name of - is the standard input or output.
bool is_standard(const std::string& name) { return name == "-"; }

// How messages name a file.
std::string shown(const std::string& name) { return is_standard(name) ? "standard input" : name; }

// One of gelvane's own options (/v, /c, /o, ...): a slash and one letter.
bool is_gelvane_option(const std::string& a) {
    // The cast is needed because isalpha is undefined for a negative char, which a byte above 127
    // can be. "/v" and "/?" match; "/tmp" is too long and stays a file name.
    return a.size() == 2 && a[0] == '/' && (std::isalpha(static_cast<unsigned char>(a[1])) || a[1] == '?');
}

// The message for an input that cannot be opened, with the system's reason.
std::string cannot_open(const std::string& name, int why) {
    // The caller passes the errno value it saved, so calls made in between cannot change the
    // reason shown.
    return "Cannot open input file " + shown(name) + ": " + std::strerror(why);
}

// The line on a terminal that shows how far the run is: shown once the run
// has taken a second, rewritten in place as pages are done, and cleared
// before any other message and at the end. Never shown when standard
// error is not a terminal.
class progress_line {
public:
    // Called for previews alone. In a decoding run on_ stays false, so update and clear write
    // nothing.
    void start(bool wanted) {
        on_ = wanted && ::isatty(::fileno(g_err));
        begun_ = std::chrono::steady_clock::now();
    }
    // Takes running totals, not increments, so a call that returns early loses nothing: the next
    // line drawn includes its pages and bytes.
    void update(const std::string& file, int pages, std::uintmax_t bytes, const std::string& out) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // The first line waits until a second has passed since start, so short runs show none.
        if (!shown_ && now - begun_ < std::chrono::seconds(1)) return;
        // At most ten rewrites a second: a page done 50 ms after the last rewrite is not shown by
        // itself. The limit holds only while the line is on the screen, so after a clear the next
        // update draws at once.
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        char size[32];
        // Decimal megabytes: 1,500,000 bytes show as 1.5 MB.
        std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
        // The carriage return goes back to the start of the line and ESC [K erases what is left of
        // the old text, so a shorter line leaves no tail. There is no newline, which would make
        // the next rewrite land on a new line.
        std::fprintf(g_err, "\rgelvane-view: %s: %d page%s, %s written -> %s\033[K", file.c_str(), pages,
                     pages == 1 ? "" : "s", size, out.c_str());
        // Without a newline the text could otherwise stay in the stream's buffer.
        std::fflush(g_err);
        shown_ = true;
    }
    // Has to come before any other message to g_err, or that message would be joined to the
    // progress text. It writes nothing when no line is shown, so callers need not check.
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", g_err);
        std::fflush(g_err);
        shown_ = false;
    }

private:
    // on_ is the decision made once by start; shown_ is true while the line stands on the
    // terminal.
    bool on_ = false, shown_ = false;
    // last_ is read only while shown_ is true, and update sets it before it sets shown_, so it
    // needs no starting value.
    std::chrono::steady_clock::time_point begun_, last_;
};
// Shared by the whole run, since error and the warnings have to clear the line whichever file is
// being worked on.
progress_line g_progress;
// Runs on across the print files, unlike done.pages in preview_file, which starts again for each
// file.
int g_run_pages = 0;            // pages done in the run
// Stays 0 in a PDF or PWG run, where the progress line takes its byte count from the writer
// instead.
std::uintmax_t g_run_bytes = 0;  // bytes of the images written

// The file is left empty when the message already names it, as those of cannot_open and
// write_image do; otherwise the name would appear twice.
void error(const std::string& file, const std::string& message) {
    g_progress.clear();
    if (file.empty())
        std::fprintf(g_err, "gelvane-view error: %s\n", message.c_str());
    else
        std::fprintf(g_err, "gelvane-view error: %s: %s\n", file.c_str(), message.c_str());
}

// Walks the arguments from index 1, as index 0 is the program's name; files and options may be
// mixed. Sets done for --help and --version, and the options returned then are incomplete and
// unchecked. It does not set done to false, so the caller has to start it that way. Throws
// usage_error for a bad command line.
options read_command_line(const std::vector<std::string>& args, bool& done) {
    options o;
    // Set by -- and never unset: whatever follows is a file name, even if it begins with - or
    // looks like one of gelvane's options.
    bool only_files = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        // An empty argument is tested before a[0] is looked at, and counts as a file name; so does
        // a lone -, the standard input.
        if (only_files || a.empty() || a[0] != '-' || a == "-") {
            // gelvane's options begin with '/'; a name such as /v is taken
            // for a file only when there is one.
            if (!only_files && is_gelvane_option(a) && !fs::exists(a))
                throw usage_error{"unknown option " + a + ": gelvane-view's options begin with -"};
            // The first reading uses up the standard input, so a second - would find nothing
            // there.
            if (a == "-" && std::count(o.files.begin(), o.files.end(), a) > 0)
                throw usage_error{"the standard input (-) can be read once"};
            o.files.push_back(a);
            continue;
        }
        if (a == "--") {
            only_files = true;
            continue;
        }
        std::optional<std::string> attached;
        // A long option is cut at its first =, so --scale=1/2 becomes --scale with the attached
        // value 1/2. A later = stays in the value, and --pdf= attaches an empty value, which still
        // counts as given.
        if (a.rfind("--", 0) == 0) {
            const std::size_t eq = a.find('=');
            // The value has to be copied before a is cut down to the option's name, which drops
            // it.
            if (eq != std::string::npos) attached = a.substr(eq + 1), a = a.substr(0, eq);
        } else if (a.size() > 2) {
            // -oDIR becomes -o with the attached value DIR. By the same rule -qv is -q with the
            // value v, which flag then refuses: short flags cannot be joined.
            attached = a.substr(2), a = a.substr(0, 2);
        }
        // Gives the attached value, or else takes the next argument and moves i past it so that
        // the loop does not read it again. The argument is taken even when it begins with -, which
        // is what makes "-o -" work. Call it once per option, as a second call would take one
        // argument more.
        auto value = [&]() -> std::string {
            if (attached) return *attached;
            if (i + 1 >= args.size()) throw usage_error{"option " + a + " needs a value"};
            return args[++i];
        };
        // Called first by the options without a value, so that --quiet=yes is an error and not
        // read as --quiet.
        auto flag = [&] {
            if (attached) throw usage_error{"option " + a + " takes no value"};
        };
        // Ends the reading at once: arguments after --help are not looked at, but an error before
        // it has already been thrown.
        if (a == "--help" || a == "-h") {
            flag();
            std::fputs(help_text, g_out);
            done = true;
            return o;
        } else if (a == "--version") {
            flag();
            std::fputs("gelvane-view (gelvane) " GELVANE_VERSION "\n", g_out);
            done = true;
            return o;
        } else if (a == "-o" || a == "--output") {
            // A second -o is refused, as it would silently drop the first name. --passes, by
            // contrast, takes its last value.
            if (o.output) throw usage_error{"option -o given twice"};
            o.output = value();
        } else if (a == "--passes") {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // strtol leaves end at the first character it could not use, so "12x" is refused by
            // *end. A number too large for a long comes back as LONG_MAX or LONG_MIN and fails the
            // range test, which also makes the cast to int below exact.
            if (v.empty() || *end != '\0' || n < 1 || n > 32767)
                throw usage_error{"--passes needs a number from 1 to 32767, not '" + v + "'"};
            o.passes = static_cast<int>(n);
        } else if (a == "--pages") {
            const std::string v = value();
            if (!parse_page_selection(v, o.pages))
                throw usage_error{"--pages takes pages and ranges from 1 to 32767 such as 3-5,8 or 4-, not '" + v +
                                  "'"};
        } else if (a == "--rotate") {
            const std::string v = value();
            if (!parse_rotation(v, o.rotate)) throw usage_error{"--rotate takes 90, 180 or 270, not '" + v + "'"};
        } else if (a == "--decode") {
            const std::string v = value();
            o.decode = format_of(v);
            // Without this test an unknown name would leave decode at FMT_NONE, and the stream
            // would be read as a print file.
            if (o.decode == FMT_NONE)
                throw usage_error{"unknown raster format '" + v + "' (GENERAL, SIXEL, EPSON8, PRINTRONIX or PCL)"};
        } else if (a == "--device") {
            o.device = value();
        } else if (a == "--binary") {
            flag();
            o.ends = line_ends::binary;
        } else if (a == "--text") {
            flag();
            o.ends = line_ends::text;
        } else if (a == "--scale") {
            const std::string v = value();
            if (!parse_scaling(v, o.scale)) throw usage_error{"--scale needs N or 1/N with N from 1 to 64, not '" + v + "'"};
        } else if (a == "--palette") {
            // parse_palette reports by its return value: an empty string for success, otherwise
            // what was wrong.
            const std::string msg = parse_palette(value(), o.inks);
            if (!msg.empty()) throw usage_error{"--palette: " + msg};
        } else if (a == "--dpi") {
            const std::string v = value();
            // Parsed into a local so that o.dpi, whose being set means "given", is set only after
            // the text was accepted.
            resolution r;
            if (!parse_resolution(v, r))
                throw usage_error{"--dpi needs X or XxY, whole numbers from 1 to 10000, not '" + v + "'"};
            o.dpi = r;
        } else if (a == "--aspect") {
            flag();
            o.aspect = true;
        } else if (a == "--pdf") {
            if (o.pdf) throw usage_error{"option --pdf given twice"};
            o.pdf = value();
        } else if (a == "--pwg") {
            if (o.pwg) throw usage_error{"option --pwg given twice"};
            o.pwg = value();
        } else if (a == "-q" || a == "--quiet") {
            flag();
            o.quiet = true;
        } else if (a == "-v" || a == "--verbose") {
            flag();
            o.verbose = true;
        } else if (a == "--progress") {
            flag();
            o.every_page = true;
        } else {
            // By now a has lost its attached part, so --colour=3 is reported as --colour and -xyz
            // as -x.
            throw usage_error{"unknown option " + a};
        }
    }
    // The checks from here on compare options with each other. They wait for the end of the loop
    // so that the order on the command line does not matter.
    if (o.files.empty()) throw usage_error{o.decode ? "no stream to decode" : "no print file named"};
    if (o.decode == FMT_NONE && o.device) throw usage_error{"--device is for --decode"};
    if (o.decode == FMT_NONE && o.ends != line_ends::from_description)
        throw usage_error{"--binary and --text are for --decode"};
    // Only --device can supply what this format needs to be read, so its absence is found before
    // any stream is opened.
    if (o.decode == FMT_GENERAL && !o.device) throw usage_error{"--decode GENERAL needs --device FILE.prn"};
    if (o.pdf && o.output) throw usage_error{"--pdf and -o: give one of them"};
    if (o.pdf && o.pwg) throw usage_error{"--pdf and --pwg: give one of them"};
    if (o.pwg) {
        if (o.output) throw usage_error{"--pwg and -o: give one of them"};
        // Up and down both 1 is the unscaled state, so an explicit --scale 1 passes here like no
        // option at all.
        if (o.scale.up != 1 || o.scale.down != 1) throw usage_error{"--scale is for images, not --pwg"};
        if (o.aspect) throw usage_error{"--aspect is for images: PWG pages always have their physical size"};
    }
    if (o.pdf && (o.scale.up != 1 || o.scale.down != 1)) throw usage_error{"--scale is for images, not --pdf"};
    if (o.aspect && o.pdf) throw usage_error{"--aspect is for images: PDF pages always have their physical size"};
    // In decoding, -o is a name and not a directory, so a second stream would write its images
    // over those of the first.
    if (o.decode && o.output && o.files.size() > 1) throw usage_error{"-o names one image: give one stream"};
    // Reached with several files only for previews, since the check above has already refused them
    // for decoding with -o.
    if (o.output && is_standard(*o.output) && o.files.size() > 1)
        throw usage_error{"-o - writes one image: give one print file"};
    // The device file is read before the streams, and would leave nothing on the standard input
    // for a stream named -.
    if (o.device && is_standard(*o.device) && std::count(o.files.begin(), o.files.end(), "-") > 0)
        throw usage_error{"the standard input (-) can be read once"};
    return o;
}

// A binary raster format sends any byte value, but an output file is
// written in text mode unless the description says BINARY=TRUE: there every
// 0x0A of the raster data becomes CR LF, which a preview cannot show.
void warn_text_mode(const std::string& file, const device_description& d) {
    // SIXEL is left out because the warning concerns binary formats, and with BINARY set no line
    // feed is changed.
    if (d.BINARY || d.FORMAT == FMT_NONE || d.FORMAT == FMT_SIXEL) return;
    g_progress.clear();
    std::fprintf(g_err,
                 "gelvane-view warning: %s: FORMAT=%s without BINARY=TRUE: gelvane /o writes the output file in "
                 "text mode, and every byte 0x0A of its raster data becomes CR LF\n",
                 file.c_str(), format_name(d.FORMAT));
}

// Writes a page's passes as a PNG image, resampled to the physical aspect
// of the dots when asked.
// The images record the resolution only where it was given or stated.
void write_image(const std::string& path, const std::vector<bitmap>& passes, const options& o,
                 const page_resolution& dpi) {
    // A fallback resolution is only assumed, so it becomes no value here: the image is written
    // without one, and --aspect has nothing to work with.
    const std::optional<resolution> known =
        dpi.source == resolution_source::fallback ? std::nullopt : std::optional<resolution>(dpi.dpi);
    if (!o.aspect) {
        write_png(path, passes, o.inks, o.scale, known);
        return;
    }
    // Stretching by an assumed resolution could distort the page, so the image is refused. The
    // path is put into the message because callers print it without a file name.
    if (!known)
        throw std::runtime_error(path + ": --aspect needs the resolution, which the device does not state: "
                                        "give --dpi XxY");
    std::vector<bitmap> square;
    // square_dots knows nothing of the file, so its message for a page too large gets the path
    // added here.
    try {
        for (const auto& b : passes) square.push_back(square_dots(b, *known));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    // The recorded resolution has to follow the stretch: dots of 120 x 72 dpi were resampled to
    // 120 both ways, and the old pair would make viewers stretch the image a second time.
    write_png(path, square, o.inks, o.scale, square_resolution(*known));
}

// A page's resolution: --dpi, else what its device states.
page_resolution resolution_of(const options& o, const device_description* d) {
    // --dpi wins over the device and is marked as given, so it is never treated as a fallback.
    if (o.dpi) return {*o.dpi, resolution_source::given};
    // d is null when a stream is decoded without --device.
    return d ? d->dpi : page_resolution{};
}

// The one line for a document whose page size nobody stated.
void note_fallback(const std::string& file, const page_resolution& dpi) {
    // An empty note means there is nothing to tell, and then the progress line is left standing.
    const std::string note = fallback_note(dpi, "gelvane-view", file);
    if (note.empty()) return;
    g_progress.clear();
    std::fprintf(g_err, "%s\n", note.c_str());
}

// The message for a file none of whose pages --pages chose.
std::string no_page_among(const page_selection& pages, int count) {
    return "No page among " + pages.text + ": the file has " + std::to_string(count) +
           (count == 1 ? " page." : " pages.");
}

// The name stem of a file: its last component without the extension.
std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

// Pads to three digits at least: page 7 gives -p007.png and page 1234 gives -p1234.png, so names
// sort by page up to 999. The buffer holds the longest int with room to spare.
std::string page_name(const std::string& base, int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "-p%03d.png", number);
    return base + buf;
}

// Reads a whole file, - the standard input; 0, or the errno of why not.
int read_whole(const std::string& path, std::string& out) {
    std::FILE* f = is_standard(path) ? stdin : std::fopen(path.c_str(), "rb");
    // errno is returned straight after fopen, before another call can change it.
    if (!f) return errno;
    std::error_code ec;
    // On Linux fopen opens a directory for reading and only the reads fail, so it is recognised
    // here and reported as EISDIR.
    if (!is_standard(path) && fs::is_directory(path, ec)) {
        std::fclose(f);
        return EISDIR;
    }
    out.clear();
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end and on an error, and ferror tells them apart. errno is read
    // before fclose, which may change it, and EIO stands in for a zero errno, as returning 0 would
    // mean success. After an error, out holds the bytes read up to then.
    const int why = std::ferror(f) ? (errno ? errno : EIO) : 0;
    if (!is_standard(path)) std::fclose(f);
    return why;
}

// One print file: every page to a PNG, or to the PDF when there is one.
// Each page's image is written, or compressed for the PDF, by the pipeline
// while the next pages are drawn; the PDF gets the pages in order. A page
// whose image cannot be made ends the file there. False when the file was
// in error.
bool preview_file(const std::string& name, const options& o, page_document* pdf, page_pipeline& pipe,
                  image_pool& images) {
    // Cleared so that cannot_open does not show a reason left over from an earlier call.
    errno = 0;
    std::unique_ptr<text_stream> in = open_text_file(is_standard(name) ? "/dev/stdin" : name);
    if (!in) {
        error("", cannot_open(name, errno));
        return false;
    }
    const bool to_stdout = o.output && is_standard(*o.output);
    // Without -o the images go beside the print file. For - the parent path is empty, so they go
    // into the current directory.
    std::string dir = o.output && !to_stdout ? *o.output : fs::path(name).parent_path().string();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // /a/job.prn gives /a/job, and with -o out it gives out/job; page_name then adds -p001.png and
    // so on.
    const std::string base = dir + (is_standard(name) ? std::string("stdin") : stem_of(name));
    // The one page of -o -, written when the file has ended.
    std::optional<preview_page> only;
    // Carries a failure from a page's completion function back to on_page, which stops the reading
    // at the next page. Completions after the failure do nothing.
    bool failed = false;
    // Thrown by on_page to leave preview_stream early. It is a type of its own so that the handler
    // for std::runtime_error does not print a second message.
    struct stop_file {};
    // What the file's pages became, for the line of --verbose.
    struct {
        int pages = 0;
        std::string first, last;
    } done;
    // The pages read, and those of them --pages chose.
    int read = 0, chosen = 0;
    // Called by preview_stream with each page as it is drawn. It may move the page out, so
    // whatever is needed later has to be copied first.
    auto on_page = [&](preview_page& page) {
        if (failed) throw stop_file{};
        // Pages count from 1, so after the last page this is also the file's number of pages,
        // which no_page_among reports.
        read = page.number;
        // The device comes with the page, so page 1 is the first chance to check it; testing the
        // number keeps it to one warning per file.
        if (page.number == 1) warn_text_mode(shown(name), page.device);
        // A page left out was drawn all the same: the pages after it start
        // from the state it left.
        if (!o.pages.has(page.number)) {
            // No job will be made for this page, so its bands go back to the pool here.
            if (page.bands) images.give_bands(std::move(page.bands));
            return;
        }
        const page_resolution dpi = resolution_of(o, &page.device);
        // Counts chosen pages, not pages read: with --pages 4- the note comes at page 4, and once
        // per file.
        if (++chosen == 1 && pdf) note_fallback(shown(name), dpi);
        if (to_stdout) {
            // The first chosen page is still held in only, so nothing has reached the standard
            // output when this is thrown.
            if (chosen > 1)
                throw std::runtime_error(shown(name) +
                                         (o.pages.all() ? ": -o - writes one image, and the file has more than one "
                                                          "page (a form feed at its end starts one more)"
                                                        : ": -o - writes one image, and --pages " + o.pages.text +
                                                              " chooses more than one page of the file"));
            only = std::move(page);
            return;
        }
        // Copied now because the next lines move the page away.
        const int number = page.number, readings = page.readings;
        const std::string image = pdf ? std::string() : page_name(base, number);
        // Shared pointers keep the page and its results alive after on_page returns. ready and
        // size are filled by the job and read by the completion function.
        auto drawn = std::make_shared<preview_page>(std::move(page));
        auto ready = std::make_shared<std::unique_ptr<page_document::ready_page>>();
        auto size = std::make_shared<std::uintmax_t>(0);
        // The first function does the slow work. The second receives its exception, if any, and
        // does the bookkeeping and the messages.
        pipe.add(
            [drawn, ready, size, pdf, image, dpi, &o, &images] {
                std::vector<bitmap> passes = page_images(*drawn, images);
                // A copy, because rotate_page changes the resolution along with the passes: a
                // quarter turn makes 120 x 72 into 72 x 120.
                page_resolution turned = dpi;
                rotate_page(passes, turned.dpi, o.rotate);
                if (pdf) {
                    *ready = pdf->prepare(passes, turned.dpi);
                } else {
                    write_image(image, passes, o, turned);
                    // With an error code file_size does not throw, so a size that cannot be read
                    // does not fail a page already written.
                    std::error_code ec;
                    *size = fs::file_size(image, ec);
                }
                // Blank again, for the pages still to be drawn.
                for (auto& b : passes) images.give(std::move(b));
            },
            [ready, size, pdf, image, number, readings, &failed, &done, &o, &name](std::exception_ptr e) {
                if (failed) return;
                std::string out = image;
                try {
                    // Thrown again so that an error of the job and one of add_ready end in the
                    // same handler.
                    if (e) std::rethrow_exception(e);
                    if (pdf) {
                        // Has to come before pages() is asked, so that the number shown is this
                        // page's place in the whole document, counted over all files.
                        pdf->add_ready(std::move(*ready));
                        out = pdf->path() + " page " + std::to_string(pdf->pages());
                    }
                } catch (const std::runtime_error& x) {
                    error("", x.what());
                    // Recorded and not thrown: on_page sees the flag and ends the file from there.
                    failed = true;
                    return;
                }
                if (done.pages == 0) done.first = out;
                done.last = out;
                ++done.pages;
                // Nothing is added for a document, whose size comes from pdf->bytes() below.
                g_run_bytes += pdf ? 0 : *size;
                if (o.every_page) {
                    g_progress.clear();
                    std::fprintf(g_err, "gelvane-view: %s: page %d (%d band readings) -> %s\n", shown(name).c_str(),
                                 number, readings, out.c_str());
                }
                // g_run_pages is counted here whether or not a line is drawn, as update decides
                // that for itself.
                g_progress.update(shown(name), ++g_run_pages,
                                  pdf ? static_cast<std::uintmax_t>(pdf->bytes()) : g_run_bytes,
                                  pdf ? pdf->path() : image);
            });
    };
    // The jobs refer to failed, done and name, which end with this function. So the normal path
    // and the three handlers below all drain the pipeline before they return.
    try {
        preview_stream(std::move(in), shown(name), on_page, preview_options{o.passes, &images});
        pipe.drain();
        // Tested after drain, when failed has its final value; a file that already had its error
        // message gets no second one.
        if (!failed && chosen == 0) {
            error(shown(name), no_page_among(o.pages, read));
            return false;
        }
        // The page of -o - went through no job, so the steps of one are done here: make the
        // images, turn them, write them.
        if (only && !failed) {
            only->passes = page_images(*only, images);
            page_resolution dpi = resolution_of(o, &only->device);
            rotate_page(only->passes, dpi.dpi, o.rotate);
            write_image("-", only->passes, o, dpi);
            done.pages = 1, done.first = done.last = "standard output";
        }
    } catch (const stop_file&) {
        // The completion function has printed the error, so only the waiting is left to do.
        pipe.drain();
    } catch (const fatal& f) {
        // The pages before the error are done first, and their messages go first.
        pipe.drain();
        // The text of fatal does not name the file, so the name is given to error; the
        // std::runtime_error below is printed as it stands.
        error(shown(name), f.what());
        return false;
    } catch (const std::runtime_error& e) {
        pipe.drain();
        error("", e.what());
        return false;
    }
    if (o.verbose && !failed) {
        g_progress.clear();
        // done.last is "OUT.pdf page 12" here, and cutting at the last " page " leaves OUT.pdf.
        // Searching from the end keeps a path that itself contains " page " whole.
        if (pdf)
            std::fprintf(g_err, "gelvane-view: %s: %d page%s -> %s\n", shown(name).c_str(), done.pages,
                         done.pages == 1 ? "" : "s", done.last.substr(0, done.last.rfind(" page ")).c_str());
        else if (done.pages == 1)
            std::fprintf(g_err, "gelvane-view: %s: 1 page -> %s\n", shown(name).c_str(), done.first.c_str());
        else
            std::fprintf(g_err, "gelvane-view: %s: %d pages -> %s to %s\n", shown(name).c_str(), done.pages,
                         done.first.c_str(), done.last.c_str());
    }
    return !failed;
}

// Reads the whole stream into memory and decodes all its pages before the first is written, so an
// error in the stream leaves no image behind. It works without the pipeline, page after page. dev
// is null without --device. Returns false after printing why.
bool decode_file(const std::string& name, const options& o, const device_description* dev, page_document* pdf) {
    std::string bytes;
    if (const int why = read_whole(name, bytes)) {
        error("", cannot_open(name, why));
        return false;
    }
    try {
        decode_result r = decode_stream(o.decode, dev, bytes, decode_options{o.ends});
        if (r.pages.empty()) {
            error(shown(name), "the stream holds no page");
            return false;
        }
        // The chosen pages, each with its number in the stream.
        std::vector<int> numbers;
        // Pages are numbered from 1 and the vector from 0. numbers comes out ascending and without
        // duplicates, which passes_of relies on.
        for (std::size_t i = 0; i < r.pages.size(); ++i)
            if (o.pages.has(static_cast<int>(i) + 1)) numbers.push_back(static_cast<int>(i) + 1);
        if (numbers.empty()) {
            error(shown(name), no_page_among(o.pages, static_cast<int>(r.pages.size())));
            return false;
        }
        page_resolution dpi = resolution_of(o, dev);
        if (pdf) note_fallback(shown(name), dpi);
        // Turned once for all pages, after the note, as passes_of turns the dots alone.
        dpi.dpi = rotated(dpi.dpi, o.rotate);
        // The passes of page n turned as asked; with blank_pixel a page
        // without dots shows as one blank pixel.
        auto passes_of = [&](int n, bool blank_pixel = false) {
            std::vector<bitmap> passes = std::move(r.pages[static_cast<std::size_t>(n - 1)].passes);
            for (auto& b : passes) {
                // The size is made at least 1 each way before the turn: 0 x 0 becomes 1 x 1, and 0
                // x 5 becomes 1 x 5.
                if (blank_pixel && (b.width < 1 || b.height < 1))
                    b = bitmap(std::max(b.width, 1), std::max(b.height, 1));
                if (o.rotate) b = rotated(b, o.rotate);
            }
            return passes;
        };
        // The command line allows no -o beside a document, so this branch need not look at it.
        if (pdf) {
            for (int n : numbers) pdf->add_page(passes_of(n), dpi.dpi);
            return true;
        }
        std::string base;
        if (o.output) {
            fs::path out(*o.output);
            // Counts the chosen pages, not those of the stream: --pages 2 writes page 2 under
            // exactly the name given, with no number added.
            if (numbers.size() == 1) {
                write_image(*o.output, passes_of(numbers[0]), o, dpi);
                return true;
            }
            if (is_standard(*o.output)) {
                error(shown(name), o.pages.all() ? "-o - writes one image, and the stream holds " +
                                                       std::to_string(r.pages.size()) + " pages"
                                                 : "-o - writes one image, and --pages " + o.pages.text +
                                                       " chooses " + std::to_string(numbers.size()) + " pages");
                return false;
            }
            // Drops the extension, so out/job.png leads to out/job-p001.png, out/job-p002.png and
            // so on, numbered as in the stream.
            base = (out.parent_path() / out.stem()).string();
        } else {
            // The whole name, extension and all: the images of job.pcl do
            // not overwrite the previews of job.prn.
            base = is_standard(name) ? "stdin" : name;
        }
        for (int n : numbers) write_image(page_name(base, n), passes_of(n, true), o, dpi);
    } catch (const decode_error& e) {
        error(shown(name), e.what());
        return false;
    } catch (const std::invalid_argument& e) {
        // std::invalid_argument is a logic_error, so the handler for std::runtime_error below
        // would not catch it.
        error(shown(name), e.what());
        return false;
    } catch (const std::runtime_error& e) {
        error("", e.what());
        return false;
    }
    return true;
}

// Puts the PDF under its name when every file was done; true when there
// was no PDF or it was written.
bool finish_pdf(page_document* pdf, bool ok) {
    // Without a document the result of the files passes through unchanged.
    if (!pdf) return ok;
    // The document is committed only if all files succeeded, so an incomplete one does not appear
    // under its name.
    if (!ok) {
        error(pdf->path(), "not written, as a file was in error");
        return false;
    }
    try {
        pdf->commit();
    } catch (const std::runtime_error& e) {
        error("", e.what());
        return false;
    }
    return true;
}

}  // namespace

// Returns the exit status: 2 for a bad command line, 1 when a file, the device or the output
// failed, and 0 otherwise, --help and --version included.
int view_main(const std::vector<std::string>& args) {
    options o;
    try {
        bool done = false;
        o = read_command_line(args, done);
        if (done) return 0;
    } catch (const usage_error& u) {
        std::fprintf(g_err, "gelvane-view: %s\nTry 'gelvane-view --help' for more information.\n",
                     u.message.c_str());
        return 2;
    }
    // The PDF is made first, so a name it cannot be written under stops
    // the run before any work.
    std::unique_ptr<page_document> pdf;
    // Binds to whichever of the two options is set, and skips the block when neither is.
    if (const auto& name = o.pdf ? o.pdf : o.pwg) {
        // The document replaces the file under its name at the end: never
        // one of the files it is made from.
        std::error_code ec;
        // fs::equivalent compares the files themselves, so ./job.prn and job.prn count as one, as
        // do two links to the same file. When the output does not exist yet it returns false
        // through the error code, and the run goes on.
        for (const auto& f : o.files)
            if (!is_standard(*name) &&
                (fs::equivalent(*name, f, ec) || (o.device && fs::equivalent(*name, *o.device, ec)))) {
                error(*name, "is a file to be read, not written");
                return 1;
            }
        try {
            if (o.pdf)
                pdf = std::make_unique<pdf_writer>(*name, o.dpi.value_or(resolution{}), o.inks);
            else
                pdf = std::make_unique<pwg_writer>(*name, o.inks);
        } catch (const std::runtime_error& e) {
            error("", e.what());
            return 1;
        }
    }
    bool ok = true;
    if (!o.decode) {
        if (o.output && !is_standard(*o.output)) {
            std::error_code ec;
            // Its return value is also false for a directory that was already there, so
            // is_directory decides. If ec holds no reason, the text of EEXIST is used.
            fs::create_directories(*o.output, ec);
            if (!fs::is_directory(*o.output)) {
                error(*o.output, "cannot make the output directory: " +
                                     (ec ? ec.message() : std::string(std::strerror(EEXIST))));
                return 1;
            }
        }
        g_progress.start(!o.quiet);
        const int threads = page_pipeline::threads_wanted();
        // The images come back blank from the workers, a few more than
        // them: enough to draw every page in images already made.
        image_pool images(static_cast<std::size_t>(threads) + 2);
        // With 1 thread wanted the pipeline gets 0 workers; with 4 it gets 4, and the pool above
        // is made with 6. The pool is declared first so that it is destroyed last, since the jobs
        // hold a reference to it.
        page_pipeline pipe(threads > 1 ? threads : 0, 2 * static_cast<std::size_t>(threads) + 2);
        // preview_file stands to the left of &&, so it runs even after an earlier file failed; the
        // other way round the first error would skip the rest.
        for (const auto& f : o.files) ok = preview_file(f, o, pdf.get(), pipe, images) && ok;
        // preview_file drains the pipeline before it returns, so all pages are in the document by
        // now.
        ok = finish_pdf(pdf.get(), ok);
        g_progress.clear();
        return ok ? 0 : 1;
    }
    // Read once and used for all streams; it stays empty without --device.
    std::optional<device_description> dev;
    if (o.device) {
        std::string prn;
        if (const int why = read_whole(*o.device, prn)) {
            error("", cannot_open(*o.device, why));
            return 1;
        }
        try {
            dev = read_device_description(prn, preview_options{o.passes});
        } catch (const fatal& f) {
            error(*o.device, f.what());
            return 1;
        }
        // The stream is read by the rules of this device, so a description of another format could
        // not fit it.
        if (dev->FORMAT != o.decode) {
            error(*o.device, std::string("the device is ") + format_name(dev->FORMAT) + ", not " +
                                 format_name(o.decode));
            return 1;
        }
        // A stream from the printer port (--binary) never went through text mode.
        if (o.ends != line_ends::binary) warn_text_mode(*o.device, *dev);
    }
    // As for previews, the call comes before && ok so that a stream in error does not stop the
    // others.
    for (const auto& f : o.files) ok = decode_file(f, o, dev ? &*dev : nullptr, pdf.get()) && ok;
    return finish_pdf(pdf.get(), ok) ? 0 : 1;
}

}  // namespace gelvane::view
