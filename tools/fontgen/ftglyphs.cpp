// Renders glyphs of an outline font to 1-bit bitmaps with FreeType's
// monochrome hinting and prints them as text for the font generators.
//
// Build: g++ -O2 -o ftglyphs ftglyphs.cpp $(pkg-config --cflags --libs freetype2)
// Usage: ftglyphs FONT EM_WIDTH_PX EM_HEIGHT_PX CODEPOINT...   (codepoints in hex)
// Different em width and height narrow or widen the design before hinting.
// Output per codepoint: "U+XXXX advance left top width rows" and the rows,
// top first, '#' for a set pixel; or "U+XXXX missing".
#include <cstdio>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ftglyphs FONT EM_WIDTH_PX EM_HEIGHT_PX CODEPOINT...\n");
        return 2;
    }
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
        std::fprintf(stderr, "ftglyphs: cannot open %s\n", argv[1]);
        return 1;
    }
    const double w = std::atof(argv[2]), h = std::atof(argv[3]);
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(w * 64), static_cast<FT_F26Dot6>(h * 64), 72, 72)) {
        std::fprintf(stderr, "ftglyphs: cannot set size\n");
        return 1;
    }
    std::printf("metrics %ld %ld\n", face->size->metrics.ascender >> 6, -(face->size->metrics.descender >> 6));
    for (int i = 4; i < argc; ++i) {
        const unsigned long cp = std::strtoul(argv[i], nullptr, 16);
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) {
            std::printf("U+%04lX missing\n", cp);
            continue;
        }
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        std::printf("U+%04lX %ld %d %d %u %u\n", cp, (g->advance.x + 32) >> 6, g->bitmap_left, g->bitmap_top,
                    bm.width, bm.rows);
        for (unsigned r = 0; r < bm.rows; ++r) {
            const unsigned char* row = bm.buffer + static_cast<long>(r) * bm.pitch;
            for (unsigned c = 0; c < bm.width; ++c) std::putchar((row[c / 8] >> (7 - c % 8)) & 1 ? '#' : '.');
            std::putchar('\n');
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
