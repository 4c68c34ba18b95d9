// gelvane printing to IPP printers: ippeveprinter (Debian's cups-ipp-utils)
// started on a port of localhost with its own spool directory, keeping what
// it receives, on a private D-Bus system bus that it needs to start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cups/raster.h>

#include <atomic>
#include <chrono>
#include <map>
#include <filesystem>
#include <thread>
#include <tuple>

#include "support/harness.h"
#include "support/ipp_everywhere.h"
#include "support/listener.h"
#include "view/pnm.h"
#include "view/preview.h"
#include "view/view_support.h"

extern char** environ;

using namespace gelvane::test;
using gelvane::view::test::find_program;
using gelvane::view::test::parse_pnm;
using gelvane::view::test::rgb_image;
namespace fs = std::filesystem;

namespace {

std::string laserjet() { return read_file(std::string(GELVANE_SOURCE_DIR) + "/examples/laserjet-150.prn"); }

// Prints dir/in.prn, a fresh copy of the LaserJet example, with /d to the
// printer at uri.
run_result print_deleting(const std::string& dir, const std::string& uri) {
    write_file(dir + "/in.prn", laserjet());
    // A port found free may be taken by another test's server before the
    // run connects: the bound keeps such a wait short.
    return run_program(dir, {GELVANE_EXE, "/d", "in.prn"}, {"GELVANE_PRINTER=" + uri, "GELVANE_TIMEOUT=20"});
}

// A PCL printer receives exactly the bytes of /o, as application/vnd.hp-pcl.
TEST(IppPrinter, APclPrinterGetsTheBytesOfTheOutputFile) {
    START_PRINTER(printer, "application/vnd.hp-pcl,image/pwg-raster");
    const run_result direct = run_gelvane(laserjet());
    ASSERT_EQ(0, direct.status) << direct.err;
    const run_result r = run_gelvane(laserjet(), {"{in}"}, {{}, {"GELVANE_PRINTER=" + printer.uri()}, ""});
    ASSERT_EQ(0, r.status) << r.err;
    const auto docs = printer.received();
    ASSERT_EQ(1u, docs.size());
    EXPECT_EQ("", byte_diff(direct.output, docs[0]));
}

TEST(IppPrinter, DeletesThePrintFileOnlyAfterThePrinterTookIt) {
    START_PRINTER(printer, "application/vnd.hp-pcl");
    const std::string dir = scratch_dir();
    run_result r = print_deleting(dir, printer.uri());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_FALSE(file_exists(dir + "/in.prn"));

    // Neither the language nor pages as PWG raster or PDF: nothing sent,
    // nothing deleted.
    START_PRINTER(other, "image/urf");
    r = print_deleting(dir, other.uri());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("gelvane error: Cannot print to " + other.uri() +
                  ": no document format in common: the job is application/vnd.hp-pcl or its pages as "
                  "image/pwg-raster or application/pdf, the printer takes application/octet-stream, image/urf.\n",
              r.err);
    EXPECT_TRUE(file_exists(dir + "/in.prn"));
    EXPECT_TRUE(other.received().empty());
}

// Printers that cannot take the job: each gives one line naming the printer
// and why, status 1, and the print file stays.
TEST(IppPrinter, FailuresNameThePrinterAndTheReason) {
    START_PRINTER(printer, "application/vnd.hp-pcl");
    listener not_ipp(16, 20000);
    const std::string refused = "ipp://localhost:" + std::to_string(free_port()) + "/ipp/print";
    const std::string wrong_path = printer.uri().substr(0, printer.uri().size() - 5) + "nothere";
    const std::string http_only = "ipp://127.0.0.1:" + not_ipp.uri().substr(not_ipp.uri().rfind(':') + 1) + "/ipp/print";
    struct {
        std::string uri, message;
    } cases[] = {
        {wrong_path, "gelvane error: Cannot print to " + wrong_path + ": the printer did not answer: printer-uri " +
                         wrong_path + " not found.\n"},
        {refused, "gelvane error: Cannot print to " + refused + ": "},
        {http_only, "gelvane error: Cannot print to " + http_only + ": the printer did not answer: "},
        {"ipp://localhost:70000/ipp/print", "gelvane error: Bad printer address ipp://localhost:70000/ipp/print: "},
        {"ipp://localhost", "gelvane error: Bad printer address ipp://localhost: "},
        {"ipp://:631/x", "gelvane error: Bad printer address ipp://:631/x: "},
        {"ipp:/localhost/ipp/print", "gelvane error: Bad printer address ipp:/localhost/ipp/print: "},
    };
    for (const auto& c : cases) {
        const std::string dir = scratch_dir();
        const run_result r = print_deleting(dir, c.uri);
        EXPECT_EQ(1, r.status) << c.uri;
        EXPECT_EQ(0u, r.err.rfind(c.message, 0)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_TRUE(file_exists(dir + "/in.prn")) << c.uri;
    }
    EXPECT_TRUE(printer.received().empty());
}

// A PWG raster or PDF document a printer received as the images a peer
// makes of it, rendered by pdftoppm at xdpi by ydpi (a PDF) or pulled out
// of rastertopdf's PDF by pdfimages (PWG raster, whose pages are images of
// the raster's own dots), or the images of a PDF as they are. Fails the test when a peer is missing or fails.
std::vector<rgb_image> pages_of(const std::string& doc, bool pwg, int xdpi = 0, int ydpi = 0, bool images = false) {
    std::vector<rgb_image> pages;
    const std::string dir = scratch_dir();
    const std::string pdfimages = find_program("pdfimages"), pdftoppm = find_program("pdftoppm");
    EXPECT_FALSE(pdfimages.empty() || pdftoppm.empty()) << "pdfimages and pdftoppm are needed (tools/setup-deps)";
    std::string pdf = doc;
    if (pwg) {
        const run_result r = run_program(dir, {"/usr/lib/cups/filter/rastertopdf", "1", "user", "title", "1", "", doc});
        EXPECT_EQ(0, r.status) << r.err;
        pdf = dir + "/from-pwg.pdf";
        write_file(pdf, r.out);
    }
    const run_result r =
        pwg || images ? run_program(dir, {pdfimages, pdf, "img"})
            : run_program(dir, {pdftoppm, "-rx", std::to_string(xdpi), "-ry", std::to_string(ydpi), pdf, "img"});
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("img", 0) == 0) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        rgb_image image;
        EXPECT_TRUE(parse_pnm(read_file(n), image)) << n;
        pages.push_back(image);
    }
    return pages;
}

// Where an image of a page at xdpi by ydpi differs from its preview, a
// page of one black pass at dev_x by dev_y dpi laid at the top left corner
// of the sheet: each image dot must show the device dot under its centre,
// and the sheet beyond the page must be white. "" when it does not.
std::string differs_from_preview(const rgb_image& got, int xdpi, int ydpi, const gelvane::bitmap& preview, int dev_x,
                                 int dev_y) {
    long wrong = 0;
    std::string first;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            // The centre of image dot x lies (2x + 1) / 2 xdpi inches in; one
            // on the edge of two device dots is the second's.
            const int dx = static_cast<int>((2LL * x + 1) * dev_x / (2LL * xdpi));
            const int dy = static_cast<int>((2LL * y + 1) * dev_y / (2LL * ydpi));
            const bool ink = dx < preview.width && dy < preview.height && preview.get(dx, dy);
            const gelvane::rgb c = got.at(x, y);
            if (c == (ink ? gelvane::rgb{0, 0, 0} : gelvane::rgb{255, 255, 255})) continue;
            if (wrong++ == 0)
                first = "first at (" + std::to_string(x) + "," + std::to_string(y) + "), device dot (" +
                        std::to_string(dx) + "," + std::to_string(dy) + ")";
        }
    return wrong ? std::to_string(wrong) + " dots differ, " + first : "";
}

const gelvane::bitmap& preview_of(const std::string& prn) {
    static std::map<std::string, gelvane::bitmap> kept;
    auto [at, fresh] = kept.try_emplace(prn);
    if (fresh) {
        const auto pages = gelvane::view::preview_bytes(prn);
        EXPECT_EQ(1u, pages.size());
        if (!pages.empty()) at->second = pages[0].passes[0];
    }
    return at->second;
}

std::string example(const std::string& name) { return read_file(std::string(GELVANE_SOURCE_DIR) + "/examples/" + name); }

// The LaserJet at 150 dpi and the Epson FX at 120 x 72 dpi on a printer
// that takes PWG raster alone at 300 or 600 dpi: the LaserJet's dots
// become blocks of 2 x 2 at 300 dpi; no resolution of the printer is a
// multiple of 72, so the Epson's are blocks of whole dots at their own
// place at 300 dpi, the nearest above. Each page fills a Letter sheet, the
// printer's smallest that holds it, at its top left.
TEST(IppPrinter, APwgPrinterGetsThePagesAtItsResolutionOnTheSheetThatHoldsThem) {
    START_PRINTER(printer, "image/pwg-raster");
    const std::string dir = scratch_dir();
    write_file(dir + "/laserjet.prn", laserjet());
    write_file(dir + "/epson.prn", example("epson-fx.prn"));
    const run_result r = run_program(dir, {GELVANE_EXE, "laserjet.prn", "epson.prn"}, {"GELVANE_PRINTER=" + printer.uri()});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    const auto docs = printer.documents();
    ASSERT_EQ(2u, docs.size());
    struct {
        std::string prn;
        int dev_x, dev_y;
    } cases[] = {{laserjet(), 150, 150}, {example("epson-fx.prn"), 120, 72}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto pages = pages_of(docs[i], true);
        ASSERT_EQ(1u, pages.size()) << docs[i];
        EXPECT_EQ(2550, pages[0].width);
        EXPECT_EQ(3300, pages[0].height);
        EXPECT_EQ("", differs_from_preview(pages[0], 300, 300, preview_of(cases[i].prn), cases[i].dev_x, cases[i].dev_y))
            << docs[i];
    }
}

// A printer of PDF alone gets a page of the sheet's size, the dots at its
// top left corner at their true size, asked for on the sheet that holds
// them; a device that states no resolution is printed at 300 dpi, with one
// line that says so.
TEST(IppPrinter, APdfPrinterGetsPagesOfTheirTrueSize) {
    START_PRINTER(printer, "application/pdf");
    const std::string dir = scratch_dir();
    write_file(dir + "/laserjet.prn", laserjet());
    // 900 x 600 dots, 3 x 2 inches at 300 dpi: an envelope holds it.
    const std::string unstated = dcs("FORMAT=PCL:BINARY=TRUE:WIDTH=900:HEIGHT=600") + "\x1bR0;0;899;599L\x1bR0;599;899;0L";
    write_file(dir + "/unstated.prn", unstated);
    const run_result r =
        run_program(dir, {GELVANE_EXE, "laserjet.prn", "unstated.prn"}, {"GELVANE_PRINTER=" + printer.uri()});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("gelvane: unstated.prn: the device does not state its resolution: 300 dpi assumed (DPI=X or DPI=XxY in "
              "its description states it)\n",
              r.err);
    const auto docs = printer.documents();
    ASSERT_EQ(2u, docs.size());
    auto pages = pages_of(docs[0], false, 150, 150);
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(1275, pages[0].width);  // Letter at 150 dpi
    EXPECT_EQ(1650, pages[0].height);
    EXPECT_EQ("", differs_from_preview(pages[0], 150, 150, preview_of(laserjet()), 150, 150));
    // A DL envelope, 110 x 220 mm, is the smallest sheet that holds it; the
    // page's own dots are its one image, at 300 dpi.
    const run_result info = run_program(dir, {find_program("pdfinfo"), docs[1]});
    EXPECT_NE(std::string::npos, info.out.find("Page size:       311.811 x 623.622 pts")) << info.out;
    const run_result list = run_program(dir, {find_program("pdfimages"), "-list", docs[1]});
    EXPECT_NE(std::string::npos, list.out.find(" 900   600 ")) << list.out;
    EXPECT_NE(std::string::npos, list.out.find(" 300   300 ")) << list.out;
    pages = pages_of(docs[1], false, 0, 0, true);
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ("", differs_from_preview(pages[0], 300, 300, preview_of(unstated), 300, 300));
}

}  // namespace

namespace {

// The first page of a PWG raster file as libcups's raster reader reads it:
// 8-bit grey lines; rastertopdf would put its colour management between.
rgb_image grey_page_of(const std::string& path, unsigned& colour_space) {
    rgb_image image;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return image;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    if (r && cupsRasterReadHeader2(r, &h) && h.cupsBitsPerPixel == 8) {
        colour_space = static_cast<unsigned>(h.cupsColorSpace);
        image.width = static_cast<int>(h.cupsWidth), image.height = static_cast<int>(h.cupsHeight);
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine);
            for (unsigned x = 0; x < h.cupsWidth; ++x) image.pixels.push_back({line[x], line[x], line[x]});
        }
    }
    if (r) cupsRasterClose(r);
    ::close(fd);
    return image;
}

// A page of two colour passes cut into bands (/p 4) is one page, its passes
// mixed as the previews mix them: the printer has no sRGB, so black and
// magenta become 8-bit greys of their luminance, 0 and 105, white the paper.
TEST(IppPrinter, ColourPassesCutIntoBandsMakeOneGreyPage) {
    START_PRINTER(printer, "image/pwg-raster");
    const std::string prn = dcs("FORMAT=EPSON8:BINARY=TRUE:COLORPASSES=2:COLORMASK=TRUE:WIDTH=600:HEIGHT=300:DPI=300") +
                            "\x1bR1C\x1bR0;50;599;60L\x1bR2C\x1bR0;200;599;210L\x1bR3C\x1bR20;0;20;299L";
    const std::string dir = scratch_dir();
    write_file(dir + "/colour.prn", prn);
    const run_result r = run_program(dir, {GELVANE_EXE, "/p", "4", "colour.prn"}, {"GELVANE_PRINTER=" + printer.uri()});
    ASSERT_EQ(0, r.status) << r.err;
    const auto docs = printer.documents();
    ASSERT_EQ(1u, docs.size());
    EXPECT_EQ(1u, pages_of(docs[0], true).size());
    unsigned space = 0;
    const rgb_image page = grey_page_of(docs[0], space);
    EXPECT_EQ(static_cast<unsigned>(CUPS_CSPACE_SW), space);
    ASSERT_EQ(1299, page.width);  // a DL envelope at 300 dpi
    const auto previews = gelvane::view::preview_bytes(prn);
    ASSERT_EQ(1u, previews.size());
    const auto& passes = previews[0].passes;
    ASSERT_EQ(2u, passes.size());
    long wrong = 0, grey = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const bool on_page = x < passes[0].width && y < passes[0].height;
            const std::uint8_t want = !on_page ? 255 : passes[0].get(x, y) ? 0 : passes[1].get(x, y) ? 105 : 255;
            grey += want == 105;
            if (page.at(x, y) != gelvane::rgb{want, want, want}) ++wrong;
        }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(grey, 0);
}

}  // namespace

namespace {

// A connection to the printer that fails as a network does: it passes the
// first `limit` bytes the client sends, then either closes both sides (the
// printer went away mid-job) or holds them open, passing nothing more either
// way (the printer stopped answering). Serves one connection.
class broken_link {
public:
    broken_link(int printer_port, std::size_t limit, bool close) : limit_(limit), close_(close) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t size = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, printer_port] { serve(printer_port); });
    }
    ~broken_link() {
        done_ = true;
        thread_.join();
        ::close(listen_);
    }
    std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

private:
    void serve(int printer_port) {
        pollfd p{listen_, POLLIN, 0};
        while (!done_ && ::poll(&p, 1, 100) == 0) {
        }
        if (done_) return;
        const int client = ::accept(listen_, nullptr, nullptr);
        const int printer = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(printer_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(printer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) done_ = true;
        std::size_t passed = 0;
        char buf[4096];
        while (!done_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {printer, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0) continue;
            if (fds[0].revents) {
                const std::size_t room = std::min(sizeof buf, limit_ - passed);
                const ssize_t n = ::recv(client, buf, room, 0);
                if (n <= 0) break;
                ::send(printer, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                passed += static_cast<std::size_t>(n);
            }
            if (fds[1].revents) {
                const ssize_t n = ::recv(printer, buf, sizeof buf, 0);
                if (n <= 0) break;
                ::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
            if (passed >= limit_) {
                if (close_) break;
                while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ::close(client);
        ::close(printer);
    }

    std::size_t limit_;
    bool close_;
    int listen_ = -1, port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

int port_of(const std::string& uri) { return std::stoi(uri.substr(uri.rfind(':') + 1)); }

// A printer that goes away or stops answering in the middle of a job, its
// pages or its own language, with /d and from the queue: one line naming
// the printer, status 1, no file deleted, and no hang past GELVANE_TIMEOUT.
TEST(IppPrinter, APrinterLostMidJobKeepsTheJob) {
    START_PRINTER(pcl, "application/vnd.hp-pcl");
    START_PRINTER(raster, "image/pwg-raster");
    struct {
        const ipp_printer& printer;
        bool close, queue;
        std::string why;
    } cases[] = {
        {pcl, true, false, "the printer stopped taking the job"},
        {raster, true, true, "the printer stopped taking the job"},
        {pcl, false, true, "the printer did not answer or take data for 2 s"},
        {raster, false, false, "the printer did not answer or take data for 2 s"},
    };
    for (const auto& c : cases) {
        // The attributes' request and answer pass; the job is cut after its
        // first few thousand bytes.
        broken_link link(port_of(c.printer.uri()), 3000, c.close);
        const std::string dir = scratch_dir();
        const std::vector<std::string> env = {"GELVANE_PRINTER=" + link.uri(), "GELVANE_TIMEOUT=2"};
        run_result r;
        if (c.queue) {
            write_file(dir + "/a.prn", laserjet());
            ASSERT_EQ(0, run_program(dir, {GELVANE_EXE, "/s", "a.prn"}).status);
            r = run_program(dir, {GELVANE_EXE}, env);
        } else {
            write_file(dir + "/in.prn", laserjet());
            r = run_program(dir, {GELVANE_EXE, "/d", "in.prn"}, env);
        }
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(link.uri() + ": ")) << r.err;
        // Some lines may say the run is waiting; the last says why it failed.
        const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        // A closed connection shows in a write or in the answer, as it comes.
        const bool closed_before_answer =
            c.close && last.find("the printer closed the connection before it confirmed the job") != std::string::npos;
        EXPECT_TRUE(last.find(c.why) != std::string::npos || closed_before_answer) << r.err;
        EXPECT_TRUE(file_exists(dir + (c.queue ? "/print001.tmp" : "/in.prn"))) << r.err;
    }
}

}  // namespace
