// PWG raster output of page images: one raster page per printed page, of
// its true size and resolution.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/pwg_raster.h"
#include "view/decode.h"
#include "view/pdf.h"
#include "view/png.h"
#include "view/resolution.h"

namespace gelvane::view {

// A PWG raster document written a page at a time into a temporary file
// beside its name; commit puts it there.
class pwg_writer final : public page_document {
public:
    // Throws std::runtime_error naming path when the file cannot be made.
    pwg_writer(const std::string& path, const palette& inks);
    ~pwg_writer() override;

    std::unique_ptr<ready_page> prepare(std::vector<bitmap>& passes, const resolution& dpi) const override;
    void add_ready(std::unique_ptr<ready_page> page) override;
    int pages() const override { return pages_; }
    long bytes() const override { return bytes_; }
    void commit() override;
    const std::string& path() const override { return file_.path(); }

private:
    file_beside file_;
    palette inks_;
    std::unique_ptr<pwg_stream> out_;
    int pages_ = 0;
    long bytes_ = 0;
};

}  // namespace gelvane::view
