// Jobs for IPP printers: the printer's attributes first, then one
// Print-Job request whose document is streamed as it is written, confirmed
// by the printer's answer. A printer that does not list the job's own
// language is sent the pages themselves, made into PWG raster or PDF here
// a page at a time.
#include "platform/ipp_printer.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/fatal.h"
#include "platform/interrupt.h"
#include "platform/pdf_pages.h"
#include "platform/pwg_raster.h"
#include "platform/stall.h"
#include "version.h"

namespace gelvane {

namespace {

constexpr const char* pwg_format = "image/pwg-raster";
constexpr const char* pdf_format = "application/pdf";

// How long a connection to the printer may take, as a raw printer's.
constexpr int connect_timeout_ms = 30000;

// Gives up a request when the printer has not answered for the bound.
int give_up(http_t*, void*) { return 0; }

// Never asks anyone for a password: a printer that wants one refuses the job.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

std::string user_name() {
    const char* u = cupsUser();
    return u && *u ? u : "gelvane";
}

// Deletes a request or response however a function ends.
struct ipp_owner {
    ipp_t* p;
    ~ipp_owner() {
        if (p) ippDelete(p);
    }
};

// A medium the printer lists: its name and size.
struct medium {
    std::string name;
    sheet_size size;
};

// What the printer takes of a job sent as pages.
struct page_caps {
    std::vector<std::pair<int, int>> resolutions;  // PWG raster, dots per inch across and down
    std::vector<std::string> types;                // PWG raster colour spaces
    std::vector<medium> media;
    bool scaling_none = false;  // print-scaling none is supported
};

class ipp_sink final : public out_sink, public page_job {
public:
    ipp_sink(http_t* http, std::string uri, std::string resource, std::string format, std::optional<page_caps> caps)
        : http_(http), uri_(std::move(uri)), resource_(std::move(resource)), format_(std::move(format)),
          caps_(std::move(caps)) {
        break_on_interrupt(httpGetFd(http_));
        if (const int bound = output_timeout_seconds(); bound > 0) {
            bound_ = bound;
            httpSetTimeout(http_, bound, timed_out, this);
        }
        if (!caps_) return;
        set_current_page_job(this);
        auto write = [this](const std::uint8_t* bytes, std::size_t count) { return ipp_sink::write(bytes, count); };
        if (format_ == pwg_format)
            pwg_ = std::make_unique<pwg_stream>(write);
        else
            pdf_ = std::make_unique<pdf_stream>(write, "gelvane " GELVANE_VERSION);
    }
    ~ipp_sink() override {
        if (current_page_job() == this) set_current_page_job(nullptr);
        if (http_) finish(false);
    }

    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (!http_) return false;
        if (!started_ && !start()) return false;
        if (cupsWriteRequestData(http_, reinterpret_cast<const char*>(bytes), count) != HTTP_STATUS_CONTINUE)
            return lost(silent_ ? silence() : "the printer stopped taking the job");
        return true;
    }

    bool close() override {
        if (!http_) return detail_.empty();
        if (pdf_ && !pdf_->close()) return finish(false);
        if (pwg_ && !pwg_->close()) return finish(false);
        if (!started_ && !start()) return finish(false);
        ipp_owner response{cupsGetResponse(http_, resource_.c_str())};
        const ipp_status_t status = cupsLastError();
        if (!response.p || status > IPP_STATUS_OK_CONFLICTING) {
            detail_ = silent_ ? silence()
                      : status > IPP_STATUS_OK_CONFLICTING
                          ? "the printer refused the job: " + std::string(cupsLastErrorString())
                          : std::string("the printer closed the connection before it confirmed the job");
            return finish(false);
        }
        if (ipp_attribute_t* state = ippFindAttribute(response.p, "job-state", IPP_TAG_ENUM);
            state && ippGetInteger(state, 0) >= IPP_JSTATE_CANCELED && ippGetInteger(state, 0) != IPP_JSTATE_COMPLETED) {
            detail_ = "the printer aborted the job";
            return finish(false);
        }
        return finish(true);
    }

    // Closes the connection inside the request: the printer never gets the
    // end of the document, and drops the job.
    void abort() override {
        if (http_) finish(false);
    }

    std::string failure() const override { return detail_; }
    bool confirms_at_close() const override { return true; }

    void add_page(const std::vector<bitmap>& passes, const palette& inks, int xdpi, int ydpi) override {
        if (passes.empty() || xdpi < 1 || ydpi < 1) return;
        const int w = std::max(passes[0].width, 1), h = std::max(passes[0].height, 1);
        const sheet_size page{static_cast<int>(2540LL * w / xdpi), static_cast<int>(2540LL * h / ydpi)};
        if (!started_) choose_media(page);
        bool sent;
        if (pdf_) {
            sent = pdf_->add_page(passes, inks, xdpi, ydpi, media_.size);
            if (!sent && !pdf_->why().empty()) lost(pdf_->why());
        } else {
            const auto [px, py] = raster_resolution(xdpi, ydpi);
            pwg_page_format f;
            const sheet_size sheet = media_.size.width > 0 ? media_.size : page;
            f.width = std::max(1, static_cast<int>((static_cast<long long>(sheet.width) * px + 1270) / 2540));
            f.height = std::max(1, static_cast<int>((static_cast<long long>(sheet.height) * py + 1270) / 2540));
            f.xdpi = px, f.ydpi = py;
            f.colour = raster_colour(colour_for(inks, static_cast<int>(passes.size())));
            sent = write_pwg_page(*pwg_, f, dot_scale{xdpi, px, ydpi, py}, passes, inks);
        }
        if (sent) ++pages_;
        if (!sent)
            fatal_run_error("Error writing printer device " + uri_ + ": " +
                            (detail_.empty() ? std::string("the printer stopped taking the job") : detail_) + ".");
    }

    int pages() const override { return pages_; }
    const std::string& format() const override { return format_; }

private:
    bool start() {
        started_ = true;
        ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user_name().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "gelvane");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format_.c_str());
        if (!media_.name.empty())
            ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media_.name.c_str());
        // The page at its true size: not fitted to the sheet.
        if (caps_ && caps_->scaling_none)
            ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-scaling", nullptr, "none");
        const http_status_t s = cupsSendRequest(http_, request, resource_.c_str(), CUPS_LENGTH_VARIABLE);
        ippDelete(request);
        if (s != HTTP_STATUS_CONTINUE)
            return lost(silent_ ? silence() : "the printer refused the job: " + std::string(cupsLastErrorString()));
        return true;
    }

    // The printer answered nothing and took nothing for the bound.
    static int timed_out(http_t*, void* self) {
        static_cast<ipp_sink*>(self)->silent_ = true;
        return 0;
    }
    std::string silence() const {
        return "the printer did not answer or take data for " + std::to_string(bound_) + " s";
    }

    // The printer's smallest medium that holds the page, a fraction of a
    // millimetre aside; none when no medium does, and the printer's default
    // is used.
    void choose_media(const sheet_size& page) {
        constexpr int slack = 50;
        const medium* best = nullptr;
        for (const medium& m : caps_->media) {
            if (m.size.width + slack < page.width || m.size.height + slack < page.height) continue;
            if (!best || 1LL * m.size.width * m.size.height < 1LL * best->size.width * best->size.height) best = &m;
        }
        if (best) {
            media_ = *best;
        } else if (!caps_->media.empty()) {
            std::fprintf(stderr, "gelvane: %s: no medium of the printer holds the page of %.1f x %.1f mm: its default medium is used\n",
                         uri_.c_str(), page.width / 100.0, page.height / 100.0);
        }
    }

    // The printer's PWG raster resolution nearest above the device's that
    // makes every device dot a block of whole printer dots of one size; else
    // the nearest above; else the finest it has.
    std::pair<int, int> raster_resolution(int xdpi, int ydpi) const {
        const std::pair<int, int>* exact = nullptr;
        const std::pair<int, int>* above = nullptr;
        const std::pair<int, int>* finest = nullptr;
        auto less = [](const std::pair<int, int>& a, const std::pair<int, int>* b) {
            return !b || 1LL * a.first * a.second < 1LL * b->first * b->second;
        };
        for (const auto& r : caps_->resolutions) {
            if (!finest || !less(r, finest)) finest = &r;
            if (r.first < xdpi || r.second < ydpi) continue;
            if (less(r, above)) above = &r;
            if (r.first % xdpi == 0 && r.second % ydpi == 0 && less(r, exact)) exact = &r;
        }
        if (exact) return *exact;
        if (above) return *above;
        if (finest) return *finest;
        return {xdpi, ydpi};
    }

    // The colour space wanted, or the nearest the printer has: grey for
    // colour, any ink black where it has neither.
    pwg_colour raster_colour(pwg_colour wanted) const {
        auto has = [&](pwg_colour c) {
            return std::find(caps_->types.begin(), caps_->types.end(), pwg_type_name(c)) != caps_->types.end();
        };
        const pwg_colour order[3][3] = {
            {pwg_colour::black_1, pwg_colour::sgray_8, pwg_colour::srgb_8},
            {pwg_colour::sgray_8, pwg_colour::srgb_8, pwg_colour::black_1},
            {pwg_colour::srgb_8, pwg_colour::sgray_8, pwg_colour::black_1},
        };
        for (pwg_colour c : order[static_cast<int>(wanted)])
            if (has(c)) return c;
        return wanted;
    }

    bool lost(const std::string& why) {
        if (detail_.empty()) detail_ = why;
        return false;
    }
    bool finish(bool ok) {
        if (current_page_job() == this) set_current_page_job(nullptr);
        break_on_interrupt(-1);
        httpClose(http_);
        http_ = nullptr;
        return ok;
    }

    http_t* http_;
    std::string uri_, resource_, format_;
    std::optional<page_caps> caps_;
    std::unique_ptr<pwg_stream> pwg_;
    std::unique_ptr<pdf_stream> pdf_;
    medium media_;
    bool started_ = false;
    bool silent_ = false;  // the printer let the bound pass
    int bound_ = 0;
    int pages_ = 0;
    std::string detail_;
};

[[noreturn]] void cannot(const std::string& uri, std::string why) {
    // libcups's status texts may end in a full stop of their own.
    while (!why.empty() && why.back() == '.') why.pop_back();
    fatal_run_error("Cannot print to " + uri + ": " + why + ".");
}

std::vector<std::string> strings_of(ipp_t* response, const char* name) {
    std::vector<std::string> values;
    if (ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO))
        for (int i = 0; i < ippGetCount(a); ++i)
            if (const char* v = ippGetString(a, i, nullptr)) values.emplace_back(v);
    return values;
}

bool listed(const std::vector<std::string>& values, const std::string& v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

page_caps caps_of(ipp_t* response) {
    page_caps caps;
    if (ipp_attribute_t* a = ippFindAttribute(response, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION))
        for (int i = 0; i < ippGetCount(a); ++i) {
            int y = 0;
            ipp_res_t units;
            const int x = ippGetResolution(a, i, &y, &units);
            // Dots per centimetre become dots per inch.
            if (units == IPP_RES_PER_CM) {
                const int cx = static_cast<int>(x * 2.54 + 0.5), cy = static_cast<int>(y * 2.54 + 0.5);
                if (cx > 0 && cy > 0) caps.resolutions.emplace_back(cx, cy);
            } else if (x > 0 && y > 0) {
                caps.resolutions.emplace_back(x, y);
            }
        }
    caps.types = strings_of(response, "pwg-raster-document-type-supported");
    for (const std::string& name : strings_of(response, "media-supported")) {
        if (name.rfind("custom_", 0) == 0) continue;
        if (pwg_media_t* m = pwgMediaForPWG(name.c_str()); m && m->width > 0 && m->length > 0)
            caps.media.push_back({name, {m->width, m->length}});
    }
    caps.scaling_none = listed(strings_of(response, "print-scaling-supported"), "none");
    return caps;
}

}  // namespace

bool is_ipp_uri(const std::string& printer) {
    return printer.rfind("ipp:", 0) == 0 || printer.rfind("ipps:", 0) == 0;
}

std::unique_ptr<out_stream> open_ipp_printer(const std::string& uri, const std::string& language) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    const http_uri_status_t parsed = httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme,
                                                     userpass, sizeof userpass, host, sizeof host, &port, resource,
                                                     sizeof resource);
    if (parsed < HTTP_URI_STATUS_OK || !host[0] || std::strlen(resource) < 2 || port < 1 || port > 65535)
        fatal_run_error("Bad printer address " + uri + ": give ipp://HOST[:PORT]/PATH or ipps://HOST[:PORT]/PATH" +
                    (parsed < HTTP_URI_STATUS_OK ? std::string(" (") + httpURIStatusString(parsed) + ")" : "") + ".");
    const bool tls = std::strcmp(scheme, "ipps") == 0;
    cupsSetPasswordCB2(no_password, nullptr);
    http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, tls ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED,
                                1, connect_timeout_ms, nullptr);
    if (!http) cannot(uri, cupsLastErrorString());
    // GELVANE_TIMEOUT bounds every wait on the printer, as on any printer;
    // 0 waits forever.
    if (const int bound = output_timeout_seconds(); bound > 0) httpSetTimeout(http, bound, give_up, nullptr);
    auto fail = [&](const std::string& why) {
        httpClose(http);
        cannot(uri, why);
    };

    static const char* const wanted[] = {"printer-is-accepting-jobs", "printer-state", "queued-job-count",
                                         "document-format-supported",
                                         "pwg-raster-document-resolution-supported",
                                         "pwg-raster-document-type-supported", "media-supported",
                                         "print-scaling-supported"};
    auto ask = [&] {
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user_name().c_str());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(wanted)), nullptr, wanted);
        ipp_t* answer = cupsDoRequest(http, request, resource);
        if (!answer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            if (answer) ippDelete(answer);
            fail(std::string("the printer did not answer: ") + cupsLastErrorString());
        }
        return answer;
    };
    ipp_owner response{ask()};
    // A printer that prints one job at a time refuses another meanwhile:
    // the job waits till it is done with the one it has (printing it, or
    // holding it to print: a job just taken is queued before the printer
    // is processing), within the stall bound, and is then sent whatever
    // the printer says.
    stall_watch busy(uri);
    for (;;) {
        ipp_attribute_t* state = ippFindAttribute(response.p, "printer-state", IPP_TAG_ENUM);
        ipp_attribute_t* queued = ippFindAttribute(response.p, "queued-job-count", IPP_TAG_INTEGER);
        const bool printing = state && ippGetInteger(state, 0) == IPP_PSTATE_PROCESSING;
        if (!printing && !(queued && ippGetInteger(queued, 0) > 0)) break;
        if (interrupt_pending()) fail("interrupted");
        if (busy.given_up("finish the job it prints")) break;
        for (int tick = 0; tick < 20; ++tick) busy.wait(-1, 0);
        ippDelete(response.p);
        response.p = nullptr;
        response.p = ask();
    }
    ipp_attribute_t* accepting = ippFindAttribute(response.p, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0)) fail("the printer is not accepting jobs");
    ipp_attribute_t* state = ippFindAttribute(response.p, "printer-state", IPP_TAG_ENUM);
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) fail("the printer is stopped");
    const std::vector<std::string> formats = strings_of(response.p, "document-format-supported");
    std::string format = language;
    std::optional<page_caps> caps;
    if (format.empty() || !listed(formats, format)) {
        // The pages themselves: PWG raster where the printer has a
        // resolution for it, else PDF.
        page_caps c = caps_of(response.p);
        if (listed(formats, pwg_format) && !c.resolutions.empty())
            format = pwg_format;
        else if (listed(formats, pdf_format))
            format = pdf_format;
        else
            format.clear();
        if (!format.empty()) caps = std::move(c);
    }
    if (format.empty()) {
        std::string list;
        for (const auto& f : formats) list += (list.empty() ? "" : ", ") + f;
        fail("no document format in common: the job is " +
             (language.empty() ? std::string("in a language no IPP printer lists") : language) +
             " or its pages as " + pwg_format + " or " + pdf_format + ", the printer takes " +
             (list.empty() ? std::string("none") : list));
    }
    return std::make_unique<out_stream>(std::make_unique<ipp_sink>(http, uri, resource, format, std::move(caps)), uri,
                                        false, out_stream::kind::printer);
}

}  // namespace gelvane
