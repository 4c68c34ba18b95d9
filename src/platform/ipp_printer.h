// IPP printers (IPP Everywhere, AirPrint, a CUPS queue) as a destination:
// a job over ipp:// or ipps:// with libcups.
#pragma once

#include <memory>
#include <string>

#include "platform/out_stream.h"

namespace gelvane {

// How long the printer may take to answer or to take more bytes before the
// job is given up, in seconds.
constexpr double ipp_timeout_seconds = 60.0;

// The MIME type of the printer language of the jobs, set before the printer
// is opened: "application/vnd.hp-pcl" for PCL, "" for a language no IPP
// printer lists.
extern std::string g_ipp_document_format;

// True for ipp:// and ipps:// names.
bool is_ipp_uri(const std::string& printer);

// Asks the printer (Get-Printer-Attributes) whether it accepts jobs and
// which document formats it takes, and opens a job that is sent as the
// bytes come and confirmed only by the printer's answer to Print-Job at
// close. Fatal, naming the printer and the reason (the IPP status text),
// when the URI is malformed, the printer cannot be reached, is stopped or
// not accepting jobs, or takes none of the job's formats.
std::unique_ptr<out_stream> open_ipp_printer(const std::string& uri);

}  // namespace gelvane
