// scr_save: the check of a parsed save document before anything of the
// running game is replaced. The loader replaces state step by step with
// nothing to roll back to, so every member it reads plainly must be there
// with its type first; a document that fails is refused whole.
#include "game/scr_save/scr_save_check.h"

#include <cmath>
#include <string>

#include "runner/Code/RefCountedArray.h"

namespace scr_save {
extern ::vnl::UnitRecords vnl_unit;

namespace check {

VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");

namespace {

const RValue* Member(const RValue* v, const char* name) {
    if (v == nullptr || RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr) return nullptr;
    const RValue* m = v->pObj->FindVariable(name);
    if (m == nullptr || RValue_Kind(m) == VALUE_UNDEFINED || RValue_Kind(m) == VALUE_UNSET) return nullptr;
    return m;
}
bool IsStruct(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr; }
bool IsArray(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr; }
bool IsNum(const RValue* v) {
    if (v == nullptr) return false;
    const int k = RValue_Kind(v);
    return k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64;
}
double Num(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_INT32: return double(v->v32);
        case VALUE_INT64: return double(v->v64);
        default: return v->val;
    }
}
bool IsFinite(const RValue* v) { return IsNum(v) && std::isfinite(Num(v)); }
bool IsWhole(const RValue* v) { return IsFinite(v) && std::floor(Num(v)) == Num(v); }
bool IsBoolish(const RValue* v) { return v != nullptr && (RValue_Kind(v) == VALUE_BOOL || IsNum(v)); }
bool IsText(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_STRING; }
int32_t Length(const RValue* a) { return a->pRefArray->length; }
const RValue* At(const RValue* a, int32_t i) { return &a->pRefArray->items[i]; }
std::string Text(const RValue* v) {
    const char* t = RValue_StringText(v);
    return t != nullptr ? std::string(t) : std::string();
}

// The member names of a struct, in the order variable_struct_get_names gives them.
std::vector<std::string> Names(CInstance* self, CInstance* other, const RValue* s) {
    std::vector<std::string> out;
    vnl::Local names = VNL_CALL(variable_struct_get_names, *s);
    if (!IsArray(&names)) return out;
    for (int32_t i = 0; i < Length(&names); ++i) out.push_back(Text(At(&names, i)));
    return out;
}

// "c" followed by an integer (a minus sign allowed), and that integer.
bool ChunkKey(const std::string& key, char prefix, long long* index) {
    if (key.size() < 2 || key[0] != prefix) return false;
    size_t i = 1;
    if (key[i] == '-') ++i;
    if (i >= key.size() || key.size() - i > 15) return false;
    for (size_t j = i; j < key.size(); ++j)
        if (key[j] < '0' || key[j] > '9') return false;
    *index = std::stoll(key.substr(1));
    return true;
}

class Checker {
public:
    Checker(CInstance* self, CInstance* other, const CheckContext& ctx) : self(self), other(other), ctx_(ctx) {}

    std::string Run(const RValue& doc) {
        const RValue* d = &doc;
        if (!IsStruct(d)) return "the document";
        if (!IsText(Member(d, "name"))) return "name";
        std::string e;
        if (!(e = World(Member(d, "world"))).empty()) return e;
        if (!(e = Water(Member(d, "water"), Member(d, "world"))).empty()) return e;
        if (!(e = Forest(Member(d, "forest"))).empty()) return e;
        if (!(e = Mycelium(Member(d, "mycelium"))).empty()) return e;
        if (!(e = Mushrooms(Member(d, "mushrooms"))).empty()) return e;
        return State(Member(d, "state"));
    }

private:
    CInstance* self;
    CInstance* other;
    const CheckContext& ctx_;

    std::string World(const RValue* w) {
        if (!IsStruct(w)) return "world";
        for (const char* n : {"tile", "cols", "rows", "layer_rows"}) {
            const RValue* v = Member(w, n);
            if (!IsFinite(v) || Num(v) < 1) return std::string("world.") + n;
        }
        const double tile = Num(Member(w, "tile")), cols = Num(Member(w, "cols"));
        if (!IsWhole(Member(w, "cols"))) return "world.cols";
        if (!IsWhole(Member(w, "layer_rows"))) return "world.layer_rows";
        if (!IsNum(Member(w, "chunk_w")) || Num(Member(w, "chunk_w")) != cols * tile) return "world.chunk_w";
        if (!IsFinite(Member(w, "surface_y"))) return "world.surface_y";
        const RValue* chunks = Member(w, "chunks");
        if (!IsStruct(chunks)) return "world.chunks";
        const double layerRows = Num(Member(w, "layer_rows"));
        for (const std::string& key : Names(self, other, chunks)) {
            const std::string where = "world.chunks." + key;
            long long cx = 0;
            if (!ChunkKey(key, 'c', &cx)) return where;
            const RValue* c = Member(chunks, key.c_str());
            if (!IsStruct(c)) return where;
            const RValue* rows = Member(c, "rows");
            if (!IsWhole(rows) || Num(rows) < 0 || std::fmod(Num(rows), layerRows) != 0 || Num(rows) * cols > 1e8)
                return where + ".rows";
            const double cells = Num(rows) * cols;
            for (const char* list : {"tiles", "amount", "connected"}) {
                const RValue* a = Member(c, list);
                if (!IsArray(a) || double(Length(a)) != cells) return where + "." + list;
                if (list[0] == 'c') continue;
                for (int32_t i = 0; i < Length(a); ++i)
                    if (!IsNum(At(a, i))) return where + "." + list;
            }
            const RValue* lakes = Member(c, "lakes");
            if (lakes != nullptr) {
                if (!IsArray(lakes)) return where + ".lakes";
                for (int32_t i = 0; i < Length(lakes); ++i) {
                    const RValue* kind = Member(At(lakes, i), "kind");
                    if (!IsStruct(At(lakes, i)) || !IsWhole(kind) || Num(kind) < 0 || Num(kind) >= ctx_.lakeKinds)
                        return where + ".lakes";
                }
            }
            const RValue* stones = Member(c, "stones");
            if (stones != nullptr) {
                if (!IsArray(stones)) return where + ".stones";
                for (int32_t i = 0; i < Length(stones); ++i) {
                    const RValue* kind = Member(At(stones, i), "kind");
                    if (!IsStruct(At(stones, i)) || !IsWhole(kind) || Num(kind) < 0 || Num(kind) > 6)
                        return where + ".stones";
                }
            }
            const RValue* cellsList = Member(c, "stone_cells");
            if (cellsList != nullptr) {
                if (!IsArray(cellsList)) return where + ".stone_cells";
                for (int32_t i = 0; i < Length(cellsList); ++i) {
                    const RValue* s = At(cellsList, i);
                    if (!IsStruct(s) || !IsWhole(Member(s, "col")) || !IsWhole(Member(s, "row")))
                        return where + ".stone_cells";
                }
            }
        }
        return {};
    }

    std::string Water(const RValue* water, const RValue* world) {
        if (!IsArray(water)) return "water";
        const RValue* chunks = Member(world, "chunks");
        for (int32_t i = 0; i < Length(water); ++i) {
            const RValue* e = At(water, i);
            if (!IsStruct(e)) return "water";
            const RValue* cx = Member(e, "lake_cx");
            if (e->pObj->FindVariable("lake_cx") != nullptr) {
                if (!IsWhole(cx) || std::fabs(Num(cx)) > 1e15) return "water.lake_cx";
                const std::string key = "c" + std::to_string((long long)Num(cx));
                const RValue* lakes = Member(Member(chunks, key.c_str()), "lakes");
                const RValue* k = Member(e, "lake");
                if (!IsArray(lakes) || !IsWhole(k) || Num(k) < 0 || Num(k) >= Length(lakes)) return "water.lake";
            } else if (!IsNum(Member(e, "cx")) || !IsNum(Member(e, "idx"))) {
                return "water.cx";
            }
        }
        return {};
    }

    bool Sprite(const RValue* name) { return IsText(name) && ctx_.spriteExists(Text(name)); }

    std::string Forest(const RValue* f) {
        if (!IsStruct(f)) return "forest";
        if (!IsNum(Member(f, "camera_x")) || !IsNum(Member(f, "camera_y"))) return "forest.camera_x";
        const RValue* chunks = Member(f, "chunks");
        if (!IsStruct(chunks)) return "forest.chunks";
        for (const std::string& key : Names(self, other, chunks)) {
            const std::string where = "forest.chunks." + key;
            const RValue* c = Member(chunks, key.c_str());
            if (!IsStruct(c)) return where;
            for (const char* list : {"trees", "small_trees", "stumps", "bushes", "plants", "decor_trees"}) {
                const RValue* a = Member(c, list);
                const bool optional = list[0] == 'b' || list[0] == 'p' || list[0] == 'd';
                if (a == nullptr && optional) continue;
                if (!IsArray(a)) return where + "." + list;
                for (int32_t i = 0; i < Length(a); ++i) {
                    const RValue* r = At(a, i);
                    if (!IsStruct(r) || !IsNum(Member(r, "x")) || !IsNum(Member(r, "y"))) return where + "." + list;
                    if (list[0] == 't' || list[1] == 'm') {
                        if (!Sprite(Member(r, "sprite"))) return where + "." + list + ".sprite";
                    }
                    if (list[0] == 't' || list[1] == 't') {
                        if (!IsNum(Member(r, "id"))) return where + "." + list + ".id";
                    }
                    if (list[1] == 't') {
                        const RValue* part = Member(r, "part");
                        if (!IsWhole(part) || Num(part) < 0 || (ctx_.stumpParts >= 0 && Num(part) >= ctx_.stumpParts))
                            return where + ".stumps.part";
                    }
                }
            }
        }
        return {};
    }

    std::string Mycelium(const RValue* m) {
        if (!IsStruct(m)) return "mycelium";
        const RValue* growths = Member(m, "growths");
        if (!IsArray(growths)) return "mycelium.growths";
        for (int32_t i = 0; i < Length(growths); ++i)
            if (!IsArray(Member(At(growths, i), "branches"))) return "mycelium.growths.branches";
        const RValue* knots = Member(m, "knots");
        if (!IsArray(knots)) return "mycelium.knots";
        for (int32_t i = 0; i < Length(knots); ++i) {
            const RValue* k = At(knots, i);
            if (!IsStruct(k) || !IsNum(Member(k, "x")) || !IsNum(Member(k, "y"))) return "mycelium.knots";
        }
        return {};
    }

    std::string Mushrooms(const RValue* list) {
        if (!IsArray(list)) return "mushrooms";
        for (int32_t i = 0; i < Length(list); ++i) {
            const RValue* r = At(list, i);
            const RValue* type = Member(r, "type");
            if (!IsStruct(r) || !IsWhole(type) || Num(type) < 0 || Num(type) > 7) return "mushrooms.type";
            if (!IsNum(Member(r, "x")) || !IsNum(Member(r, "y"))) return "mushrooms.x";
            const RValue* host = Member(r, "host");
            if (host != nullptr && !IsNum(host)) return "mushrooms.host";
        }
        return {};
    }

    std::string State(const RValue* s) {
        if (!IsStruct(s)) return "state";
        for (const char* n : {"start_x", "food", "water_free", "length_px", "points_awarded", "upgrade_points"})
            if (!IsNum(Member(s, n))) return std::string("state.") + n;
        if (!IsStruct(Member(s, "upgrade_levels"))) return "state.upgrade_levels";
        for (const char* n : {"cave_perks", "cave_taken"}) {
            const RValue* v = Member(s, n);
            if (v != nullptr && !IsStruct(v)) return std::string("state.") + n;
        }
        const RValue* wi = Member(s, "water_infinite");
        if (wi != nullptr && !IsBoolish(wi)) return "state.water_infinite";
        for (auto [n, count] : {std::pair<const char*, int>{"cam_box", 4}, {"wind", 3}}) {
            const RValue* a = Member(s, n);
            if (!IsArray(a) || Length(a) != count) return std::string("state.") + n;
            for (int32_t i = 0; i < count; ++i)
                if (!IsNum(At(a, i))) return std::string("state.") + n;
        }
        const RValue* t = Member(s, "timers");
        if (!IsStruct(t)) return "state.timers";
        for (const char* n : {"hedgehog", "squirrel", "crow", "leaf", "worm"})
            if (!IsNum(Member(t, n))) return std::string("state.timers.") + n;
        const RValue* boar = Member(t, "boar");
        if (boar != nullptr && !IsNum(boar)) return "state.timers.boar";
        if (!IsArray(Member(t, "experience_crows"))) return "state.timers.experience_crows";
        const RValue* tut = Member(s, "tutorial");
        if (!IsStruct(tut)) return "state.tutorial";
        if (!IsStruct(Member(tut, "tips"))) return "state.tutorial.tips";
        if (!IsStruct(Member(tut, "events"))) return "state.tutorial.events";
        for (const char* n : {"ate", "drank", "hand_done"})
            if (!IsBoolish(Member(tut, n))) return std::string("state.tutorial.") + n;
        const RValue* tasks = Member(s, "tasks");
        if (IsStruct(tasks)) {
            if (!IsStruct(Member(tasks, "stats"))) return "state.tasks.stats";
            if (!IsStruct(Member(tasks, "done"))) return "state.tasks.done";
            if (!IsBoolish(Member(tasks, "open"))) return "state.tasks.open";
            if (!IsBoolish(Member(tasks, "shown"))) return "state.tasks.shown";
            const RValue* popup = Member(tasks, "popup");
            if (popup != nullptr && !IsText(popup)) return "state.tasks.popup";
            for (const char* n : {"goals", "goal_open"}) {
                const RValue* v = Member(tasks, n);
                if (v != nullptr && !IsStruct(v)) return std::string("state.tasks.") + n;
            }
        }
        return {};
    }
};

}  // namespace

std::string CheckSaveDocument(CInstance* self, CInstance* other, const RValue& doc, const CheckContext& ctx) {
    return Checker(self, other, ctx).Run(doc);
}

bool IsPointList(const RValue& points) {
    if (!IsArray(&points) || Length(&points) == 0) return false;
    for (int32_t i = 0; i < Length(&points); ++i) {
        const RValue* p = At(&points, i);
        if (!IsStruct(p) || !IsFinite(Member(p, "x")) || !IsFinite(Member(p, "y"))) return false;
    }
    return true;
}

}  // namespace check
}  // namespace scr_save
