// scr_stones: the stone terrain. Stone is a set of 48-pixel cells on one grid
// over the whole world; a chunk (or any holder) keeps its cells in
// stone_cells (in the order they were added) and stone_map (key -> the same
// record). Each cell shows one tile of the stone sheet chosen by autotile,
// and the sheet is read once into per-tile run masks so that stone blocks
// strands exactly where its pixels are.
//
//   function stone_cell_key(col, row) { return string(col) + ":" + string(row); }
//   function stone_cell_at(chunk, x, y) {
//       if (!is_array(chunk.stone_cells) || array_length(chunk.stone_cells) == 0) return undefined;
//       return chunk.stone_map[$ stone_cell_key(floor(x / 48), floor(y / 48))];
//   }
//   function stone_solid_at(chunk, x, y) {
//       var c = stone_cell_at(chunk, x, y);
//       if (c == undefined) return false;
//       if (!stone_tiles_ready()) return true;
//       return stone_tile_solid_at(c.tc, c.tr, floor(x) - c.col * 48, floor(y) - c.row * 48);
//   }
//   function world_stone_covers(chunk, x, y) { return stone_cell_at(chunk, x, y) != undefined; }
#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_internal.h"
#include "game/scr_stones/scr_stones_maze.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_key_memo.h"

namespace scr_stones {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_create, "array_create");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_remove, "variable_struct_remove");
VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");
VNL_BUILTIN(variable_get_hash, "variable_get_hash");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_get_surface, "buffer_get_surface");
VNL_BUILTIN(buffer_peek, "buffer_peek");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(show_debug_message, "show_debug_message");
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(stone_tiles);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(tc);
VNL_VAR(tr);
VNL_VAR(deep);
VNL_VAR(band);
VNL_VAR(keys);
VNL_VAR(list);
VNL_VAR(_fill);
VNL_VAR(_up);
VNL_VAR(_down);
VNL_VAR(_left);
VNL_VAR(_right);
VNL_VAR(_up_left);
VNL_VAR(_up_right);
VNL_VAR(_down_left);
VNL_VAR(_down_right);
VNL_VAR(_tables);
VNL_VAR(_inner);
VNL_STRING(stone_tiles_name, "stone_tiles");
VNL_STRING(stone_sheet_missing, "stone tiles: the stone sheet has no size; stone counts as whole cells");

namespace {

constexpr double kCell = 48;
constexpr int kSheetSprite = 106;
int g_sheetSprite = kSheetSprite;
bool g_sheetMissingLogged = false;
int64_t g_coversCalls = 0;

bool IsUndefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }

// The key of a cell: both numbers as decimal integers, no fraction.
std::string KeyText(double col, double row) {
    char text[48];
    if (std::isfinite(col) && std::isfinite(row) && std::fabs(col) < 1e15 && std::fabs(row) < 1e15) {
        // The placement checks build thousands of keys a frame: to_chars
        // writes the same digits as "%lld" without the format parse.
        char* end = std::to_chars(text, text + 20, static_cast<long long>(col)).ptr;
        *end++ = ':';
        end = std::to_chars(end, text + sizeof text, static_cast<long long>(row)).ptr;
        return std::string(text, end);
    } else {
        std::snprintf(text, sizeof text, "%.0f:%.0f", col, row);
    }
    return text;
}
vnl::Local Key(double col, double row) {
    vnl::Local v;
    RValue_SetString(&v, KeyText(col, row).c_str());
    return v;
}

// The key texts of the cells met last, one place a cell in a table of N
// places (a newer cell takes its place over).
template <size_t N>
class RecentCellKeys {
public:
    static_assert((N & (N - 1)) == 0, "the place is picked by a mask");
    struct Place {
        long long col = 0, row = 0;
        vnl::Local text;
        bool Holds(long long c, long long r) const { return RValue_Kind(&text) == VALUE_STRING && col == c && row == r; }
        void Keep(long long c, long long r, const vnl::Local& t) {
            text = t;
            col = c;
            row = r;
        }
    };
    Place& At(long long c, long long r) {
        const uint64_t h =
            (static_cast<uint64_t>(c) * 0x9E3779B97F4A7C15ULL) ^ (static_cast<uint64_t>(r) * 0xC2B2AE3D27D4EB4FULL);
        return m_places[(h >> 40) & (N - 1)];
    }

private:
    Place m_places[N];
};

// The placement checks look up the same few cells thousands of times a
// frame: the key text of each cell met is kept, so a lookup neither builds a
// string nor shows the struct builtins a name they have not seen.
vnl::Local CellKey(double col, double row) {
    if (!(std::fabs(col) < 1e15) || !(std::fabs(row) < 1e15)) return Key(col, row);
    struct Hash {
        size_t operator()(const std::pair<long long, long long>& k) const {
            return std::hash<unsigned long long>()(static_cast<unsigned long long>(k.first) * 1000003ULL ^
                                                   static_cast<unsigned long long>(k.second));
        }
    };
    // A bound on what is kept: the cells of the chunks a long game walks over.
    static scr_world::TextMemo<std::pair<long long, long long>, Hash> keys(65536);
    // The cells met last in a small table in front of the memo: a walk over
    // the world meets a few cells again and again. A place holds the memo's
    // text for its cell (the same text as the memo gives).
    static RecentCellKeys<1024> recent;
    const auto c = static_cast<long long>(col), r = static_cast<long long>(row);
    auto& p = recent.At(c, r);
    if (p.Holds(c, r)) return p.text;
    vnl::Local text = keys.Get({c, r}, [&] { return Key(col, row); });
    if (RValue_Kind(&text) == VALUE_STRING) p.Keep(c, r, text);
    return text;
}

// Dressing a blob asks for each cell's neighbours, so a cell's key is met a
// few times within a short while: the last key text of each of a few
// thousand cells is kept in a table with one place per cell (a newer cell
// takes the place over), so a repeated lookup builds no string and the
// struct builtins know the text by its address.
vnl::Local NearCellKey(double col, double row) {
    if (!(std::fabs(col) < 1e15) || !(std::fabs(row) < 1e15)) return Key(col, row);
    static RecentCellKeys<4096> places;
    const auto c = static_cast<long long>(col), r = static_cast<long long>(row);
    auto& p = places.At(c, r);
    if (!p.Holds(c, r)) p.Keep(c, r, Key(col, row));
    return p.text;
}

vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}

}  // namespace

std::string CellKeyText(double col, double row) { return KeyText(col, row); }

void SetStoneSheetForTests(int sprite) {
    g_sheetSprite = sprite < 0 ? kSheetSprite : sprite;
    g_sheetMissingLogged = false;
}
int64_t StoneCoversCallsForTests() { return g_coversCalls; }
void ResetStoneCoversCallsForTests() { g_coversCalls = 0; }

// --- cells and the stone map --------------------------------------------------

VNL_SCRIPT(stone_cell_key) {
    VNL_LINE(1);
    VNL_RETURN(Key(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1))));
}

VNL_SCRIPT(stone_cell_at) {
    VNL_LINE(10);
    vnl::Local cells = vnl::GetOn(VNL_ARG(0), var_stone_cells);
    if (RValue_Kind(&cells) != VALUE_ARRAY || cells.pRefArray == nullptr || !(cells.pRefArray->length > 0)) return result;
    const double col = std::floor(vnl::Real(VNL_ARG(1)) / kCell);
    const double row = std::floor(vnl::Real(VNL_ARG(2)) / kCell);
    VNL_LINE(11);
    VNL_RETURN(VNL_CALL(variable_struct_get, vnl::GetOn(VNL_ARG(0), var_stone_map), CellKey(col, row)));
}

VNL_SCRIPT(stone_solid_at) {
    VNL_LINE(20);
    vnl::Local cell = VNL_CALL_SCRIPT(stone_cell_at, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2));
    if (IsUndefined(cell)) VNL_RETURN(vnl::Bool(false));
    if (!vnl::Truth(VNL_CALL_SCRIPT(stone_tiles_ready))) VNL_RETURN(vnl::Bool(true));
    VNL_LINE(21);
    const double lx = std::floor(vnl::Real(VNL_ARG(1))) - kCell * vnl::Real(vnl::GetOn(cell, var_col));
    const double ly = std::floor(vnl::Real(VNL_ARG(2))) - kCell * vnl::Real(vnl::GetOn(cell, var_row));
    VNL_RETURN(VNL_CALL_SCRIPT(stone_tile_solid_at, vnl::GetOn(cell, var_tc), vnl::GetOn(cell, var_tr), lx, ly));
}

VNL_SCRIPT(world_stone_covers) {
    VNL_LINE(30);
    ++g_coversCalls;
    VNL_RETURN(vnl::Bool(!IsUndefined(VNL_CALL_SCRIPT(stone_cell_at, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2)))));
}

// --- the tile sheet and its masks -----------------------------------------------
//
// global.stone_tiles: 49 masks (index tr * 7 + tc), each 48 rows of runs
// [first, last, first, last, ...] of the pixels with alpha 128 or more of the
// 48 x 48 tile at (tc * 64, tr * 64) of the sheet.

VNL_SCRIPT(stone_tiles_ready) {
    VNL_LINE(40);
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_stone_tiles_name))) VNL_RETURN(vnl::Bool(false));
    VNL_RETURN(VNL_CALL(is_array, vnl::GetGlobal(var_stone_tiles)));
}

VNL_SCRIPT(stone_tiles_init) {
    VNL_LINE(50);
    if (vnl::Truth(VNL_CALL_SCRIPT(stone_tiles_ready))) return result;
    const vnl::Local sheet = SpriteRef(g_sheetSprite);
    const double w = vnl::Real(VNL_CALL(sprite_get_width, sheet));
    const double h = vnl::Real(VNL_CALL(sprite_get_height, sheet));
    if (!(w > 0) || !(h > 0)) {
        // No sheet: the masks stay unbuilt (whole cells are stone), said once.
        if (!g_sheetMissingLogged) VNL_CALL(show_debug_message, str_stone_sheet_missing);
        g_sheetMissingLogged = true;
        return result;
    }
    VNL_LINE(51);
    vnl::Local surface = VNL_CALL(surface_create, w, h);
    if (!vnl::Truth(VNL_CALL(surface_exists, surface))) return result;
    VNL_CALL(surface_set_target, surface);
    VNL_CALL(draw_clear_alpha, 0, 0);
    // Source one, destination one minus source alpha onto transparent black:
    // every pixel keeps the sheet's own alpha. White at alpha 1, so the
    // caller's draw colour and alpha do not change the copy.
    VNL_CALL(gpu_set_blendmode_ext, 2, 6);
    VNL_CALL(draw_sprite_ext, sheet, 0, VNL_CALL(sprite_get_xoffset, sheet), VNL_CALL(sprite_get_yoffset, sheet), 1, 1,
             0, 16777215, 1);
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    VNL_LINE(52);
    vnl::Local buf = VNL_CALL(buffer_create, w * h * 4, 0, 1);
    VNL_CALL(buffer_get_surface, buf, surface, 0);
    VNL_CALL(surface_free, surface);
    VNL_LINE(53);
    vnl::Local tiles = vnl::Array(self);
    for (int tr = 0; tr < 7; ++tr) {
        for (int tc = 0; tc < 7; ++tc) {
            const double x0 = tc * 64.0;
            const double y0 = tr * 64.0;
            vnl::Local mask = VNL_CALL(array_create, 48);
            for (int ly = 0; ly < 48; ++ly) {
                vnl::Local row = vnl::Array(self);
                int start = -1;
                const double py = y0 + ly;
                for (int lx = 0; lx <= 48; ++lx) {
                    bool solid = false;
                    if (lx < 48 && x0 + lx < w && py < h) {
                        solid = vnl::Real(VNL_CALL(buffer_peek, buf, ((py * w + x0) + lx) * 4 + 3, 1)) >= 128;
                    }
                    if (solid && start < 0) {
                        start = lx;
                    } else if (!solid && start >= 0) {
                        VNL_CALL(array_push, row, start, lx - 1);
                        start = -1;
                    }
                }
                vnl::SetItem(mask, ly, row);
            }
            VNL_CALL(array_push, tiles, mask);
        }
    }
    VNL_CALL(buffer_delete, buf);
    vnl::SetGlobal(var_stone_tiles, tiles);
    return result;
}

VNL_SCRIPT(stone_tile_solid_at) {
    VNL_LINE(60);
    const double lx = vnl::Real(VNL_ARG(2));
    const double ly = vnl::Real(VNL_ARG(3));
    if (!(ly >= 0) || ly >= 48) VNL_RETURN(vnl::Bool(false));
    const double index = vnl::Real(VNL_ARG(1)) * 7 + vnl::Real(VNL_ARG(0));
    vnl::Local row = vnl::Item(vnl::Item(vnl::GetGlobal(var_stone_tiles), index), std::trunc(ly));
    const double n = vnl::Real(VNL_CALL(array_length, row));
    for (double i = 0; i + 1 < n; i += 2) {
        if (vnl::Real(vnl::Item(row, i)) <= lx && lx <= vnl::Real(vnl::Item(row, i + 1))) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

// --- autotile roles and tile choice ------------------------------------------------

namespace {

// One role's band lists: {tc, tr} pairs, band 0 then band 1 (the same list
// for the roles without bands).
struct Role {
    const vnl::VariableRecord* name;
    std::vector<std::pair<int, int>> band0, band1;
};

// The nine roles, in the order of RoleOf's numbers.
const std::vector<Role>& Roles() {
    using P = std::vector<std::pair<int, int>>;
    static const P left = {{1, 2}, {1, 3}, {1, 4}};
    static const P right = {{5, 2}, {5, 3}, {5, 4}};
    static const P fill = {{3, 3}};
    static const std::vector<Role> roles = {
        {&var__fill, fill, fill},
        {&var__up, {{2, 0}, {3, 0}, {4, 0}}, {{2, 1}, {3, 1}, {4, 1}}},
        {&var__down, {{2, 6}, {3, 6}, {4, 6}}, {{2, 5}, {3, 5}, {4, 5}}},
        {&var__left, left, left},
        {&var__right, right, right},
        {&var__up_left, {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}},
        {&var__up_right, {{5, 0}, {6, 0}}, {{5, 1}, {6, 1}}},
        {&var__down_left, {{0, 6}, {1, 6}}, {{0, 5}, {1, 5}}},
        {&var__down_right, {{5, 6}, {6, 6}}, {{5, 5}, {6, 5}}},
    };
    return roles;
}

// The role of a cell from its open sides: a corner before an edge, up and
// down before left and right.
int RoleOf(bool up, bool down, bool left, bool right) {
    if (up && left) return 5;
    if (up && right) return 6;
    if (down && left) return 7;
    if (down && right) return 8;
    if (up) return 1;
    if (down) return 2;
    if (left) return 3;
    if (right) return 4;
    return 0;
}

int BandOf(double band) { return std::trunc(std::clamp(band, 0.0, 1.0)) >= 1 ? 1 : 0; }

// The inner corner tiles: up-left, up-right, down-left, down-right.
constexpr std::pair<int, int> kInner[4] = {{2, 2}, {4, 2}, {2, 4}, {4, 4}};
int InnerOf(bool upper, bool left) { return upper ? (left ? 0 : 1) : (left ? 2 : 3); }

// The open diagonals of a cell closed on all four sides, each as (upper,
// left), in the order the inner-corner draw picks from; their count.
template <class IsStone>
int OpenDiagonals(IsStone&& stone, double col, double row, std::pair<bool, bool> corners[4]) {
    int n = 0;
    if (!stone(col - 1, row - 1)) corners[n++] = {true, true};
    if (!stone(col + 1, row - 1)) corners[n++] = {true, false};
    if (!stone(col - 1, row + 1)) corners[n++] = {false, true};
    if (!stone(col + 1, row + 1)) corners[n++] = {false, false};
    return n;
}

// The tile stone_tile_for picks, with the membership test as plain code and
// the world's seed read once by the caller: the same role, hash draws and
// tables.
template <class IsStone>
std::pair<int, int> TileOf(IsStone&& stone, double col, double row, double band, double seed) {
    const bool up = !stone(col, row - 1);
    const bool down = !stone(col, row + 1);
    const bool left = !stone(col - 1, row);
    const bool right = !stone(col + 1, row);
    const Role& role = Roles()[RoleOf(up, down, left, right)];
    const std::vector<std::pair<int, int>>& tiles = BandOf(band) == 1 ? role.band1 : role.band0;
    const double n = double(tiles.size());
    const double k = std::min(n - 1, std::floor(scr_world::WorldHash01(col, row, 41, seed) * n));
    const std::pair<int, int> tile = tiles[size_t(k)];
    if (up || down || left || right) return tile;
    std::pair<bool, bool> corners[4];
    const int m = OpenDiagonals(stone, col, row, corners);
    if (m == 0) return tile;
    const int j = int(std::min(double(m - 1), std::floor(scr_world::WorldHash01(col, row, 42, seed) * m)));
    return kInner[InnerOf(corners[j].first, corners[j].second)];
}

}  // namespace

// The nine role lists and the four inner corners, built once: statics of
// stone_role_tiles, _tables (role name -> [band list 0, band list 1]) and
// _inner ([up-left, up-right, down-left, down-right]).
namespace {
vnl::Local Tables(CInstance* self, CInstance* other);
}

VNL_SCRIPT(stone_role_tiles) {
    VNL_LINE(70);
    vnl::Local tables = Tables(self, other);
    const int b = BandOf(vnl::Real(VNL_ARG(4)));
    const int role = RoleOf(vnl::Truth(VNL_ARG(0)), vnl::Truth(VNL_ARG(1)), vnl::Truth(VNL_ARG(2)), vnl::Truth(VNL_ARG(3)));
    VNL_RETURN(vnl::Item(vnl::GetOn(tables, *Roles()[role].name), b));
}

VNL_SCRIPT(stone_inner_corner_tile) {
    VNL_LINE(80);
    vnl::Local inner = vnl::GetOn(Tables(self, other), var__inner);
    const bool upper = vnl::Truth(VNL_ARG(0));
    const bool left = vnl::Truth(VNL_ARG(1));
    VNL_RETURN(vnl::Item(inner, InnerOf(upper, left)));
}

VNL_SCRIPT(stone_pick_tile) {
    VNL_LINE(90);
    const double r = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_hash01, VNL_ARG(0), VNL_ARG(1),
                                               VNL_ARG(3)));
    const double n = vnl::Real(VNL_CALL(array_length, VNL_ARG(2)));
    const double k = std::min(n - 1, std::floor(r * n));
    VNL_RETURN(vnl::Item(VNL_ARG(2), k));
}

VNL_SCRIPT(stone_tile_for) {
    VNL_LINE(100);
    const vnl::Local is_stone(VNL_ARG(0));
    const double col = vnl::Real(VNL_ARG(1));
    const double row = vnl::Real(VNL_ARG(2));
    auto stone = [&](double c, double r) { return vnl::Truth(VNL_CALL_METHOD(is_stone, c, r)); };
    const bool up = !stone(col, row - 1);
    const bool down = !stone(col, row + 1);
    const bool left = !stone(col - 1, row);
    const bool right = !stone(col + 1, row);
    VNL_LINE(101);
    vnl::Local tile = VNL_CALL_SCRIPT(stone_pick_tile, col, row,
                                      VNL_CALL_SCRIPT(stone_role_tiles, up, down, left, right, VNL_ARG(3)), 41);
    if (up || down || left || right) VNL_RETURN(tile);
    VNL_LINE(102);
    // Closed on all four sides: an open diagonal makes an inner corner.
    std::pair<bool, bool> corners[4];
    const int n = OpenDiagonals(stone, col, row, corners);
    if (n == 0) VNL_RETURN(tile);
    const double r = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_hash01, col, row, 42));
    const int k = int(std::min(double(n - 1), std::floor(r * n)));
    VNL_RETURN(VNL_CALL_SCRIPT(stone_inner_corner_tile, corners[k].first, corners[k].second));
}

namespace {

vnl::Local TileList(CInstance* self, const std::vector<std::pair<int, int>>& tiles) {
    vnl::Local list = vnl::Array(self);
    for (const auto& t : tiles) {
        vnl::Local ref = vnl::Array(self, t.first, t.second);
        vnl::CallBuiltin(self, self, fn_array_push, list, ref);
    }
    return list;
}

vnl::Local Tables(CInstance* self, CInstance* other) {
    QXObjectBase* statics = vnl::Statics(row_stone_role_tiles);
    if (vnl::FirstRun(statics, self, "stone_role_tiles")) vnl::Set(statics, var__tables, vnl::Local());
    vnl::Local tables = vnl::Get(statics, var__tables);
    if (!IsUndefined(tables)) return tables;
    tables = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::Set(statics, var__tables, tables);
    for (const Role& r : Roles()) {
        vnl::Local b0 = TileList(self, r.band0);
        // A role without bands keeps one list for both.
        vnl::Local b1 = r.band0 == r.band1 ? vnl::Value(b0) : TileList(self, r.band1);
        vnl::SetOn(tables, *r.name, vnl::Array(self, b0, b1));
    }
    vnl::SetOn(tables, var__inner,
               vnl::Array(self, vnl::Array(self, kInner[0].first, kInner[0].second),
                          vnl::Array(self, kInner[1].first, kInner[1].second),
                          vnl::Array(self, kInner[2].first, kInner[2].second),
                          vnl::Array(self, kInner[3].first, kInner[3].second)));
    return tables;
}

}  // namespace

// --- blob finishing and the largest piece ----------------------------------------------
//
// A key set is a struct whose members named "col:row" hold anything but
// undefined. Both functions read the set once into a hash set of cells,
// work there, and write the smoothing's changes back into the caller's set.

namespace {

// The cells of a key set: members whose name is a canonical cell key (the
// text stone_cell_key gives) and whose value is not undefined.
std::unordered_set<CellId> ReadSet(CInstance* self, const RValue& set) {
    std::unordered_set<CellId> cells;
    if (RValue_Kind(&set) != VALUE_OBJECT) return cells;
    vnl::Local names = vnl::CallBuiltin(self, self, fn_variable_struct_get_names, set);
    const double n = vnl::Real(vnl::CallBuiltin(self, self, fn_array_length, names));
    for (double i = 0; i < n; ++i) {
        vnl::Local name = vnl::Item(names, i);
        const char* text = RValue_Kind(&name) == VALUE_STRING ? RValue_StringText(&name) : nullptr;
        if (text == nullptr) continue;
        long long c = 0, r = 0;
        char tail = 0;
        if (std::sscanf(text, "%lld:%lld%c", &c, &r, &tail) != 2) continue;
        if (c < INT32_MIN || c > INT32_MAX || r < INT32_MIN || r > INT32_MAX) continue;
        if (KeyText(double(c), double(r)) != text) continue;
        if (IsUndefined(vnl::CallBuiltin(self, self, fn_variable_struct_get, set, name))) continue;
        cells.insert(CellIdOf(c, r));
    }
    return cells;
}

struct Window {
    int64_t c0, c1, r0, r1;
};
Window WindowOf(int32_t argc, RValue** args) {
    auto whole = [&](int i) {
        const double v = vnl::Real(vnl::Argument(argc, args, i));
        return std::isfinite(v) ? int64_t(std::clamp(std::floor(v), -2.0e9, 2.0e9)) : 0;
    };
    return {whole(1), whole(2), whole(3), whole(4)};
}
double MinimumOf(int32_t argc, RValue** args) {
    const RValue& m = vnl::Argument(argc, args, 5);
    return IsUndefined(m) ? 0 : vnl::Real(m);
}

// The pieces grown from seeds inside the window (rows outer, columns inner),
// depth first with the neighbour tried last taken first; the largest piece
// (the first on ties) when minimum <= 0, else every piece of at least minimum
// cells in the order found.
std::vector<CellId> Pieces(const std::unordered_set<CellId>& cells, const Window& w, double minimum) {
    std::vector<CellId> out;
    std::unordered_set<CellId> seen;
    std::vector<CellId> piece, stack;
    for (int64_t row = w.r0; row <= w.r1; ++row) {
        for (int64_t col = w.c0; col <= w.c1; ++col) {
            const CellId seed = CellIdOf(col, row);
            if (!cells.count(seed) || seen.count(seed)) continue;
            piece.clear();
            stack.assign(1, seed);
            seen.insert(seed);
            while (!stack.empty()) {
                const CellId p = stack.back();
                stack.pop_back();
                piece.push_back(p);
                static const int kDirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& d : kDirs) {
                    const CellId q = CellIdOf(CellColOf(p) + d[0], CellRowOf(p) + d[1]);
                    if (cells.count(q) && !seen.count(q)) {
                        seen.insert(q);
                        stack.push_back(q);
                    }
                }
            }
            if (minimum > 0) {
                if (double(piece.size()) >= minimum) out.insert(out.end(), piece.begin(), piece.end());
            } else if (piece.size() > out.size()) {
                out = piece;
            }
        }
    }
    return out;
}

}  // namespace

VNL_SCRIPT(stone_blob_largest_piece) {
    VNL_LINE(110);
    const std::unordered_set<CellId> cells = ReadSet(self, VNL_ARG(0));
    const std::vector<CellId> piece = Pieces(cells, WindowOf(argc, args), MinimumOf(argc, args));
    vnl::Local out = vnl::Array(self);
    for (CellId id : piece) VNL_CALL(array_push, out, vnl::Array(self, double(CellColOf(id)), double(CellRowOf(id))));
    VNL_RETURN(out);
}

namespace {

// A name the struct builtins would add when a key is first written: added
// now, in the same order, so that later names get the slots they get when
// the key set is a struct (a struct's members are listed in slot order).
void AddKeyName(CInstance* self, double col, double row) {
    vnl::CallBuiltin(self, self, fn_variable_get_hash, Key(col, row));
}

// The smoothing and the piece choice of stone_blob_finish on cells. The
// smoothing works in place and until a whole pass changes nothing: a hole
// with all four neighbours is filled; a cell without a horizontal or
// without a vertical neighbour goes. Its changes go into set when it is a
// struct; without one the names of the filled cells are added all the same.
std::vector<CellId> FinishPiece(CInstance* self, const RValue* set, std::unordered_set<CellId>& cells, const Window& w,
                                double minimum) {
    for (bool changed = true; changed;) {
        changed = false;
        for (int64_t row = w.r0; row <= w.r1; ++row) {
            for (int64_t col = w.c0; col <= w.c1; ++col) {
                const CellId id = CellIdOf(col, row);
                const bool up = cells.count(CellIdOf(col, row - 1)) != 0;
                const bool down = cells.count(CellIdOf(col, row + 1)) != 0;
                const bool left = cells.count(CellIdOf(col - 1, row)) != 0;
                const bool right = cells.count(CellIdOf(col + 1, row)) != 0;
                if (!cells.count(id)) {
                    if (up && down && left && right) {
                        cells.insert(id);
                        if (set != nullptr) {
                            vnl::CallBuiltin(self, self, fn_variable_struct_set, *set, Key(double(col), double(row)), true);
                        } else {
                            AddKeyName(self, double(col), double(row));
                        }
                        changed = true;
                    }
                } else if ((!left && !right) || (!up && !down)) {
                    cells.erase(id);
                    if (set != nullptr)
                        vnl::CallBuiltin(self, self, fn_variable_struct_remove, *set, Key(double(col), double(row)));
                    changed = true;
                }
            }
        }
    }
    return Pieces(cells, w, minimum);
}

// The cells of a dressing as a blob's list gives them, and their number.
struct ListCells {
    const RValue& list;
    double Size(CInstance* self) const { return vnl::Real(vnl::CallBuiltin(self, self, fn_array_length, list)); }
    void At(double i, vnl::Local& col, vnl::Local& row) const {
        vnl::Local p = vnl::Item(list, i);
        col = vnl::GetOn(p, var_col);
        row = vnl::GetOn(p, var_row);
    }
};
struct IdCells {
    const std::vector<CellId>& list;
    double Size(CInstance*) const { return double(list.size()); }
    void At(double i, vnl::Local& col, vnl::Local& row) const {
        col = double(CellColOf(list[size_t(i)]));
        row = double(CellRowOf(list[size_t(i)]));
    }
};

// stone_dress_blob's work: each cell of the list, in order, becomes a record
// {col, row, tc, tr, deep, band} appended to the holder's stone_cells and
// entered in its stone_map; the tile is stone_tile_for's with is_stone
// answering for the blob's keys.
template <class Cells, class IsStone>
void Dress(CInstance* self, CInstance* other, const RValue& holder, const Cells& list, IsStone&& isStone,
           const vnl::Local& band) {
    const double n = list.Size(self);
    // One deep flag for the whole blob: some cell's lower edge lies below
    // the deep-soil line.
    const double deepY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_y));
    bool deep = false;
    vnl::Local col, row;
    for (double i = 0; i < n && !deep; ++i) {
        list.At(i, col, row);
        deep = (vnl::Real(row) + 1) * kCell > deepY;
    }
    const double seed = mazes::Seed();
    const double bandValue = vnl::Real(band);
    vnl::Local cells = vnl::GetOn(holder, var_stone_cells);
    vnl::Local map = vnl::GetOn(holder, var_stone_map);
    for (double i = 0; i < n; ++i) {
        list.At(i, col, row);
        const std::pair<int, int> t = TileOf(isStone, vnl::Real(col), vnl::Real(row), bandValue, seed);
        vnl::Local cell = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::SetOn(cell, var_col, col);
        vnl::SetOn(cell, var_row, row);
        vnl::SetOn(cell, var_tc, t.first);
        vnl::SetOn(cell, var_tr, t.second);
        vnl::SetOn(cell, var_deep, vnl::Bool(deep));
        vnl::SetOn(cell, var_band, band);
        VNL_CALL(array_push, cells, cell);
        VNL_CALL(variable_struct_set, map, Key(vnl::Real(col), vnl::Real(row)), cell);
    }
}

}  // namespace

vnl::Local BlobFinishCells(CInstance* self, CInstance* other, const RValue* set, std::unordered_set<uint64_t> cells,
                           int64_t c0, int64_t c1, int64_t r0, int64_t r1, double minimum) {
    const std::vector<CellId> piece = FinishPiece(self, set, cells, Window{c0, c1, r0, r1}, minimum);
    vnl::Local list = vnl::Array(self);
    vnl::Local keys = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepKeys(keys);
    for (CellId id : piece) {
        vnl::Local pos = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::SetOn(pos, var_col, double(CellColOf(id)));
        vnl::SetOn(pos, var_row, double(CellRowOf(id)));
        VNL_CALL(array_push, list, pos);
    }
    for (CellId id : piece) VNL_CALL(variable_struct_set, keys, Key(double(CellColOf(id)), double(CellRowOf(id))), true);
    vnl::Local blob = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(blob, var_keys, keys);
    vnl::SetOn(blob, var_list, list);
    return blob;
}

void AddCellKeyName(CInstance* self, double col, double row) { AddKeyName(self, col, row); }

std::vector<uint64_t> FinishStoneCells(CInstance* self, std::unordered_set<uint64_t> cells, double c0, double c1,
                                       double r0, double r1, double minimum) {
    const auto whole = [](double v) { return std::isfinite(v) ? int64_t(std::clamp(std::floor(v), -2.0e9, 2.0e9)) : 0; };
    return FinishPiece(self, nullptr, cells, Window{whole(c0), whole(c1), whole(r0), whole(r1)}, minimum);
}

void DressStoneCells(CInstance* self, CInstance* other, const RValue& holder, const std::vector<uint64_t>& list,
                     const std::unordered_set<uint64_t>& keys, double band) {
    const auto isStone = [&](double col, double row) {
        if (!(std::fabs(col) < 2147483648.0) || !(std::fabs(row) < 2147483648.0)) return false;
        return keys.count(CellIdOf(int64_t(col), int64_t(row))) != 0;
    };
    Dress(self, other, holder, IdCells{list}, isStone, vnl::Local(band));
}

VNL_SCRIPT(stone_blob_finish) {
    VNL_LINE(120);
    const vnl::Local set(VNL_ARG(0));
    const Window w = WindowOf(argc, args);
    VNL_RETURN(BlobFinishCells(self, other, &set, ReadSet(self, set), w.c0, w.c1, w.r0, w.r1, MinimumOf(argc, args)));
}

// --- dressing blobs into stone cells ------------------------------------------------

// The membership test of one dressing: self is a record {keys}.
VNL_SCRIPT(stone_dress_is_stone) {
    VNL_LINE(130);
    vnl::Local keys = vnl::Get(self, var_keys);
    VNL_RETURN(vnl::Bool(!IsUndefined(VNL_CALL(variable_struct_get, keys,
                                                NearCellKey(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)))))));
}

VNL_SCRIPT(stone_dress_blob) {
    VNL_LINE(140);
    const vnl::Local holder(VNL_ARG(0));
    const vnl::Local blob(VNL_ARG(1));
    const vnl::Local band(VNL_ARG(2));
    vnl::Local list = vnl::GetOn(blob, var_list);
    const vnl::Local keys = vnl::GetOn(blob, var_keys);
    VNL_LINE(141);
    // stone_dress_is_stone's answer, asked without the method call.
    const auto isStone = [&](double col, double row) {
        return !IsUndefined(VNL_CALL(variable_struct_get, keys, NearCellKey(col, row)));
    };
    Dress(self, other, holder, ListCells{list}, isStone, band);
    return result;
}

VNL_SCRIPT_ROWS(scr_stones,
                ::vnl::GlobalScriptRow("vnl_GlobalScript_scr_stones", bindings::vnl_GlobalScript_scr_stones,
                                       &bindings::row_scr_stones),
                VNL_ROW_SCRIPT(stone_cell_key),
                VNL_ROW_SCRIPT(stone_cell_at),
                VNL_ROW_SCRIPT(stone_solid_at),
                VNL_ROW_SCRIPT(world_stone_covers),
                VNL_ROW_SCRIPT(stone_tiles_ready),
                VNL_ROW_SCRIPT(stone_tiles_init),
                VNL_ROW_SCRIPT(stone_tile_solid_at),
                VNL_ROW_SCRIPT(stone_role_tiles),
                VNL_ROW_SCRIPT(stone_inner_corner_tile),
                VNL_ROW_SCRIPT(stone_pick_tile),
                VNL_ROW_SCRIPT(stone_tile_for),
                VNL_ROW_SCRIPT(stone_blob_largest_piece),
                VNL_ROW_SCRIPT(stone_blob_finish),
                VNL_ROW_SCRIPT(stone_dress_is_stone),
                VNL_ROW_SCRIPT(stone_dress_blob),
                ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_stone_deposits",
                                               deposit_draw::vnl_Script_world_draw_stone_deposits,
                                               &deposit_draw::row_world_draw_stone_deposits),
                SCR_STONES_MORE_ROWS);

}  // namespace scr_stones
