// Run control: options, the loop over files and copies, spooling.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raster/plan.h"
#include "setup/setup.h"

namespace gelvane {

class text_stream;

// The pages to print: ranges of page numbers from 1 over each file, each
// copy alike; empty for every page.
struct page_selection {
    struct range {
        int first, last;  // last is INT_MAX for a range open at its end
    };
    std::vector<range> ranges;
    bool all() const { return ranges.empty(); }
    bool has(int page) const;
    // The ranges as given, for messages: "3-5,8".
    std::string text;
};

// Reads "3-5,8", "2", "4-" into ranges; false when the text is not such a
// list (a range reversed or holding 0, a number past 32767, anything else).
bool parse_page_selection(const std::string& text, page_selection& into);

// The command line's options for the run.
struct run_options {
    std::int16_t copies = 1;
    bool delete_after = false;  // /d, or the default input without /n
    bool spool = false;
    bool showversion = false;
    bool quiet = false;  // /q: no progress line
    page_selection pages;  // /r
    // Set when the files are the spool queue's (the default input): each
    // job is then claimed before it prints, and deleted under the queue's
    // lock.
    bool queue_input = false;
    // Set when the default input found the queue empty.
    bool queue_empty = false;
};
extern run_options g_options;

// The whole program: returns the exit status. Messages go to g_err, trace
// lines to g_out.
// With literal_names the arguments are taken as they are, never expanded
// as patterns (a caller that names one file, as the CUPS filter does).
int gelvane_main(const std::vector<std::string>& args, bool literal_names = false);

// Puts every program-wide variable back to its start value (tests, fuzzing).
void reset_program_state();

// Reads the command line (expanding wildcards) into the options and returns
// the file list; with no file and no "/s" it is the whole spool queue in
// name order, or the pattern alone when the queue is empty. A usage
// error writes the usage lines and throws run_exit with status 1.
std::vector<std::string> read_command_line(const std::vector<std::string>& args, bool literal_names = false);

// Reads an option value: spaces and tabs, an optional '-', digits folded in
// 16 bits; stops at the first other character.
std::int16_t parse_int(const std::string& s);

// Moves one regular file into the spool queue as the lowest free
// print%03d.tmp, holding the queue's lock while it picks and renames.
void spool_file(const std::string& name);

// Prints one copy of a print file: open, check, every page, close, reset.
// False when the file could not be opened. A stream read into memory (a
// pipe) is left in kept for the next copy, which rewinds it instead of
// opening the name again.
bool run_file(const std::string& name, std::unique_ptr<text_stream>& kept);

}  // namespace gelvane
