// scr_save: the check of a parsed save document before anything of the
// running game is replaced. The loader replaces state step by step with
// nothing to roll back to, and much of what it restores is taken as stored
// (the world's chunks, the mushrooms, the knots, the tutorial), so every
// member that the loader or the loaded game reads must be there with its
// kind and within a range the game can run on; a document that fails is
// refused whole.
//
// The rules are data: one table per record kind (below), walked by one
// checker. What a table cannot say (a chunk key that must match its index,
// an index into a table of the running game, a length that follows from
// two other members) is checked after the table, by the record's own
// function in the checker.
#include "game/scr_save/scr_save_check.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runner/Code/RefCountedArray.h"

namespace scr_save {
extern ::vnl::UnitRecords vnl_unit;

namespace check {

VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");

namespace {

// ---- reading values ----------------------------------------------------------------------------

const RValue* Member(const RValue* v, const char* name) {
    if (v == nullptr || RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr) return nullptr;
    const RValue* m = v->pObj->FindVariable(name);
    if (m == nullptr) return nullptr;
    const uint32_t k = RValue_Kind(m);
    if (k == VALUE_UNDEFINED || k == VALUE_UNSET || k == VALUE_NULL) return nullptr;
    if (k == VALUE_PTR && m->ptr == nullptr) return nullptr;
    return m;
}
bool IsStruct(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr; }
bool IsArray(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr; }
bool IsNum(const RValue* v) {
    if (v == nullptr) return false;
    const uint32_t k = RValue_Kind(v);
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

// A prefix letter followed by a whole number (a minus sign allowed), and that number.
bool IndexKey(const std::string& key, char prefix, long long* index) {
    if (key.size() < 2 || key[0] != prefix) return false;
    size_t i = 1;
    if (key[i] == '-') ++i;
    if (i >= key.size() || key.size() - i > 15) return false;
    if (key[i] == '0' && key.size() - i > 1) return false;  // "c01" is not the key string() makes
    for (size_t j = i; j < key.size(); ++j)
        if (key[j] < '0' || key[j] > '9') return false;
    *index = std::stoll(key.substr(1));
    return !(*index == 0 && key[1] == '-');
}

// ---- the rules ---------------------------------------------------------------------------------

// What a member must be. Number: finite, within [lo, hi]. Whole: the same
// and integral. Flag: a bool, or a finite number read as one. Text: a
// string of at most hi bytes. Record: a struct, checked by its table. List
// and Map: an array or a struct of at most hi elements, each a record of
// its table or, without one, of the element kind within [elo, ehi]. Any:
// present, of any kind (the loader replaces or rebuilds it).
enum class K : uint8_t { Number, Whole, Flag, Text, Record, List, Map, Any };

struct Table;
struct Rule {
    const char* name;
    K kind;
    bool optional;  // may be missing or null: the loader's default applies
    double lo, hi;
    const Table* table;
    K elem;
    double elo, ehi;
    bool ignoredOtherwise = false;  // a record that the loader ignores when it is no struct
};
struct Table {
    const char* kind;
    std::vector<Rule> rules;
};

// The world's bottom line: a bound that the checker replaces by the
// document's own world.bottom_y once that is checked.
constexpr double kBottom = std::numeric_limits<double>::max();
constexpr double X = kMaxWorldX;
constexpr double kMinY = kMinWorldY;
constexpr double kBig = 1e12;     // amounts, lengths, counters
constexpr double kFrames = 1e9;   // timers in frames, either way
constexpr double kItems = 1e6;    // entries of one list
constexpr double kCells = 1e8;    // tiles of one chunk

Rule Number(const char* n, double lo, double hi) { return {n, K::Number, false, lo, hi, nullptr, K::Any, 0, 0}; }
Rule Whole(const char* n, double lo, double hi) { return {n, K::Whole, false, lo, hi, nullptr, K::Any, 0, 0}; }
Rule Flag(const char* n) { return {n, K::Flag, false, 0, 0, nullptr, K::Any, 0, 0}; }
Rule Text(const char* n, double maxBytes) { return {n, K::Text, false, 0, maxBytes, nullptr, K::Any, 0, 0}; }
Rule Any(const char* n) { return {n, K::Any, false, 0, 0, nullptr, K::Any, 0, 0}; }
Rule Record(const char* n, const Table& t) { return {n, K::Record, false, 0, 0, &t, K::Any, 0, 0}; }
Rule List(const char* n, const Table& t, double lo, double hi) { return {n, K::List, false, lo, hi, &t, K::Any, 0, 0}; }
Rule Values(const char* n, K elem, double elo, double ehi, double lo, double hi) {
    return {n, K::List, false, lo, hi, nullptr, elem, elo, ehi};
}
Rule Map(const char* n, const Table& t, double hi) { return {n, K::Map, false, 0, hi, &t, K::Any, 0, 0}; }
Rule MapOf(const char* n, K elem, double elo, double ehi, double hi) {
    return {n, K::Map, false, 0, hi, nullptr, elem, elo, ehi};
}
Rule Optional(Rule r) {
    r.optional = true;
    return r;
}
// A record the loader reads only when it is one, and otherwise leaves as a
// new game has it.
Rule IfRecord(const char* n, const Table& t) {
    Rule r = Optional(Record(n, t));
    r.ignoredOtherwise = true;
    return r;
}

// -- the world (written whole) --

const Table kFood{"food", {
    Number("x", -X, X), Number("y", kMinY, kBottom),
    Whole("kind", 0, 1e3),  // and below the number of food kinds
    Whole("cell", 0, 1e4),
    Optional(Flag("collected")),
}};
const Table kBone{"bone", {
    Number("x", -X, X), Number("y", kMinY, kBottom), Number("w", 0, 1e4), Number("h", 0, 1e4),
    Whole("kind", 0, 1e3), Number("flip", -1, 1),
}};
// A loose stone; the start lake leaves one without a position alone. Its
// motion is reset by the loader.
const Table kLooseStone{"loose stone", {
    Whole("kind", 0, 6),
    Optional(Whole("cx", -X, X)), Optional(Number("x", -X, X)), Optional(Number("y", kMinY, kBottom)),
    Optional(Number("angle", -1e9, 1e9)), Optional(Number("side", -1, 1)), Optional(Number("width", 0, 1e4)),
    Optional(Number("left", -1e6, 1e6)),
}};
const Table kLake{"lake", {
    Whole("cx", -X, X),  // and the index of its own chunk
    Whole("seed", -kBig, kBig),
    Whole("kind", 0, 1e3),  // and below the number of lake kinds
    Number("x", -X, X), Number("y", kMinY, kBottom),
    Number("body_x", -X, X), Number("body_y", kMinY, kBottom), Number("body_w", 0, 1e5), Number("body_h", 0, 1e5),
    Number("amount", 0, kBig), Number("full", 0, kBig), Flag("connected"),
    Optional(Whole("flare_seq", 0, kBig)),
}};
const Table kStoneCell{"stone cell", {
    Whole("col", -X, X), Whole("row", 0, kCells), Whole("tc", -1, 1e4), Whole("tr", -1, 1e4),
    Optional(Flag("deep")), Optional(Whole("band", 0, 1e4)),
}};
const Table kWorldChunk{"world chunk", {
    Whole("cx", -X, X),  // and the index its key names
    Whole("rows", 0, kCells),  // and a multiple of the world's layer rows
    Values("tiles", K::Whole, -1, 3, 0, kCells),  // these three: rows × cols entries
    Values("amount", K::Number, 0, kBig, 0, kCells),
    Values("connected", K::Flag, 0, 0, 0, kCells),
    List("foods", kFood, 0, kItems), List("bones", kBone, 0, kItems), List("stones", kLooseStone, 0, kItems),
    List("lakes", kLake, 0, kItems), List("stone_cells", kStoneCell, 0, kItems),
    Optional(MapOf("clusters_done", K::Any, 0, 0, kItems)),
}};
const Table kWorld{"world", {
    Number("tile", 1, 4096), Whole("cols", 1, 4096),
    Number("chunk_w", 1, 4096 * 4096),  // and cols × tile
    Number("surface_y", -1e6, 1e6), Whole("rows", 1, 1e7),
    Number("bottom_y", -1e6, 1e12),  // and surface_y + rows × tile
    Number("water_row", -kBig, kBig), Whole("hard_row", 0, 1e7), Whole("layer_rows", 1, 1e5),
    Whole("seed", -1e9, 1e9), Any("turf"), Number("start_x", -X, X),
    Map("chunks", kWorldChunk, kItems),
    Values("chunk_index", K::Whole, -X, X, 0, kItems),
}};

// -- water sources (checked by the checker: a lake by its chunk, a tile by its own) --

const Table kWater{"water source", {}};

// -- the forest surface --

const Table kRootsPart{"roots", {
    Number("left", 0, 1e5), Number("top", 0, 1e5), Number("w", 0, 1e5), Number("h", 0, 1e5),
    Number("ax", -1e5, 1e5),
}};
const Table kStumpRoots{"stump roots", {
    Number("x", -X, X), Number("y", kMinY, kBottom), Number("flip", -1, 1), Optional(Record("roots", kRootsPart)),
}};
const Table kTree{"tree", {
    Whole("id", 0, 1e7), Text("sprite", 256),  // and a sprite's name
    Number("x", -X, X), Number("y", kMinY, kBottom), Optional(Any("flip")),
    Optional(Record("roots", kRootsPart)), Optional(Number("consume", -kBig, kBig)),
}};
const Table kSmallTree{"small tree", {
    Text("sprite", 256),  // and a sprite's name
    Number("x", -X, X), Number("y", kMinY, kBottom), Optional(Any("flip")), Optional(Record("roots", kRootsPart)),
}};
const Table kStump{"stump", {
    Whole("id", 0, 1e7),
    Whole("part", 0, 1e4),  // and below the number of stump parts
    Number("x", -X, X), Number("y", kMinY, kBottom), Optional(Any("flip")),
    Optional(Record("roots", kStumpRoots)), Optional(Number("consume", -kBig, kBig)), Optional(Flag("start")),
}};
// A bush, a plant or a decor tree; its part is an index into its own table.
const Table kProp{"surface part", {
    Whole("part", 0, 1e4), Number("x", -X, X), Number("y", kMinY, kBottom), Optional(Any("flip")),
}};
const Table kSurfaceChunk{"surface chunk", {
    List("trees", kTree, 0, kItems), List("small_trees", kSmallTree, 0, kItems), List("stumps", kStump, 0, kItems),
    Optional(List("bushes", kProp, 0, kItems)), Optional(List("plants", kProp, 0, kItems)),
    Optional(List("decor_trees", kProp, 0, kItems)),
}};
const Table kForest{"forest", {
    Number("camera_x", -X, X), Number("camera_y", kMinY, kBottom), Map("chunks", kSurfaceChunk, kItems),
}};

// -- the mycelium --

const Table kPoint{"point", {Number("x", -X, X), Number("y", kMinY, kBottom)}};
const Table kBranch{"branch", {
    List("points", kPoint, 1, 1e5),  // and at most kMaxBranchLength long
    Number("start", 0, 1e7), Number("width", 0, 256), Flag("shoved"), Whole("swept", -1, kCells),
}};
const Table kGrowth{"growth", {List("branches", kBranch, 0, 1e4)}};
const Table kSmallShroom{"knot mushroom", {Whole("kind", 0, 1e4), Whole("cell", 0, 1e6)}};
// A knot without its small mushroom is drawn without one; with one, the
// mushroom grows from the knot's birth time.
const Table kKnot{"knot", {
    Number("x", -X, X), Number("y", kMinY, kBottom), Optional(Record("shroom", kSmallShroom)),
    Optional(Number("born", -kBig, kBig)),  // and there when the shroom is
}};
const Table kMycelium{"mycelium", {List("growths", kGrowth, 0, 1e5), List("knots", kKnot, 0, kItems)}};

// -- the mushrooms (taken as stored: every member the game reads) --

const Table kFly{"fly", {
    Number("angle", -1e9, 1e9), Number("radius", 0, 1e4), Number("speed", -1e4, 1e4), Number("bob", -1e9, 1e9),
}};
const Table kMushroom{"mushroom", {
    Whole("type", 0, 7),
    Whole("variant", 0, 1e3),  // and below the number of the type's variants
    Number("x", -X, X), Number("y", kMinY, kBottom),
    Flag("active"), Number("timer", -kFrames, kFrames), Number("charges", 0, 1e6), List("flies", kFly, 0, 256),
    Number("side", -1, 1), Number("hold_angle", -1e9, 1e9), Number("hold_xscale", -1e4, 1e4),
    Number("hold_yscale", -1e4, 1e4), Number("flash", -kFrames, kFrames),
    Optional(Whole("host", -1, 1e7)),
    Optional(Number("regen_timer", -kFrames, kFrames)), Optional(Number("frame", 0, 1e6)),
    Optional(Number("mirror", -1e4, 1e4)), Optional(Number("grab_x", -X, X)),
    Optional(Number("grab_y", kMinY, kBottom)),
}};

// -- the game-wide state --

const Table kTimers{"timers", {
    Number("hedgehog", -kFrames, kFrames), Optional(Number("boar", -kFrames, kFrames)),
    Number("squirrel", -kFrames, kFrames), Number("crow", -kFrames, kFrames),
    Values("experience_crows", K::Number, -kFrames, kFrames, 0, 1024), Number("leaf", -kFrames, kFrames),
    Number("worm", -kFrames, kFrames),
}};
const Table kTip{"tip", {
    Whole("state", 0, 2), Number("alpha", 0, 1), Number("timer", -kFrames, kFrames), Text("anchor", 64),
    Number("x", -kBig, kBig), Number("y", -kBig, kBig),
}};
const Table kEvent{"tutorial event", {Number("x", -kBig, kBig), Number("y", -kBig, kBig)}};
const Table kTutorial{"tutorial", {
    Map("tips", kTip, 1e4), Map("events", kEvent, 1e4), Flag("ate"), Flag("drank"), Flag("hand_done"),
}};
const Table kGoals{"goals", {Optional(Flag("migration")), Optional(Flag("magic"))}};
const Table kTasks{"tasks", {
    MapOf("stats", K::Number, -kBig, kBig, 1e4), MapOf("done", K::Flag, 0, 0, 1e4), Flag("open"), Flag("shown"),
    Optional(Whole("stage", 0, 1e4)), Optional(Record("goals", kGoals)), Optional(Text("popup", 256)),
    Optional(Record("goal_open", kGoals)),
}};
const Table kState{"state", {
    Number("start_x", -X, X), Number("food", 0, kBig), Number("water_free", 0, kBig), Optional(Flag("water_infinite")),
    Optional(MapOf("cave_perks", K::Flag, 0, 0, 1e4)), Optional(MapOf("cave_taken", K::Flag, 0, 0, kItems)),
    Number("length_px", 0, kBig), Number("points_awarded", 0, kBig), Number("upgrade_points", 0, kBig),
    MapOf("upgrade_levels", K::Number, 0, 1e4, 1e4),
    Values("cam_box", K::Number, -X, X, 4, 4),  // x1 ≤ x2 and y1 ≤ y2, the ys within the world
    Values("wind", K::Number, -1e9, 1e9, 3, 3),  // direction -1 or 1, speed 0 to 64, a timer
    Record("timers", kTimers), Record("tutorial", kTutorial), IfRecord("tasks", kTasks),
}};

// -- the document --

const Table kDocument{"save document", {
    Text("name", 1024), Record("world", kWorld), List("water", kWater, 0, kItems), Record("forest", kForest),
    Record("mycelium", kMycelium), List("mushrooms", kMushroom, 0, kItems), Record("state", kState),
}};

// ---- the checker -------------------------------------------------------------------------------

class Checker {
public:
    Checker(CInstance* self, CInstance* other, const CheckContext& ctx) : self(self), other(other), ctx_(ctx) {}

    std::string Run(const RValue& doc) {
        if (!IsStruct(&doc)) return "the document";
        // The world first: its own numbers bound everything else.
        const RValue* world = Member(&doc, "world");
        if (!IsStruct(world)) return "world";
        for (const char* n : {"surface_y", "rows", "tile", "bottom_y"}) {
            const Rule* r = Find(kWorld, n);
            if (!Value(*r, Member(world, n), std::string("world.") + n)) return bad_;
        }
        bottom_ = Num(Member(world, "bottom_y"));
        if (!RecordOf(kDocument, &doc, "")) return bad_;
        return {};
    }

private:
    CInstance* self;
    CInstance* other;
    const CheckContext& ctx_;
    double bottom_ = kBottom;
    std::string bad_;

    bool Fail(const std::string& where) {
        bad_ = where;
        return false;
    }
    static const Rule* Find(const Table& t, const char* name) {
        for (const Rule& r : t.rules)
            if (std::string(r.name) == name) return &r;
        return nullptr;
    }
    double Hi(double hi) const { return hi == kBottom ? bottom_ : hi; }

    bool Scalar(K kind, double lo, double hi, const RValue* v) const {
        switch (kind) {
            case K::Number: return IsFinite(v) && Num(v) >= lo && Num(v) <= Hi(hi);
            case K::Whole: return IsWhole(v) && Num(v) >= lo && Num(v) <= Hi(hi);
            case K::Flag: return v != nullptr && (RValue_Kind(v) == VALUE_BOOL || IsFinite(v));
            case K::Text: return IsText(v) && double(std::string(RValue_StringText(v)).size()) <= hi;
            case K::Any: return v != nullptr;
            default: return false;
        }
    }

    // One member by its rule; v is null when the member is missing.
    bool Value(const Rule& r, const RValue* v, const std::string& where) {
        if (v == nullptr) return r.optional || Fail(where);
        switch (r.kind) {
            case K::Record:
                if (!IsStruct(v)) return r.ignoredOtherwise || Fail(where);
                return RecordOf(*r.table, v, where);
            case K::List: {
                if (!IsArray(v) || Length(v) < r.lo || Length(v) > r.hi) return Fail(where);
                for (int32_t i = 0; i < Length(v); ++i) {
                    const RValue* e = At(v, i);
                    const std::string at = where + "." + std::to_string(i);
                    if (r.table != nullptr) {
                        if (!IsStruct(e) || !RecordOf(*r.table, e, at)) return bad_.empty() ? Fail(at) : false;
                    } else if (!Scalar(r.elem, r.elo, r.ehi, e)) {
                        return Fail(at);
                    }
                }
                return true;
            }
            case K::Map: {
                if (!IsStruct(v)) return Fail(where);
                const std::vector<std::string> keys = Names(self, other, v);
                if (double(keys.size()) > r.hi) return Fail(where);
                for (const std::string& key : keys) {
                    const RValue* e = v->pObj->FindVariable(key.c_str());
                    const std::string at = where + "." + key;
                    if (r.table != nullptr) {
                        if (!IsStruct(e) || !RecordOf(*r.table, e, at)) return bad_.empty() ? Fail(at) : false;
                        if (!KeyedRecord(*r.table, key, e, at)) return false;
                    } else if (r.elem != K::Any && !Scalar(r.elem, r.elo, r.ehi, e)) {
                        return Fail(at);
                    }
                }
                return true;
            }
            default:
                return Scalar(r.kind, r.lo, r.hi, v) || Fail(where);
        }
    }

    // A record: every rule of its table, then what the table cannot say.
    bool RecordOf(const Table& t, const RValue* rec, const std::string& where) {
        const std::string prefix = where.empty() ? "" : where + ".";
        for (const Rule& r : t.rules)
            if (!Value(r, Member(rec, r.name), prefix + r.name)) return false;
        if (&t == &kWorld) return World(rec, prefix);
        if (&t == &kDocument) return Document(rec);
        if (&t == &kTree || &t == &kSmallTree) return Sprite(Member(rec, "sprite")) || Fail(prefix + "sprite");
        if (&t == &kStump) return Index(Member(rec, "part"), ctx_.stumpParts) || Fail(prefix + "part");
        if (&t == &kBranch) return BranchLength(Member(rec, "points")) || Fail(prefix + "points");
        if (&t == &kMushroom) return Variant(rec) || Fail(prefix + "variant");
        if (&t == &kFood) return Index(Member(rec, "kind"), ctx_.foodKinds) || Fail(prefix + "kind");
        if (&t == &kLake) return Index(Member(rec, "kind"), ctx_.lakeKinds) || Fail(prefix + "kind");
        if (&t == &kKnot) return Member(rec, "shroom") == nullptr || Member(rec, "born") != nullptr || Fail(prefix + "born");
        if (&t == &kSurfaceChunk) return Props(rec, prefix);
        if (&t == &kState) return State(rec, prefix);
        return true;
    }

    // Records kept under a key that names them: a world chunk "c<cx>", a
    // surface chunk "s<index>".
    bool KeyedRecord(const Table& t, const std::string& key, const RValue* rec, const std::string& where) {
        long long index = 0;
        if (&t == &kSurfaceChunk) return IndexKey(key, 's', &index) || Fail(where);
        if (&t != &kWorldChunk) return true;
        if (!IndexKey(key, 'c', &index) || Num(Member(rec, "cx")) != double(index)) return Fail(where);
        for (const char* list : {"lakes"}) {
            const RValue* lakes = Member(rec, list);
            for (int32_t i = 0; i < Length(lakes); ++i)
                if (Num(Member(At(lakes, i), "cx")) != double(index))
                    return Fail(where + ".lakes." + std::to_string(i) + ".cx");
        }
        return true;
    }

    bool Index(const RValue* v, int count) const { return count < 0 || Num(v) < count; }
    bool Sprite(const RValue* name) const { return !ctx_.spriteExists || ctx_.spriteExists(Text(name)); }
    bool Variant(const RValue* m) const {
        if (!ctx_.mushroomVariants) return true;
        const int n = ctx_.mushroomVariants(int(Num(Member(m, "type"))));
        return n < 0 || Num(Member(m, "variant")) < std::max(1, n);
    }
    static bool BranchLength(const RValue* points) {
        double total = 0;
        for (int32_t i = 1; i < Length(points); ++i) {
            const RValue* a = At(points, i - 1);
            const RValue* b = At(points, i);
            total += std::hypot(Num(Member(b, "x")) - Num(Member(a, "x")), Num(Member(b, "y")) - Num(Member(a, "y")));
        }
        return total <= kMaxBranchLength;
    }

    // The world's numbers agree with each other; each chunk has the rows
    // and tiles they call for.
    bool World(const RValue* w, const std::string& prefix) {
        const double tile = Num(Member(w, "tile")), cols = Num(Member(w, "cols"));
        const double layerRows = Num(Member(w, "layer_rows"));
        if (Num(Member(w, "chunk_w")) != cols * tile) return Fail(prefix + "chunk_w");
        if (Num(Member(w, "bottom_y")) != Num(Member(w, "surface_y")) + Num(Member(w, "rows")) * tile)
            return Fail(prefix + "bottom_y");
        const RValue* chunks = Member(w, "chunks");
        for (const std::string& key : Names(self, other, chunks)) {
            const RValue* c = chunks->pObj->FindVariable(key.c_str());
            const std::string where = prefix + "chunks." + key;
            const double rows = Num(Member(c, "rows"));
            if (std::fmod(rows, layerRows) != 0 || rows * cols > kCells) return Fail(where + ".rows");
            for (const char* list : {"tiles", "amount", "connected"})
                if (double(Length(Member(c, list))) != rows * cols) return Fail(where + "." + list);
        }
        return true;
    }

    // Water sources: a lake by the chunk that holds it and its place there,
    // a tile by its chunk and its index among the chunk's tiles.
    bool Document(const RValue* doc) {
        const RValue* chunks = Member(Member(doc, "world"), "chunks");
        const RValue* water = Member(doc, "water");
        for (int32_t i = 0; i < Length(water); ++i) {
            const RValue* e = At(water, i);
            const std::string where = "water." + std::to_string(i);
            const bool isLake = e->pObj->FindVariable("lake_cx") != nullptr;
            const RValue* cx = Member(e, isLake ? "lake_cx" : "cx");
            if (!IsWhole(cx) || std::fabs(Num(cx)) > kMaxWorldX) return Fail(where + (isLake ? ".lake_cx" : ".cx"));
            const std::string key = "c" + std::to_string((long long)Num(cx));
            const RValue* chunk = Member(chunks, key.c_str());
            const RValue* list = Member(chunk, isLake ? "lakes" : "tiles");
            const RValue* k = Member(e, isLake ? "lake" : "idx");
            if (!IsArray(list) || !IsWhole(k) || Num(k) < 0 || Num(k) >= Length(list))
                return Fail(where + (isLake ? ".lake" : ".idx"));
        }
        return true;
    }

    // A bush's, a plant's or a decor tree's part is a row of its own table.
    bool Props(const RValue* c, const std::string& prefix) {
        const std::pair<const char*, int> lists[] = {
            {"bushes", ctx_.bushParts}, {"plants", ctx_.plantParts}, {"decor_trees", ctx_.decorTreeParts}};
        for (const auto& [name, count] : lists) {
            const RValue* list = Member(c, name);
            if (list == nullptr) continue;
            for (int32_t i = 0; i < Length(list); ++i)
                if (!Index(Member(At(list, i), "part"), count))
                    return Fail(prefix + name + "." + std::to_string(i) + ".part");
        }
        return true;
    }

    // The camera box within the world and not inside out; the wind a
    // direction, a speed the game's tuning could roll and a timer.
    bool State(const RValue* s, const std::string& prefix) {
        const RValue* box = Member(s, "cam_box");
        const double x1 = Num(At(box, 0)), y1 = Num(At(box, 1)), x2 = Num(At(box, 2)), y2 = Num(At(box, 3));
        if (x1 > x2 || y1 > y2 || y1 < kMinY || y2 > bottom_) return Fail(prefix + "cam_box");
        const RValue* wind = Member(s, "wind");
        const double dir = Num(At(wind, 0)), speed = Num(At(wind, 1)), timer = Num(At(wind, 2));
        if ((dir != -1 && dir != 1) || speed < 0 || speed > 64 || timer < -1 || timer > kFrames)
            return Fail(prefix + "wind");
        return true;
    }
};

}  // namespace

std::string CheckSaveDocument(CInstance* self, CInstance* other, const RValue& doc, const CheckContext& ctx) {
    return Checker(self, other, ctx).Run(doc);
}

}  // namespace check
}  // namespace scr_save
