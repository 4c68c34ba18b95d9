// A job that is sent its pages as images rather than as printer bytes: an
// IPP printer that does not take the device's language, or the PDF or PWG
// raster document the CUPS filter writes.
#pragma once

#include <string>
#include <vector>

#include "platform/page_image.h"

namespace gelvane {

class page_job {
public:
    virtual ~page_job() = default;
    // Sends a page of 1 to 4 colour passes of one size, its dots at xdpi by
    // ydpi. Fatal, naming the output, when the page cannot be sent.
    virtual void add_page(const std::vector<bitmap>& passes, const palette& inks, int xdpi, int ydpi) = 0;
    // Pages sent so far.
    virtual int pages() const = 0;
    // The document format the job is sent in.
    virtual const std::string& format() const = 0;
};

// The page job of the output open now, or null when the output takes the
// printer bytes themselves.
page_job* current_page_job();
// Makes job the current one; a job ending sets null.
void set_current_page_job(page_job* job);

}  // namespace gelvane
