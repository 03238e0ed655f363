// contact_sheet <data.win> <sheet.png> <sounds.txt> [font.ttf]
//
// Writes a contact sheet of every sprite of a data file (subimage 0 fitted
// into a tile, once on a mid-grey and once on a dark ground, with its index
// and name under it) and a listing of every sound with its length.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/PngWriter.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tools/datafile/DataFileLayout.h"

namespace contact_sheet {

// Sizes in pixels, except kColumns. A cell is two tiles wide (240) and one tile plus the label
// strip high (136).
constexpr int kTile = 120, kLabel = 16, kColumns = 8;

struct Page {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

// A read past the end gives 0, so a missing count runs no loop and a missing name offset prints as
// no name.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "contact_sheet: %s\n", message.c_str());
    return 1;
}

}  // namespace contact_sheet

// Finds the chunks, loads the sprite table and decodes the texture pages, then paints the sheet
// cell by cell, and last lists the sounds. Sprites and pages are required; without a sound chunk
// the listing holds just its heading.
int main(int argc, char** argv) {
    using namespace contact_sheet;
    using namespace datafile;
    if (argc != 4 && argc != 5) return Fail("usage: contact_sheet <data.win> <sheet.png> <sounds.txt> [font.ttf]");
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
    size_t sprt = 0, txtr = 0, sond = 0;
    uint32_t sprtSize = 0;
    // Each step skips a chunk's header and the payload size stored at its offset 4. The saved
    // positions point at payloads, so 0 can stand for a chunk that was not found.
    for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= b.size(); at += CHUNK_HEADER_SIZE + U32(b, at + 4)) {
        if (U32(b, at) == TAG_SPRT) sprt = at + CHUNK_HEADER_SIZE, sprtSize = U32(b, at + 4);
        if (U32(b, at) == TAG_TXTR) txtr = at + CHUNK_HEADER_SIZE;
        if (U32(b, at) == TAG_SOND) sond = at + CHUNK_HEADER_SIZE;
    }
    if (sprt == 0 || txtr == 0) return Fail(std::string(argv[1]) + ": no sprites or no texture pages");
    if (!Sprite_Load(b.data() + sprt, sprtSize, b.data(), b.size())) return Fail("the sprite chunk does not load");
    std::vector<Page> pages;
    for (uint32_t k = 0; k < U32(b, txtr); ++k) {
        // The payload is a count followed by record offsets, which are measured from the start of
        // the file: for k = 2 the offset is read at txtr + 12.
        size_t rec = U32(b, txtr + 4 + 4 * k), data = U32(b, rec + txtr::DATA), bytes = U32(b, rec + txtr::DATA_SIZE);
        Page p;
        if (data + bytes <= b.size())
            if (const uint8_t* px = DecodePNG(b.data() + data, bytes, &p.w, &p.h, false))
                p.rgba.assign(px, px + size_t(p.w) * size_t(p.h) * 4);
        PNG_ReleaseWorkingImage();
        // A page that failed to decode is still added, with no pixels, because sprites refer to
        // pages by their index here.
        pages.push_back(std::move(p));
    }

    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    const char* fontPath = argc == 5 ? argv[4] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, fontPath, 0, &face) != 0) return Fail("cannot read the label font");
    FT_Set_Pixel_Sizes(face, 0, 11);

    // Rounds up, so 17 sprites take 3 rows.
    const int count = Sprite_SlotCount(), rows = (count + kColumns - 1) / kColumns;
    const int cellW = kTile * 2, cellH = kTile + kLabel, W = cellW * kColumns, H = cellH * rows;
    // Opaque white; the label strips keep this ground because only the tiles are painted over.
    std::vector<uint8_t> sheet(size_t(W) * size_t(H) * 4, 255);
    auto put = [&](int x, int y, int r, int g, int bl) {
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        uint8_t* p = &sheet[(size_t(y) * size_t(W) + size_t(x)) * 4];
        p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(bl), p[3] = 255;
    };
    for (int i = 0; i < count; ++i) {
        // Sprite 10 goes to column 2 of row 1, so its cell starts at (480, 136).
        const int ox = (i % kColumns) * cellW, oy = (i / kColumns) * cellH;
        const CSprite* s = Sprite_Data(i);
        for (int half = 0; half < 2; ++half) {
            const int ground = half == 0 ? 128 : 24;
            // The ground is painted before the checks below, so a slot without a usable picture
            // still shows two plain tiles and its label.
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x) put(ox + half * kTile + x, oy + y, ground, ground + (half ? 4 : 0), ground);
            if (s == nullptr || s->pageEntries == nullptr || s->frameCount < 1 || s->pageEntries[0] == nullptr) continue;
            const TPageEntry* e = s->pageEntries[0];
            if (e->page < 0 || size_t(e->page) >= pages.size() || pages[size_t(e->page)].rgba.empty()) continue;
            const Page& pg = pages[size_t(e->page)];
            // Shrinks to fit 116 pixels, a margin of 2 on each side, but never enlarges: a 232 by
            // 58 sprite gets scale 0.5 and is drawn 116 by 29.
            const double scale = std::min(1.0, std::min(double(kTile - 4) / s->width, double(kTile - 4) / s->height));
            // A very thin sprite would round down to 0 pixels, so at least 1 is kept.
            const int dw = std::max(1, int(s->width * scale)), dh = std::max(1, int(s->height * scale));
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x) {
                    // Nearest-pixel sampling: at scale 0.5, column 10 of the tile reads column 20
                    // of the entry. The clamp keeps rounding from reading a neighbouring picture
                    // on the page.
                    int sx = e->x + std::min(e->w - 1, int(x / scale)), sy = e->y + std::min(e->h - 1, int(y / scale));
                    if (sx >= pg.w || sy >= pg.h) continue;
                    const uint8_t* px = &pg.rgba[(size_t(sy) * size_t(pg.w) + size_t(sx)) * 4];
                    const int a = px[3], dx = ox + half * kTile + (kTile - dw) / 2 + x, dy = oy + (kTile - dh) / 2 + y;
                    // Blends by alpha over the ground: red 200 at alpha 128 on 24 gives (25600 +
                    // 3048) / 255 = 112.
                    put(dx, dy, (px[0] * a + ground * (255 - a)) / 255, (px[1] * a + ground * (255 - a)) / 255,
                        (px[2] * a + ground * (255 - a)) / 255);
                }
        }
        // The label: index and name in black on the white strip.
        const std::string label = std::to_string(i) + " " + Sprite_GetName(i);
        int pen = ox + 3;
        for (char ch : label) {
            // Each byte is looked up as its own character code; the cast keeps bytes above 127
            // from turning negative. A glyph that fails to load takes no space.
            if (FT_Load_Char(face, FT_ULong(uint8_t(ch)), FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned r = 0; r < bm.rows; ++r)
                for (unsigned c = 0; c < bm.width; ++c) {
                    // The bitmap holds one coverage byte per pixel, and its rows are pitch bytes
                    // apart, which can be more than width.
                    const int a = bm.buffer[r * unsigned(bm.pitch) + c], x = pen + face->glyph->bitmap_left + int(c);
                    // Cuts long names off 2 pixels before the cell's right edge, so they do not
                    // run into the next cell.
                    if (x >= ox + cellW - 2 || a == 0) continue;
                    // The baseline lies 12 pixels below the tile, and bitmap_top counts upwards
                    // from it.
                    put(x, oy + kTile + 12 - face->glyph->bitmap_top + int(r), 255 - a, 255 - a, 255 - a);
                }
            // FreeType gives the advance in 1/64 pixel.
            pen += int(face->glyph->advance.x >> 6);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!PNG_EncodeRGBA(sheet.data(), W, H, &png, &size)) return Fail("PNG encoding failed");
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png), std::streamsize(size));
    std::free(png);
    if (!out) return Fail(std::string("cannot write ") + argv[2]);

    std::ofstream list(argv[3]);
    list << "index  length (s)  name\n";
    for (uint32_t i = 0; sond != 0 && i < U32(b, sond); ++i) {
        size_t e = U32(b, sond + 4 + 4 * i);
        float seconds = 0;
        if (e + sond::DURATION + 4 <= b.size()) std::memcpy(&seconds, b.data() + e + sond::DURATION, 4);
        uint32_t name = U32(b, e + sond::NAME);
        char line[160];
        // The name offset leads straight to the zero-terminated text; 0 or an offset past the file
        // prints an empty name.
        std::snprintf(line, sizeof line, "%5u  %10.3f  %s\n", i, double(seconds),
                      name > 0 && name < b.size() ? reinterpret_cast<const char*>(b.data() + name) : "");
        list << line;
    }
    // Comes after the last use of the sprite pointers and names taken from the table.
    Sprite_ResetTable();
    return list ? 0 : Fail(std::string("cannot write ") + argv[3]);
}
