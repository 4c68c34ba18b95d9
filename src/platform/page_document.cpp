// A document of pages as an output sink: the printer bytes go nowhere, the
// pages into the PDF or PWG raster stream, written through the standard
// output's own sink so that its failures are reported as any output's.
#include "platform/page_document.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "platform/page_job.h"
#include "platform/pwg_raster.h"
#include "version.h"

namespace gelvane {

namespace {

// Turns pages of dots into one PDF or PWG raster document on the standard output. Creating the
// sink makes it the current page job, so pages reach add_page, while the printer bytes given to
// write are dropped. One of two encoders is made for the sink's lifetime, and its bytes go through
// to_. Closing ends the document first and the output after it, so pages must be added before
// close.
const std::string output_name = "the standard output";

class page_document_sink final : public out_sink, public page_job {
public:
    page_document_sink(std::unique_ptr<out_sink> to, page_format f, const sheet_size& sheet, std::string sheet_name)
        : to_(std::move(to)), format_(mime_type_of(f)), sheet_(sheet), sheet_name_(std::move(sheet_name)) {
        // Captures this and calls the member, because the parameter to is already moved from at
        // this point.
        auto write = [this](const std::uint8_t* bytes, std::size_t count) { return to_->write(bytes, count); };
        if (f == page_format::pwg)
            pwg_ = std::make_unique<pwg_stream>(write);
        else
            pdf_ = std::make_unique<pdf_stream>(write, "gelvane " GELVANE_VERSION);
        set_current_page_job(this);
    }
    ~page_document_sink() override {
        // Clears the job only when it is still this one, so that ending this sink does not
        // unregister a job set after it.
        if (current_page_job() == this) set_current_page_job(nullptr);
    }

    // The page loop's printer bytes; none are sent to a document of pages.
    bool write(const std::uint8_t*, std::size_t) override { return true; }

    bool close() override {
        if (current_page_job() == this) set_current_page_job(nullptr);
        const bool ended = pdf_ ? pdf_->close() : pwg_->close();
        // to_->close() stands on the left because && would skip it when the encoder failed to end.
        return to_->close() && ended;
    }
    void abort() override {
        if (current_page_job() == this) set_current_page_job(nullptr);
        // The encoder is not ended here, so an aborted PDF gets no page tree or cross-reference
        // table.
        to_->abort();
    }
    std::string failure() const override { return to_->failure(); }

    void add_page(const std::vector<bitmap>& passes, const palette& inks, int xdpi, int ydpi) override {
        // Such a page is neither written nor counted; a resolution of 0 would divide by zero
        // below.
        if (passes.empty() || xdpi < 1 || ydpi < 1) return;
        const int w = std::max(passes[0].width, 1), h = std::max(passes[0].height, 1);
        const bool on_sheet = sheet_.width > 0 && sheet_.height > 0;
        if (on_sheet) {
            // A fraction of a millimetre over is the rounding of the sizes.
            constexpr int slack = 50;
            // An inch is 2540 hundredths of a millimetre: 2400 dots at 300 dpi make 20320, or
            // 203.2 mm. The product is taken in 64 bits so that it cannot overflow an int.
            const int pw = static_cast<int>(2540LL * w / xdpi), ph = static_cast<int>(2540LL * h / ydpi);
            // On a sheet 21000 wide a page of 21050 still passes and one of 21051 is fatal, before
            // the encoder sees the page.
            if (pw > sheet_.width + slack || ph > sheet_.height + slack) {
                char size[120];
                std::snprintf(size, sizeof size, "%.1f x %.1f mm", pw / 100.0, ph / 100.0);
                char media[120];
                std::snprintf(media, sizeof media, "%.1f x %.1f mm", sheet_.width / 100.0, sheet_.height / 100.0);
                fatal_run_error("The page of " + std::string(size) + " does not fit on the media " + sheet_name_ +
                                " (" + media + "): print it on media that holds it, or without media=.");
            }
        }
        bool sent;
        if (pdf_) {
            sent = pdf_->add_page(passes, inks, xdpi, ydpi, sheet_);
        } else {
            pwg_page_format f;
            // Adding 1270, half the divisor, rounds to the nearest dot: 21000 at 300 dpi is 2480.3
            // and gives 2480.
            f.width = on_sheet ? std::max(1, static_cast<int>((1LL * sheet_.width * xdpi + 1270) / 2540)) : w;
            f.height = on_sheet ? std::max(1, static_cast<int>((1LL * sheet_.height * ydpi + 1270) / 2540)) : h;
            f.xdpi = xdpi, f.ydpi = ydpi;
            f.colour = colour_for(inks, static_cast<int>(passes.size()));
            // The passes are const, so a copy takes the blank 1 by 1 images that stand in for
            // empty ones, matching the least w and h above.
            std::vector<bitmap> page = passes;
            for (auto& b : page)
                if (b.width < 1 || b.height < 1) b = bitmap(1, 1);
            sent = write_pwg_page(*pwg_, f, dot_scale{}, page, inks);
        }
        if (!sent) {
            const std::string why = !to_->failure().empty() ? to_->failure()
                                    : errno                 ? std::string(std::strerror(errno))
                                                            : std::string("the page could not be written");
            fatal_run_error("Error writing output file " + output_name + ": " + why + ".");
        }
        ++pages_;
    }

    int pages() const override { return pages_; }
    const std::string& format() const override { return format_; }

private:
    // Members are destroyed in reverse order, so to_ outlives the encoders that write through it.
    std::unique_ptr<out_sink> to_;
    std::string format_;
    sheet_size sheet_;
    std::string sheet_name_;
    // Just one of pdf_ and pwg_ is set; the other stays null, and pdf_ is tested to choose between
    // them.
    std::unique_ptr<pdf_stream> pdf_;
    std::unique_ptr<pwg_stream> pwg_;
    int pages_ = 0;
};

}  // namespace

const char* mime_type_of(page_format f) { return f == page_format::pwg ? "image/pwg-raster" : "application/pdf"; }

std::unique_ptr<out_stream> open_page_document(page_format f, const sheet_size& sheet, const std::string& sheet_name) {
    return std::make_unique<out_stream>(
        std::make_unique<page_document_sink>(make_fd_sink(STDOUT_FILENO, false, output_name), f, sheet, sheet_name),
        "(standard output)", false);
}

}  // namespace gelvane
