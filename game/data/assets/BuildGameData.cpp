// vn_game_data <base manifest> <output folder> [sounds.json [font.ttf]]
//
// Draws every sprite of the game (its SVG art from the art/ folder beside
// the base manifest, rendered with librsvg, then its painter if it has one),
// packs the pictures into texture pages (PNG files in the output folder) and
// writes the output folder's
// manifest.json: the base manifest with its TPAG, TXTR and SPRT place holders
// ({"chunk": "SPRT"}) filled in, and its SOND and AUDO place holders with
// the chunks of the sound program's sounds.json, and FONT with font 0
// rendered from the font file. `datawin build` then makes the data file.
#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/data/assets/Font.h"
#include "game/data/assets/Pack.h"
#include "game/data/assets/Sprites.h"
#include "game/data/assets/Svg.h"
#include "runner/IO/PngWriter.h"

namespace game_assets {
namespace {

// One page holds every picture of the game (a draw never changes texture
// between two of its pictures); pages are cut to their used height.
constexpr int kPageSize = 4096;
constexpr int kPadding = 1;  // transparent texels around every picture

struct Placed {
    int sprite, sub;
    int page = 0, x = 0, y = 0;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "vn_game_data: %s\n", message.c_str());
    return 1;
}

// Packs every picture (the sprites' subimages in order, then the font's).
bool Pack(const std::vector<std::vector<Picture>>& pictures, std::vector<Placed>& placed, std::vector<int>& pageHeights) {
    std::vector<PackSize> sizes;
    for (size_t s = 0; s < pictures.size(); ++s)
        for (size_t k = 0; k < pictures[s].size(); ++k) {
            placed.push_back(Placed{int(s), int(k)});
            sizes.push_back(PackSize{pictures[s][k].w, pictures[s][k].h});
        }
    std::vector<PackPlace> places;
    if (!PackPages(sizes, kPageSize, kPadding, places, pageHeights)) return false;
    for (size_t i = 0; i < placed.size(); ++i) placed[i].page = places[i].page, placed[i].x = places[i].x, placed[i].y = places[i].y;
    return true;
}

// The tight box of the pixels with any alpha over every subimage; the whole
// picture when nothing is drawn.
void Bounds(const std::vector<Picture>& subs, int box[4]) {
    box[0] = 1 << 30, box[1] = 1 << 30, box[2] = -1, box[3] = -1;
    for (const Picture& p : subs)
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (p.At(x, y)[3] != 0) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
    if (box[2] < 0) box[0] = 0, box[1] = 0, box[2] = subs[0].w - 1, box[3] = subs[0].h - 1;
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace
}  // namespace game_assets

int main(int argc, char** argv) {
    using namespace game_assets;
    if (argc < 3 || argc > 5) return Fail("usage: vn_game_data <base manifest> <output folder> [sounds.json [font.ttf]]");
    const std::string out = argv[2];

    // The art files sit beside the base manifest, in art/.
    const std::string manifestPath = argv[1];
    const size_t slash = manifestPath.find_last_of('/');
    const std::string art = (slash == std::string::npos ? std::string(".") : manifestPath.substr(0, slash)) + "/art";

    std::vector<SpriteSpec> sprites = GameSprites();
    std::vector<std::vector<Picture>> pictures(sprites.size());  // one more for the font
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteSpec& s = sprites[i];
        for (int k = 0; k < s.subimages; ++k) {
            Picture p(s.w, s.h);
            if (!s.art.empty()) {
                // A sheet of several subimages draws element "sub<k>" for subimage k.
                const std::string source = s.subimages > 1 ? s.art + "#sub" + std::to_string(k) : s.art;
                std::string error;
                if (!RenderSvg(art, source, p, &error)) return Fail(error);
            }
            if (s.paint) s.paint(p, k);
            pictures[i].push_back(std::move(p));
        }
    }
    // Font 0 goes onto the pages as one more picture after the sprites'.
    FontAtlas font;
    if (argc == 5) {
        std::string error;
        if (!RenderFont(argv[4], 40, &font, &error)) return Fail(error);
        pictures.push_back({font.picture});
    }
    std::vector<Placed> placed;
    std::vector<int> pageHeights;
    if (!Pack(pictures, placed, pageHeights)) return Fail("a picture is larger than a texture page");

    std::vector<Picture> pages;
    for (int h : pageHeights) pages.emplace_back(kPageSize, (h + 3) / 4 * 4);
    for (const Placed& p : placed) pages[size_t(p.page)].Blit(pictures[size_t(p.sprite)][size_t(p.sub)], p.x, p.y);
    std::ostringstream textures;
    for (size_t k = 0; k < pages.size(); ++k) {
        uint8_t* png = nullptr;
        size_t size = 0;
        // Unfiltered rows at zlib's best level: the pages' flat art packs
        // smaller so than with adaptive filtering, and decodes faster at
        // every start.
        PngEncodeOptions options;
        options.filters = kPngFilterNone;
        options.level = 9;
        if (!PNG_EncodeRGBA(pages[k].rgba.data(), pages[k].w, pages[k].h, &png, &size, options))
            return Fail("PNG encoding failed");
        const std::string name = "page_" + std::to_string(k) + ".png";
        std::ofstream file(out + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(png), std::streamsize(size));
        std::free(png);
        if (!file) return Fail("cannot write " + out + "/" + name);
        textures << (k ? "," : "") << "{\"width\":" << pages[k].w << ",\"height\":" << pages[k].h
                 << ",\"data_file\":" << Quote(name) << "}";
    }
    // Pages a build with more of them left behind would otherwise sit beside
    // the new ones (the manifest names only these).
    for (size_t k = pages.size();; ++k) {
        const std::string stale = out + "/page_" + std::to_string(k) + ".png";
        if (std::remove(stale.c_str()) != 0) break;
    }

    // One page entry per subimage, in sprite order.
    std::vector<std::vector<int>> entryOf(sprites.size());
    std::ostringstream entries;
    int entry = 0;
    for (size_t i = 0; i < sprites.size(); ++i)
        for (int k = 0; k < sprites[i].subimages; ++k) {
            const Placed& p = *std::find_if(placed.begin(), placed.end(),
                                            [&](const Placed& q) { return q.sprite == int(i) && q.sub == k; });
            entries << (entry ? "," : "") << "{\"x\":" << p.x << ",\"y\":" << p.y << ",\"width\":" << sprites[i].w
                    << ",\"height\":" << sprites[i].h << ",\"page\":" << p.page << "}";
            entryOf[i].push_back(entry++);
        }
    std::string fontChunk = "{\"chunk\":\"FONT\",\"fonts\":[]}";
    if (argc == 5) {
        const Placed& p = *std::find_if(placed.begin(), placed.end(), [&](const Placed& q) { return q.sprite == int(sprites.size()); });
        entries << ",{\"x\":" << p.x << ",\"y\":" << p.y << ",\"width\":" << font.picture.w << ",\"height\":" << font.picture.h
                << ",\"page\":" << p.page << "}";
        std::ostringstream f;
        f << "{\"chunk\":\"FONT\",\"fonts\":[{\"name\":\"fnt_main\",\"face_name\":\"DejaVu Sans\",\"size\":" << font.pointSize
          << ",\"first\":32,\"last\":126,\"antialias\":1,\"entry\":" << entry << ",\"scale_x\":1,\"scale_y\":1,\"glyphs\":[";
        for (size_t k = 0; k < font.glyphs.size(); ++k) {
            const FontGlyph& g = font.glyphs[k];
            f << (k ? "," : "") << "{\"char\":" << g.ch << ",\"x\":" << g.x << ",\"y\":" << g.y << ",\"w\":" << g.w
              << ",\"h\":" << g.h << ",\"shift\":" << g.shift << ",\"offset\":" << g.offset << "}";
        }
        f << "]}]}";
        fontChunk = f.str();
    }
    std::ostringstream sprt;
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteSpec& s = sprites[i];
        int box[4];
        Bounds(pictures[i], box);
        sprt << (i ? "," : "") << "{\"name\":" << Quote(s.name) << ",\"width\":" << s.w << ",\"height\":" << s.h
             << ",\"x_origin\":" << s.xOrigin << ",\"y_origin\":" << s.yOrigin << ",\"bbox_left\":" << box[0]
             << ",\"bbox_top\":" << box[1] << ",\"bbox_right\":" << box[2] << ",\"bbox_bottom\":" << box[3]
             << ",\"collision_kind\":0,\"frames\":[";
        for (size_t k = 0; k < entryOf[i].size(); ++k) sprt << (k ? "," : "") << entryOf[i][k];
        sprt << "]}";
    }

    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    json_object* base = json_tokener_parse(text.str().c_str());
    json_object* chunks = nullptr;
    if (base == nullptr || !json_object_object_get_ex(base, "chunks", &chunks) ||
        !json_object_is_type(chunks, json_type_array))
        return Fail(std::string(argv[1]) + ": not a manifest with a chunk list");
    std::string sond = "{\"chunk\":\"SOND\"}", audo = "{\"chunk\":\"AUDO\"}";
    if (argc >= 4) {
        std::ifstream soundFile(argv[3], std::ios::binary);
        std::stringstream soundText;
        soundText << soundFile.rdbuf();
        json_object* sounds = json_tokener_parse(soundText.str().c_str());
        json_object *s = nullptr, *a = nullptr;
        if (sounds == nullptr || !json_object_object_get_ex(sounds, "SOND", &s) ||
            !json_object_object_get_ex(sounds, "AUDO", &a))
            return Fail(std::string(argv[3]) + ": no SOND and AUDO chunks");
        sond = json_object_to_json_string_ext(s, JSON_C_TO_STRING_PLAIN);
        audo = json_object_to_json_string_ext(a, JSON_C_TO_STRING_PLAIN);
        json_object_put(sounds);
    }
    const std::pair<const char*, std::string> generated[] = {
        {"SOND", sond}, {"AUDO", audo}, {"FONT", fontChunk},
        {"TPAG", "{\"chunk\":\"TPAG\",\"entries\":[" + entries.str() + "]}"},
        {"TXTR", "{\"chunk\":\"TXTR\",\"textures\":[" + textures.str() + "]}"},
        {"SPRT", "{\"chunk\":\"SPRT\",\"sprites\":[" + sprt.str() + "]}"}};
    for (size_t i = 0; i < json_object_array_length(chunks); ++i) {
        json_object* tag = nullptr;
        if (!json_object_object_get_ex(json_object_array_get_idx(chunks, i), "chunk", &tag)) continue;
        const std::string name = json_object_get_string(tag);
        for (const auto& g : generated)
            if (name == g.first) json_object_array_put_idx(chunks, i, json_tokener_parse(g.second.c_str()));
    }
    std::ofstream manifest(out + "/manifest.json", std::ios::binary);
    manifest << json_object_to_json_string_ext(base, JSON_C_TO_STRING_PLAIN) << "\n";
    json_object_put(base);
    if (!manifest) return Fail("cannot write " + out + "/manifest.json");
    return 0;
}
