// Control strings and their escape notation, the count field, and the two
// routines through which every printer byte leaves the program.
#include "output/control.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/fatal.h"
#include "device/descriptor.h"

namespace gelvane {

namespace {

constexpr int decode_size = 128;

// Set while the page being sent is one the run leaves out; FINI too stays
// out when no page of the file went out.
bool g_muted = false;
bool g_fini_muted = false;

bool is_octal(unsigned char c) { return c >= '0' && c <= '7'; }

}  // namespace

int decode_control(const char* text, std::uint8_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    // Every escape is at least as long as the bytes it gives, so a string
    // that fits a slot (127 characters) always fits; a longer one from
    // elsewhere is cut at the buffer's end rather than overrun it.
    auto append = [&](unsigned c) {
        if (n < decode_size) out[n++] = static_cast<std::uint8_t>(c);
    };
    while (*s) {
        unsigned char c = *s++;
        switch (c) {
        case 0x0D:
        case 0x0A:
        case 0x09:
        case 0x08:
            break;  // raw line ends and tabs only lay the text out
        case '\\': {
            unsigned char e = *s;
            if (e == 0) return -1;
            ++s;
            switch (e) {
            case 'r': append(0x0D); break;
            case 'n': append(0x0A); break;
            case 't': append(0x09); break;
            case 'b': append(0x08); break;
            case 'f': append(0x0C); break;
            case 'e':
            case 'E': append(0x1B); break;
            default:
                if (is_octal(e)) {
                    unsigned v = static_cast<unsigned>(e - '0');
                    for (int more = 0; more < 2 && is_octal(*s); ++more)
                        v = v * 8 + static_cast<unsigned>(*s++ - '0');
                    append(v & 0xFF);
                } else {
                    append(e);
                }
            }
            break;
        }
        case '^': {
            unsigned char e = *s;
            if (e == 0) return -1;
            ++s;
            append(e & 0x1Fu);
            break;
        }
        case '%':
            if (*s == 'R') {
                ++s;
                append(0x0D);
                append(0x0A);
            } else {
                append('%');
            }
            break;
        default:
            append(c);
        }
    }
    return n;
}

void send_control(const band_settings& dev, const byte_sink& out, int slot) {
    std::uint8_t buf[decode_size];
    if (slot < 0 || slot >= CTL_SLOTS) return;
    const char* text = dev.ctl[slot];
    if (!text || !*text) return;
    int n = decode_control(text, buf);
    if (n < 0 || !out.write) return;
    out(buf, n);
}

void send_count_field(const band_settings& d, const byte_sink& out, int count) {
    if (!d.COUNTDESIRED || !out.write) return;
    if (d.COUNTBINARY) {
        auto lo = static_cast<std::uint8_t>(count & 0xFF);
        auto hi = static_cast<std::uint8_t>((count >> 8) & 0xFF);
        std::uint8_t field[2] = {lo, hi};
        if (d.COUNTHIGHFIRST) std::swap(field[0], field[1]);
        out(field, d.COUNTLENGTH == 1 ? 1 : 2);
        return;
    }
    // A negative printf width would pad on the right; no padding is meant.
    int width = std::max<int>(d.COUNTLENGTH, 0);
    int len = std::snprintf(nullptr, 0, "%0*d", width, count);
    if (len <= 0) return;
    std::string digits(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(digits.data(), digits.size(), "%0*d", width, count);
    out(reinterpret_cast<const std::uint8_t*>(digits.data()), len);
}

void e_pocs(void* output, const std::uint8_t* bytes, int count) {
    out_stream* const stream = static_cast<run_output*>(output)->stream.get();
    if (count <= 0 || !stream || g_muted) return;
    stream->write_raw(bytes, static_cast<std::size_t>(count));
}

void ra_fpocs(void* output, const std::uint8_t* bytes, int count) {
    out_stream* const stream = static_cast<run_output*>(output)->stream.get();
    if (count <= 0 || !stream || g_muted) return;
    stream->write(bytes, static_cast<std::size_t>(count));
}

bool send_whole(run_output& out, byte_buffer& bytes, std::size_t used) {
    out_stream* const stream = out.stream.get();
    if (!stream || out.sink.to != &out) return false;
    if (g_muted && (out.sink.write == ra_fpocs || out.sink.write == e_pocs)) return true;  // dropped
    if (out.sink.write == ra_fpocs) return stream->write_whole(bytes, used, false);
    if (out.sink.write == e_pocs) return stream->write_whole(bytes, used, true);
    return false;
}

void set_output(run_output& out, std::unique_ptr<out_stream> stream) {
    if (out.stream) out.closed_bytes += out.stream->bytes();
    if (out.stream) out.stream->abandon();
    out.stream = std::move(stream);
}

void flush_output(run_output& out) {
    if (out.stream) out.stream->flush();
}

void wait_for_output(run_output& out) {
    if (out.stream) out.stream->wait_written();
}

bool output_confirms_at_close(const run_output& out) { return out.stream && out.stream->confirms_at_close(); }

void abort_output(run_output& out) { set_output(out, nullptr); }

void mute_output(bool muted, bool fini) {
    g_muted = muted;
    g_fini_muted = !fini;
}

bool output_muted() { return g_muted; }

unmuted_output::unmuted_output(bool fini) : was_(g_muted) {
    if (!fini || !g_fini_muted) g_muted = false;
}

unmuted_output::~unmuted_output() { g_muted = was_; }

std::uint64_t output_bytes(const run_output& out) {
    return out.closed_bytes + (out.stream ? out.stream->bytes() : 0);
}

void check_output_named(const run_output& out) {
    if (out.stream && !out.stream->still_named())
        fatal_run_error("Output file " + out.stream->name() + " was removed or replaced while it was written.");
}

void close_output(run_output& out) {
    // Forgotten first: a close that fails is fatal, and nothing is left to
    // close a second time.
    std::unique_ptr<out_stream> stream = std::move(out.stream);
    if (stream) out.closed_bytes += stream->bytes();
    if (stream) stream->close();
}

}  // namespace gelvane
