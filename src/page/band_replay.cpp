// Band replay: the calls of a page's record that touch a band, drawn again
// into that band alone.
#include "page/band_replay.h"

#include <cstdint>
#include <span>

#include "core/arith16.h"
#include "core/prefetch.h"
#include "render/bitmap.h"
#include "render/drawing.h"
#include "render/line.h"
#include "render/stroke.h"
#include "render/style.h"
#include "render/text.h"

namespace gelvane {

void replay_band(const page_record& rec, band_context& ctx, int band, int pass) {
    const std::uint8_t colormask = ctx.dev.COLORMASK;
    ctx.passoff = false;
    const std::span<const std::uint32_t> calls = rec.ops_of(band);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The reading wrote the record in its own core's cache: the calls
        // a few ahead are asked for while this one draws.
        if (i + 8 < calls.size()) prefetch_for_read(&rec.op(calls[i + 8]));
        const record_op& op = rec.op(calls[i]);
        if (page_record::passoff(colormask, op.colorset, op.color, pass)) continue;
        switch (op.kind) {
        case REC_LINE:
            draw_line(ctx, op.a, op.b, op.c, op.d);
            break;
        case REC_DASHED:
            ctx.dash = rec.dash_of(op, pass);
            draw_styled_line(ctx, op.a, op.b, op.c, op.d);
            break;
        case REC_BOX:
            ctx.fillpat = op.arg;
            fill_box(ctx, op.a, op.b, op.c, op.d);
            break;
        case REC_STROKE: {
            const stroke_text_run& run = rec.stroke_run_of(op);
            const std::uint8_t* const s = rec.text_of(run);
            const std::int16_t y = op.b, yres = ctx.dev.YRES;
            std::int16_t x = op.a, px = op.d, py = op.arg;
            for (std::uint32_t i = 0; i < run.count; ++i, x = add16(x, op.c)) {
                const page_record::glyph_shape g = rec.glyph_of(run.table, s[i]);
                if (g.points.empty()) continue;
                // A glyph whose rows miss the band sets no dot in it: only
                // the pen moves on to its last point.
                const page_record::row_span rows = page_record::glyph_rows(yres, y, g.lo, g.hi, g.points[0].pen, py);
                if (rows.hi < ctx.win.nrboty || rows.lo >= ctx.win.nrtopy) {
                    px = place_point(x, g.points.back().dx);
                    py = place_point(y, g.points.back().dy);
                    continue;
                }
                if (!g.pixels.empty() && set_glyph_pixels(ctx, g.pixels, g.box, x, y)) {
                    px = place_point(x, g.points.back().dx);
                    py = place_point(y, g.points.back().dy);
                    continue;
                }
                draw_glyph_points(ctx, g.points, x, y, px, py);
            }
            break;
        }
        case REC_TEXT:
            ctx.font = font_of(op.font);
            ctx.fmt.textout(ctx, op.a, op.b, op.c, rec.text_of(op), op.count);
            break;
        }
    }
}

}  // namespace gelvane
