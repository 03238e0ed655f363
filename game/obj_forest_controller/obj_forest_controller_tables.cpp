// obj_forest_controller: the part tables cut from the flora sheets (bushes,
// plants, decor trees, roots, stumps with their slots) and the pickers that
// choose their rows: by weight, and the roots by tree sprite.
#include "game/obj_forest_controller/obj_forest_controller.h"

namespace obj_forest_controller {
// Turns constant tables of sheet rectangles into script arrays and structs, and picks rows from
// such arrays at random. Each builder makes fresh structs on every call and returns them; keeping
// the result is up to the caller. The pickers work on the kept arrays, so bush_parts and
// root_parts must be set on the calling instance before bush_pick and tree_roots_pick run. The
// weighted pickers return a row's index, while tree_roots_pick returns the row struct.
extern ::vnl::UnitRecords vnl_unit;

namespace tables {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_VAR(bush_parts);
VNL_VAR(root_parts);
VNL_VAR(wide);
VNL_VAR(medium);
VNL_VAR(small);
VNL_VAR(left);
VNL_VAR(top);
VNL_VAR(w);
VNL_VAR(h);
VNL_VAR(weight);
VNL_VAR(sprite);
VNL_VAR(ax);
VNL_VAR(root_ax);
VNL_VAR(consume);
VNL_VAR(slots);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(face);
VNL_STRING(stump, "stump");
VNL_STRING(fallen, "fallen");
VNL_STRING(log, "log");

namespace {

struct Flora {
    double left, top, w, h, weight;
};
struct DecorTree {
    double sprite, left, top, w, h, weight;
};
struct Root {
    double left, top, w, h, ax;
};
// In the rows below, face is 1 or -1.
struct Slot {
    double x, y, face;
};
struct StumpRow {
    double left, w;
    bool hasRoots;
    double rootAx;
    const vnl::ConstString* consume;
    // Room for the longest row, the log with four slots. Shorter rows leave the rest zeroed, and
    // slotCount keeps StumpParts from copying those.
    Slot slots[4];
    int slotCount;
};

// The weights add up to 18, so the fourth row (weight 1) comes up once in 18 picks on average and
// a row of weight 3 once in 6.
constexpr Flora kBushes[] = {
    {6, 39, 187, 35, 3},  {208, 48, 220, 26, 3}, {441, 25, 347, 49, 2}, {0, 99, 713, 49, 1},
    {16, 155, 123, 67, 3}, {166, 148, 132, 74, 3}, {343, 160, 92, 62, 3},
};
// Twelve rows of weight 3 and four of weight 1 make a total of 40: under a weighted pick the last
// four together come up in 10% of cases.
constexpr Flora kPlants[] = {
    {121, 6, 11, 28, 3},  {121, 43, 11, 28, 3}, {121, 80, 11, 28, 3}, {142, 2, 15, 33, 3},
    {142, 39, 15, 33, 3}, {142, 76, 15, 33, 3}, {172, 4, 9, 31, 3},   {172, 41, 9, 31, 3},
    {172, 78, 9, 31, 3},  {190, 22, 15, 13, 3}, {190, 59, 15, 13, 3}, {190, 96, 15, 13, 3},
    {263, 56, 21, 53, 1}, {335, 0, 27, 109, 1}, {407, 56, 21, 53, 1}, {479, 0, 27, 109, 1},
};
// The rows are spread over two sheets, so each one also names its sprite.
constexpr DecorTree kDecorTrees[] = {
    {kSprDecorTrees1, 273, 122, 136, 245, 2}, {kSprDecorTrees1, 458, 148, 113, 219, 2},
    {kSprDecorTrees1, 632, 215, 51, 152, 2},  {kSprDecorTrees1, 715, 215, 51, 152, 2},
    {kSprDecorTrees2, 73, 7, 203, 485, 1},    {kSprDecorTrees2, 332, 142, 181, 350, 1},
    {kSprDecorTrees2, 524, 246, 136, 246, 2}, {kSprDecorTrees2, 688, 270, 113, 222, 2},
    {kSprDecorTrees2, 819, 295, 136, 197, 2}, {kSprDecorTrees2, 962, 284, 113, 208, 2},
};
// Root rows carry no weight; tree_roots_pick gives each row of a list the same chance.
constexpr Root kRootsWide[] = {{16, 7, 348, 212, 183}, {44, 256, 276, 239, 152}};
constexpr Root kRootsMedium[] = {{448, 8, 211, 189, 110}, {448, 247, 202, 213, 112}, {452, 501, 195, 239, 112}};
constexpr Root kRootsSmall[] = {{778, 13, 106, 112, 53}, {771, 191, 113, 118, 57}};

vnl::Local NewStruct(CInstance* self, CInstance* other) { return vnl::EmptyStruct(self, other, fn_NewVNLObject); }

// Keeps the order of the constant rows, so an index from WeightedPick also points at the matching
// row of the constant table.
vnl::Local FloraTable(CInstance* self, CInstance* other, const Flora* rows, int n) {
    vnl::Local table = vnl::Array(self);
    for (int i = 0; i < n; ++i) {
        // A new struct for each row: structs are held by reference, so a shared one would leave
        // every entry showing the last row's values.
        vnl::Local r = NewStruct(self, other);
        vnl::SetOn(r, var_left, rows[i].left);
        vnl::SetOn(r, var_top, rows[i].top);
        vnl::SetOn(r, var_w, rows[i].w);
        vnl::SetOn(r, var_h, rows[i].h);
        vnl::SetOn(r, var_weight, rows[i].weight);
        VNL_CALL(array_push, table, r);
    }
    return table;
}

vnl::Local RootList(CInstance* self, CInstance* other, const Root* rows, int n) {
    vnl::Local list = vnl::Array(self);
    for (int i = 0; i < n; ++i) {
        vnl::Local r = NewStruct(self, other);
        vnl::SetOn(r, var_left, rows[i].left);
        vnl::SetOn(r, var_top, rows[i].top);
        vnl::SetOn(r, var_w, rows[i].w);
        vnl::SetOn(r, var_h, rows[i].h);
        vnl::SetOn(r, var_ax, rows[i].ax);
        VNL_CALL(array_push, list, r);
    }
    return list;
}

// The weighted pick over a table of rows with a weight: r drawn from
// [0, total), each row's weight taken off in turn; the row that drives r
// below 0, else row 0.
vnl::Local WeightedPick(CInstance* self, CInstance* other, const RValue& parts) {
    const vnl::Local n = VNL_CALL(array_length, parts);
    const int count = int(vnl::Real(n));
    // Summed afresh on each pick, so changed weights or added rows count at once.
    vnl::Local total = 0;
    for (int i = 0; i < count; ++i) vnl::AddTo(total, vnl::GetOn(vnl::Item(parts, i), var_weight));
    vnl::Local r = VNL_CALL(random, total);
    for (int i = 0; i < count; ++i) {
        // With the bush weights and r = 10, the remainders are 7, 4, 2, 1 and then -2, so index 4
        // is returned.
        vnl::SubFrom(r, vnl::GetOn(vnl::Item(parts, i), var_weight));
        // Strictly below 0, so a row covers exactly its weight: with a first weight of 3, r = 2.9
        // picks row 0 and r = 3 goes on to row 1.
        if (vnl::Less(r, 0)) return vnl::Local(i);
    }
    // Reached when no row takes r below 0, as with an empty table or weights that are all 0. A
    // caller that indexes with the result needs at least one row.
    return vnl::Local(0);
}

}  // namespace

vnl::Local BushParts(CInstance* self, CInstance* other) {
    // The count follows from the array itself, so rows can be added to kBushes without a change
    // here.
    return FloraTable(self, other, kBushes, int(sizeof kBushes / sizeof kBushes[0]));
}

vnl::Local PlantParts(CInstance* self, CInstance* other) {
    return FloraTable(self, other, kPlants, int(sizeof kPlants / sizeof kPlants[0]));
}

// Has its own loop because these rows also carry a sprite, which FloraTable does not copy.
vnl::Local DecorTreeParts(CInstance* self, CInstance* other) {
    vnl::Local table = vnl::Array(self);
    for (const DecorTree& d : kDecorTrees) {
        vnl::Local r = NewStruct(self, other);
        vnl::SetOn(r, var_sprite, d.sprite);
        vnl::SetOn(r, var_left, d.left);
        vnl::SetOn(r, var_top, d.top);
        vnl::SetOn(r, var_w, d.w);
        vnl::SetOn(r, var_h, d.h);
        vnl::SetOn(r, var_weight, d.weight);
        VNL_CALL(array_push, table, r);
    }
    return table;
}

vnl::Local RootParts(CInstance* self, CInstance* other) {
    vnl::Local sets = NewStruct(self, other);
    // The row counts are written by hand here and in the next two calls: a root added to or taken
    // from a constant list needs its number changed too.
    vnl::SetOn(sets, var_wide, RootList(self, other, kRootsWide, 2));
    vnl::SetOn(sets, var_medium, RootList(self, other, kRootsMedium, 3));
    vnl::SetOn(sets, var_small, RootList(self, other, kRootsSmall, 2));
    return sets;
}

vnl::Local StumpParts(CInstance* self, CInstance* other) {
    // The last number of each row must match the slots listed before it: the fallen row lists
    // three and ends in 3.
    const StumpRow rows[] = {
        {4, 150, true, 75, &str_stump, {{111, 122, 1}}, 1},
        {199, 149, true, 75, &str_stump, {{109, 122, 1}}, 1},
        {387, 361, true, 290, &str_fallen, {{70, 140, -1}, {160, 112, 1}, {323, 135, 1}}, 3},
        {786, 474, false, 0, &str_log, {{160, 121, -1}, {230, 124, 1}, {380, 130, -1}, {425, 132, 1}}, 4},
    };
    vnl::Local table = vnl::Array(self);
    for (const StumpRow& s : rows) {
        vnl::Local r = NewStruct(self, other);
        vnl::SetOn(r, var_left, s.left);
        vnl::SetOn(r, var_w, s.w);
        // The log has no roots: its root axis is undefined.
        vnl::SetOn(r, var_root_ax, s.hasRoots ? vnl::Local(s.rootAx) : vnl::Local());
        vnl::SetOn(r, var_consume, *s.consume);
        vnl::Local slots = vnl::Array(self);
        for (int i = 0; i < s.slotCount; ++i) {
            vnl::Local slot = NewStruct(self, other);
            vnl::SetOn(slot, var_x, s.slots[i].x);
            vnl::SetOn(slot, var_y, s.slots[i].y);
            vnl::SetOn(slot, var_face, s.slots[i].face);
            VNL_CALL(array_push, slots, slot);
        }
        vnl::SetOn(r, var_slots, slots);
        VNL_CALL(array_push, table, r);
    }
    return table;
}

// bush_pick(): a row of bush_parts by weight.
VNL_SCRIPT(bush_pick) {
    VNL_LINE(1);
    // The result is an index into bush_parts, not the row struct.
    VNL_RETURN(WeightedPick(self, other, vnl::Get(self, var_bush_parts)));
}

// part_pick(parts): a row of parts by weight.
VNL_SCRIPT(part_pick) {
    VNL_LINE(10);
    // Takes any array whose rows have a weight; the lists from RootList have none.
    VNL_RETURN(WeightedPick(self, other, VNL_ARG(0)));
}

// tree_roots_pick(sprite): a row of the roots list that suits the tree
// sprite (the row itself, shared), or undefined for a sprite without roots.
VNL_SCRIPT(tree_roots_pick) {
    VNL_LINE(20);
    const vnl::Local sprite(VNL_ARG(0));
    const vnl::Local sets = vnl::Get(self, var_root_parts);
    vnl::Local list;
    // Sprites 110 and 111 share the wide list, 112 uses medium and 118 small. A new tree sprite
    // gets no roots until it is added to this chain.
    if (vnl::Equal(sprite, 110) || vnl::Equal(sprite, 111)) {
        list = vnl::GetOn(sets, var_wide);
    } else if (vnl::Equal(sprite, 112)) {
        list = vnl::GetOn(sets, var_medium);
    } else if (vnl::Equal(sprite, 118)) {
        list = vnl::GetOn(sets, var_small);
    } else {
        VNL_RETURN(vnl::Local());
    }
    VNL_LINE(24);
    // irandom includes its upper bound, hence the length less 1: the three medium roots give 0, 1
    // or 2.
    VNL_RETURN(vnl::Item(list, VNL_CALL(irandom, vnl::Sub(VNL_CALL(array_length, list), 1))));
}

}  // namespace tables
}  // namespace obj_forest_controller
