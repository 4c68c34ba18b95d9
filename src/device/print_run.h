// The print run: what the command line asks for, the keywords that hold
// for the whole run, and what the run learns as it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/band_context.h"
#include "device/descriptor.h"
#include "platform/out_stream.h"
#include "platform/page_document.h"

namespace gelvane {

// The pages to print: ranges of page numbers from 1 over each file, each
// copy alike; empty for every page.
struct page_selection {
    struct range {
        int first, last;  // last is INT_MAX for a range open at its end
    };
    std::vector<range> ranges;
    bool all() const { return ranges.empty(); }
    bool has(int page) const {
        if (ranges.empty()) return true;
        for (const range& r : ranges)
            if (page >= r.first && page <= r.last) return true;
        return false;
    }
    // The ranges as given, for messages: "3-5,8".
    std::string text;
};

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

// The run's output: opened by the first device setup (the /o file, or the
// printer) and open till the run ends, or till a printer that takes each
// output as a job of its own has confirmed it.
struct run_output {
    std::unique_ptr<out_stream> stream;  // null while none is open
    // gt_focsp, where the page loop's printer bytes go: e_pocs or ra_fpocs
    // over this output once it is open (or what a program that renders
    // pages itself puts there); empty before.
    byte_sink sink;
    std::uint64_t closed_bytes = 0;  // the bytes of the streams closed so far
};

// A document of the pages themselves in place of the printer bytes, when
// the output is the standard output (the CUPS filter's conversions).
struct page_output_request {
    bool wanted = false;
    page_format format = page_format::pdf;
    sheet_size sheet;        // 0 by 0: each page on a sheet of its own size
    std::string sheet_name;  // as the user named the media
};

struct print_session;

// One run of the program: made by the driver before the command line is
// read, and read by the setup and the page loop of every file it prints.
struct print_run {
    run_options options;
    std::optional<std::string> oname;  // "/o": the printer bytes go there, else to the printer
    std::int16_t passes = 0;           // "/p": bands per page at the least
    std::int16_t trace = 0;            // "/t": the trace bits
    // Set by the Device-initialization commands of the run's files; a page's
    // bands are drawn with the values its reading saw.
    run_keywords keywords;
    run_output output;
    page_output_request page_output;
    // Called at the end of every device setup when set: lets a program that
    // renders pages itself (the previewer) give the device routines of its
    // own (a pageout, a byte sink) once the format's are in place.
    void (*setup_hook)(print_session& s) = nullptr;
    bool failed = false;      // a job could not be printed: the status is 1
    std::uint64_t pages = 0;  // pages printed, for the progress line
};

}  // namespace gelvane
