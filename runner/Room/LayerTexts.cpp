// Layer builtins for text elements: create, find, destroy, and the setters
// and getters of every field. The text is the element's own copy unless it
// lies in the game data.
#include <cstdlib>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Font/Font_Class.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameImage.h"

namespace layer_texts_cpp {

// Shared by ReadFont and F_GetFont, so the font references scripts get back have the same type as
// those the setters ask for.
constexpr uint32_t kRefTypeFont = kRefTypeAssetBase + 6;

// Looks up argument 0 in the target room as a text element; asking for eLayerElement_Text is what
// justifies the cast. Null means there is no such element.
CLayerTextElement* Element(int32_t argc, const RValue* args) {
    return static_cast<CLayerTextElement*>(
        LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Text));
}

// An own copy, freed with std::free like every element's text.
char* Copy(const char* text) {
    // The extra byte holds the terminator: "abc" takes 4 bytes, and an empty text still gets an
    // allocation of 1 byte.
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    // A failed allocation is passed on as null, which ReplaceText takes as a reason to keep the
    // old text.
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Copies first and frees afterwards. A failed copy thus leaves the element with its old text, and
// the new text may even point into the old one.
void ReplaceText(CLayerTextElement* e, const char* text) {
    char* copy = Copy(text);
    if (copy == nullptr) return;
    // The old text is freed only when the element owns it: it is not null, not marked as shared,
    // and does not lie in the game data. Dropping one of the last two tests would hand std::free
    // memory the element does not own.
    if (e->text != nullptr && e->textShared == 0 && !Wad_ContainsPointer(e->text)) std::free(e->text);
    e->text = copy;
    // The element now owns its text, so the flag must be cleared or the next replacement would
    // leak this copy.
    e->textShared = 0;
}

// The font argument, raising for an index that names no font.
int32_t ReadFont(int32_t argc, const RValue* args, int32_t i) {
    // Font_Number() is the upper limit of the check. The value returned can still be out of range
    // when errors do not stop the script, which is why F_Font tests it again.
    return Arg_GetRef(argc, args, i, kRefTypeFont, Font_Number(), nullptr, false, false);
}

// Tells F_Set how to read argument 1. Float rows need f, Int32 rows use i or fall back to blend,
// and Bool is for wrap alone.
enum class Read { Float, Int32, Bool };

struct Setter {
    const char* name;
    Read read;
    float CLayerTextElement::* f;
    int32_t CLayerTextElement::* i;
};

// Row positions are the numbers used in F_Set<N> below: layer_text_angle is row 0,
// layer_text_origin row 9, layer_text_wrap row 12. A new row is best added at the end so the
// others keep their numbers.
const Setter kSetters[] = {
    {"layer_text_angle", Read::Float, &CLayerTextElement::angle, nullptr},
    {"layer_text_alpha", Read::Float, &CLayerTextElement::alpha, nullptr},
    {"layer_text_xorigin", Read::Float, &CLayerTextElement::xOrigin, nullptr},
    {"layer_text_yorigin", Read::Float, &CLayerTextElement::yOrigin, nullptr},
    {"layer_text_charspacing", Read::Float, &CLayerTextElement::charSpacing, nullptr},
    {"layer_text_linespacing", Read::Float, &CLayerTextElement::lineSpacing, nullptr},
    {"layer_text_paragraphspacing", Read::Float, &CLayerTextElement::paragraphSpacing, nullptr},
    {"layer_text_framew", Read::Float, &CLayerTextElement::frameWidth, nullptr},
    {"layer_text_frameh", Read::Float, &CLayerTextElement::frameHeight, nullptr},
    {"layer_text_origin", Read::Int32, nullptr, &CLayerTextElement::origin},
    {"layer_text_wrapmode", Read::Int32, nullptr, &CLayerTextElement::wrapMode},
    {"layer_text_blend", Read::Int32, nullptr, nullptr},
    {"layer_text_wrap", Read::Bool, nullptr, nullptr},
};

// The result is -1 whether or not the field was stored. The count is checked before the element is
// looked up, and nothing is written if either step fails.
template <int N>
void F_Set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Setter& s = kSetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, s.name)) return;
    CLayerTextElement* e = Element(argc, args);
    if (e == nullptr) return;
    switch (s.read) {
        case Read::Float: e->*s.f = Arg_GetFloat(argc, args, 1); break;
        case Read::Int32:
            // An Int32 row without a member pointer means blend, which is stored through an
            // unsigned cast: -1 becomes 0xFFFFFFFF.
            if (s.i != nullptr) e->*s.i = Arg_GetInt32(argc, args, 1);
            else e->blend = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1));
            break;
        // Stored as exactly 1 or 0, whatever form the argument had.
        case Read::Bool: e->wrap = Arg_GetBool(argc, args, 1) ? 1 : 0; break;
    }
}

// Selects the member F_Get reads: f for Float, i for Int32. Blend and Wrap rows leave both
// pointers null, since their fields are named directly in the switch.
enum class Field { Float, Int32, Blend, Wrap };

struct Getter {
    const char* name;
    Field field;
    float CLayerTextElement::* f;
    int32_t CLayerTextElement::* i;
    double missing;  // once the count is right
};

// Ordered independently of kSetters: angle is row 0 there but row 2 here. F_Get<N> counts rows in
// this table.
const Getter kGetters[] = {
    {"layer_text_get_xscale", Field::Float, &CLayerTextElement::xScale, nullptr, 1},
    {"layer_text_get_yscale", Field::Float, &CLayerTextElement::yScale, nullptr, 1},
    {"layer_text_get_angle", Field::Float, &CLayerTextElement::angle, nullptr, -1},
    {"layer_text_get_blend", Field::Blend, nullptr, nullptr, 16777215},
    {"layer_text_get_alpha", Field::Float, &CLayerTextElement::alpha, nullptr, 1},
    {"layer_text_get_xorigin", Field::Float, &CLayerTextElement::xOrigin, nullptr, -1},
    {"layer_text_get_yorigin", Field::Float, &CLayerTextElement::yOrigin, nullptr, -1},
    {"layer_text_get_origin", Field::Int32, nullptr, &CLayerTextElement::origin, -1},
    {"layer_text_get_charspacing", Field::Float, &CLayerTextElement::charSpacing, nullptr, -1},
    {"layer_text_get_linespacing", Field::Float, &CLayerTextElement::lineSpacing, nullptr, -1},
    {"layer_text_get_paragraphspacing", Field::Float, &CLayerTextElement::paragraphSpacing, nullptr, -1},
    {"layer_text_get_framew", Field::Float, &CLayerTextElement::frameWidth, nullptr, -1},
    {"layer_text_get_frameh", Field::Float, &CLayerTextElement::frameHeight, nullptr, -1},
    {"layer_text_get_wrap", Field::Wrap, nullptr, nullptr, -1},
    {"layer_text_get_wrapmode", Field::Int32, nullptr, &CLayerTextElement::wrapMode, -1},
};

// A wrong count gives -1, while an unknown element gives the row's missing value. So
// layer_text_get_xscale returns -1 with no arguments and 1 for an id that names no text.
template <int N>
void F_Get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Getter& g = kGetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, g.name)) return;
    LayerResult_Real(result, g.missing);
    const CLayerTextElement* e = Element(argc, args);
    if (e == nullptr) return;
    switch (g.field) {
        case Field::Float: LayerResult_Real(result, e->*g.f); break;
        case Field::Int32: LayerResult_Real(result, e->*g.i); break;
        case Field::Blend: LayerResult_Real(result, e->blend); break;
        // Any nonzero wrap is reported as 1.
        case Field::Wrap: LayerResult_Real(result, e->wrap != 0 ? 1 : 0); break;
    }
}

// layer_text_x, _y, _xscale and _yscale do not check their count; on a
// UI-owned element they act on the owner.
template <int Axis, bool Scale>
void F_Place(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    CLayerTextElement* e = Element(argc, args);
    if (e == nullptr) return;
    const float v = Arg_GetFloat(argc, args, 1);
    // The template arguments settle this at compile time: F_Place<0, false> writes x, and
    // F_Place<1, true> writes yScale.
    float* field = Scale ? (Axis == 0 ? &e->xScale : &e->yScale) : (Axis == 0 ? &e->x : &e->y);
    if (LayerElement_IsUiOwned(e)) {
        const LayerUiOwnerHooks& h = g_LayerUiOwnerHooks;
        if (Scale) {
            // The hook returns the address of the owner's scale for this axis. When the hook is
            // not installed or returns null, the call changes nothing; the element's own scale is
            // not used instead.
            float* s = h.textScale != nullptr ? h.textScale(e->owner, Axis) : nullptr;
            if (s != nullptr) *s = v;
        } else {
            // A position goes through LayerElement_MoveOwner, which gets the owner's offset slot,
            // possibly null, as well as the element's own field.
            LayerElement_MoveOwner(e, h.textOffset != nullptr ? h.textOffset(e->owner, Axis) : nullptr, field, v);
        }
        return;
    }
    *field = v;
}

// Reads the element's own x or y, UI-owned or not, and does not check the count. An unknown
// element gives 0, which is also a valid position.
template <int Axis>
void F_GetPosition(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    const CLayerTextElement* e = Element(argc, args);
    if (e != nullptr) LayerResult_Real(result, Axis == 0 ? e->x : e->y);
}

void F_Create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 5, "layer_textitem_create")) return;
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Raise("layer_textitem_create() - could not find specified layer in current room\n");
        return;
    }
    // The arguments are read before the element is made, so an error that ends the script while
    // reading them leaves no half-filled element on the layer.
    const float x = Arg_GetFloat(argc, args, 1), y = Arg_GetFloat(argc, args, 2);
    const int32_t font = ReadFont(argc, args, 3);
    const char* text = Arg_GetString(argc, args, 4);
    auto* e = static_cast<CLayerTextElement*>(LayerElement_Create(room, layer, eLayerElement_Text));
    // Nothing has to be released here, because the text is copied only once the element exists.
    if (e == nullptr) return;
    e->x = x;
    e->y = y;
    e->font = font;
    // Goes through ReplaceText so that the new element gets its own copy and does not depend on
    // the argument's string staying alive.
    ReplaceText(e, text);
    LayerResult_Real(result, e->id);
}

void F_Destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_text_destroy")) return;
    // Argument 0 is passed on as a plain id, not looked up through Element. The result stays -1
    // even when an element was destroyed.
    LayerElement_Destroy(CLayerManager::GetTargetRoom(), Arg_GetInt32(argc, args, 0));
}

// Gives 0 for a wrong count or an unknown layer as well as for a text that is not on the layer.
void F_Exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, "layer_text_exists")) return;
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer != nullptr) LayerResult_Real(result, LayerElement_Exists(layer, Arg_GetInt32(argc, args, 1), eLayerElement_Text));
}

// Searches by name on one layer only. A wrong count or an unknown layer gives -1.
void F_GetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_text_get_id")) return;
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer != nullptr) {
        LayerResult_Real(result, LayerElement_IdByName(layer, Arg_GetString(argc, args, 1), eLayerElement_Text));
    }
}

// The result is 0 on success and on failure alike.
void F_Font(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, "layer_text_font")) return;
    CLayerTextElement* e = Element(argc, args);
    if (e == nullptr) return;
    const int32_t font = ReadFont(argc, args, 1);
    // A font the check refused is not stored, even when errors go on.
    if (font < 0 || font >= Font_Number()) return;
    e->font = font;
}

void F_Text(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, "layer_text_text")) return;
    CLayerTextElement* e = Element(argc, args);
    // The string is read only once the element is known. If the copy fails, the old text stays and
    // the result is still 0.
    if (e != nullptr) ReplaceText(e, Arg_GetString(argc, args, 1));
}

// Shift is the position of the byte in alignment: 0 for the horizontal value, 8 for the vertical
// one. It also picks the name used in the count message.
template <int Shift>
void F_Align(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, Shift == 0 ? "layer_text_halign" : "layer_text_valign")) return;
    CLayerTextElement* e = Element(argc, args);
    if (e == nullptr) return;
    // Cutting the value to 8 bits keeps it from spilling into the neighbouring byte: 0x105 is
    // stored as 5.
    const uint32_t v = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1)) & 0xFFu;
    if (Shift == 0) {
        // Replaces the low byte and keeps the rest: 0x0102 with a horizontal value of 0 becomes
        // 0x0100.
        e->alignment = (e->alignment & ~0xFFu) | v;
    } else {
        // Keeps only the low byte and puts the new value above it, so bits 16 and up end as zero:
        // 0x0102 with a vertical value of 3 becomes 0x0302.
        e->alignment = (e->alignment & 0xFFu) | (v << 8);
    }
}

// The counterpart of F_Align: with alignment 0x0302, Shift 0 gives 2 and Shift 8 gives 3.
template <int Shift>
void F_GetAlign(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 1, Shift == 0 ? "layer_text_get_halign" : "layer_text_get_valign")) return;
    const CLayerTextElement* e = Element(argc, args);
    if (e == nullptr) return;
    // The result is filled by hand from here on, so its earlier value is released first. On
    // success the kind is a 32-bit integer, while the failure paths above leave a real 0.
    RValue_FreeIfCounted(&result);
    result.v32 = static_cast<int32_t>((e->alignment >> Shift) & 0xFFu);
    result.flags = 0;
    result.kind = VALUE_INT32;
}

// Success gives a font reference; a wrong count or an unknown element gives the plain number 0.
void F_GetFont(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 1, "layer_text_get_font")) return;
    const CLayerTextElement* e = Element(argc, args);
    if (e != nullptr) LayerResult_Ref(result, kRefTypeFont, e->font);
}

void F_GetText(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 1, "layer_text_get_text")) return;
    const CLayerTextElement* e = Element(argc, args);
    // A text element whose text was never set reads as an empty string.
    if (e != nullptr) RValue_SetString(&result, e->text != nullptr ? e->text : "");
}

// Binds script names to functions. Numbers in F_Set and F_Get are rows of kSetters and kGetters,
// and those in F_Align and F_GetAlign are bit shifts. Position and scale setters use F_Place
// because they may have to act on a UI owner.
const LayerNamedBuiltin kBuiltins[] = {
    {"layer_text_get_id", F_GetId},
    {"layer_text_exists", F_Exists},
    {"layer_text_create", F_Create},
    {"layer_text_destroy", F_Destroy},
    {"layer_text_x", F_Place<0, false>},
    {"layer_text_y", F_Place<1, false>},
    {"layer_text_angle", F_Set<0>},
    {"layer_text_xscale", F_Place<0, true>},
    {"layer_text_yscale", F_Place<1, true>},
    {"layer_text_blend", F_Set<11>},
    {"layer_text_alpha", F_Set<1>},
    {"layer_text_font", F_Font},
    {"layer_text_xorigin", F_Set<2>},
    {"layer_text_yorigin", F_Set<3>},
    {"layer_text_origin", F_Set<9>},
    {"layer_text_text", F_Text},
    {"layer_text_halign", F_Align<0>},
    {"layer_text_valign", F_Align<8>},
    {"layer_text_charspacing", F_Set<4>},
    {"layer_text_linespacing", F_Set<5>},
    {"layer_text_paragraphspacing", F_Set<6>},
    {"layer_text_framew", F_Set<7>},
    {"layer_text_frameh", F_Set<8>},
    {"layer_text_wrap", F_Set<12>},
    {"layer_text_wrapmode", F_Set<10>},
    {"layer_text_get_x", F_GetPosition<0>},
    {"layer_text_get_y", F_GetPosition<1>},
    {"layer_text_get_xscale", F_Get<0>},
    {"layer_text_get_yscale", F_Get<1>},
    {"layer_text_get_angle", F_Get<2>},
    {"layer_text_get_blend", F_Get<3>},
    {"layer_text_get_alpha", F_Get<4>},
    {"layer_text_get_font", F_GetFont},
    {"layer_text_get_xorigin", F_Get<5>},
    {"layer_text_get_yorigin", F_Get<6>},
    {"layer_text_get_origin", F_Get<7>},
    {"layer_text_get_text", F_GetText},
    {"layer_text_get_halign", F_GetAlign<0>},
    {"layer_text_get_valign", F_GetAlign<8>},
    {"layer_text_get_charspacing", F_Get<8>},
    {"layer_text_get_linespacing", F_Get<9>},
    {"layer_text_get_paragraphspacing", F_Get<10>},
    {"layer_text_get_framew", F_Get<11>},
    {"layer_text_get_frameh", F_Get<12>},
    {"layer_text_get_wrap", F_Get<13>},
    {"layer_text_get_wrapmode", F_Get<14>},
};

}  // namespace layer_texts_cpp

// An exact, case-sensitive search through the table; null means the name is not a text builtin
// listed here.
BuiltinScriptFn LayerTexts_Find(const char* name) {
    for (const LayerNamedBuiltin& b : layer_texts_cpp::kBuiltins) {
        if (std::strcmp(b.name, name) == 0) return b.function;
    }
    return nullptr;
}
