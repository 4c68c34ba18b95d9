// The resolution of a device: read from its description, its control
// strings or the user, by one rule.
#include "setup/resolution.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/fatal.h"
#include "output/control.h"

namespace gelvane {

namespace {

bool whole_number(const std::string& s, int& n) {
    if (s.empty() || s.size() > 5) return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 10000;
}

using bytes = std::vector<std::uint8_t>;

// A control string as the printer receives it; empty when absent or abandoned.
bytes decoded(const device& dev, int slot) {
    if (!dev.ctl[slot]) return {};
    std::uint8_t buf[128];
    const int n = decode_control(dev.ctl[slot], buf);
    return n > 0 ? bytes(buf, buf + n) : bytes{};
}

bytes joined(const device& dev, std::initializer_list<int> slots) {
    bytes all;
    for (int s : slots) {
        const bytes b = decoded(dev, s);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// The strings in force when the rows go out, in the order they are sent.
constexpr std::initializer_list<int> setup_slots = {CTL_INI, CTL_PREPAGE, CTL_PRECOLOR0};

int rounded(long num, long den) { return static_cast<int>((2 * num + den) / (2 * den)); }

bool plausible(int dpi) { return dpi >= 1 && dpi <= 10000; }

// Reads a run of decimal digits at i; -1 when there is none.
long digits_at(const bytes& b, std::size_t& i) {
    long v = -1;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') {
        v = (v < 0 ? 0 : v) * 10 + (b[i] - '0');
        if (v > 100000) v = 100000;
        ++i;
    }
    return v;
}

// ESC * t # R, the last one sent; the parameters of one escape may be
// chained in lower case (ESC * t 300 r ...).
std::optional<resolution> pcl_resolution(const device& dev) {
    const bytes b = joined(dev, {CTL_INI, CTL_PREPAGE, CTL_PRECOLOR0, CTL_PRELINE});
    std::optional<resolution> found;
    for (std::size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i] != 0x1B || b[i + 1] != '*' || (b[i + 2] | 0x20) != 't') continue;
        std::size_t j = i + 3;
        for (;;) {
            const long v = digits_at(b, j);
            if (j >= b.size()) break;
            const std::uint8_t c = b[j++];
            if ((c | 0x20) == 'r' && v > 0 && plausible(static_cast<int>(v)))
                found = resolution{static_cast<int>(v), static_cast<int>(v)};
            if (c < 'a' || c > 'z') break;  // an upper-case letter ends the escape
        }
    }
    return found;
}

// The paper movement and dot pitch of an 8-pin dot-matrix printer, as its
// escapes set them.
struct dot_matrix {
    bool imagewriter = false;  // Apple's command set, else Epson's (and IBM's)
    long spacing;              // line spacing: 1/216 inch (Epson), 1/144 (Apple)
    long fed = 0;              // paper fed by one pass's strings, same unit
    int across = 0;            // bit-image dots per inch, 0 until one is sent
    long ibm_spacing = -1;     // ESC A n of an IBM printer, taken by ESC 2

    explicit dot_matrix(bool apple) : imagewriter(apple), spacing(apple ? 24 : 36) {}

    // Carries out the escapes of b; feeds count only when feeding.
    void run(const bytes& b, bool feeding) {
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (b[i] == 0x0A) {
                if (feeding) fed += spacing;
                continue;
            }
            if (b[i] != 0x1B || i + 1 >= b.size()) continue;
            const std::uint8_t c = b[++i];
            const bool has_arg = i + 1 < b.size();
            const int arg = has_arg ? b[i + 1] : 0;
            if (imagewriter) {
                switch (c) {
                    case 'n': across = 72; break;
                    case 'N': across = 80; break;
                    case 'E': across = 96; break;
                    case 'e': across = 107; break;
                    case 'q': across = 120; break;
                    case 'Q': across = 136; break;
                    case 'p': across = 144; break;
                    case 'P': across = 160; break;
                    case 'A': spacing = 24; break;  // 1/6 inch
                    case 'B': spacing = 18; break;  // 1/8 inch
                    case 'T':
                        if (i + 2 < b.size() && b[i + 1] >= '0' && b[i + 1] <= '9' && b[i + 2] >= '0' &&
                            b[i + 2] <= '9') {
                            spacing = (b[i + 1] - '0') * 10 + (b[i + 2] - '0');
                            i += 2;
                        }
                        break;
                    default: break;
                }
                continue;
            }
            switch (c) {
                case '@': spacing = 36, ibm_spacing = -1; break;
                case '0': spacing = 27; break;
                case '1': spacing = 21; break;
                // ESC 2 is 1/6 inch on an Epson; an IBM printer takes the
                // spacing ESC A stored (where ESC A alone would already
                // have set it on an Epson, making the pair pointless).
                case '2': spacing = ibm_spacing >= 0 ? ibm_spacing : 36; break;
                case '3':
                    if (has_arg) spacing = arg, ++i;
                    break;
                case 'A':
                    if (has_arg) spacing = ibm_spacing = 3L * arg, ++i;
                    break;
                case 'J':
                    if (has_arg && feeding) fed += arg;
                    if (has_arg) ++i;
                    break;
                case 'K': across = 60; break;
                case 'L': across = 120; break;
                case 'Y': across = 120; break;
                case 'Z': across = 240; break;
                case '*':
                    if (has_arg) {
                        static const int modes[] = {60, 120, 120, 240, 80, 72, 90, 144};
                        across = arg < 8 ? modes[arg] : 0;
                        ++i;
                    }
                    break;
                default: break;
            }
        }
    }
};

bool holds(const bytes& b, std::uint8_t first, std::uint8_t second) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == first && b[i + 1] == second) return true;
    return false;
}

// A pass of dots_per_pass dots sent as column bytes: across from the bit
// image of PRELINE, down from the paper fed between passes.
std::optional<resolution> dot_matrix_resolution(const device& dev, int dots_per_pass) {
    const bytes preline = decoded(dev, CTL_PRELINE);
    const bool apple = holds(preline, 0x1B, 'G');
    dot_matrix p(apple);
    p.run(joined(dev, setup_slots), false);
    const int pitch_before = p.across;
    p.across = 0;
    p.run(preline, true);
    // The bit image is the last escape of PRELINE for an Epson; an Apple's
    // pitch may be set anywhere before the rows.
    const int across = apple ? (p.across ? p.across : pitch_before) : p.across;
    p.run(decoded(dev, CTL_POSTLINE), true);
    if (across == 0 || p.fed <= 0) return std::nullopt;
    const int down = rounded(static_cast<long>(dots_per_pass) * (apple ? 144 : 216), p.fed);
    if (!plausible(down)) return std::nullopt;
    return resolution{across, down};
}

// ENQ before a dot line selects odd-dot plot.
std::optional<resolution> printronix_resolution(const device& dev) {
    for (std::uint8_t c : joined(dev, {CTL_PRELINE, CTL_POSTLINE}))
        if (c == 0x05) return resolution{60, 72};
    return std::nullopt;
}

// ESC P p1;p2;p3 q with a grid of p3 decipoints (1/720 inch) a dot; the
// pixel aspect (height to width) from the raster attributes "Pan;Pad, or
// from p1 without them.
std::optional<resolution> sixel_resolution(const device& dev) {
    const bytes b = joined(dev, {CTL_INI, CTL_PREPAGE, CTL_PRECOLOR0});
    std::optional<resolution> found;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] != 0x1B || b[i + 1] != 'P') continue;
        long p[3] = {0, 0, 0};
        std::size_t j = i + 2;
        int n = 0;
        for (; n < 3; ++n) {
            const long v = digits_at(b, j);
            p[n] = v < 0 ? 0 : v;
            if (j >= b.size() || b[j] != ';') break;
            ++j;
        }
        if (j >= b.size() || b[j] != 'q') continue;
        ++j;
        long pan = 0, pad = 0;
        if (j < b.size() && b[j] == '"') {
            ++j;
            pan = digits_at(b, j);
            if (j < b.size() && b[j] == ';') ++j, pad = digits_at(b, j);
        }
        if (pan <= 0 || pad <= 0) {
            static const int heights[] = {2, 2, 5, 3, 3, 2, 2, 1, 1, 1};
            pan = p[0] <= 9 ? heights[p[0]] : 1;
            pad = 1;
        }
        if (p[2] <= 0) continue;
        const int across = rounded(720, p[2]);
        const int down = rounded(static_cast<long>(across) * pad, pan);
        if (plausible(across) && plausible(down)) found = resolution{across, down};
    }
    return found;
}

}  // namespace

bool parse_resolution(const std::string& text, resolution& out) {
    const std::size_t by = text.find('x');
    resolution r;
    if (by == std::string::npos) {
        if (!whole_number(text, r.x)) return false;
        r.y = r.x;
    } else if (!whole_number(text.substr(0, by), r.x) || !whole_number(text.substr(by + 1), r.y)) {
        return false;
    }
    out = r;
    return true;
}

std::optional<resolution> stated_resolution(const device& dev) {
    switch (dev.FORMAT) {
        case FMT_PCL: return pcl_resolution(dev);
        case FMT_EPSON8: return dot_matrix_resolution(dev, 8);
        case FMT_GENERAL:
            if (dev.BITWIDTH == 1 && dev.BITHEIGHT > 1) return dot_matrix_resolution(dev, dev.BITHEIGHT);
            return std::nullopt;
        case FMT_PRINTRONIX: return printronix_resolution(dev);
        case FMT_SIXEL: return sixel_resolution(dev);
        default: return std::nullopt;
    }
}

page_resolution true_resolution(const device& dev, const std::optional<resolution>& given) {
    if (given) return {*given, resolution_source::given};
    if (dev.DPI[0] > 0 && dev.DPI[1] > 0) return {{dev.DPI[0], dev.DPI[1]}, resolution_source::keyword};
    if (auto s = stated_resolution(dev)) return {*s, resolution_source::control_strings};
    return {resolution{}, resolution_source::fallback};
}

std::optional<resolution> resolution_from_environment() {
    const char* text = std::getenv("GELVANE_DPI");
    if (!text) return std::nullopt;
    resolution r;
    if (!parse_resolution(text, r))
        fatal_run_error(std::string("GELVANE_DPI must be X or XxY, whole numbers from 1 to 10000, not '") + text + "'.");
    return r;
}

std::string fallback_note(const page_resolution& r, const char* program, const std::string& file) {
    if (r.source != resolution_source::fallback) return "";
    return std::string(program) + ": " + file +
           ": the device does not state its resolution: 300 dpi assumed (DPI=X or DPI=XxY in its "
           "description states it)";
}

}  // namespace gelvane
