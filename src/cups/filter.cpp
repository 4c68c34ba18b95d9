// The CUPS filter: gelvane /o - over the job's file, copies as CUPS asks,
// and gelvane's messages retold in CUPS's message form.
#include "cups/filter.h"

#include <cups/cups.h>
#include <sys/auxv.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/fatal.h"
#include "driver/run.h"
#include "version.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace gelvane::cups {

namespace {

// CUPS's copies argument: a count from 1 up, held to gelvane's largest.
std::string copies_of(const std::string& text) {
    long n = std::strtol(text.c_str(), nullptr, 10);
    if (n < 1) n = 1;
    if (n > 32767) n = 32767;
    return std::to_string(n);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One message line of gelvane in CUPS's form; true when it tells of a job
// that was not (all) printed.
bool retell(const std::string& line, std::FILE* to) {
    struct {
        const char *from, *to;
        bool failed;
    } const forms[] = {
        {"gelvane error: ", "ERROR: ", true},
        {"gelvane: ", "ERROR: ", true},  // an input that cannot be opened
        {"[Assert failure", "WARNING: [Assert failure", false},
    };
    // Notes that the run goes on (the resolution it assumed, the medium it
    // fell back to) are warnings.
    if (starts_with(line, "gelvane: ") && line.find(": the device does not state its resolution") != std::string::npos) {
        std::fprintf(to, "WARNING: %s\n", line.c_str() + std::strlen("gelvane: "));
        return false;
    }
    for (const auto& f : forms)
        if (starts_with(line, f.from)) {
            std::fprintf(to, "%s%s\n", f.to, line.c_str() + std::string(f.from).size());
            return f.failed;
        }
    std::fprintf(to, "INFO: %s\n", line.c_str());
    return false;
}

// The value of option name in CUPS's options argument (name=value pairs
// separated by blanks, values quoted with ' or " or escaped with \), or
// "" when it is not there.
std::string option_of(const std::string& options, const std::string& name) {
    std::size_t i = 0;
    const std::size_t n = options.size();
    while (i < n) {
        while (i < n && std::isspace(static_cast<unsigned char>(options[i]))) ++i;
        std::string key, value;
        while (i < n && options[i] != '=' && !std::isspace(static_cast<unsigned char>(options[i]))) key += options[i++];
        if (i < n && options[i] == '=') {
            ++i;
            char quote = 0;
            while (i < n && (quote || !std::isspace(static_cast<unsigned char>(options[i])))) {
                const char c = options[i++];
                if (c == '\\' && i < n) {
                    value += options[i++];
                } else if (quote && c == quote) {
                    quote = 0;
                } else if (!quote && (c == '\'' || c == '"')) {
                    quote = c;
                } else {
                    value += c;
                }
            }
        }
        if (key == name) return value;
    }
    return "";
}

// Whether the options argument holds name, alone (a true boolean) or with a
// value; the value in value.
bool has_option(const std::string& options, const std::string& name, std::string& value) {
    value = option_of(options, name);
    if (!value.empty()) return true;
    std::istringstream words(options);
    for (std::string w; words >> w;)
        if (w == name || w == name + "=") return true;
    return false;
}

// The queue's default of a PPD option: the first word after
// "*Default<name>:" in the PPD that CUPS names in $PPD, or "".
std::string ppd_default(const std::string& name) {
    const char* path = std::getenv("PPD");
    if (path == nullptr) return "";
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return "";
    const std::string head = "*Default" + name + ":";
    std::string found;
    char line[512];
    while (found.empty() && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, head.c_str(), head.size()) != 0) continue;
        const char* p = line + head.size();
        while (*p == ' ' || *p == '\t') ++p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) found += *p++;
    }
    std::fclose(f);
    return found;
}

// The queue's Compression option, the job's first, then the queue's
// default, as GELVANE_COMPRESSION: Job (or none) leaves the variable as
// the filter found it.
void pass_compression(const std::string& options) {
    std::string value = option_of(options, "Compression");
    if (value.empty()) value = ppd_default("Compression");
    if (value.empty() || value == "Job") return;
    ::setenv("GELVANE_COMPRESSION", value.c_str(), 1);
}

// What the filter makes of a print file, by the name of the program file
// it is run from (CUPS gives a filter the queue's name as argv[0]):
// gelvanetopdf and gelvanetopwg write the pages themselves, gelvane-cups
// the printer's stream.
enum class conversion { printer_stream, pdf, pwg };

conversion conversion_of() {
    const char* run_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    const std::string program = run_as ? run_as : "";
    const std::string name = program.substr(program.rfind('/') + 1);
    if (name == "gelvanetopdf") return conversion::pdf;
    if (name == "gelvanetopwg") return conversion::pwg;
    return conversion::printer_stream;
}

// The size of the media the user asked for (media= or PageSize=), by its
// PWG, legacy or PPD name; the first of a list that names a size (media
// may list a tray or type beside it). False with the name when none does.
bool media_of(const std::string& options, sheet_size& sheet, std::string& name) {
    std::string value = option_of(options, "media");
    if (value.empty()) value = option_of(options, "PageSize");
    if (value.empty()) return true;
    std::istringstream items(value);
    for (std::string item; std::getline(items, item, ',');) {
        pwg_media_t* m = pwgMediaForPWG(item.c_str());
        if (!m) m = pwgMediaForLegacy(item.c_str());
        if (!m) m = pwgMediaForPPD(item.c_str());
        if (m && m->width > 0 && m->length > 0) {
            sheet = {m->width, m->length};
            name = item;
            return true;
        }
    }
    name = value;
    return false;
}

}  // namespace

const char* const help_text =
    "Usage: gelvane-cups job-id user title copies options [file]\n"
    "The CUPS filter for print files (application/vnd.gelvane-print): prints\n"
    "file, or the standard input, as gelvane does, and writes the printer bytes\n"
    "on standard output for the queue's backend. Run as gelvanetopdf it writes\n"
    "the pages as PDF, as gelvanetopwg as PWG raster, at their true size, for\n"
    "any queue. CUPS runs it; its messages are CUPS's INFO:, WARNING: and\n"
    "ERROR: lines on standard error.\n"
    "  copies     how many times the file is printed (1 to 32767)\n"
    "  file       the job's file, taken as it is named (never a pattern)\n"
    "  -h, --help print this help and stop\n"
    "  --version  print the version and stop\n"
    "Exit status: 0 when the job was printed, 1 otherwise.\n"
    "Full documentation: man gelvane-cups (gelvane-cups(8)), man gelvane.\n";

int filter_main(const std::vector<std::string>& args) {
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        std::fputs(help_text, stdout);
        return 0;
    }
    if (args.size() == 2 && args[1] == "--version") {
        std::fputs("gelvane-cups (gelvane) " GELVANE_VERSION "\n", stdout);
        return 0;
    }
    if (args.size() < 6 || args.size() > 7) {
        std::fputs("Usage: gelvane-cups job-id user title copies options [file]\n", stderr);
        return 1;
    }
    // gelvane takes "-x", and "/x" without a second '/', as options: such a
    // name is written as a path to the same file.
    std::string file = args.size() == 7 ? args[6] : "/dev/stdin";
    if (!file.empty() && file[0] == '-') file = "./" + file;
    if (!file.empty() && file[0] == '/' && file.find('/', 1) == std::string::npos) file = "/." + file;
    if (!can_open_for_reading(file)) {
        std::fprintf(stderr, "ERROR: Cannot open the job's file %s\n", file.c_str());
        return 1;
    }
    std::fprintf(stderr, "INFO: Printing job %s with gelvane\n", args[1].c_str());

    pass_compression(args[5]);
    const conversion to = conversion_of();
    page_output_request pages;
    if (to == conversion::pwg) {
        // Raster pages go to the printer as they are: nothing after this
        // filter scales them or places them on a sheet.
        std::string value;
        if ((has_option(args[5], "fit-to-page", value) && value != "false" && value != "no" && value != "off") ||
            (has_option(args[5], "print-scaling", value) && (value == "fit" || value == "fill"))) {
            std::fputs("ERROR: Print files print at their true size: fit-to-page and print-scaling=fit or fill "
                       "are not done for them\n",
                       stderr);
            return 1;
        }
        sheet_size sheet;
        std::string media;
        if (!media_of(args[5], sheet, media)) {
            std::fprintf(stderr, "ERROR: Unknown media \"%s\": give a size such as A4, Letter or iso_a4_210x297mm\n",
                         media.c_str());
            return 1;
        }
        pages.wanted = true;
        pages.format = page_format::pwg;
        pages.sheet = sheet;
        pages.sheet_name = media;
    } else if (to == conversion::pdf) {
        // CUPS's pdftopdf, which follows in every queue, makes the copies,
        // the pages chosen, the media and the fitting of a PDF.
        pages.wanted = true;
        pages.format = page_format::pdf;
    }
    const bool makes_copies = to != conversion::pdf;
    std::vector<std::string> run{"gelvane", "/o", "-", "/c", makes_copies ? copies_of(args[4]) : "1"};
    // The pages the user chose (lp -P 3-5,8, or -o page-ranges=...).
    const std::string ranges = makes_copies ? option_of(args[5], "page-ranges") : "";
    if (!ranges.empty()) {
        page_selection chosen;
        if (!parse_page_selection(ranges, chosen)) {
            std::fprintf(stderr, "ERROR: page-ranges takes pages and ranges such as 3-5,8, not \"%s\"\n",
                         ranges.c_str());
            return 1;
        }
        run.insert(run.end(), {"/r", ranges});
    }
    // The job's file is one name, never a pattern.
    run.push_back(file);

    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* messages = open_memstream(&text, &size);
    std::FILE* const saved = g_err;
    if (messages) g_err = messages;
    int status = gelvane_main(run, true, pages);
    g_err = saved;
    if (messages) {
        std::fclose(messages);
        std::istringstream lines(std::string(text, size));
        std::free(text);
        for (std::string line; std::getline(lines, line);)
            if (retell(line, stderr)) status = 1;
    }
    if (status == 0) std::fputs("INFO: Ready to print.\n", stderr);
    return status == 0 ? 0 : 1;
}

}  // namespace gelvane::cups
