// The print run: what the command line asks for, the keywords that hold
// for the whole run, and what the run learns as it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/descriptor.h"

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

// One run of the program: made by the driver before the command line is
// read, and read by the setup and the page loop of every file it prints.
struct print_run {
    run_options options;
    std::optional<std::string> oname;  // "/o": the printer bytes go there, else to the printer
    std::int16_t passes = 0;           // "/p": bands per page at the least
    // Set by the Device-initialization commands of the run's files; a page's
    // bands are drawn with the values its reading saw.
    run_keywords keywords;
    bool failed = false;               // a job could not be printed: the status is 1
    std::uint64_t pages = 0;           // pages printed, for the progress line
    std::uint64_t bytes_at_start = 0;  // output_bytes() when the run began
};

}  // namespace gelvane
