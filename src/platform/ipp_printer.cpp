// Jobs for IPP printers: the printer's attributes first, then one
// Print-Job request whose document is streamed as it is written, confirmed
// by the printer's answer.
#include "platform/ipp_printer.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "platform/interrupt.h"

namespace gelvane {

std::string g_ipp_document_format;

namespace {

// Gives up a request when the printer has not answered for the bound.
int give_up(http_t*, void*) { return 0; }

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

class ipp_sink final : public out_sink {
public:
    ipp_sink(http_t* http, std::string uri, std::string resource, std::string format)
        : http_(http), uri_(std::move(uri)), resource_(std::move(resource)), format_(std::move(format)) {
        break_on_interrupt(httpGetFd(http_));
    }
    ~ipp_sink() override {
        if (http_) finish(false);
    }

    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (!http_) return false;
        if (!started_ && !start()) return false;
        if (cupsWriteRequestData(http_, reinterpret_cast<const char*>(bytes), count) != HTTP_STATUS_CONTINUE)
            return lost("the printer stopped taking the job");
        return true;
    }

    bool close() override {
        if (!http_) return detail_.empty();
        if (!started_ && !start()) return finish(false);
        ipp_owner response{cupsGetResponse(http_, resource_.c_str())};
        const ipp_status_t status = cupsLastError();
        if (!response.p || status > IPP_STATUS_OK_CONFLICTING) {
            detail_ = "the printer refused the job: " + std::string(cupsLastErrorString());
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

private:
    bool start() {
        started_ = true;
        ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user_name().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "gelvane");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format_.c_str());
        const http_status_t s = cupsSendRequest(http_, request, resource_.c_str(), CUPS_LENGTH_VARIABLE);
        ippDelete(request);
        if (s != HTTP_STATUS_CONTINUE) return lost("the printer refused the job: " + std::string(cupsLastErrorString()));
        return true;
    }
    bool lost(const std::string& why) {
        if (detail_.empty()) detail_ = why;
        return false;
    }
    bool finish(bool ok) {
        break_on_interrupt(-1);
        httpClose(http_);
        http_ = nullptr;
        return ok;
    }

    http_t* http_;
    std::string uri_, resource_, format_;
    bool started_ = false;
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

}  // namespace

bool is_ipp_uri(const std::string& printer) {
    return printer.rfind("ipp://", 0) == 0 || printer.rfind("ipps://", 0) == 0;
}

std::unique_ptr<out_stream> open_ipp_printer(const std::string& uri) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    const http_uri_status_t parsed = httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme,
                                                     userpass, sizeof userpass, host, sizeof host, &port, resource,
                                                     sizeof resource);
    if (parsed < HTTP_URI_STATUS_OK || !host[0] || std::strlen(resource) < 2 || port < 1 || port > 65535)
        fatal_run_error("Bad printer address " + uri + ": give ipp://HOST[:PORT]/PATH or ipps://HOST[:PORT]/PATH" +
                    (parsed < HTTP_URI_STATUS_OK ? std::string(" (") + httpURIStatusString(parsed) + ")" : "") + ".");
    const bool tls = std::strcmp(scheme, "ipps") == 0;
    http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, tls ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED,
                                1, static_cast<int>(ipp_timeout_seconds * 1000), nullptr);
    if (!http) cannot(uri, cupsLastErrorString());
    httpSetTimeout(http, ipp_timeout_seconds, give_up, nullptr);
    auto fail = [&](const std::string& why) {
        httpClose(http);
        cannot(uri, why);
    };

    static const char* const wanted[] = {"printer-is-accepting-jobs", "printer-state", "document-format-supported"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user_name().c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_owner response{cupsDoRequest(http, request, resource)};
    if (!response.p || cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        fail(std::string("the printer did not answer: ") + cupsLastErrorString());
    ipp_attribute_t* accepting = ippFindAttribute(response.p, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0)) fail("the printer is not accepting jobs");
    ipp_attribute_t* state = ippFindAttribute(response.p, "printer-state", IPP_TAG_ENUM);
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) fail("the printer is stopped");
    const std::vector<std::string> formats = strings_of(response.p, "document-format-supported");
    if (g_ipp_document_format.empty() ||
        std::find(formats.begin(), formats.end(), g_ipp_document_format) == formats.end()) {
        std::string listed;
        for (const auto& f : formats) listed += (listed.empty() ? "" : ", ") + f;
        fail("no document format in common: the job is " +
             (g_ipp_document_format.empty() ? std::string("in a language no IPP printer lists")
                                            : g_ipp_document_format) +
             ", the printer takes " + (listed.empty() ? std::string("none") : listed));
    }
    return std::make_unique<out_stream>(std::make_unique<ipp_sink>(http, uri, resource, g_ipp_document_format), uri,
                                        false, out_stream::kind::printer);
}

}  // namespace gelvane
