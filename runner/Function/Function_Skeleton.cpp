// The skeleton builtins of the "Graphic.." group: animation tracks, skins,
// attachments, bones, slots, bounds, drawing and slot picking. Most work on
// the calling instance's own skeleton state; without one they give their
// default result and change nothing.
#include "runner/Function/Function_Skeleton.h"

#include <cmath>
#include <string>
#include <vector>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSkin.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"

namespace function_skeleton {

// Passed to Arg_GetRef together with the sprite slot count and slot table wherever a builtin here
// takes a sprite argument, so attachments and drawing read sprite arguments the same way.
constexpr uint32_t kRefTypeSprite = 0x01000001;

// Gives every builtin the same signature and fixes the names result, selfArg, argc and args that
// the bodies rely on. The second instance parameter stays unnamed because no builtin here uses it.
// A template line may stand directly in front of the macro, as F_Bone and F_SpriteList do.
#define VN_SKELETON_BUILTIN(name) \
    void name(RValue& result, CInstance* selfArg, CInstance*, int32_t argc, RValue* args)

// The instance check, then the caller's own skeleton state (null: none).
CInstance* Self(CInstance* self) {
    Builtin_CheckInstanceContext(ScriptCall_Object(self));
    return Instance_Of(ScriptCall_Object(self));
}
// Null passes straight through, so a builtin needs only one test on the returned pointer. A
// non-null state also proves that the instance is non-null, and later code depends on this when it
// reads inst->x or inst->spriteIndex without another check.
CSkeletonInstance* State(CInstance* inst) { return inst != nullptr ? inst->GetSkeletonInstance() : nullptr; }

// Shorthands for reading one script argument as text, float or integer. The index counts from 0,
// and argc goes along with each read.
const char* S(int32_t argc, RValue* args, int32_t i) { return Arg_GetString(argc, args, i); }
float F(int32_t argc, RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i); }
int32_t I(int32_t argc, RValue* args, int32_t i) { return Arg_GetInt32(argc, args, i); }

void SetText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

// A new array value of the given reals.
void SetReals(RValue& result, const std::vector<double>& values) {
    // The array is built in a local value first and handed to result at the end. The old content
    // of result is freed just before the assignment, and a is not released here because result
    // takes over its array.
    RValue a{};
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    for (size_t i = 0; i < values.size(); ++i) {
        RValue v{};
        RValue_SetReal(&v, values[i]);
        Array_SetElement(&a, &v, nullptr, int32_t(i));
    }
    RValue_Free(&result);
    result = a;
}

// Resets image_index, the pending advance and track 0 together after an
// immediate (unmixed) change or a missing animation.
void ResetTrackZero(CInstance* inst, CSkeletonInstance* k) {
    inst->imageIndex = 0;
    inst->wrappedFrames = 0;
    k->SetFrame(0, 0);
}

// --- animation tracks ---------------------------------------------------------

VN_SKELETON_BUILTIN(F_AnimationSet) {
    // Returns 1 when the caller has a skeleton and 0 otherwise. The result is set before the
    // animation is tried, so 1 does not mean that the animation was found.
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    RValue_SetReal(&result, k != nullptr ? 1 : 0);
    if (k == nullptr) return;
    // Looping is the default: with one argument the animation loops, and only a second argument
    // can turn that off.
    const bool loop = argc < 2 ? true : Arg_GetBool(argc, args, 1);
    if (!k->SetAnimation(S(argc, args, 0), loop, inst)) ResetTrackZero(inst, k);
}

VN_SKELETON_BUILTIN(F_AnimationGet) {
    CSkeletonInstance* k = State(Self(selfArg));
    // Only a call with exactly one argument picks a track; otherwise track 0 is read.
    const int32_t track = argc == 1 ? I(argc, args, 0) : 0;
    SetText(result, k != nullptr ? k->GetAnimationName(track) : "");
}

// Stores a mix value for a pair of animation names. The result is 1 once the value has been handed
// over and -1 without a skeleton.
VN_SKELETON_BUILTIN(F_AnimationMix) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    k->SetMix(S(argc, args, 0), S(argc, args, 1), F(argc, args, 2));
    RValue_SetReal(&result, 1);
}

VN_SKELETON_BUILTIN(F_AnimationSetExt) {
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    const int32_t track = I(argc, args, 1);
    const bool loop = argc < 3 ? true : Arg_GetBool(argc, args, 2);
    // ResetTrackZero touches image_index and track 0, so it runs only when the failed change was
    // on track 0. A failed change on track 2, for example, leaves both alone. The result is 1
    // either way, since it reports only that a skeleton was there.
    if (!k->SetAnimationOnTrack(S(argc, args, 0), track, loop, inst) && track == 0) ResetTrackZero(inst, k);
    RValue_SetReal(&result, 1);
}

VN_SKELETON_BUILTIN(F_AnimationGetExt) {
    CSkeletonInstance* k = State(Self(selfArg));
    SetText(result, k != nullptr ? k->GetAnimationName(I(argc, args, 0)) : "");
}

VN_SKELETON_BUILTIN(F_AnimationGetDuration) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, k != nullptr ? k->GetAnimationDuration(S(argc, args, 0)) : 0);
}

VN_SKELETON_BUILTIN(F_AnimationGetFrames) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, k != nullptr ? k->GetAnimationFrameCount(S(argc, args, 0)) : 0);
}

VN_SKELETON_BUILTIN(F_AnimationClear) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, 0);
    if (k == nullptr) return;
    // Both extra arguments are optional. With the track alone the call passes no mixing and a
    // duration of 0. The result is 0 whether or not there was a skeleton to clear.
    const bool mix = argc >= 2 ? Arg_GetBool(argc, args, 1) : false;
    const float duration = argc >= 3 ? F(argc, args, 2) : 0;
    k->ClearTrack(I(argc, args, 0), mix, duration);
}

// --- skins and attachments ----------------------------------------------------

VN_SKELETON_BUILTIN(F_SkinSet) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    const RValue* v = argc > 0 ? &args[0] : nullptr;
    // The argument may be a skin object or a skin name. The value kind, the pointer and the object
    // kind are tested in that order, since the pointer means something only for an object value
    // and the cast below is valid only for a skeleton skin. Everything else is read as a name.
    if (v != nullptr && RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr &&
        v->pObj->kind == OBJECT_KIND_SKELETON_SKIN) {
        k->SetSkin(static_cast<CSkeletonSkin*>(v->pObj));
        return;
    }
    k->SetSkinByName(S(argc, args, 0));
    RValue_SetReal(&result, 1);
}

VN_SKELETON_BUILTIN(F_SkinGet) {
    (void)argc, (void)args;
    CSkeletonInstance* k = State(Self(selfArg));
    SetText(result, k != nullptr ? k->GetSkinName() : "");
}

VN_SKELETON_BUILTIN(F_SkinCreate) {
    CSkeletonInstance* k = State(Self(selfArg));
    // The result starts as undefined and changes only when a skin is made. The arguments are
    // checked before the skeleton test, so a wrong argument 2 raises an error even when the caller
    // has no skeleton.
    RValue_Free(&result);
    result.kind = VALUE_UNDEFINED;
    const char* name = S(argc, args, 0);
    const RValue* list = argc > 1 ? &args[1] : nullptr;
    if (list == nullptr || RValue_Kind(list) != VALUE_ARRAY) {
        // Stands in for an argument that was not passed, so the error text can still name a kind.
        const RValue undefined{{0.0}, 0, VALUE_UNDEFINED};
        Error_Raise("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array",
                    RValue_KindName(list != nullptr ? list : &undefined));
        return;
    }
    std::vector<const char*> names;
    const RefCountedArray* a = list->pRefArray;
    // A null array pointer counts as an empty list and leads to a skin made from no names. One
    // element that is not a string stops the whole call: for ["a", 5] the error names element 1
    // and no skin is created.
    for (int32_t i = 0; a != nullptr && i < a->length; ++i) {
        const RValue* e = &a->items[i];
        if (RValue_Kind(e) != VALUE_STRING) {
            Error_Raise("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String", i,
                        RValue_KindName(e));
            return;
        }
        // Only the pointer is stored; the text still belongs to the array element. The names
        // vector must therefore not outlive the argument array, and here it is used only for the
        // CreateSkin call below.
        names.push_back(RValue_StringText(e));
    }
    if (k == nullptr) return;
    RValue_FromObject(&result, k->CreateSkin(name, names.data(), int32_t(names.size())));
}

VN_SKELETON_BUILTIN(F_AttachmentSet) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    const char* slot = S(argc, args, 0);
    const RValue* v = argc > 1 ? &args[1] : nullptr;
    // A missing argument gets the undefined kind, so v is never null in the branches that read its
    // value.
    const uint32_t kind = v != nullptr ? RValue_Kind(v) : VALUE_UNDEFINED;
    if (kind == VALUE_STRING) {
        k->SetAttachment(slot, RValue_StringText(v), false);
    } else if ((kind == VALUE_NUMBER && v->val == -1) || (kind == VALUE_INT32 && v->v32 == -1) ||
               (kind == VALUE_INT64 && v->v64 == -1)) {
        // The number -1 clears the slot by passing a null name. It is tested in three forms
        // because a script number can arrive as a real, a 32-bit or a 64-bit integer.
        k->SetAttachment(slot, nullptr, false);
    } else {
        // A sprite: one custom attachment named after it, made on first use.
        const int32_t index =
            Arg_GetRef(argc, args, 1, kRefTypeSprite, Sprite_SlotCount(), Sprite_Slots(), false, false);
        const CSprite* sprite = Sprite_Data(index);
        if (sprite == nullptr) return;  // refused above; the slot is left as it was
        const char* name = sprite->name != nullptr ? sprite->name : "";
        // The lookup comes first so that a repeated call with the same sprite reuses the
        // attachment made the first time. The new attachment uses frame 0 and the sprite's own
        // origin, and it must exist before SetAttachment can select it by name.
        if (k->FindAttachment(slot, name, false) == nullptr)
            k->CreateSpriteAttachment(name, sprite, 0, float(sprite->xOrigin), float(sprite->yOrigin), 1, 1, 0,
                                      0xFFFFFFFFu, 1, false);
        k->SetAttachment(slot, name, false);
    }
    RValue_SetReal(&result, 1);
}

VN_SKELETON_BUILTIN(F_AttachmentGet) {
    CSkeletonInstance* k = State(Self(selfArg));
    SetText(result, k != nullptr ? k->GetSlotAttachmentName(S(argc, args, 0)) : "");
}

// skeleton_attachment_create and _replace, with or without colour and alpha.
template <bool Colour, bool Replace>
VN_SKELETON_BUILTIN(F_AttachmentCreate) {
    // One body serves four builtins. Replace is handed on to CreateSpriteAttachment, and Colour
    // decides whether arguments 8 and 9 are read. A missing skeleton, an invalid sprite, a
    // negative frame or a sprite that is not a bitmap each leave the result at -1 and create
    // nothing.
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    const char* name = S(argc, args, 0);
    const int32_t index = Arg_GetRef(argc, args, 1, kRefTypeSprite, Sprite_SlotCount(), Sprite_Slots(), false, false);
    const CSprite* sprite = Sprite_Data(index);
    const int32_t frame = I(argc, args, 2);
    if (sprite == nullptr || frame < 0) return;
    // The wrong sprite kind is reported on the error console and does not raise a script error, so
    // the script goes on with a result of -1.
    if (sprite->kind != kSpriteKindBitmap) {
        g_ErrorConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                               sprite->name != nullptr ? sprite->name : "");
        return;
    }
    // Without Colour these two get fixed values and arguments 8 and 9 are never touched, because
    // the variants without colour are registered with only 8 arguments.
    const uint32_t colour = Colour ? uint32_t(I(argc, args, 8)) : 0xFFFFFFFFu;
    const float alpha = Colour ? F(argc, args, 9) : 1.0f;
    k->CreateSpriteAttachment(name, sprite, frame, F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                              F(argc, args, 6), F(argc, args, 7), colour, alpha, Replace);
    RValue_SetReal(&result, 1);
}

VN_SKELETON_BUILTIN(F_AttachmentDestroy) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_Free(&result);
    result.kind = VALUE_UNDEFINED;
    if (k == nullptr) return;
    const char* name = S(argc, args, 0);
    // An unknown name is only logged. The result is undefined in every case, so a script cannot
    // tell from it whether something was destroyed.
    if (!k->DestroyCustomAttachment(name))
        g_DebugConsole->Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n",
                               name != nullptr ? name : "");
}

VN_SKELETON_BUILTIN(F_AttachmentExists) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_Free(&result);
    result.kind = VALUE_UNDEFINED;
    // Without a skeleton the result stays undefined and does not become false, so the two cases
    // can be told apart.
    if (k != nullptr) RValue_SetBool(&result, k->HasCustomAttachment(S(argc, args, 0)));
}

VN_SKELETON_BUILTIN(F_CollisionDrawSet) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    // Only stores the flag on the skeleton state as 0 or 1; nothing is drawn here.
    k->drawCollision = Arg_GetBool(argc, args, 0) ? 1 : 0;
    RValue_SetReal(&result, 1);
}

// --- bones --------------------------------------------------------------------

template <int Op>
VN_SKELETON_BUILTIN(F_Bone) {
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    // The result has three values: -1 without a skeleton, 0 when the bone call fails and 1 when it
    // succeeds.
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    const char* bone = S(argc, args, 0);
    const int32_t map = I(argc, args, 1);
    bool ok = false;
    // Op is fixed by the registration: 0 and 1 get and set bone data, 2 and 3 get and set bone
    // state. The state calls also need the instance, the data calls do not. Any other number would
    // fall into the last case and write state.
    switch (Op) {
        case 0: ok = k->GetBoneData(bone, map); break;
        case 1: ok = k->SetBoneData(bone, map); break;
        case 2: ok = k->GetBoneState(inst, bone, map); break;
        default: ok = k->SetBoneState(inst, bone, map); break;
    }
    RValue_SetReal(&result, ok ? 1 : 0);
}

// --- drawing ------------------------------------------------------------------

// Argument 0 as a sprite; its skeleton data when it is a loaded skeleton sprite.
CSkeletonSprite* SkeletonArg(int32_t argc, RValue* args, const CSprite** sprite) {
    const int32_t index = Arg_GetRef(argc, args, 0, kRefTypeSprite, Sprite_SlotCount(), Sprite_Slots(), false, false);
    *sprite = Sprite_Data(index);
    // The sprite pointer is filled in even when null is returned. F_SpriteList uses this to tell a
    // sprite of the wrong kind from a skeleton sprite that has no skeleton data.
    if (*sprite == nullptr || (*sprite)->kind != kSpriteKindSkeleton) return nullptr;
    return (*sprite)->skeleton;
}

VN_SKELETON_BUILTIN(F_DrawSkeleton) {
    // The result is -1 whether or not something was drawn, as in the other drawing builtins below.
    RValue_SetReal(&result, -1);
    const CSprite* sprite = nullptr;
    CSkeletonSprite* sk = SkeletonArg(argc, args, &sprite);
    if (sk == nullptr) return;
    CInstance* inst = Instance_Of(ScriptCall_Object(selfArg));
    // The calling instance is passed on only if its current sprite is the one being drawn;
    // otherwise the draw goes ahead with a null instance. The instance context check in Self is
    // not used here, so a caller without an instance ends up on the same path.
    if (inst != nullptr && Sprite_Data(inst->spriteIndex) != sprite) inst = nullptr;
    sk->DrawAnimation(S(argc, args, 1), S(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                      F(argc, args, 6), F(argc, args, 7), F(argc, args, 8), uint32_t(I(argc, args, 9)),
                      F(argc, args, 10), inst, sprite);
}

VN_SKELETON_BUILTIN(F_DrawSkeletonTime) {
    (void)selfArg;
    RValue_SetReal(&result, -1);
    const CSprite* sprite = nullptr;
    CSkeletonSprite* sk = SkeletonArg(argc, args, &sprite);
    if (sk == nullptr) return;
    // Unlike F_DrawSkeleton this passes no instance, so the draw depends on the arguments and the
    // sprite's skeleton data alone.
    sk->DrawAtTime(S(argc, args, 1), S(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                   F(argc, args, 6), F(argc, args, 7), F(argc, args, 8), uint32_t(I(argc, args, 9)),
                   F(argc, args, 10));
}

VN_SKELETON_BUILTIN(F_DrawSkeletonInstance) {
    (void)selfArg;
    RValue_SetReal(&result, -1);
    const int32_t id = I(argc, args, 0);
    // Negative ids are not looked up and count as not found. Both a missing instance and one
    // without skeleton data are only logged, and the script carries on.
    CInstance* target = id >= 0 ? Instance_FindById(id) : nullptr;
    if (target == nullptr) {
        g_DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* k = target->GetSkeletonInstance();
    if (k == nullptr) {
        g_DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The skeleton state comes from the target instance, but the drawing is done by the sprite's
    // skeleton data. Both are needed, so a target whose sprite is not a loaded skeleton sprite is
    // skipped without a message.
    const CSprite* sprite = Sprite_Data(target->spriteIndex);
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton || sprite->skeleton == nullptr) return;
    sprite->skeleton->DrawInstance(k, S(argc, args, 1), S(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                   F(argc, args, 5), F(argc, args, 6), F(argc, args, 7), F(argc, args, 8),
                                   uint32_t(I(argc, args, 9)), F(argc, args, 10));
}

VN_SKELETON_BUILTIN(F_DrawSkeletonCollision) {
    (void)selfArg;
    RValue_SetReal(&result, -1);
    const CSprite* sprite = nullptr;
    CSkeletonSprite* sk = SkeletonArg(argc, args, &sprite);
    if (sk == nullptr) return;
    // There is one text argument here where the other draw calls have two, so the numbers start at
    // argument 2 and the colour is argument 8, not 9.
    sk->DrawCollision(S(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                      F(argc, args, 6), F(argc, args, 7), uint32_t(I(argc, args, 8)), sprite);
}

// --- sprite lists -------------------------------------------------------------

// The list argument when it names a live ds_list, else null.
CDS_List* ListArg(int32_t argc, RValue* args, int32_t i) {
    const int32_t index = I(argc, args, i);
    return index >= 0 ? GetDsList(index) : nullptr;
}

void AppendTexts(CDS_List* list, const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        RValue v{};
        // The temporary value owns its string, so it is freed in each round before the next name
        // is written.
        RValue_InitString(&v, n.c_str());
        list->Add(&v);
        RValue_Free(&v);
    }
}

// The list rows: the sprite must be a skeleton sprite and the list live.
template <int Which>
VN_SKELETON_BUILTIN(F_SpriteList) {
    (void)selfArg;
    static const char* const kNotSkeleton[] = {
        "skeleton_animation_list: Sprite is not a Skeleton", "skeleton_skin_list: Sprite is not a Skeleton",
        "skeleton_bone_list: Sprite is not a Skeleton", "skeleton_slot_list: Sprite is not a Skeleton",
        "skeleton_slot_map: Sprite is not a Skeleton"};
    RValue_SetReal(&result, -1);
    const CSprite* sprite = nullptr;
    CSkeletonSprite* sk = SkeletonArg(argc, args, &sprite);
    // Tests the sprite and not sk, so only a wrong kind of sprite raises the error. A skeleton
    // sprite without loaded data passes here and leaves with -1 further down, after the list has
    // been checked.
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton) {
        Error_Raise("%s", kNotSkeleton[Which]);
        return;
    }
    CDS_List* list = ListArg(argc, args, 1);
    if (list == nullptr) {
        Error_Raise("Data structure with index does not exist.");
        return;
    }
    if (sk == nullptr || sk->skeletonData == nullptr) return;
    // The list methods take the index, not the pointer. ListArg served only to prove that the list
    // exists.
    const int32_t listIndex = I(argc, args, 1);
    // Which also indexes the message table above, so a new row needs both a message and a case;
    // without its own case it would run the slot data branch. Only that branch sets the result to
    // 1, the four name lists keep -1.
    switch (Which) {
        case 0: sk->ListAnimations(listIndex); break;
        case 1: sk->ListSkins(listIndex); break;
        case 2: sk->ListBones(listIndex); break;
        case 3: sk->ListSlots(listIndex); break;
        default:
            sk->ListSlotData(listIndex);
            RValue_SetReal(&result, 1);
            break;
    }
}

// --- slots --------------------------------------------------------------------

VN_SKELETON_BUILTIN(F_SlotDataInstance) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    // The list is checked before the skeleton is asked to fill it, so a dead index raises an error
    // and nothing is written.
    if (ListArg(argc, args, 0) == nullptr) {
        Error_Raise("Data structure with index does not exist.");
        return;
    }
    k->ListSlotData(I(argc, args, 0));
    RValue_SetReal(&result, 1);
}

VN_SKELETON_BUILTIN(F_SlotColourSet) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    const char* slot = S(argc, args, 0);
    // Colour and alpha are stored by two separate calls on the same slot, which is why the getters
    // below are separate too.
    k->SetSlotColour(slot, uint32_t(I(argc, args, 1)));
    k->SetSlotAlpha(slot, F(argc, args, 2));
    RValue_SetReal(&result, 1);
}

VN_SKELETON_BUILTIN(F_SlotColourGet) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, k != nullptr ? double(k->GetSlotColour(S(argc, args, 0))) : -1);
}

VN_SKELETON_BUILTIN(F_SlotAlphaGet) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, k != nullptr ? double(k->GetSlotAlpha(S(argc, args, 0))) : -1);
}

// --- frames and positions -----------------------------------------------------

VN_SKELETON_BUILTIN(F_AnimationGetFrame) {
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    // The skeleton must be synced with the instance before the frame is read; without this the
    // result could be the frame from before the instance's latest change.
    k->SyncWithInstance(inst);
    RValue_SetReal(&result, k->GetFrame(I(argc, args, 0)));
}

VN_SKELETON_BUILTIN(F_AnimationSetFrame) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, 0);
    if (k != nullptr) k->SetFrame(I(argc, args, 0), F(argc, args, 1));
}

VN_SKELETON_BUILTIN(F_AnimationIsLooping) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetBool(&result, k != nullptr && k->IsTrackLooping(I(argc, args, 0)));
}

VN_SKELETON_BUILTIN(F_AnimationIsFinished) {
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    // The sync comes before the test for the same reason as in F_AnimationGetFrame. Without a
    // skeleton the answer is false.
    if (k != nullptr) k->SyncWithInstance(inst);
    RValue_SetBool(&result, k != nullptr && k->IsTrackFinished(I(argc, args, 0)));
}

// A float to an integer by truncation; non-finite or out-of-range values give 0.
int64_t Trunc(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e18 ? int64_t(v) : 0; }

VN_SKELETON_BUILTIN(F_AnimationGetPosition) {
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    RValue_SetReal(&result, -1);
    if (k == nullptr) return;
    k->SyncWithInstance(inst);
    const int32_t track = I(argc, args, 0);
    // Both numbers are cut to whole frames before dividing. With 20 frames and a current frame of
    // 5.7 the position is 5 / 20 = 0.25, and on the last frame, 19, it is 0.95.
    const int64_t frames = Trunc(k->GetAnimationFrames(nullptr, track));
    const int64_t frame = Trunc(k->GetFrame(track));
    // Guards the division below. A track with no frames keeps the result of -1, the same as a
    // missing skeleton.
    if (frames == 0) return;
    const double p = double(frame) / double(frames);
    RValue_SetReal(&result, p < 0 ? 0 : p > 1 ? 1 : p);
}

VN_SKELETON_BUILTIN(F_AnimationSetPosition) {
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, 0);
    if (k == nullptr) return;
    const int32_t track = I(argc, args, 0);
    const double p = Arg_GetReal(argc, args, 1);
    if (!std::isfinite(p)) return;
    // Only the fractional part counts, so positions wrap around: 1.25 becomes 0.25, -0.25 becomes
    // 0.75, and exactly 1 becomes 0, the start of the animation.
    double f = p - std::trunc(p);
    if (f < 0) f += 1;
    const int64_t frames = Trunc(k->GetAnimationFrames(nullptr, track));
    if (frames == 0) return;
    // With 20 frames a fraction of 0.25 gives frame 5 and 0.75 gives frame 15.
    int64_t frame = Trunc(double(frames) * f);
    if (frame < 0) frame = 0;
    // This limit can be reached: for a tiny negative position such as -1e-20, adding 1 rounds to
    // exactly 1.0, which would give frame 20 of 20. It is held at 19.
    if (frame > frames - 1) frame = frames - 1;
    k->SetFrame(track, float(frame));
}

VN_SKELETON_BUILTIN(F_AnimationGetEventFrames) {
    CSkeletonInstance* k = State(Self(selfArg));
    std::vector<double> out;
    if (k != nullptr)
        for (float f : k->GetEventFrames(S(argc, args, 0), S(argc, args, 1))) out.push_back(f);
    // The array is never empty. A missing skeleton and an animation without matching events both
    // give a single element of -1.
    if (out.empty()) out.push_back(-1);
    SetReals(result, out);
}

// --- bounds -------------------------------------------------------------------

VN_SKELETON_BUILTIN(F_GetMinMax) {
    (void)argc, (void)args;
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    float x0, y0, x1, y1;
    // The four floats are not initialised and are read only after GetBoundsMinMax has returned
    // true. In the other cases the script still gets an array of four zeros.
    if (k == nullptr || !k->GetBoundsMinMax(&x0, &y0, &x1, &y1)) {
        SetReals(result, {0, 0, 0, 0});
        return;
    }
    // The bounds are relative to the instance, so its position is added. An x0 of -10 on an
    // instance at x = 100 comes out as 90.
    SetReals(result, {double(x0 + inst->x), double(y0 + inst->y), double(x1 + inst->x), double(y1 + inst->y)});
}

VN_SKELETON_BUILTIN(F_GetNumBounds) {
    (void)argc, (void)args;
    CSkeletonInstance* k = State(Self(selfArg));
    RValue_SetReal(&result, k != nullptr ? k->GetBoundsCount() : 0);
}

VN_SKELETON_BUILTIN(F_GetBounds) {
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    std::string name;
    int32_t count = 0;
    std::vector<float> points;
    RValue a{};
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    RValue v{};
    // A missing skeleton and a failed lookup are treated alike: the count, name and points are
    // reset, in case a failed call left something in them. The script then gets the two-element
    // array [0, ""].
    if (k == nullptr || !k->GetBoundsPolygon(I(argc, args, 0), &name, &count, &points)) {
        count = 0;
        name.clear();
        points.clear();
    }
    RValue_SetReal(&v, count);
    Array_SetElement(&a, &v, nullptr, 0);
    RValue_InitString(&v, name.c_str());
    Array_SetElement(&a, &v, nullptr, 1);
    // The string must be released before v is reused for numbers in the loop.
    RValue_Free(&v);
    // The layout is count, name, then x and y pairs. Point 0 lands at indexes 2 and 3, point 1 at
    // 4 and 5. The loop stops at the shorter of count and the points present, and a lone last
    // value is dropped. With no points the body never runs, so inst is not read when it is null.
    for (size_t i = 0; i + 1 < points.size() && int32_t(i / 2) < count; i += 2) {
        RValue_SetReal(&v, double(points[i] + inst->x));
        Array_SetElement(&a, &v, nullptr, int32_t(2 + i));
        RValue_SetReal(&v, double(points[i + 1] + inst->y));
        Array_SetElement(&a, &v, nullptr, int32_t(3 + i));
    }
    RValue_Free(&result);
    result = a;
}

VN_SKELETON_BUILTIN(F_FindSlot) {
    CInstance* inst = Self(selfArg);
    CSkeletonInstance* k = State(inst);
    RValue_Free(&result);
    result.kind = VALUE_UNDEFINED;  // a defined value, never an array without one
    if (k == nullptr) return;
    CDS_List* list = ListArg(argc, args, 2);
    if (list == nullptr) {
        Error_Raise("Data structure with index does not exist.");
        return;
    }
    // If the instance has no valid sprite, the call ends before the list is cleared and its
    // content survives.
    const CSprite* sprite = Sprite_Data(inst->spriteIndex);
    if (sprite == nullptr) return;
    std::vector<std::string> names;
    FindSkeletonSlot(sprite, inst, F(argc, args, 0), F(argc, args, 1), &names);
    // Cleared only after the search, and also when nothing was found, so the list holds just the
    // slots of this call and is empty on a miss. The names go into the list, and the result itself
    // stays undefined.
    list->Clear();
    AppendTexts(list, names);
}

#undef VN_SKELETON_BUILTIN

}  // namespace function_skeleton

using namespace function_skeleton;

// Binds the script names to the functions above. The colour and color spellings share one
// function, so a change there affects both names.
void Builtins_RegisterSkeleton() {
    Function_Add("skeleton_animation_set", F_AnimationSet, 1, 1);
    Function_Add("skeleton_animation_get", F_AnimationGet, 0, 1);
    Function_Add("skeleton_animation_mix", F_AnimationMix, 3, 1);
    Function_Add("skeleton_animation_set_ext", F_AnimationSetExt, 2, 1);
    Function_Add("skeleton_animation_get_ext", F_AnimationGetExt, 1, 1);
    Function_Add("skeleton_animation_get_duration", F_AnimationGetDuration, 1, 1);
    Function_Add("skeleton_animation_get_frames", F_AnimationGetFrames, 1, 1);
    Function_Add("skeleton_animation_clear", F_AnimationClear, 1, 1);
    Function_Add("skeleton_skin_set", F_SkinSet, 2, 1);
    Function_Add("skeleton_skin_get", F_SkinGet, 2, 1);
    Function_Add("skeleton_skin_create", F_SkinCreate, 2, 1);
    Function_Add("skeleton_attachment_set", F_AttachmentSet, 2, 1);
    Function_Add("skeleton_attachment_get", F_AttachmentGet, 2, 1);
    Function_Add("skeleton_attachment_create", F_AttachmentCreate<false, false>, 8, 1);
    Function_Add("skeleton_attachment_create_colour", F_AttachmentCreate<true, false>, 10, 1);
    Function_Add("skeleton_attachment_create_color", F_AttachmentCreate<true, false>, 10, 1);
    Function_Add("skeleton_attachment_replace", F_AttachmentCreate<false, true>, 8, 1);
    Function_Add("skeleton_attachment_replace_colour", F_AttachmentCreate<true, true>, 10, 1);
    Function_Add("skeleton_attachment_replace_color", F_AttachmentCreate<true, true>, 10, 1);
    Function_Add("skeleton_attachment_destroy", F_AttachmentDestroy, 1, 1);
    Function_Add("skeleton_attachment_exists", F_AttachmentExists, 1, 1);
    Function_Add("skeleton_collision_draw_set", F_CollisionDrawSet, 1, 1);
    // The template number must match the case in F_Bone, because the script name and the operation
    // are tied together only here.
    Function_Add("skeleton_bone_data_get", F_Bone<0>, 2, 1);
    Function_Add("skeleton_bone_data_set", F_Bone<1>, 2, 1);
    Function_Add("skeleton_bone_state_get", F_Bone<2>, 2, 1);
    Function_Add("skeleton_bone_state_set", F_Bone<3>, 2, 1);
    Function_Add("draw_skeleton", F_DrawSkeleton, 11, 1);
    Function_Add("draw_skeleton_time", F_DrawSkeletonTime, 11, 1);
    Function_Add("draw_skeleton_instance", F_DrawSkeletonInstance, 4, 1);
    Function_Add("draw_skeleton_collision", F_DrawSkeletonCollision, 9, 1);
}

// Registers the list, slot, frame, bounds and picking builtins, separately from the group above,
// so both functions must be called for the full set to be available to scripts.
void Builtins_RegisterSkeletonQueries() {
    // The numbers 0 to 4 select both the case and the error message in F_SpriteList and have to
    // stay in step with them.
    Function_Add("skeleton_animation_list", F_SpriteList<0>, 2, 1);
    Function_Add("skeleton_skin_list", F_SpriteList<1>, 2, 1);
    Function_Add("skeleton_bone_list", F_SpriteList<2>, 2, 1);
    Function_Add("skeleton_slot_list", F_SpriteList<3>, 2, 1);
    Function_Add("skeleton_slot_data", F_SpriteList<4>, 2, 1);
    Function_Add("skeleton_slot_data_instance", F_SlotDataInstance, 1, 1);
    Function_Add("skeleton_slot_colour_set", F_SlotColourSet, 3, 1);
    Function_Add("skeleton_slot_color_set", F_SlotColourSet, 3, 1);
    Function_Add("skeleton_slot_colour_get", F_SlotColourGet, 1, 1);
    Function_Add("skeleton_slot_color_get", F_SlotColourGet, 1, 1);
    Function_Add("skeleton_slot_alpha_get", F_SlotAlphaGet, 1, 1);
    Function_Add("skeleton_animation_get_frame", F_AnimationGetFrame, 1, 1);
    Function_Add("skeleton_animation_set_frame", F_AnimationSetFrame, 2, 1);
    Function_Add("skeleton_animation_is_looping", F_AnimationIsLooping, 1, 1);
    Function_Add("skeleton_animation_is_finished", F_AnimationIsFinished, 1, 1);
    Function_Add("skeleton_animation_get_position", F_AnimationGetPosition, 1, 1);
    Function_Add("skeleton_animation_set_position", F_AnimationSetPosition, 2, 1);
    Function_Add("skeleton_animation_get_event_frames", F_AnimationGetEventFrames, 2, 1);
    Function_Add("skeleton_get_minmax", F_GetMinMax, 0, 1);
    Function_Add("skeleton_get_num_bounds", F_GetNumBounds, 0, 1);
    Function_Add("skeleton_get_bounds", F_GetBounds, 1, 1);
    Function_Add("skeleton_find_slot", F_FindSlot, 3, 1);
}
