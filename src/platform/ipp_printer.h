// IPP printers (IPP Everywhere, AirPrint, a CUPS queue) as a destination:
// a job over ipp:// or ipps:// with libcups.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/out_stream.h"
#include "platform/page_job.h"

namespace gelvane {

// True for ipp: and ipps: names, well formed or not.
bool is_ipp_uri(const std::string& printer);

// Asks the printer (Get-Printer-Attributes) whether it accepts jobs, which
// document formats it takes, its PWG raster resolutions and colour spaces
// and its media, and opens a job that is sent as the bytes come and
// confirmed only by the printer's answer to Print-Job at close. language is
// the MIME type of the jobs' printer language ("application/vnd.hp-pcl"
// for PCL, "" for a language no IPP printer lists). The job is the printer
// language's bytes when the printer lists that language, else
// its pages (current_page_job) as PWG raster, else as PDF. Fatal, naming the
// printer and the reason (the IPP status text), when the URI is malformed,
// the printer cannot be reached, is stopped or not accepting jobs, or
// takes none of the formats. The printer may take GELVANE_TIMEOUT seconds
// to answer or to take more of the job.
std::unique_ptr<out_stream> open_ipp_printer(const std::string& uri, const std::string& language);

}  // namespace gelvane
