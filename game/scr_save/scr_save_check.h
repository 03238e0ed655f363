// scr_save: the check of a parsed save document (scr_save_check.cpp).
//
// Every record kind of the document has one table of rules, one row per
// member that the loader or the loaded game reads: its kind, whether it may
// be missing, and the range of values the game can live with. A member added
// to what save_game writes gets its row here, or the check refuses the
// documents that carry it in a form the game cannot run on.
#pragma once

#include <functional>
#include <string>

#include "runner/Script/CompiledGame.h"

namespace scr_save::check {

// What the check needs of the running game: the sizes of the tables that
// saved indices point into (-1 where the table is not there: the index is
// then only checked to be a small whole number), and whether a sprite of a
// name exists.
struct CheckContext {
    int stumpParts = -1;
    int bushParts = -1;
    int plantParts = -1;
    int decorTreeParts = -1;
    int lakeKinds = 3;
    int foodKinds = -1;
    std::function<bool(const std::string&)> spriteExists;
    // The number of variants of a mushroom type (-1 when unknown).
    std::function<int(int)> mushroomVariants;
};

// The world's extent for saved positions: x on either side of the origin,
// y from above the sky down to the world's bottom line.
inline constexpr double kMaxWorldX = 1e9;
inline constexpr double kMinWorldY = -1e6;
// Longest branch polyline a save may carry, in pixels.
inline constexpr double kMaxBranchLength = 1e6;

// Empty when the document holds every member that the loader and the loaded
// game read, of its kind and within its range; otherwise the first member
// found wrong, as a path ("world.chunks.c3.tiles").
std::string CheckSaveDocument(CInstance* self, CInstance* other, const RValue& doc, const CheckContext& ctx);

}  // namespace scr_save::check
