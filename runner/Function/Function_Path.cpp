/*
 * Script builtins over the path table. Readers and edits resolve argument 0 to a table slot, look
 * up the CPath there and forward the other arguments to one of its methods. When the slot holds no
 * path, numeric readers answer with a fallback number and simple edits do nothing. Duplicating,
 * assigning, appending and deleting raise a script error instead, because a silent failure would
 * leave the script with wrong data.
 */
#include "runner/Function/Function_Path.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Path/Path.h"
#include "runner/Run/Asset.h"

namespace function_path_cpp {

#define VN_ARGS RValue &result, CInstance *self, CInstance *other, int32_t argc, RValue *args
#define VN_UNUSED (void)self, (void)other

namespace {

// The type half of a path reference. Arguments are checked against it, and F_PathAdd puts it into
// the references it returns, so both sides must use the same value.
constexpr uint32_t kPathRef = kRefTypeAssetBase + ASSET_PATH;

// The checked path index of argument i (a range error raised when outside
// the table).
int32_t Index(int32_t argc, const RValue* args, int32_t i) {
    // An index inside the table can still point at an emptied slot, so callers test for a null
    // path or ask Path_Exists before using it.
    return Arg_GetRef(argc, args, i, kPathRef, Path_Number(), nullptr, false, false);
}

// The path of argument i, or null when missing.
CPath* PathArg(int32_t argc, const RValue* args, int32_t i) { return Path_Data(Index(argc, args, i)); }

float F(int32_t argc, const RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i); }

void SetReal(RValue& r, double d) { RValue_SetReal(&r, d); }

}  // namespace

void F_PathExists(VN_ARGS) {
    VN_UNUSED;
    // The trailing flags differ from the ones Index() passes, so this lookup cannot simply be
    // swapped for that helper.
    SetReal(result, Path_Exists(Arg_GetRef(argc, args, 0, kPathRef, Path_Number(), nullptr, true, true)) ? 1 : 0);
}

void F_PathGetName(VN_ARGS) {
    VN_UNUSED;
    const char* name = Path_Name(Arg_GetRef(argc, args, 0, kPathRef, Path_Number(), nullptr, true, false));
    RValue_FreeIfCounted(&result);
    // A path remade in an emptied slot has no name.
    RValue_InitString(&result, name != nullptr ? name : "");
}

void F_PathGetLength(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    // -1 marks a missing path here and in the other numeric readers.
    SetReal(result, p != nullptr ? double(p->GetLength()) : -1.0);
}

void F_PathGetKind(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    SetReal(result, p != nullptr ? p->GetKind() : -1);
}

void F_PathGetClosed(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    // A missing path answers 0, the same as an open one; a script that must tell them apart has to
    // ask F_PathExists first.
    SetReal(result, p != nullptr && p->GetClosed() ? 1 : 0);
}

void F_PathGetPrecision(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    SetReal(result, p != nullptr ? p->GetPrecision() : -1);
}

void F_PathGetNumber(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    SetReal(result, p != nullptr ? p->GetNumber() : -1);
}

void F_PathGetPointX(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    // The point number is read only after the path was found, so a missing path gives -1 whatever
    // argument 1 holds.
    SetReal(result, p != nullptr ? double(p->GetPoint(Arg_GetInt32(argc, args, 1)).x) : -1.0);
}

void F_PathGetPointY(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    SetReal(result, p != nullptr ? double(p->GetPoint(Arg_GetInt32(argc, args, 1)).y) : -1.0);
}

void F_PathGetPointSpeed(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    SetReal(result, p != nullptr ? double(p->GetPoint(Arg_GetInt32(argc, args, 1)).speed) : -1.0);
}

void F_PathGetX(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    // Argument 1 is a float handed to the path's own lookup, not a point number as in
    // F_PathGetPointX.
    SetReal(result, p != nullptr ? double(p->GetX(F(argc, args, 1))) : -1.0);
}

void F_PathGetY(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    SetReal(result, p != nullptr ? double(p->GetY(F(argc, args, 1))) : -1.0);
}

void F_PathGetSpeed(VN_ARGS) {
    VN_UNUSED;
    const CPath* p = PathArg(argc, args, 0);
    SetReal(result, p != nullptr ? double(p->GetSpeed(F(argc, args, 1))) : -1.0);
}

void F_PathSetKind(VN_ARGS) {
    (void)result, VN_UNUSED;
    // Like the other simple edits, this leaves result as the caller set it, whether or not a path
    // was found.
    if (CPath* p = PathArg(argc, args, 0)) p->SetKind(Arg_GetInt32(argc, args, 1));
}

void F_PathSetClosed(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->SetClosed(Arg_GetBool(argc, args, 1));
}

void F_PathSetPrecision(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->SetPrecision(Arg_GetInt32(argc, args, 1));
}

void F_PathAdd(VN_ARGS) {
    (void)argc, (void)args, VN_UNUSED;
    const int32_t index = Path_Add();
    // The fields of result are overwritten by hand below, so a counted value still held there has
    // to be released first or its reference would be lost.
    RValue_FreeIfCounted(&result);
    // The type goes in the upper 32 bits and the index in the lower: index 3 gives kPathRef above
    // and 3 below. Casting the index to uint32_t first keeps a negative one from spreading its
    // sign bits over the type.
    result.v64 = int64_t((uint64_t(kPathRef) << 32) | uint32_t(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

void F_PathDuplicate(VN_ARGS) {
    VN_UNUSED;
    const int32_t index = Index(argc, args, 0);
    if (!Path_Exists(index)) {
        Error_Raise("Trying to duplicate non-existing path.");
        SetReal(result, 0);
        return;
    }
    // The new index is returned as a plain real, not as a typed reference like the one F_PathAdd
    // builds.
    SetReal(result, Path_Duplicate(index));
}

void F_PathAssign(VN_ARGS) {
    (void)result, VN_UNUSED;
    const int32_t target = Index(argc, args, 0);
    const int32_t source = Index(argc, args, 1);
    if (!Path_Assign(target, source)) Error_Raise("Error assigning a path.");
}

void F_PathAppend(VN_ARGS) {
    (void)result, VN_UNUSED;
    CPath* target = PathArg(argc, args, 0);
    const CPath* source = PathArg(argc, args, 1);
    // Both paths are looked up before either is tested, and the target is tested first, so its
    // message is the one raised when both are missing.
    if (target == nullptr) {
        Error_Raise("Appending to non-existing path.");
        return;
    }
    if (source == nullptr) {
        Error_Raise("Appending a non-existing path.");
        return;
    }
    target->Append(source);
}

void F_PathDelete(VN_ARGS) {
    VN_UNUSED;
    const int32_t index = Index(argc, args, 0);
    if (!Path_Exists(index)) {
        Error_Raise("Trying to delete non-existing path.");
        SetReal(result, 0);
        return;
    }
    // The slot was occupied a moment ago, yet the answer still follows Path_Delete, so 0 without
    // an error means that the deletion itself was refused.
    SetReal(result, Path_Delete(index) ? 1 : 0);
}

void F_PathAddPoint(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->AddPoint(F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}

void F_PathInsertPoint(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0))
        p->InsertPoint(Arg_GetInt32(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}

void F_PathChangePoint(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0))
        p->ChangePoint(Arg_GetInt32(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}

void F_PathDeletePoint(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->DeletePoint(Arg_GetInt32(argc, args, 1));
}

void F_PathClearPoints(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->Clear();
}

void F_PathReverse(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->Reverse();
}

void F_PathMirror(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->Mirror();
}

void F_PathFlip(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->Flip();
}

void F_PathRotate(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->Rotate(F(argc, args, 1));
}

void F_PathRescale(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->Scale(F(argc, args, 1), F(argc, args, 2));
}

void F_PathShift(VN_ARGS) {
    (void)result, VN_UNUSED;
    if (CPath* p = PathArg(argc, args, 0)) p->Shift(F(argc, args, 1), F(argc, args, 2));
}

#undef VN_UNUSED
#undef VN_ARGS

}  // namespace function_path_cpp
