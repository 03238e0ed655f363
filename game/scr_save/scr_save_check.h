// scr_save: the check of a parsed save document (scr_save_check.cpp).
#pragma once

#include <functional>
#include <string>

#include "runner/Script/CompiledGame.h"

namespace scr_save::check {

// What the check needs of the running game: the number of stump parts of the
// forest controller (-1 when there is none), the number of lake kinds, and
// whether a sprite of a name exists.
struct CheckContext {
    int stumpParts = -1;
    int lakeKinds = 3;
    std::function<bool(const std::string&)> spriteExists;
};

// Empty when the document holds every member the loader reads plainly, with
// its type; otherwise the first member found wrong ("world.chunks.c3.tiles").
std::string CheckSaveDocument(CInstance* self, CInstance* other, const RValue& doc, const CheckContext& ctx);

// A branch's points: a non-empty array of records with finite x and y.
bool IsPointList(const RValue& points);

}  // namespace scr_save::check
