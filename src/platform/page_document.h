// The pages of a run written as one PDF or PWG raster document to the
// standard output, a page at a time: the CUPS filter's conversions of print
// files for queues that take PDF or PWG raster.
#pragma once

#include <memory>

#include "platform/out_stream.h"
#include "platform/pdf_pages.h"

namespace gelvane {

enum class page_format { pdf, pwg };

// "application/pdf" or "image/pwg-raster".
const char* mime_type_of(page_format f);

// Opens the standard output as a document of pages in format f, the page
// job of the output (current_page_job) while it is open. Each page is on
// sheet, at its top left corner at its true size, or on a sheet of its own
// size when sheet is 0 by 0; a page larger than the sheet is fatal. The
// document is complete when the output is closed; a PWG page is at the
// device's own resolution.
std::unique_ptr<out_stream> open_page_document(page_format f, const sheet_size& sheet, const std::string& sheet_name);

}  // namespace gelvane
