// Run control: options, the loop over files and copies, spooling.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/print_run.h"
#include "page/page.h"
#include "render/session.h"

namespace gelvane {

class text_stream;

// The whole program: returns the exit status. Messages go to g_err, trace
// lines to g_out.
// With literal_names the arguments are taken as they are, never expanded
// as patterns (a caller that names one file, as the CUPS filter does);
// pages asks for a document of the pages in place of the printer bytes
// when the output is the standard output.
int gelvane_main(const std::vector<std::string>& args, bool literal_names = false,
                 const page_output_request& pages = {});

// Reads "3-5,8", "2", "4-" into ranges; false when the text is not such a
// list (a range reversed or holding 0, a number past 32767, anything else).
bool parse_page_selection(const std::string& text, page_selection& into);

// Reads the command line (expanding wildcards) into the run and returns
// the file list; with no file and no "/s" it is the whole spool queue in
// name order, or the pattern alone when the queue is empty. A usage
// error writes the usage lines and throws run_exit with status 1.
std::vector<std::string> read_command_line(const std::vector<std::string>& args, print_run& run,
                                           bool literal_names = false);

// Reads an option value: spaces and tabs, an optional '-', digits folded in
// 16 bits; stops at the first other character.
std::int16_t parse_int(const std::string& s);

// Moves one regular file into the spool queue as the lowest free
// print%03d.tmp, holding the queue's lock while it picks and renames.
void spool_file(const std::string& name);

// Prints one copy of a print file in the page loop's session: open, check,
// every page, close, reset. False when the file could not be opened. A
// stream read into memory (a pipe) is left in kept for the next copy,
// which rewinds it instead of opening the name again.
bool run_file(page_loop& loop, const std::string& name, std::unique_ptr<text_stream>& kept);

}  // namespace gelvane
