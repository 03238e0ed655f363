// The struct form of flex-panel nodes: every style key with its setter and
// value form, the value names, and the script measure callback.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace flex_struct_cpp {

// Only the pointer is kept, so the hooks must stay alive while they are installed. Null means no
// UI layer, and both uses test for it.
const FlexUiElementHooks* s_uiElements = nullptr;

// One spelling and the number it stands for. The number is cast straight to the Yoga enumeration
// of the field, so it has to match Yoga's own numbering.
struct NameRow {
    const char* text;
    int value;
};

// "stretch" and "initial" share the value 4. Both are accepted when reading, but NameOf returns
// the first row with a value, so moving "initial" ahead of "stretch" would change the text that is
// written back.
const NameRow kAlign[] = {{"auto", 0},          {"stretch", 4},       {"center", 2},
                          {"flex-start", 1},    {"flex-end", 3},      {"space-between", 6},
                          {"space-around", 7},  {"space-evenly", 8},  {"initial", 4}};
const NameRow kJustify[] = {{"flex-start", 0},    {"flex-end", 2},     {"center", 1},
                            {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}};
// Yoga counts column as 0 and row as 2, so the row order here says nothing about the values.
const NameRow kFlexDirection[] = {{"row", 2}, {"row-reverse", 3}, {"column", 0}, {"column-reverse", 1}};
// "initial" and "no-wrap" both give 0. That value is also the default, which is not written back,
// so the shared number matters only for reading.
const NameRow kWrap[] = {{"initial", 0}, {"no-wrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}};
const NameRow kDisplay[] = {{"flex", 0}, {"none", 1}};
const NameRow kDirection[] = {{"ltr", 1}, {"rtl", 2}, {"inherit", 0}};
const NameRow kPositionType[] = {{"static", 0}, {"relative", 1}, {"absolute", 2}};

// Carries the row count along with the pointer, so that LookUp and NameOf can work on tables of
// any length.
struct NameTable {
    const NameRow* rows;
    int count;
};
// The argument must be the array itself: with a pointer, sizeof would no longer give the number of
// rows.
#define VN_TABLE(t) NameTable{t, int(sizeof(t) / sizeof(t[0]))}

// Selects the case in ApplyOne and in FlexPanel_NodeToStruct, and with it what the key's arg
// means. A new kind needs a case in both.
enum class Kind {
    Name,        // an enumeration by name
    Float,       // a float setter
    Gap,         // gutter in arg
    Border,      // edge in arg
    Margin,      // edge in arg; arg 9: left and right
    Padding,     // edge in arg
    Position,    // edge in arg
    Size,        // width, height, basis (auto allowed), min and max
    PositionKey, // "position": the position type by name; written from edge 8
    NodeName,
    NodeData,
    Nodes,
    LayerElements,
    ClipContent,
};

// Each of these enumerations starts again at 0, so kBasis, kAlignContent and kAspectRatio are the
// same number. A field has a meaning only together with the key's kind.
enum SizeField { kBasis, kWidth, kHeight, kMinWidth, kMaxWidth, kMinHeight, kMaxHeight };
enum EnumField { kAlignContent, kAlignItems, kAlignSelf, kDisplayField, kFlexDirectionField, kWrapField,
                 kJustifyField, kDirectionField, kPositionTypeField };
enum FloatField { kAspectRatio, kFlex, kFlexGrow, kFlexShrink };

// One row drives both directions: applying a struct finds the row by its slot, and writing a
// struct walks the rows in order.
struct Key {
    const char* name;
    Kind kind;
    int arg;
    bool written;  // written back by NodeToStruct (aliases are not)
};

// In the order NodeToStruct writes them.
const Key kKeys[] = {
    {"name", Kind::NodeName, 0, true},
    {"data", Kind::NodeData, 0, true},
    {"alignContent", Kind::Name, kAlignContent, true},
    {"alignItems", Kind::Name, kAlignItems, true},
    {"alignSelf", Kind::Name, kAlignSelf, true},
    {"aspectRatio", Kind::Float, kAspectRatio, true},
    {"display", Kind::Name, kDisplayField, true},
    {"flex", Kind::Float, kFlex, true},
    {"flexGrow", Kind::Float, kFlexGrow, true},
    {"flexShrink", Kind::Float, kFlexShrink, true},
    {"flexBasis", Kind::Size, kBasis, true},
    {"flexDirection", Kind::Name, kFlexDirectionField, true},
    {"flexWrap", Kind::Name, kWrapField, true},
    {"gapColumn", Kind::Gap, 0, true},
    {"gapRow", Kind::Gap, 1, true},
    {"rowGap", Kind::Gap, 1, false},
    {"gap", Kind::Gap, 2, true},
    {"justifyContent", Kind::Name, kJustifyField, true},
    {"direction", Kind::Name, kDirectionField, true},
    {"marginLeft", Kind::Margin, 0, true},
    {"marginTop", Kind::Margin, 1, true},
    {"marginRight", Kind::Margin, 2, true},
    {"marginBottom", Kind::Margin, 3, true},
    {"marginStart", Kind::Margin, 4, true},
    {"marginEnd", Kind::Margin, 5, true},
    {"marginHorizontal", Kind::Margin, 6, true},
    {"marginVertical", Kind::Margin, 7, true},
    {"margin", Kind::Margin, 8, true},
    {"marginInline", Kind::Margin, 9, false},
    {"paddingLeft", Kind::Padding, 0, true},
    {"paddingTop", Kind::Padding, 1, true},
    {"paddingRight", Kind::Padding, 2, true},
    {"paddingBottom", Kind::Padding, 3, true},
    {"paddingStart", Kind::Padding, 4, true},
    {"paddingEnd", Kind::Padding, 5, true},
    {"paddingHorizontal", Kind::Padding, 6, true},
    {"paddingVertical", Kind::Padding, 7, true},
    {"padding", Kind::Padding, 8, true},
    {"left", Kind::Position, 0, true},
    {"top", Kind::Position, 1, true},
    {"right", Kind::Position, 2, true},
    {"bottom", Kind::Position, 3, true},
    {"start", Kind::Position, 4, true},
    {"end", Kind::Position, 5, true},
    {"horizontal", Kind::Position, 6, true},
    {"vertical", Kind::Position, 7, true},
    {"position", Kind::PositionKey, 0, true},
    {"positionType", Kind::Name, kPositionTypeField, true},
    {"borderLeft", Kind::Border, 0, true},
    {"borderTop", Kind::Border, 1, true},
    {"borderRight", Kind::Border, 2, true},
    {"borderBottom", Kind::Border, 3, true},
    {"borderStart", Kind::Border, 4, true},
    {"borderEnd", Kind::Border, 5, true},
    {"borderHorizontal", Kind::Border, 6, true},
    {"borderVertical", Kind::Border, 7, true},
    {"border", Kind::Border, 8, true},
    {"borderWidth", Kind::Border, 8, false},
    {"minWidth", Kind::Size, kMinWidth, true},
    {"maxWidth", Kind::Size, kMaxWidth, true},
    {"minHeight", Kind::Size, kMinHeight, true},
    {"maxHeight", Kind::Size, kMaxHeight, true},
    {"width", Kind::Size, kWidth, true},
    {"height", Kind::Size, kHeight, true},
    {"nodes", Kind::Nodes, 0, true},
    {"layerElements", Kind::LayerElements, 0, true},
    {"clipContent", Kind::ClipContent, 0, true},
};
// Derived from the table, so a new row also enlarges s_keySlots and is covered by both loops over
// the keys.
constexpr int kKeyCount = int(sizeof(kKeys) / sizeof(kKeys[0]));

// Runs parallel to kKeys: entry k is the variable slot of the name in row k. Filled by
// FlexPanel_InitKeys.
int32_t s_keySlots[kKeyCount];
// The way back, from a variable slot to the row index in kKeys. A non-null pointer also marks the
// keys as interned.
std::unordered_map<int32_t, int>* s_bySlot = nullptr;
// Where FlexPanel_ScriptMeasure looks for the size in a script's result; valid once
// FlexPanel_InitKeys has run.
int32_t s_slotWidth = -1, s_slotHeight = -1;
std::string s_lastMessage;

// The three align keys share one table. A field without a case falls through to the position
// types, so a new enumeration field needs a case here and in SetEnum and GetEnum.
NameTable TableOf(int field) {
    switch (field) {
        case kAlignContent:
        case kAlignItems:
        case kAlignSelf: return VN_TABLE(kAlign);
        case kDisplayField: return VN_TABLE(kDisplay);
        case kFlexDirectionField: return VN_TABLE(kFlexDirection);
        case kWrapField: return VN_TABLE(kWrap);
        case kJustifyField: return VN_TABLE(kJustify);
        case kDirectionField: return VN_TABLE(kDirection);
        default: return VN_TABLE(kPositionType);
    }
}

// The match is exact and case-sensitive. On failure value is left untouched, so the caller has to
// check the result first.
bool LookUp(NameTable t, const char* text, int* value) {
    for (int k = 0; k < t.count; ++k) {
        if (std::strcmp(t.rows[k].text, text) == 0) {
            *value = t.rows[k].value;
            return true;
        }
    }
    return false;
}

// The inverse of LookUp. The first row with the value wins, and a value without a row gives an
// empty text.
const char* NameOf(NameTable t, int value) {
    for (int k = 0; k < t.count; ++k)
        if (t.rows[k].value == value) return t.rows[k].text;
    return "";
}

// v must be a value from the table of the same field, since the cast does not check it. ApplyOne
// gets both through TableOf and LookUp.
void SetEnum(YGNodeRef n, int field, int v) {
    switch (field) {
        case kAlignContent: YGNodeStyleSetAlignContent(n, YGAlign(v)); break;
        case kAlignItems: YGNodeStyleSetAlignItems(n, YGAlign(v)); break;
        case kAlignSelf: YGNodeStyleSetAlignSelf(n, YGAlign(v)); break;
        case kDisplayField: YGNodeStyleSetDisplay(n, YGDisplay(v)); break;
        case kFlexDirectionField: YGNodeStyleSetFlexDirection(n, YGFlexDirection(v)); break;
        case kWrapField: YGNodeStyleSetFlexWrap(n, YGWrap(v)); break;
        case kJustifyField: YGNodeStyleSetJustifyContent(n, YGJustify(v)); break;
        case kDirectionField: YGNodeStyleSetDirection(n, YGDirection(v)); break;
        default: YGNodeStyleSetPositionType(n, YGPositionType(v)); break;
    }
}

// Reads the property that SetEnum sets for the same field; the two switches have to stay in step,
// or a struct would not come back as it went in.
int GetEnum(YGNodeRef n, int field) {
    switch (field) {
        case kAlignContent: return YGNodeStyleGetAlignContent(n);
        case kAlignItems: return YGNodeStyleGetAlignItems(n);
        case kAlignSelf: return YGNodeStyleGetAlignSelf(n);
        case kDisplayField: return YGNodeStyleGetDisplay(n);
        case kFlexDirectionField: return YGNodeStyleGetFlexDirection(n);
        case kWrapField: return YGNodeStyleGetFlexWrap(n);
        case kJustifyField: return YGNodeStyleGetJustifyContent(n);
        case kDirectionField: return YGNodeStyleGetDirection(n);
        default: return YGNodeStyleGetPositionType(n);
    }
}

// The value each enumeration key is not written back with.
int EnumDefault(int field) {
    switch (field) {
        case kAlignContent: return YGAlignFlexStart;
        case kAlignItems: return YGAlignStretch;
        case kPositionTypeField: return YGPositionTypeRelative;
        // For the remaining keys the first Yoga value is the default: alignSelf auto, display
        // flex, flexDirection column, flexWrap no-wrap, justifyContent flex-start and direction
        // inherit are all 0.
        default: return 0;
    }
}

// The last case takes flexShrink, so a further float field needs its own case above it.
void SetFloat(YGNodeRef n, int field, float v) {
    switch (field) {
        case kAspectRatio: YGNodeStyleSetAspectRatio(n, v); break;
        case kFlex: YGNodeStyleSetFlex(n, v); break;
        case kFlexGrow: YGNodeStyleSetFlexGrow(n, v); break;
        default: YGNodeStyleSetFlexShrink(n, v); break;
    }
}

// A number is read directly and other kinds go through the runner's conversion. The result is
// narrowed to float, the precision Yoga works with.
float Real(const RValue* v) { return float(RValue_Kind(v) == VALUE_NUMBER ? v->val : RValue_ToReal(v)); }

// Null means that the value is not a string, while a string without text gives "". SizeValue and
// the name key rely on this difference to choose between number and text handling.
const char* Text(const RValue* v) {
    if (RValue_Kind(v) != VALUE_STRING) return nullptr;
    return v->pRefString != nullptr && v->pRefString->text != nullptr ? v->pRefString->text : "";
}

// A size value: a number is points; a text is "auto" (where allowed) or a
// leading number, a percentage when "%" follows it.
YGValue SizeValue(const RValue* v, bool autoAllowed) {
    // Examples: the number 12 gives 12 points, "50%" gives 50 percent, "12px" gives 12 points, and
    // "abc" gives 0 points because no digits are read.
    const char* t = Text(v);
    if (t == nullptr) return YGValue{Real(v), YGUnitPoint};
    // The value is NaN because auto carries no number; callers look at the unit.
    if (autoAllowed && std::strncmp(t, "auto", 4) == 0) return YGValue{NAN, YGUnitAuto};
    char* end = nullptr;
    const double d = std::strtod(t, &end);
    // strtod leaves end at the start of the text when it could read no number.
    if (end == t) return YGValue{0, YGUnitPoint};
    // Only the character right after the number is looked at, so "50 %" with a space is 50 points.
    return YGValue{float(d), *end == '%' ? YGUnitPercent : YGUnitPoint};
}

// Turns the value into a size once and then picks one of up to three Yoga setters, because Yoga
// has a separate function for points, percent and auto.
void FlexPanel_ApplyValue(YGNodeRef n, int field, const RValue* v) {
    // Auto is allowed for these three fields only. For the minimum and maximum sizes the unit is
    // therefore points or percent, which is why their cases test just one flag.
    const YGValue s = SizeValue(v, field == kBasis || field == kWidth || field == kHeight);
    const bool pc = s.unit == YGUnitPercent, au = s.unit == YGUnitAuto;
    switch (field) {
        case kBasis:
            if (au) YGNodeStyleSetFlexBasisAuto(n);
            else if (pc) YGNodeStyleSetFlexBasisPercent(n, s.value);
            else YGNodeStyleSetFlexBasis(n, s.value);
            break;
        case kWidth:
            if (au) YGNodeStyleSetWidthAuto(n);
            else if (pc) YGNodeStyleSetWidthPercent(n, s.value);
            else YGNodeStyleSetWidth(n, s.value);
            break;
        case kHeight:
            if (au) YGNodeStyleSetHeightAuto(n);
            else if (pc) YGNodeStyleSetHeightPercent(n, s.value);
            else YGNodeStyleSetHeight(n, s.value);
            break;
        case kMinWidth: pc ? YGNodeStyleSetMinWidthPercent(n, s.value) : YGNodeStyleSetMinWidth(n, s.value); break;
        case kMaxWidth: pc ? YGNodeStyleSetMaxWidthPercent(n, s.value) : YGNodeStyleSetMaxWidth(n, s.value); break;
        case kMinHeight: pc ? YGNodeStyleSetMinHeightPercent(n, s.value) : YGNodeStyleSetMinHeight(n, s.value); break;
        default: pc ? YGNodeStyleSetMaxHeightPercent(n, s.value) : YGNodeStyleSetMaxHeight(n, s.value); break;
    }
}

// The reading side of FlexPanel_ApplyValue. It returns value and unit together, so WriteValue can
// tell points from percent.
YGValue GetSize(YGNodeRef n, int field) {
    switch (field) {
        case kBasis: return YGNodeStyleGetFlexBasis(n);
        case kWidth: return YGNodeStyleGetWidth(n);
        case kHeight: return YGNodeStyleGetHeight(n);
        case kMinWidth: return YGNodeStyleGetMinWidth(n);
        case kMaxWidth: return YGNodeStyleGetMaxWidth(n);
        case kMinHeight: return YGNodeStyleGetMinHeight(n);
        default: return YGNodeStyleGetMaxHeight(n);
    }
}

// Serves margin, padding and position, which take the same value forms. Borders and gaps do not
// come here, as they are plain numbers without a percent form.
void FlexPanel_ApplyEdgeValue(YGNodeRef n, Kind kind, int edge, const RValue* v) {
    const YGValue s = SizeValue(v, false);
    const bool pc = s.unit == YGUnitPercent;
    // Sets a single edge; the kind picks the property and pc the unit. Kinds other than margin and
    // padding are treated as position.
    auto one = [&](YGEdge e) {
        if (kind == Kind::Margin) pc ? YGNodeStyleSetMarginPercent(n, e, s.value) : YGNodeStyleSetMargin(n, e, s.value);
        else if (kind == Kind::Padding) pc ? YGNodeStyleSetPaddingPercent(n, e, s.value) : YGNodeStyleSetPadding(n, e, s.value);
        else pc ? YGNodeStyleSetPositionPercent(n, e, s.value) : YGNodeStyleSetPosition(n, e, s.value);
    };
    // Yoga's edges run from 0 to 8, so 9 must be split up before the cast. A "marginInline" of 16
    // sets left and right to 16, and both come back as "marginLeft" and "marginRight".
    if (edge == 9) {
        one(YGEdgeLeft);
        one(YGEdgeRight);
    } else {
        one(YGEdge(edge));
    }
}

int32_t Slot(const char* name) { return Variable_FindOrAddSlot(name); }

// Applies one member of the struct. Style keys, name and data take effect at once; "nodes",
// "layerElements" and "clipContent" are only handed back through the pointers, so the caller can
// deal with them after the last key, whatever order the members come in.
void ApplyOne(YGNodeRef node, const Key& key, const RValue* v, const RValue** nodes, const RValue** elements,
              bool* clip, bool* hasClip, bool* displayNone) {
    switch (key.kind) {
        case Kind::Name:
        case Kind::PositionKey: {
            const char* t = Text(v);
            int value = 0;
            // The "position" key carries no field of its own in arg, so the position type is
            // filled in here.
            const int field = key.kind == Kind::PositionKey ? int(kPositionTypeField) : key.arg;
            // A value that is not a string, or a name missing from the table, leaves the property
            // as it was. This does not count as an unrecognised key.
            if (t != nullptr && LookUp(TableOf(field), t, &value)) {
                SetEnum(node, field, value);
                if (field == kDisplayField && value == YGDisplayNone) *displayNone = true;
            }
            break;
        }
        case Kind::Float: SetFloat(node, key.arg, Real(v)); break;
        // The argument is Yoga's gutter number: 0 for columns, 1 for rows, 2 for both.
        case Kind::Gap: YGNodeStyleSetGap(node, YGGutter(key.arg), Real(v)); break;
        case Kind::Border: YGNodeStyleSetBorder(node, YGEdge(key.arg), Real(v)); break;
        case Kind::Margin:
        case Kind::Padding:
        case Kind::Position: FlexPanel_ApplyEdgeValue(node, key.kind, key.arg, v); break;
        case Kind::Size: FlexPanel_ApplyValue(node, key.arg, v); break;
        case Kind::NodeName: {
            const char* t = Text(v);
            if (t != nullptr) {
                FlexPanel_SetName(node, t);
            } else {
                // A name that is not a string is first turned into text in a temporary buffer.
                TextBuffer b{nullptr, 0, 0};
                TextBuffer_AppendValue(&b, v);
                FlexPanel_SetName(node, b.text != nullptr ? b.text : "");
                // Freed only now, because FlexPanel_SetName makes its own copy of the text while
                // the buffer is still there.
                TextBuffer_Free(&b);
            }
            break;
        }
        case Kind::NodeData:
            // Other objects are turned away as well, since the kind of the object must be a struct
            // and not just the value an object.
            if (RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_STRUCT)
                FlexPanel_SetData(FlexPanel_Context(node), v->pObj);
            else
                Error_Raise("flexpanel data must be a struct");
            break;
        case Kind::Nodes: *nodes = v; break;
        case Kind::LayerElements: *elements = v; break;
        // The second flag tells a "clipContent" of false from a struct without the key.
        case Kind::ClipContent:
            *clip = RValue_ToBool(v);
            *hasClip = true;
            break;
    }
}

// Points as a real, percent as a text ending in "%", auto and undefined not
// at all.
void WriteValue(QXObjectBase* out, int32_t slot, YGValue v) {
    // Yoga reports an undefined value as NaN, so a property that was not set adds no member.
    if (std::isnan(v.value)) return;
    if (v.unit == YGUnitPoint) {
        out->AddRealBySlot(slot, v.value, 0);
    } else if (v.unit == YGUnitPercent) {
        std::string text;
        const double d = v.value;
        // Whole percentages are printed without a fraction: 50 becomes "50%". The limit of 1e15
        // keeps the cast within the range of long long. Other values, such as 33.5, use the
        // runner's own number format below.
        if (d == std::floor(d) && std::fabs(d) < 1e15) {
            char b[32];
            std::snprintf(b, sizeof b, "%lld", static_cast<long long>(d));
            text = b;
        } else {
            RValue r;
            r.val = d;
            r.kind = VALUE_NUMBER;
            TextBuffer b{nullptr, 0, 0};
            TextBuffer_AppendValue(&b, &r);
            text = b.text != nullptr ? b.text : "";
            TextBuffer_Free(&b);
        }
        // The sign is what SizeValue looks for after the number, so the text is read back as a
        // percentage.
        text += "%";
        out->AddStringBySlot(slot, text.c_str(), 0);
    }
}

}  // namespace flex_struct_cpp

namespace fs = flex_struct_cpp;

void FlexPanel_SetUiElementHooks(const FlexUiElementHooks* hooks) { fs::s_uiElements = hooks; }

void FlexPanel_InitKeys() {
    // Makes repeated calls cheap; every entry point that needs the slots calls this first and does
    // not rely on a start-up order.
    if (fs::s_bySlot != nullptr) return;
    fs::s_bySlot = new std::unordered_map<int32_t, int>();
    for (int k = 0; k < fs::kKeyCount; ++k) {
        // The array leads from row to slot and serves writing; the map leads from slot to row and
        // serves applying.
        fs::s_keySlots[k] = fs::Slot(fs::kKeys[k].name);
        fs::s_bySlot->emplace(fs::s_keySlots[k], k);
    }
    // The measure result's members and the value form's.
    fs::s_slotWidth = fs::Slot("width");
    fs::s_slotHeight = fs::Slot("height");
    fs::Slot("hadOverflow");
    fs::Slot("value");
    fs::Slot("unit");
}

// Without the map the next FlexPanel_InitKeys looks up each name afresh. The numbers in s_keySlots
// stay behind until then, so they must not be used in between.
void FlexPanel_ForgetKeys() {
    delete fs::s_bySlot;
    fs::s_bySlot = nullptr;
    fs::s_lastMessage.clear();
}

// The pointer belongs to the stored message and holds only until the next message or
// FlexPanel_ForgetKeys.
const char* FlexPanel_LastMessage() { return fs::s_lastMessage.c_str(); }

void FlexPanel_SetName(YGNodeRef node, const char* text) { FlexPanel_SetNameFromText(FlexPanel_Context(node), text); }

// The old name is freed before text is copied, so text must not point to the context's current
// name.
void FlexPanel_SetNameFromText(FlexPanelNodeContext* c, const char* text) {
    if (c == nullptr) return;
    VN_FREE(c->name);
    c->name = text != nullptr ? String_Duplicate(text) : nullptr;
    // The slot lets FlexPanel_FindNode compare numbers instead of texts; an unnamed node has 0, as
    // a new context does.
    c->nameSlot = text != nullptr ? uint32_t(Variable_FindOrAddSlot(text)) : 0;
}

void FlexPanel_SetData(FlexPanelNodeContext* context, QXObjectBase* data) {
    // Setting the same struct again changes nothing, so it stays in the keep-alive container
    // throughout.
    if (context == nullptr || context->data == data) return;
    if (context->data != nullptr) RemoveGlobalObject(context->data);
    context->data = data;
    if (data != nullptr) AddGlobalObject(data);
}

int32_t FlexPanel_GetNodeIndex(YGNodeRef node) {
    const FlexPanelNodeContext* c = FlexPanel_Context(node);
    // -1 is never a valid id, and FlexPanel_GetNode answers it with null.
    return c != nullptr ? c->id : -1;
}

FlexNodeOwner* FlexPanel_GetOwner(YGNodeRef node) {
    const FlexPanelNodeContext* c = FlexPanel_Context(node);
    return c != nullptr ? c->owner : nullptr;
}

namespace flex_struct_cpp {
// Declared here because FlexPanel_ApplyStruct calls it, and because a definition with a qualified
// name needs an earlier declaration in the namespace.
bool ApplyStructAt(YGNodeRef node, const RValue* value, int32_t depth);
}

// The starting level is measured from the real root, so applying a struct to a node deep in a tree
// leaves room for fewer nested levels than applying it to a root.
bool FlexPanel_ApplyStruct(YGNodeRef node, const RValue* value) {
    return fs::ApplyStructAt(node, value, FlexPanel_Depth(node));
}

// depth: node's level in its tree. Nested "nodes" past the most levels a
// tree may have are refused (a struct that lists itself among its own nodes
// included).
bool fs::ApplyStructAt(YGNodeRef node, const RValue* value, int32_t depth) {
    // Having nothing to apply counts as success: a null node, a value that is not a struct and an
    // empty struct all give true.
    if (node == nullptr || value == nullptr) return true;
    if (RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr || value->pObj->kind != OBJECT_KIND_STRUCT)
        return true;
    QXObjectBase* s = value->pObj;
    if (s->members == nullptr || s->members->count == 0) return true;
    FlexPanel_InitKeys();
    bool ok = true;
    // Collected during the loop and handled after it, so the node has its own style before the UI
    // hook runs and before any child is made.
    const RValue* nodes = nullptr;
    const RValue* elements = nullptr;
    bool clip = false, hasClip = false, displayNone = false;
    for (const VariableMapEntry& e : *s->members) {
        // Members that were declared but hold no value are passed over, before their key is even
        // looked up.
        if (e.value == nullptr || RValue_IsUnset(e.value)) continue;
        const auto found = fs::s_bySlot->find(e.key);
        // An unknown key does not stop the loop. With several of them each one is logged, but only
        // the last stays in s_lastMessage.
        if (found == fs::s_bySlot->end()) {
            const char* name = Variable_GetName(e.key);
            fs::s_lastMessage = std::string("unknown flexpanel style key ") + (name != nullptr ? name : "");
            g_DebugConsole->Output("%s\n", fs::s_lastMessage.c_str());
            ok = false;
            continue;
        }
        fs::ApplyOne(node, fs::kKeys[found->second], e.value, &nodes, &elements, &clip, &hasClip, &displayNone);
    }
    // The UI owner: "layerElements" and "clipContent" give the node a UI
    // flex panel holding the elements.
    (void)displayNone;
    // After the error the elements count as absent, so a "clipContent" in the same struct can
    // still reach the hook.
    if (elements != nullptr && RValue_Kind(elements) != VALUE_ARRAY) {
        Error_Raise("'layerElements' property in flexpanel data must be an array");
        elements = nullptr;
    }
    // One of the two keys is enough. With "clipContent" alone the hook gets null elements and
    // hasClip set.
    if ((elements != nullptr || hasClip) && fs::s_uiElements != nullptr)
        fs::s_uiElements->apply(node, elements, clip, hasClip);

    // Without the key the present children stay. An empty array is different: it goes on and
    // removes them all.
    if (nodes == nullptr) return ok;
    if (RValue_Kind(nodes) != VALUE_ARRAY) {
        Error_Raise("'nodes' property in flexpanel data must be an array");
        return ok;
    }
    // The items are read from a copy of the array reference: applying an
    // item may run script code that changes the struct.
    RefCountedArray* items = nodes->pRefArray;
    // A node on level 1024 may still have an empty list, but an item would land on level 1025. The
    // test comes before the children are removed, so a refused list leaves the old ones in place.
    if (items != nullptr && items->length > 0 && depth >= kFlexPanelMaxDepth) {
        fs::s_lastMessage = "flexpanel data is nested deeper than " + std::to_string(kFlexPanelMaxDepth) + " levels";
        g_DebugConsole->Output("%s\n", fs::s_lastMessage.c_str());
        return false;
    }
    // This extra reference keeps the items alive through the loop and is given back after it.
    if (items != nullptr) RValue_ArrayAddRef(items);
    YGNodeRemoveAllChildren(node);
    const int32_t count = items != nullptr ? items->length : 0;
    for (int32_t i = 0; i < count; ++i) {
        YGNodeRef child = FlexPanel_NewNode(nullptr);
        // When no node can be made, the children built so far are kept and the rest of the items
        // are dropped.
        if (child == nullptr) break;
        // The earlier items each added one child to the emptied node, so i is always the end of
        // its child list.
        YGNodeInsertChild(node, child, size_t(i));
        // The level is passed along instead of being measured again, which saves climbing to the
        // root for every node. A failure in one child is remembered, but its siblings are still
        // built.
        if (!fs::ApplyStructAt(child, &items->items[i], depth + 1)) ok = false;
    }
    if (items != nullptr) {
        // A temporary value around the array, so that the usual release function drops the
        // reference taken before the loop.
        RValue hold;
        hold.pRefArray = items;
        hold.kind = VALUE_ARRAY;
        RValue_FreeIfCounted(&hold);
    }
    return ok;
}

void FlexPanel_WriteValue(QXObjectBase* out, int32_t slot, YGValue value) { fs::WriteValue(out, slot, value); }

// out receives a new struct in any case, so a null node gives an empty one. The caller has to
// release it, as the recursion below does with each item.
void FlexPanel_NodeToStruct(YGNodeRef node, RValue* out) {
    RValue_NewStruct(out);
    if (node == nullptr) return;
    FlexPanel_InitKeys();
    QXObjectBase* s = out->pObj;
    const FlexPanelNodeContext* c = FlexPanel_Context(node);
    for (int k = 0; k < fs::kKeyCount; ++k) {
        const fs::Key& key = fs::kKeys[k];
        // A value set through an alias comes out under the main key: "rowGap" is written as
        // "gapRow" and "borderWidth" as "border".
        if (!key.written) continue;
        const int32_t slot = fs::s_keySlots[k];
        switch (key.kind) {
            case fs::Kind::NodeName:
                if (c != nullptr && c->name != nullptr) s->AddStringBySlot(slot, c->name, 0);
                break;
            case fs::Kind::NodeData:
                if (c != nullptr && c->data != nullptr) s->AddObjectBySlot(slot, c->data, 0);
                break;
            case fs::Kind::Name: {
                const int v = fs::GetEnum(node, key.arg);
                // Leaving out defaults keeps the struct small: alignItems "stretch" adds nothing,
                // while "center" is written.
                if (v != fs::EnumDefault(key.arg)) s->AddStringBySlot(slot, fs::NameOf(fs::TableOf(key.arg), v), 0);
                break;
            }
            case fs::Kind::Float: {
                float v = NAN;
                switch (key.arg) {
                    case fs::kAspectRatio: v = YGNodeStyleGetAspectRatio(node); break;
                    case fs::kFlex: v = YGNodeStyleGetFlex(node); break;
                    case fs::kFlexGrow: v = YGNodeStyleGetFlexGrow(node); break;
                    default: v = YGNodeStyleGetFlexShrink(node); break;
                }
                // Growing and shrinking default to 0, so 0 is left out for them. For flex and
                // aspectRatio NaN marks the unset state, so a flex of 0 is written.
                const bool zeroDefault = key.arg == fs::kFlexGrow || key.arg == fs::kFlexShrink;
                if (!std::isnan(v) && !(zeroDefault && v == 0)) s->AddRealBySlot(slot, v, 0);
                break;
            }
            case fs::Kind::Gap: {
                const float v = YGNodeStyleGetGap(node, YGGutter(key.arg));
                if (!std::isnan(v)) s->AddRealBySlot(slot, v, 0);
                break;
            }
            case fs::Kind::Border: {
                const float v = YGNodeStyleGetBorder(node, YGEdge(key.arg));
                if (!std::isnan(v)) s->AddRealBySlot(slot, v, 0);
                break;
            }
            // The getters give what was set on that very edge and not the result of combining
            // edges, so each edge appears under its own key.
            case fs::Kind::Margin: fs::WriteValue(s, slot, YGNodeStyleGetMargin(node, YGEdge(key.arg))); break;
            case fs::Kind::Padding: fs::WriteValue(s, slot, YGNodeStyleGetPadding(node, YGEdge(key.arg))); break;
            case fs::Kind::Position: fs::WriteValue(s, slot, YGNodeStyleGetPosition(node, YGEdge(key.arg))); break;
            case fs::Kind::PositionKey: fs::WriteValue(s, slot, YGNodeStyleGetPosition(node, YGEdgeAll)); break;
            case fs::Kind::Size: fs::WriteValue(s, slot, fs::GetSize(node, key.arg)); break;
            case fs::Kind::Nodes: {
                const size_t n = YGNodeGetChildCount(node);
                // A leaf gets no "nodes" member, so applying its struct to another node leaves
                // that node's children alone.
                if (n == 0) break;
                RValue arr;
                RValue_InitUndefined(&arr);
                // If no array can be made the loop does not run, and arr is passed on as it is.
                RefCountedArray* a = array_support::NewResultArray(arr);
                for (size_t i = 0; a != nullptr && i < n; ++i) {
                    RValue item;
                    FlexPanel_NodeToStruct(YGNodeGetChild(node, i), &item);
                    array_support::Store(a, int64_t(i), &item);
                    // The local value is released after storing, so that the array is left as the
                    // holder of the child's struct.
                    RValue_FreeIfCounted(&item);
                }
                s->AddBySlot(slot, &arr, 0);
                RValue_FreeIfCounted(&arr);
                break;
            }
            case fs::Kind::LayerElements:
                // Nodes with a UI owner: their elements and clipping.
                if (fs::s_uiElements != nullptr) fs::s_uiElements->write(node, s);
                break;
            case fs::Kind::ClipContent: break;
        }
    }
}

// Unlike a null node in FlexPanel_NodeToStruct, an index without a node gives undefined, so a
// script can tell a missing node from one with default style.
void FlexPanel_NodeToStructByIndex(int32_t index, RValue* out) {
    YGNodeRef node = FlexPanel_GetNode(index);
    if (node == nullptr) {
        RValue_InitUndefined(out);
        return;
    }
    FlexPanel_NodeToStruct(node, out);
}

// A function counts as missing when the node has no context, its id lies outside the measure
// array, or the slot is undefined or unset.
bool FlexPanel_HasScriptMeasure(YGNodeConstRef node) {
    const FlexPanelNodeContext* c = static_cast<const FlexPanelNodeContext*>(YGNodeGetContext(node));
    if (c == nullptr) return false;
    const RValue* slot = FlexPanel_MeasureSlot(c->id);
    return slot != nullptr && RValue_Kind(slot) != VALUE_UNDEFINED && !RValue_IsUnset(slot);
}

YGSize FlexPanel_ScriptMeasure(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                               YGMeasureMode heightMode) {
    // The size asked for is the starting point, and each dimension is replaced separately: a
    // result with only "width" keeps the height.
    YGSize size{width, height};
    const FlexPanelNodeContext* c = static_cast<const FlexPanelNodeContext*>(YGNodeGetContext(node));
    const RValue* fn = c != nullptr ? FlexPanel_MeasureSlot(c->id) : nullptr;
    if (fn == nullptr || RValue_Kind(fn) == VALUE_UNDEFINED || RValue_IsUnset(fn)) return size;
    // Makes sure that the slots for "width" and "height" are known before the result is searched.
    FlexPanel_InitKeys();
    RValue callee;
    RValue_CopyInit(&callee, fn);  // the call may replace the slot
    RValue args[4];
    // The modes are passed as Yoga's numbers: 0 undefined, 1 exactly, 2 at most. A width of at
    // most 200 arrives in the script as 200 and 2.
    const double in[4] = {width, double(widthMode), height, double(heightMode)};
    for (int k = 0; k < 4; ++k) {
        args[k].val = in[k];
        args[k].kind = VALUE_NUMBER;
    }
    RValue result;
    RValue_InitUndefined(&result);
    // The global instance is passed for both instance arguments of the call.
    CInstance* global = ScriptCall_Instance(g_GlobalObject);
    Method_CallWithOther(global, global, result, &callee, 4, args);
    // A function that returns nothing, or something other than a struct, leaves the size as asked.
    if (RValue_Kind(&result) == VALUE_OBJECT && result.pObj != nullptr && result.pObj->kind == OBJECT_KIND_STRUCT) {
        if (const RValue* w = result.pObj->FindVariableBySlot(fs::s_slotWidth); w != nullptr && !RValue_IsUnset(w))
            size.width = fs::Real(w);
        if (const RValue* h = result.pObj->FindVariableBySlot(fs::s_slotHeight); h != nullptr && !RValue_IsUnset(h))
            size.height = fs::Real(h);
    }
    // Released only after both members were read, because w and h point into the struct. The
    // copied function is given back here too.
    RValue_FreeIfCounted(&result);
    RValue_FreeIfCounted(&callee);
    // Nothing non-finite or negative reaches the layout.
    if (!std::isfinite(size.width) || size.width < 0) size.width = 0;
    // Yoga passes NaN for a dimension without a limit. If the script does not replace it, it
    // becomes 0 here, just as -5 or infinity does.
    if (!std::isfinite(size.height) || size.height < 0) size.height = 0;
    return size;
}

void FlexPanel_DirtyScriptMeasured(YGNodeRef node) {
    if (node == nullptr) return;
    const size_t n = YGNodeGetChildCount(node);
    // Yoga measures leaves only and allows marking dirty only for a leaf with a measure function.
    // The mark travels up to the ancestors, so the next layout reaches the node again.
    if (n == 0 && YGNodeGetParent(node) != nullptr && FlexPanel_HasScriptMeasure(node)) YGNodeMarkDirty(node);
    // Nodes with children are only passed through, so a measure function set on one of them causes
    // no mark.
    for (size_t k = 0; k < n; ++k) FlexPanel_DirtyScriptMeasured(YGNodeGetChild(node, k));
}
