// Text state, font selection, placement of text runs and the page-text store.
#include "render/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/arith16.h"
#include "core/fatal.h"
#include "core/trace.h"
#include "device/descriptor.h"
#include "raster/bands.h"
#include "render/bitmap.h"
#include "render/drawing.h"
#include "render/session.h"
#include "render/stroke.h"

namespace gelvane {

namespace {

constexpr int pagetext_block_size = 512;

// Design size to scale. A design size of 0 (HCWIDTH=0 or HCHEIGHT=0 in the
// device description) gives scale 0: the strokes collapse onto the glyph
// origin instead of dividing by zero.
double design_scale(std::int16_t size, std::int16_t design) {
    return design == 0 ? 0.0 : static_cast<double>(size) / static_cast<double>(design);
}

void trace_text(std::int16_t trace, const char* routine, const std::uint8_t* s, int n) {
    if (!tracing(trace, TRACE_INPUT)) return;
    // The run is printed from the caller's bytes with a bounded length; no
    // terminator is written after them.
    std::fprintf(g_out, "[%s(%2d) '%.*s']\n", routine, n, std::max(n, 0),
                 reinterpret_cast<const char*>(s));
}

pagetext_block* new_pagetext_block() {
    auto* block = static_cast<pagetext_block*>(mem_alloc(sizeof(pagetext_block)));
    if (block == nullptr) fatal_run_error("Not enough memory for page text.");
    block->next = nullptr;
    block->used = 0;
    return block;
}

}  // namespace

void select_font(print_session& s, std::int16_t n) {
    if (n < 0 || n > 5) fatal_errorf("Font code %d not supported.", n);
    s.dev.font = n;
}

void set_char_size(print_session& s, std::int16_t w, std::int16_t h) {
    reading_state& r = s.reading;
    r.charw = w;
    r.charh = h;
    r.xscale = design_scale(w, s.run.keywords.HCWIDTH);
    r.yscale = design_scale(h, s.run.keywords.HCHEIGHT);
}

void text_run(print_session& session, const std::uint8_t* s, int n) {
    if (session.dev.fmt == nullptr) not_initialized();
    if (session.dev.font == 0)
        HTXT(session, s, n);
    else
        TEXT(session, s, n);
}

void HTXT(print_session& session, const std::uint8_t* s, int n) {
    trace_text(session.run.trace, "HTXT", s, n);
    draw_stroke_text(session, s, n);
}

void TEXT(print_session& session, const std::uint8_t* s, int n) {
    trace_text(session.run.trace, "TEXT", s, n);
    if (n <= 0) return;
    reading_state& r = session.reading;
    const std::int16_t x = r.curx;
    r.curx = add16(r.curx, mul16(wrap16(n), r.charw));
    drawing_for(session).text(session.dev, s, n, x, r.cury, r.charw);
}

std::int16_t bitmap_text_bottom(const bitmap_font& f, std::int16_t yres, std::int16_t y) {
    const glyph_desc a = glyph_of(f, 'A');
    return sub16(to_dots(y, yres), wrap16(a.gheight + a.gtopoff - 1));
}

void bitmap_text_rows(const bitmap_font& f, std::int16_t yres, std::int16_t y, const std::uint8_t* s, int n,
                      int& bottom, int& top) {
    const glyph_desc a = glyph_of(f, 'A');
    int height = a.gheight;
    for (int i = 0; i < n; ++i) height = std::max<int>(height, glyph_of(f, s[i]).gheight);
    bottom = bitmap_text_bottom(f, yres, y);
    top = bottom + height;
}

void draw_bitmap_text_at(band_context& band, std::int16_t x, std::int16_t y, std::int16_t w, const std::uint8_t* s,
                         int n) {
    const band_settings& dev = band.dev;
    std::int16_t px = to_dots(x, dev.XRES);
    const std::int16_t adv = to_dots(w, dev.XRES);
    const glyph_desc a = glyph_of(band.font, 'A');
    const std::int16_t py = bitmap_text_bottom(band.font, dev.YRES, y);
    if (py + a.gheight <= band.win.nrboty || py >= band.win.nrtopy) return;

    for (int i = 0; i < n; ++i) {
        draw_glyph(band, s[i], px, py);
        px = add16(px, adv);
    }
}

void pagetext_append(print_session& session, const std::uint8_t* s, int n) {
    if (n <= 0 || !session.loop.firstband) return;
    device& dev = session.dev;
    if (dev.pagetext == nullptr) dev.pagetext = new_pagetext_block();

    pagetext_block* block = dev.pagetext;
    while (block->used == pagetext_block_size && block->next != nullptr) block = block->next;
    if (block->used == pagetext_block_size) {
        block->next = new_pagetext_block();
        block = block->next;
    }

    // Fill the block reached, then the blocks after it: existing ones are
    // reused from empty, new ones appended. Callers pass at most 512 bytes,
    // so this takes at most two blocks; longer pieces are kept whole too.
    for (;;) {
        const int k = std::min(n, pagetext_block_size - block->used);
        std::memcpy(block->data + block->used, s, static_cast<std::size_t>(k));
        block->used = static_cast<std::int16_t>(block->used + k);
        s += k;
        n -= k;
        if (n == 0) return;
        if (block->next == nullptr) block->next = new_pagetext_block();
        block = block->next;
        block->used = 0;
    }
}

void pagetext_free(pagetext_block* block) {
    while (block != nullptr) {
        pagetext_block* next = block->next;
        mem_free(block);
        block = next;
    }
}

void pagetext_release(device& dev) {
    pagetext_free(dev.pagetext);
    dev.pagetext = nullptr;
}

}  // namespace gelvane
