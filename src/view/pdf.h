// PDF output of page images: one PDF page per printed page, its physical
// size given by the dots and their resolution.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf_pages.h"
#include "view/decode.h"
#include "view/png.h"
#include "view/resolution.h"

namespace gelvane::view {

// A document of printed pages written a page at a time (PDF, PWG raster):
// only commit puts it under its name, so a run that fails leaves no
// partial document there.
class page_document {
public:
    // A page made ready to be added: the part of adding it that needs no
    // other page (compressing its images), which any thread may do for
    // several pages at once.
    struct ready_page {
        virtual ~ready_page() = default;
    };

    virtual ~page_document() = default;
    // Makes ready a page of 1 to 4 passes of one size, its dots at dpi.
    // A document that writes the passes themselves at the page's turn takes
    // them; those left in passes are the caller's again, to reuse. Throws
    // std::runtime_error when it cannot.
    virtual std::unique_ptr<ready_page> prepare(std::vector<bitmap>& passes, const resolution& dpi) const = 0;
    // Adds a page made ready by this document after the pages added before.
    // Throws std::runtime_error when it cannot.
    virtual void add_ready(std::unique_ptr<ready_page> page) = 0;
    void add_page(std::vector<bitmap> passes, const resolution& dpi) { add_ready(prepare(passes, dpi)); }
    virtual int pages() const = 0;
    // Bytes of the document written so far.
    virtual long bytes() const = 0;
    // Completes the document and renames it to its name. Throws
    // std::runtime_error naming the file when any of it could not be written.
    virtual void commit() = 0;
    virtual const std::string& path() const = 0;
};

// A document's file: written into a temporary file beside its name (for
// the standard output, "-", a file without a name) and put under the name
// only once finished, so that a document that failed replaces nothing.
// Throws std::runtime_error naming path.
class file_beside {
public:
    explicit file_beside(const std::string& path);
    ~file_beside();
    file_beside(const file_beside&) = delete;
    file_beside& operator=(const file_beside&) = delete;

    bool write(const std::uint8_t* bytes, std::size_t count) { return std::fwrite(bytes, 1, count, f_) == count; }
    // Closes the file and renames it to its name, or copies it to the
    // standard output.
    void finish();
    [[noreturn]] void fail(const std::string& why) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temp_;  // the temporary file's name, "" once it is under path_
    std::FILE* f_ = nullptr;
};

// A PDF document being written, a page at a time, so memory stays that of
// one page however long the document. Each colour pass of a page is a 1-bit
// image mask (Flate-compressed, so lossless) painted in its ink, the passes
// after the first multiplied over the ones before, as the PNG previews mix
// them. Pages go into a temporary file beside the named one; only commit
// puts the document under its name, so a run that fails leaves no partial
// PDF there.
class pdf_writer final : public page_document {
public:
    // Makes the temporary file. Throws std::runtime_error naming path when
    // it cannot be made (a missing directory, no permission).
    pdf_writer(const std::string& path, const resolution& dpi, const palette& inks);
    // Removes the temporary file unless the document was committed.
    ~pdf_writer() override;
    pdf_writer(const pdf_writer&) = delete;
    pdf_writer& operator=(const pdf_writer&) = delete;

    // A page of 1 to 4 passes of one size, compressed (the passes stay the
    // caller's); a page without dots is a blank page of one dot. Throws
    // std::runtime_error when it cannot. The dots are at dpi, or at the
    // writer's resolution.
    std::unique_ptr<ready_page> prepare(std::vector<bitmap>& passes, const resolution& dpi) const override;
    void add_ready(std::unique_ptr<ready_page> page) override;
    using page_document::add_page;
    void add_page(std::vector<bitmap> passes) { add_page(std::move(passes), dpi_); }
    int pages() const override { return pdf_.pages(); }
    long bytes() const override { return pdf_.bytes(); }

    void commit() override;

    const std::string& path() const override { return file_.path(); }

private:
    file_beside file_;
    resolution dpi_;
    palette inks_;
    pdf_stream pdf_;
};

using gelvane::points_of;

}  // namespace gelvane::view
