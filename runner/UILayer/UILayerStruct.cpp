// UI elements as script structs: readers with their defaults and errors,
// the writers of ToStruct, and a node's "layerElements" in both directions.
#include "runner/UILayer/UILayerStruct.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Object/Object.h"
#include "runner/Run/Commands.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace ui_layer_struct_cpp {

using namespace vn::uilayer;

// These type words are used on both sides: the converters below hand them to Arg_GetRefChecked,
// and the writers store them through SetRef. Reader and writer of a key must use the same one, or
// a struct made by ToStruct would not read back.
constexpr uint32_t kRefObject = 0x01000000;
constexpr uint32_t kRefSprite = 0x01000001;
constexpr uint32_t kRefFont = 0x01000006;
constexpr uint32_t kRefSequence = 0x01000009;

// The position in this table is the stored anchor value, so "TopLeft" is 0, "MiddleCentre" is 4
// and "Custom" is 9. Reordering changes the meaning of stored values, and a new name also needs
// the bound of 10 raised in FlexStruct_ParseOrigin and FlexStruct_OriginName.
const char* const uiAnchorNames[] = {"TopLeft",     "TopCentre",    "TopRight",   "MiddleLeft",   "MiddleCentre",
                                    "MiddleRight", "BottomLeft",   "BottomCentre", "BottomRight", "Custom"};

// Slot numbers are what the used-key lists hold, and FlexStruct_ReadElements compares them with
// the keys of the member map.
int32_t Slot(const char* key) { return Variable_FindOrAddSlot(key); }

// The value's kind is tested before pObj is read, and the object's own kind last, so an object
// value that is not a struct is refused too.
bool IsStruct(const RValue* v) {
    return v != nullptr && RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_STRUCT;
}

// The member, or null when missing; a found key is recorded as used.
const RValue* Take(QXObjectBase* s, FlexStructUsedKeys* used, const char* key) {
    // A member that exists but is unset counts as missing, so it gets the default or the "Required
    // key" error. Its slot is not recorded, which is harmless because the unknown-key check skips
    // unset members as well.
    const int32_t slot = Slot(key);
    const RValue* v = s->FindVariableBySlot(slot);
    if (v == nullptr || RValue_IsUnset(v)) return nullptr;
    used->push_back(slot);
    return v;
}

// For keys that ToStruct writes but a reader does not use, such as "elementId". Marking them as
// used lets a written struct be read again without an "Unknown property" error.
void Accept(QXObjectBase* s, FlexStructUsedKeys* used, const char* key) { (void)Take(s, used, key); }

// Runs a reader and tells whether it raised.
struct ErrorWatch {
    // Error_Raise returns to its caller here, so failure is found by comparing the global raise
    // count with its value at construction. Create the watch before the reads it covers; errors
    // raised earlier are not seen.
    int start = g_ErrorRaiseCount;
    bool Raised() const { return g_ErrorRaiseCount != start; }
};

// The four converters match FlexStructConverter, so FlexStruct_GetRequired can take them as a
// parameter. The value is passed as an argument list of one, read at index 0.
int32_t ObjectRef(const RValue* v) { return int32_t(Arg_GetRefChecked(1, v, 0, kRefObject, Object_Exists, false, false)); }
int32_t FontRef(const RValue* v) { return int32_t(Arg_GetRefChecked(1, v, 0, kRefFont, Font_Exists, false, false)); }
int32_t SpriteRef(const RValue* v) { return int32_t(Arg_GetRefChecked(1, v, 0, kRefSprite, Sprite_Exists, false, false)); }
int32_t SequenceRef(const RValue* v) {
    return int32_t(Arg_GetRefChecked(1, v, 0, kRefSequence, Sequence_Exists, false, false));
}

// A 32-bit colour word: blend in the low 24 bits, alpha in the top byte.
void SplitColour(int32_t word, uint32_t* colour, float* alpha) {
    // The shift is done unsigned, because a word with its top bit set is negative as int32_t.
    // 0x80FF0000 gives colour 0xFF0000 and alpha 128 / 255, about 0.502; -1 gives 0xFFFFFF and
    // alpha 1.
    const uint32_t c = uint32_t(word);
    *colour = c & 0xFFFFFF;
    *alpha = float(c >> 24) / 255.0f;
}

// Inverse of SplitColour. An alpha of 128 / 255 goes back to the byte 0x80, so colours survive a
// write and a read.
int32_t JoinColour(uint32_t colour, float alpha) {
    // NaN and both infinities become 0 before rounding, since lround has no usable result for
    // them. Finite values are clamped so that the byte cannot run over into other bits.
    float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
    // Rounds to the nearest byte, halves upward: alpha 0.5 is 127.5 and becomes 128. Truncation
    // could lose a step on each round trip.
    const uint32_t byte = uint32_t(std::lround(a * 255.0f));
    // From alpha 0.5 upward the result is negative: 0x80FF0000 is stored as -2130771968. The
    // colour keys are read with FlexStruct_GetInt, which brings the same bits back.
    return int32_t((byte << 24) | (colour & 0xFFFFFF));
}

void SetRef(QXObjectBase* s, const char* key, uint32_t type, int32_t index) { s->AddRefBySlot(Slot(key), int32_t(type), index, 0); }
void SetReal(QXObjectBase* s, const char* key, double v) { s->AddRealBySlot(Slot(key), v, 0); }
void SetBool(QXObjectBase* s, const char* key, bool v) { s->AddBoolBySlot(Slot(key), v, 0); }

// A new struct holding a copy of every member of source; methods bound to
// source are bound to the copy. Kept alive for the element.
QXObjectBase* CopyVariables(QXObjectBase* source) {
    RValue copy;
    RValue_NewStruct(&copy);
    QXObjectBase* c = copy.pObj;
    if (c == nullptr) return nullptr;
    // Registered before the methods are bound, and undone by RemoveGlobalObject in
    // ~UILayerInstance. The element holds a bare pointer, so this registration is what keeps the
    // copy from being collected.
    AddGlobalObject(c);
    Command_BindStructMethods(ScriptCall_Instance(c), source);
    return c;
}

// Reads the graphic kinds: the key names differ, the layout is shared.
struct GraphicKeys {
    // Both tables below fill these members by position, so a new key must go in at the same place
    // in all three lists.
    const char *index, *offsetX, *offsetY, *scaleX, *scaleY, *colour, *imageSpeed, *speedType, *head, *angle;
};
const GraphicKeys kSequenceKeys = {"sequenceIndex",     "sequenceOffsetX",   "sequenceOffsetY", "sequenceScaleX",
                                   "sequenceScaleY",    "sequenceColour",    "sequenceImageSpeed",
                                   "sequenceSpeedType", "sequenceHeadPosition", "sequenceAngle"};
// The head slot differs in meaning: "spriteImageIndex" here, "sequenceHeadPosition" above. Both
// are kept in the element's headOrImage.
const GraphicKeys kSpriteKeys = {"spriteIndex",     "spriteOffsetX",   "spriteOffsetY", "spriteScaleX",
                                 "spriteScaleY",    "spriteColour",    "spriteImageSpeed",
                                 "spriteSpeedType", "spriteImageIndex", "spriteAngle"};

template <class Graphic>
std::unique_ptr<Graphic> ReadGraphic(QXObjectBase* s, FlexStructUsedKeys* used) {
    // Known at compile time, it picks the key table, the reference converter and the default
    // colour; the rest of the reader is common to both kinds.
    const bool sprite = std::is_same_v<Graphic, UILayerSpriteGraphic>;
    const GraphicKeys& k = sprite ? kSpriteKeys : kSequenceKeys;
    bool ok = true;
    // The flex keys are read before the element is made and before the watch starts; their errors
    // arrive through ok.
    const ElementFlexProperties flex = FlexStruct_ReadFlexProperties(s, used, &ok);
    if (!ok) return nullptr;
    const ErrorWatch watch;
    auto e = std::make_unique<Graphic>();
    e->flex = flex;
    e->elementOrder = FlexStruct_GetInt(s, used, "elementOrder", 0);
    if (watch.Raised()) return nullptr;
    // The asset is required and is checked at once, so a bad or missing index returns before the
    // optional keys are read and can add no further errors.
    e->SetAssetIndex(FlexStruct_GetRequired(s, used, k.index, sprite ? SpriteRef : SequenceRef, &ok));
    if (!ok) return nullptr;
    e->offsetX = FlexStruct_GetReal(s, used, k.offsetX, 0);
    e->offsetY = FlexStruct_GetReal(s, used, k.offsetY, 0);
    e->scaleX = FlexStruct_GetReal(s, used, k.scaleX, 1);
    e->scaleY = FlexStruct_GetReal(s, used, k.scaleY, 1);
    // Without a colour key a sprite gets colour 0xFFFFFF with alpha 1, while a sequence gets
    // colour 0 with alpha 0.
    SplitColour(FlexStruct_GetInt(s, used, k.colour, sprite ? int32_t(0xFFFFFFFF) : 0), &e->colour, &e->alpha);
    e->imageSpeed = FlexStruct_GetReal(s, used, k.imageSpeed, 1);
    e->speedType = FlexStruct_GetInt(s, used, k.speedType, 0);
    e->headOrImage = FlexStruct_GetReal(s, used, k.head, 0);
    e->angle = FlexStruct_GetReal(s, used, k.angle, 0);
    Accept(s, used, "elementId");
    // One check covers all the optional reads since the asset. Several of them may have raised by
    // now; the half-filled element is then freed by its unique_ptr.
    if (watch.Raised()) return nullptr;
    return e;
}

template <class Graphic>
void WriteGraphic(const Graphic& e, QXObjectBase* s) {
    const bool sprite = std::is_same_v<Graphic, UILayerSpriteGraphic>;
    const GraphicKeys& k = sprite ? kSpriteKeys : kSequenceKeys;
    SetReal(s, "elementOrder", e.elementOrder);
    // Written as a typed reference instead of a plain number, with the same type word that
    // ReadGraphic's converter checks.
    SetRef(s, k.index, sprite ? kRefSprite : kRefSequence, e.AssetIndex());
    SetReal(s, k.offsetX, e.offsetX);
    SetReal(s, k.offsetY, e.offsetY);
    SetReal(s, k.scaleX, e.scaleX);
    SetReal(s, k.scaleY, e.scaleY);
    // Colour and alpha share one key, so they must be joined here exactly as ReadGraphic splits
    // them.
    SetReal(s, k.colour, JoinColour(e.colour, e.alpha));
    SetReal(s, k.imageSpeed, e.imageSpeed);
    SetReal(s, k.speedType, e.speedType);
    SetReal(s, k.head, e.headOrImage);
    SetReal(s, k.angle, e.angle);
    FlexStruct_WriteFlexProperties(e.flex, s);
}

// "type" and "elementId" of every element's struct.
QXObjectBase* NewElementStruct(RValue* out, const char* type, int32_t elementId) {
    // The new struct is held by out; the returned pointer is just for the writer that fills it
    // next.
    RValue_NewStruct(out);
    QXObjectBase* s = out->pObj;
    s->AddStringBySlot(Slot("type"), type, 0);
    SetReal(s, "elementId", elementId);
    return s;
}

}  // namespace ui_layer_struct_cpp

namespace uls = ui_layer_struct_cpp;
using namespace vn::uilayer;

// --- key readers ------------------------------------------------------------------------------

int32_t FlexStruct_GetInt(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, int32_t fallback) {
    const RValue* v = uls::Take(s, used, key);
    // The fallback stands in for a missing member, not for one of the wrong type. In that case the
    // argument reader raises and the caller must notice through its own ErrorWatch. The real and
    // bool readers work the same way.
    return v != nullptr ? Arg_GetInt32(1, v, 0) : fallback;
}

float FlexStruct_GetReal(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, float fallback) {
    const RValue* v = uls::Take(s, used, key);
    return v != nullptr ? float(Arg_GetReal(1, v, 0)) : fallback;
}

bool FlexStruct_GetBool(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, bool fallback) {
    const RValue* v = uls::Take(s, used, key);
    return v != nullptr ? Arg_GetBool(1, v, 0) : fallback;
}

// ok is set to false on failure and is never set to true, so the caller must start it as true and
// can pass it through several reads.
int32_t FlexStruct_GetRequired(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, FlexStructConverter convert,
                               bool* ok) {
    const RValue* v = uls::Take(s, used, key);
    if (v == nullptr) {
        Error_Raise("Required key '%s' missing in flexpanel struct", key);
        *ok = false;
        // A placeholder for the caller, which must look at ok before using the result.
        return -1;
    }
    // The converter has no error result of its own that could be told from an index, so the raise
    // count decides.
    const uls::ErrorWatch watch;
    const int32_t r = convert(v);
    if (watch.Raised()) *ok = false;
    return r;
}

// The result is never null, so callers can assign it straight to a std::string, which must not be
// built from a null pointer. They copy it at once and do not keep the pointer.
const char* FlexStruct_GetRequiredString(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, bool* ok) {
    const RValue* v = uls::Take(s, used, key);
    if (v == nullptr) {
        Error_Raise("Required key '%s' missing in flexpanel struct", key);
        *ok = false;
        return "";
    }
    const uls::ErrorWatch watch;
    const char* t = Arg_GetString(1, v, 0);
    if (watch.Raised()) *ok = false;
    return t != nullptr ? t : "";
}

// Names are compared exactly, including case: "MiddleCentre" gives 4, "middlecentre" raises the
// error and gives -1.
int32_t FlexStruct_ParseOrigin(const RValue* value) {
    const char* t = Arg_GetString(1, value, 0);
    // strcmp and the %s in the error both need a real string.
    if (t == nullptr) t = "";
    for (int32_t k = 0; k < 10; ++k)
        if (std::strcmp(uls::uiAnchorNames[k], t) == 0) return k;
    Error_Raise("Invalid enum constant '%s' in flexpanel struct", t);
    return -1;
}

// Inverse of FlexStruct_ParseOrigin: 9 gives "Custom", while -1 and 10 give null, which the caller
// has to handle.
const char* FlexStruct_OriginName(int32_t value) { return value >= 0 && value < 10 ? uls::uiAnchorNames[value] : nullptr; }

// --- element readers --------------------------------------------------------------------------

ElementFlexProperties FlexStruct_ReadFlexProperties(QXObjectBase* s, FlexStructUsedKeys* used, bool* ok) {
    // Covers all the flex keys in one go: each is still read after an error, and ok is cleared
    // once at the end.
    const uls::ErrorWatch watch;
    ElementFlexProperties f;
    f.flexVisible = FlexStruct_GetBool(s, used, "flexVisible", true);
    if (const RValue* a = uls::Take(s, used, "flexAnchor")) {
        const int32_t v = FlexStruct_ParseOrigin(a);
        // An invalid name leaves the default anchor in place instead of storing -1. The read still
        // fails, because ParseOrigin has raised.
        if (v >= 0) f.flexAnchor = v;
    }
    f.flexStretchWidth = FlexStruct_GetBool(s, used, "flexStretchWidth", false);
    f.flexStretchHeight = FlexStruct_GetBool(s, used, "flexStretchHeight", false);
    f.flexTileHorizontal = FlexStruct_GetBool(s, used, "flexTileHorizontal", false);
    f.flexTileVertical = FlexStruct_GetBool(s, used, "flexTileVertical", false);
    f.flexStretchKeepAspect = FlexStruct_GetBool(s, used, "flexStretchKeepAspect", false);
    if (watch.Raised()) *ok = false;
    return f;
}

std::unique_ptr<UILayerInstance> FlexStruct_ReadInstance(QXObjectBase* s, FlexStructUsedKeys* used) {
    bool ok = true;
    const ElementFlexProperties flex = FlexStruct_ReadFlexProperties(s, used, &ok);
    if (!ok) return nullptr;
    // Started after the flex keys, whose errors were already handled through ok.
    const uls::ErrorWatch watch;
    auto e = std::make_unique<UILayerInstance>();
    e->flex = flex;
    e->elementOrder = FlexStruct_GetInt(s, used, "elementOrder", 0);
    if (watch.Raised()) return nullptr;
    e->instanceObjectIndex = FlexStruct_GetRequired(s, used, "instanceObjectIndex", uls::ObjectRef, &ok);
    if (!ok) return nullptr;
    // The variables are optional. Without them the element keeps no struct, and
    // FlexStruct_WriteInstance writes an empty one for it.
    if (const RValue* vars = uls::Take(s, used, "instanceVariables")) {
        // Never read as a struct unless it is one.
        if (!uls::IsStruct(vars)) {
            Error_Raise("'instanceVariables' in flexpanel element data must be a struct");
            return nullptr;
        }
        // The element gets its own copy, so later changes to the members of the script's struct do
        // not reach it.
        e->instanceVariables = uls::CopyVariables(vars->pObj);
    }
    e->instanceOffsetX = FlexStruct_GetReal(s, used, "instanceOffsetX", 0);
    e->instanceOffsetY = FlexStruct_GetReal(s, used, "instanceOffsetY", 0);
    e->instanceScaleX = FlexStruct_GetReal(s, used, "instanceScaleX", 1);
    e->instanceScaleY = FlexStruct_GetReal(s, used, "instanceScaleY", 1);
    e->instanceImageSpeed = FlexStruct_GetReal(s, used, "instanceImageSpeed", 1);
    e->instanceImageIndex = FlexStruct_GetReal(s, used, "instanceImageIndex", 1);
    uls::SplitColour(FlexStruct_GetInt(s, used, "instanceColour", 0), &e->instanceColour, &e->alpha);
    e->instanceAngle = FlexStruct_GetReal(s, used, "instanceAngle", 0);
    // Both ids are accepted but not used: an element read from a struct does not take over the
    // identity of the one it was written from.
    uls::Accept(s, used, "instanceId");
    uls::Accept(s, used, "elementId");
    e->presetInstanceId = -1;
    // Negative means no code. FlexStruct_WriteInstance runs preCreateCode only when it is 0 or
    // more, so elements read here never take that path.
    e->creationCode = e->preCreateCode = -1;
    // On failure the unique_ptr destroys the element, and its destructor also unregisters the
    // copied variables.
    if (watch.Raised()) return nullptr;
    return e;
}

std::unique_ptr<UILayerSequenceGraphic> FlexStruct_ReadSequence(QXObjectBase* s, FlexStructUsedKeys* used) {
    return uls::ReadGraphic<UILayerSequenceGraphic>(s, used);
}

std::unique_ptr<UILayerSpriteGraphic> FlexStruct_ReadSprite(QXObjectBase* s, FlexStructUsedKeys* used) {
    return uls::ReadGraphic<UILayerSpriteGraphic>(s, used);
}

// Same order as the other readers: flex keys, order, the required asset, then the optional keys.
// The difference is a second required key, "textText", in the middle.
std::unique_ptr<UILayerTextItem> FlexStruct_ReadText(QXObjectBase* s, FlexStructUsedKeys* used) {
    bool ok = true;
    const ElementFlexProperties flex = FlexStruct_ReadFlexProperties(s, used, &ok);
    if (!ok) return nullptr;
    const uls::ErrorWatch watch;
    auto e = std::make_unique<UILayerTextItem>();
    e->flex = flex;
    e->elementOrder = FlexStruct_GetInt(s, used, "elementOrder", 0);
    if (watch.Raised()) return nullptr;
    e->textFontIndex = FlexStruct_GetRequired(s, used, "textFontIndex", uls::FontRef, &ok);
    if (!ok) return nullptr;
    e->textOffsetX = FlexStruct_GetReal(s, used, "textOffsetX", 0);
    e->textOffsetY = FlexStruct_GetReal(s, used, "textOffsetY", 0);
    e->textScaleX = FlexStruct_GetReal(s, used, "textScaleX", 1);
    e->textScaleY = FlexStruct_GetReal(s, used, "textScaleY", 1);
    e->textAngle = FlexStruct_GetReal(s, used, "textAngle", 0);
    uls::SplitColour(FlexStruct_GetInt(s, used, "textColour", 0), &e->textColour, &e->alpha);
    e->textOriginX = FlexStruct_GetReal(s, used, "textOriginX", 0);
    e->textOriginY = FlexStruct_GetReal(s, used, "textOriginY", 0);
    // Read as a number, unlike "flexAnchor", which is given by name.
    e->textOrigin = FlexStruct_GetInt(s, used, "textOrigin", 0);
    // Errors so far are settled before the required text is read, so a bad number above is not
    // followed by a "Required key" error for the same element.
    if (watch.Raised()) return nullptr;
    e->textText = FlexStruct_GetRequiredString(s, used, "textText", &ok);
    if (!ok) return nullptr;
    // The cast keeps the bit pattern. FlexStruct_WriteText casts back to int32_t, so a value with
    // the top bit set passes through both ways.
    e->textAlignment = uint32_t(FlexStruct_GetInt(s, used, "textAlignment", 0));
    e->textCharacterSpacing = FlexStruct_GetReal(s, used, "textCharacterSpacing", 0);
    e->textLineSpacing = FlexStruct_GetReal(s, used, "textLineSpacing", 0);
    e->textParagraphSpacing = FlexStruct_GetReal(s, used, "textParagraphSpacing", 0);
    e->textFrameWidth = FlexStruct_GetReal(s, used, "textFrameWidth", 0);
    e->textFrameHeight = FlexStruct_GetReal(s, used, "textFrameHeight", 0);
    e->textWrap = FlexStruct_GetBool(s, used, "textWrap", false);
    // Taken as an integer and reduced to a flag: 0 is false, any other number is true.
    e->textWrapMode = FlexStruct_GetInt(s, used, "textWrapMode", 0) != 0;
    uls::Accept(s, used, "elementId");
    if (watch.Raised()) return nullptr;
    return e;
}

void FlexStruct_ReadElements(UILayerContainer* container, const RValue* array) {
    if (container == nullptr || array == nullptr || RValue_Kind(array) != VALUE_ARRAY || array->pRefArray == nullptr)
        return;
    // Reading may run script code (struct members' setters): hold the array.
    RefCountedArray* items = array->pRefArray;
    // Balanced by the release at the end of the function. Leave the loop with break, not return,
    // or the reference is never given back.
    RValue_ArrayAddRef(items);
    // The length is read again on each pass, so an array changed by script code during a read is
    // not walked past its current end.
    for (int32_t i = 0; i < items->length; ++i) {
        const RValue* item = &items->items[i];
        if (!uls::IsStruct(item)) {
            Error_Raise("'layerElements' item %d in flexpanel data must be a struct", int(i));
            break;
        }
        QXObjectBase* s = item->pObj;
        // A fresh list for each item. "type" is the first key recorded, and the kind's reader adds
        // the rest.
        FlexStructUsedKeys used;
        bool ok = true;
        const std::string type = FlexStruct_GetRequiredString(s, &used, "type", &ok);
        if (!ok) break;
        std::unique_ptr<UILayerElement> e;
        // Type names are matched exactly and are the same ones the ToStruct methods write.
        if (type == "Instance") e = FlexStruct_ReadInstance(s, &used);
        else if (type == "Sequence") e = FlexStruct_ReadSequence(s, &used);
        else if (type == "Sprite") e = FlexStruct_ReadSprite(s, &used);
        else if (type == "Text") e = FlexStruct_ReadText(s, &used);
        else {
            Error_Raise("Unknown layer element type '%s' in flexpanel element data", type.c_str());
            break;
        }
        // The reader has already raised the error, so the loop just stops. Elements appended from
        // earlier items stay in the container.
        if (e == nullptr) break;
        // The "elementId" in the struct is not used; -1 marks the element as having no id yet.
        e->elementId = -1;
        container->elements.push_back(std::move(e));
        // The element is already in the container at this point: an unknown key stops the items
        // after it but does not take it out.
        bool unknown = false;
        if (s->members != nullptr) {
            for (const VariableMapEntry& m : *s->members) {
                if (m.value == nullptr || RValue_IsUnset(m.value)) continue;
                // Compares slots, not text. A key is known if the reader asked for it, so a new
                // key needs no separate list of allowed names.
                if (std::find(used.begin(), used.end(), m.key) != used.end()) continue;
                const char* name = Variable_GetName(m.key);
                Error_Raise("Unknown property '%s' in flexpanel element data", name != nullptr ? name : "");
                unknown = true;
                // Just the first unknown key is reported.
                break;
            }
        }
        if (unknown) break;
    }
    // Gives back the reference taken above by wrapping the array in a value and releasing that.
    // All three fields must be set first, because the release goes by the kind.
    RValue hold;
    hold.pRefArray = items;
    hold.flags = 0;
    hold.kind = VALUE_ARRAY;
    RValue_FreeIfCounted(&hold);
}

// --- writers ----------------------------------------------------------------------------------

void FlexStruct_WriteFlexProperties(const ElementFlexProperties& f, QXObjectBase* s) {
    uls::SetBool(s, "flexVisible", f.flexVisible);
    // A value without a name (a damaged chunk) is written as its number in
    // text, which the reader refuses as an unknown constant.
    const char* name = FlexStruct_OriginName(f.flexAnchor);
    const std::string text = name != nullptr ? std::string(name) : std::to_string(f.flexAnchor);
    s->AddStringBySlot(uls::Slot("flexAnchor"), text.c_str(), 0);
    uls::SetBool(s, "flexStretchWidth", f.flexStretchWidth);
    uls::SetBool(s, "flexStretchHeight", f.flexStretchHeight);
    uls::SetBool(s, "flexTileHorizontal", f.flexTileHorizontal);
    uls::SetBool(s, "flexTileVertical", f.flexTileVertical);
    uls::SetBool(s, "flexStretchKeepAspect", f.flexStretchKeepAspect);
}

void FlexStruct_WriteInstance(const UILayerInstance& e, QXObjectBase* s) {
    uls::SetReal(s, "elementOrder", e.elementOrder);
    uls::SetRef(s, "instanceObjectIndex", uls::kRefObject, e.instanceObjectIndex);
    RValue vars;
    RValue_NewStruct(&vars);
    if (vars.pObj != nullptr) {
        // Keeps the new struct from being collected while members are added and script code may
        // run; nothing else refers to it yet.
        GCRootScope keep(vars.pObj);
        // Own variables come first, then the pre-create code, and with neither the struct stays
        // empty. The key "instanceVariables" is written in all three cases.
        if (e.instanceVariables != nullptr) {
            // A plain copy: the element's own methods keep their binding.
            QXObjectBase* from = e.instanceVariables;
            if (from->members != nullptr) {
                // The slots are collected first so that the member map is not being walked while
                // values are copied. Each value is then looked up again, and one that has gone or
                // is unset is left out.
                std::vector<int32_t> slots;
                for (const VariableMapEntry& m : *from->members) slots.push_back(m.key);
                for (int32_t slot : slots)
                    if (const RValue* v = from->FindVariableBySlot(slot); v != nullptr && !RValue_IsUnset(v))
                        vars.pObj->AddBySlot(slot, v, 0);
            }
        } else if (e.preCreateCode >= 0) {
            // The variables that code assigns, run on the new struct.
            if (CCode* code = CodeHook_Get(e.preCreateCode))
                CodeHook_Execute(ScriptCall_Instance(vars.pObj), ScriptCall_Instance(vars.pObj), code, nullptr, false);
        }
        s->AddBySlot(uls::Slot("instanceVariables"), &vars, 0);
    }
    RValue_FreeIfCounted(&vars);
    uls::SetReal(s, "instanceOffsetX", e.instanceOffsetX);
    uls::SetReal(s, "instanceOffsetY", e.instanceOffsetY);
    uls::SetReal(s, "instanceScaleX", e.instanceScaleX);
    uls::SetReal(s, "instanceScaleY", e.instanceScaleY);
    uls::SetReal(s, "instanceImageSpeed", e.instanceImageSpeed);
    uls::SetReal(s, "instanceImageIndex", e.instanceImageIndex);
    uls::SetReal(s, "instanceColour", uls::JoinColour(e.instanceColour, e.alpha));
    uls::SetReal(s, "instanceAngle", e.instanceAngle);
    // For scripts to read; FlexStruct_ReadInstance accepts the key and ignores it.
    uls::SetRef(s, "instanceId", kRefTypeInstance, e.instanceId);
    FlexStruct_WriteFlexProperties(e.flex, s);
}

void FlexStruct_WriteSequence(const UILayerSequenceGraphic& e, QXObjectBase* s) { uls::WriteGraphic(e, s); }
void FlexStruct_WriteSprite(const UILayerSpriteGraphic& e, QXObjectBase* s) { uls::WriteGraphic(e, s); }

void FlexStruct_WriteText(const UILayerTextItem& e, QXObjectBase* s) {
    uls::SetReal(s, "elementOrder", e.elementOrder);
    uls::SetRef(s, "textFontIndex", uls::kRefFont, e.textFontIndex);
    uls::SetReal(s, "textOffsetX", e.textOffsetX);
    uls::SetReal(s, "textOffsetY", e.textOffsetY);
    uls::SetReal(s, "textScaleX", e.textScaleX);
    uls::SetReal(s, "textScaleY", e.textScaleY);
    uls::SetReal(s, "textAngle", e.textAngle);
    uls::SetReal(s, "textColour", uls::JoinColour(e.textColour, e.alpha));
    uls::SetReal(s, "textOriginX", e.textOriginX);
    uls::SetReal(s, "textOriginY", e.textOriginY);
    uls::SetReal(s, "textOrigin", e.textOrigin);
    s->AddStringBySlot(uls::Slot("textText"), e.textText.c_str(), 0);
    // Goes through int32_t because the key is read back as one: 0x80000000 is written as
    // -2147483648, not as 2147483648, which is out of that range.
    uls::SetReal(s, "textAlignment", int32_t(e.textAlignment));
    uls::SetReal(s, "textCharacterSpacing", e.textCharacterSpacing);
    uls::SetReal(s, "textLineSpacing", e.textLineSpacing);
    uls::SetReal(s, "textParagraphSpacing", e.textParagraphSpacing);
    uls::SetReal(s, "textFrameWidth", e.textFrameWidth);
    uls::SetReal(s, "textFrameHeight", e.textFrameHeight);
    uls::SetBool(s, "textWrap", e.textWrap);
    uls::SetBool(s, "textWrapMode", e.textWrapMode);
    FlexStruct_WriteFlexProperties(e.flex, s);
}

// Ends the registration made by CopyVariables. Without it the struct would stay alive after its
// element is gone.
UILayerInstance::~UILayerInstance() {
    if (instanceVariables != nullptr) RemoveGlobalObject(instanceVariables);
    instanceVariables = nullptr;
}

void UILayerInstance::ToStruct(RValue* out) const {
    FlexStruct_WriteInstance(*this, uls::NewElementStruct(out, "Instance", elementId));
}

template <UILayerElement::Kind K>
void UILayerGraphicElement<K>::ToStruct(RValue* out) const {
    constexpr bool sprite = K == Kind::Sprite;
    QXObjectBase* s = uls::NewElementStruct(out, sprite ? "Sprite" : "Sequence", elementId);
    // The choice must be made at compile time: each branch casts to a concrete type that fits one
    // value of K.
    if constexpr (sprite) FlexStruct_WriteSprite(static_cast<const UILayerSpriteGraphic&>(*this), s);
    else FlexStruct_WriteSequence(static_cast<const UILayerSequenceGraphic&>(*this), s);
}

// The template's body is in this source file, so both kinds are instantiated here for other files
// to link against. A new graphic kind needs its own line.
template void UILayerGraphicElement<UILayerElement::Kind::Sequence>::ToStruct(RValue*) const;
template void UILayerGraphicElement<UILayerElement::Kind::Sprite>::ToStruct(RValue*) const;

void UILayerTextItem::ToStruct(RValue* out) const { FlexStruct_WriteText(*this, uls::NewElementStruct(out, "Text", elementId)); }

void UILayerContainer::ElementsToArray(RValue* out) const {
    // Gives out a defined state before the array is created in it.
    RValue_InitUndefined(out);
    RefCountedArray* a = array_support::NewResultArray(*out);
    // Array positions follow the element order, so reading the array back gives the same sequence.
    // If no array could be made, nothing is written.
    for (size_t i = 0; a != nullptr && i < elements.size(); ++i) {
        RValue item;
        elements[i]->ToStruct(&item);
        array_support::Store(a, int64_t(i), &item);
        // Releases the local value on each pass; otherwise one reference per element would be left
        // over.
        RValue_FreeIfCounted(&item);
    }
}

// --- nodes ------------------------------------------------------------------------------------

void UILayer_ApplyStructElements(YGNodeRef node, const RValue* elements, bool clip, bool hasClip) {
    FlexPanelNodeContext* c = FlexPanel_Context(node);
    if (c == nullptr) return;
    // The result is null both for a node without an owner and for one whose owner is another type;
    // the next test tells the two apart.
    auto* owner = dynamic_cast<UILayerContainer*>(c->owner);
    if (owner == nullptr) {
        if (c->owner != nullptr) return;  // owned by something else
        // The node's context keeps this pointer as its owner. The panel is made even when just the
        // clip flag was given.
        auto* panel = new UILayerFlexPanel();
        panel->node = node;
        c->owner = panel;
        owner = panel;
    }
    // Changed only when the struct had the key, so an existing panel keeps its setting otherwise.
    if (hasClip) owner->clipContents = clip ? 1 : 0;
    if (elements != nullptr) {
        // A null elements pointer leaves the old elements alone, while an empty array removes them
        // all. They are cleared before reading, so after an error the panel holds just what was
        // read up to then.
        owner->elements.clear();
        FlexStruct_ReadElements(owner, elements);
    }
}

void UILayer_WriteStructElements(YGNodeRef node, QXObjectBase* s) {
    const auto* owner = dynamic_cast<const UILayerContainer*>(FlexPanel_GetOwner(node));
    // Nodes without an owner, or with one that is no element container, get neither key.
    if (owner == nullptr) return;
    RValue arr;
    owner->ElementsToArray(&arr);
    s->AddBySlot(uls::Slot("layerElements"), &arr, 0);
    RValue_FreeIfCounted(&arr);
    // Written only when set; a missing "clipContent" stands for no clipping.
    if (owner->clipContents != 0) uls::SetBool(s, "clipContent", true);
}
