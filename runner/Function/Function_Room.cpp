// The room asset builtins: existence and names, new rooms and copies, size,
// persistence, views, cameras and viewports, the instances a room creates,
// and room_get_info's description of a whole room.
#include <cmath>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Function/Function_Type.h"
#include "runner/Object/Object.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/JSObject.h"
#include "tools/datafile/DataFileLayout.h"

namespace function_room_cpp {

// Script arguments come in through the Arg_ readers, the room index is resolved to a CRoom through
// Room_Data, and the builtins then read or write that room's fields directly, with a null room or
// an outside view giving a default answer or no change. F_RoomGetInfo instead walks a whole room
// and builds nested structs and arrays from it. In that builder a local RValue holder owns each
// new container while helpers fill it through a borrowed pointer. Once filled, it is attached to
// its parent and the holder gives up its own reference, so the finished tree hangs from one outer
// struct that becomes the result.
constexpr uint32_t kRefTypeObject = 0x01000000;
constexpr uint32_t kRefTypeSprite = 0x01000001;
constexpr uint32_t kRefTypeRoom = 0x01000003;
constexpr uint32_t kRefTypeFont = 0x01000006;
constexpr uint32_t kRefTypeShader = 0x01000008;
constexpr uint32_t kRefTypeSequence = 0x01000009;
constexpr uint32_t kRefTypeParticleSystem = 0x0100000B;
constexpr uint32_t kRefTypeTileSet = 0x0100000D;
constexpr uint32_t kRefTypeInstance = 0x04000001;
// Code ids reported to scripts start here. AddViews also uses the same number to tell object
// indices from instance ids.
constexpr int32_t kCodeIndexBase = 100000;

// Packs the type into the high 32 bits and the index into the low 32. Type 0x01000003 with index 5
// gives 0x0100000300000005. The index passes through uint32_t so that -1 fills the low half with
// FFFFFFFF; a sign-extended -1 would overwrite the type bits. The slot's earlier value is released
// first, so it must already hold a valid RValue.
void SetRef(RValue& r, uint32_t type, int32_t index) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(type) << 32) | uint32_t(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// Releases what the slot held before overwriting it, so a counted value in the result is not
// leaked.
void SetReal(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// A checked room argument: its index (raised when out of range).
int32_t RoomIndexArg(int32_t argc, RValue* args, int32_t i) {
    return Arg_GetRef(argc, args, i, kRefTypeRoom, Room_Number(), nullptr, false, false);
}
// Can still be null after the index check, when Room_Data has no room for the index, so callers
// test the pointer before using it.
CRoom* RoomArg(int32_t argc, RValue* args, int32_t i) { return Room_Data(RoomIndexArg(argc, args, i)); }

// The view of argument i, compared unsigned with 7 (negative is outside).
RoomView* ViewArg(CRoom* room, int32_t argc, RValue* args, int32_t i) {
    // The argument is read even for a null room. The cast turns -1 into 4294967295, so the one
    // comparison below rejects both negative and too large views and lets 0 to 7 through. The
    // returned pointer is into the room itself, so writes through it change the room.
    const uint32_t view = uint32_t(Arg_GetInt32(argc, args, i));
    return room != nullptr && view <= 7 ? &room->views[view] : nullptr;
}

int32_t TruncatedInt(float v) {
    // Converting a float outside the int32_t range is undefined in C++, so NaN, infinities and
    // large magnitudes give 0. 2147483520 is the largest float below 2^31 and is itself turned
    // into 0. Other values lose their fraction towards zero, so -3.9 gives -3.
    if (!std::isfinite(v) || std::fabs(v) >= 2147483520.0f) return 0;
    return int32_t(v);
}

}  // namespace function_room_cpp

namespace frm = function_room_cpp;

void F_RoomExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, frm::kRefTypeRoom, Room_Number(), nullptr, true, true);
    frm::SetReal(result, Room_Exists(index) ? 1.0 : 0.0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, frm::kRefTypeRoom, Room_Number(), nullptr, true, false);
    RValue_FreeIfCounted(&result);
    // An index without a room gives the text "<undefined>" and not an error or an empty string.
    RValue_InitString(&result, Room_Exists(index) ? Room_GetName(index) : "<undefined>");
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { frm::SetRef(result, frm::kRefTypeRoom, Room_Add()); }

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = frm::RoomIndexArg(argc, args, 0);
    // A missing source still yields a room reference, one holding index -1, so the result has the
    // same kind in both cases.
    frm::SetRef(result, frm::kRefTypeRoom, Room_Exists(index) ? Room_Duplicate(index) : -1);
}

// Argument 0 is the room written to and argument 1 the room copied from. Both indices are checked
// before Room_Assign runs, and a refusal from it is raised as a script error.
void F_RoomAssign(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t dest = frm::RoomIndexArg(argc, args, 0);
    const int32_t source = frm::RoomIndexArg(argc, args, 1);
    if (!Room_Assign(dest, source)) Error_Raise("Error assigning a room.");
}

void F_RoomSetWidth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The new width is read only once the room is found; with a null room nothing is read or
    // stored.
    if (CRoom* r = frm::RoomArg(argc, args, 0)) r->width = Arg_GetInt32(argc, args, 1);
}

void F_RoomSetHeight(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (CRoom* r = frm::RoomArg(argc, args, 0)) r->height = Arg_GetInt32(argc, args, 1);
}

void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The flag is stored as exactly 1 or 0, whatever truthy value the script passed.
    if (CRoom* r = frm::RoomArg(argc, args, 0)) r->persistent = Arg_GetBool(argc, args, 1) ? 1 : 0;
}

void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (CRoom* r = frm::RoomArg(argc, args, 0)) r->viewsEnabled = Arg_GetBool(argc, args, 1) ? 1 : 0;
}

void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CRoom* r = frm::RoomArg(argc, args, 0);
    const RoomView* v = frm::ViewArg(r, argc, args, 1);
    // -1 stands for a missing room or a view outside 0 to 7, so a script gets a number in every
    // case.
    frm::SetReal(result, v != nullptr ? v->cameraId : -1);
}

void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CRoom* r = frm::RoomArg(argc, args, 0);
    if (RoomView* v = frm::ViewArg(r, argc, args, 1)) v->cameraId = Arg_GetInt32(argc, args, 2);
}

// Returns an array of five reals in the order visible, x, y, width, height, matching arguments 2
// to 6 of F_RoomSetViewport. A missing view gives five zeros.
void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CRoom* r = frm::RoomArg(argc, args, 0);
    const RoomView* v = frm::ViewArg(r, argc, args, 1);
    const double values[5] = {v != nullptr && v->visible ? 1.0 : 0.0, v != nullptr ? double(v->portX) : 0.0,
                              v != nullptr ? double(v->portY) : 0.0, v != nullptr ? double(v->portWidth) : 0.0,
                              v != nullptr ? double(v->portHeight) : 0.0};
    RefCountedArray* a = array_support::NewResultArray(result);
    // If the array or its space cannot be had, the result stays as NewResultArray left it and no
    // element is stored.
    if (a == nullptr || !array_support::Reserve(a, 5)) return;
    for (int64_t k = 0; k < 5; ++k) {
        RValue item;
        RValue_FromReal(&item, values[k]);
        array_support::Store(a, k, &item);
    }
}

void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CRoom* r = frm::RoomArg(argc, args, 0);
    RoomView* v = frm::ViewArg(r, argc, args, 1);
    // An absent room or view ends the call here, before arguments 2 to 6 are read.
    if (v == nullptr) return;
    v->visible = Arg_GetBool(argc, args, 2) ? 1 : 0;
    v->portX = Arg_GetInt32(argc, args, 3);
    v->portY = Arg_GetInt32(argc, args, 4);
    v->portWidth = Arg_GetInt32(argc, args, 5);
    v->portHeight = Arg_GetInt32(argc, args, 6);
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The room and all the arguments are read before the record is added, so a null room still has
    // its other arguments converted, and the result is then an instance reference holding -1.
    CRoom* r = frm::RoomArg(argc, args, 0);
    const float x = Arg_GetFloat(argc, args, 1);
    const float y = Arg_GetFloat(argc, args, 2);
    const int32_t object = Arg_GetInt32(argc, args, 3);
    // The id comes from the counter instance creation uses, so a room's
    // stored instances and live ones never share an id.
    frm::SetRef(result, frm::kRefTypeInstance, r != nullptr ? r->AddInstanceRecord(x, y, object) : -1);
}

void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (CRoom* r = frm::RoomArg(argc, args, 0)) r->ClearInstanceRecords();
}

// --- room_get_info ------------------------------------------------------------------------

namespace function_room_cpp {

// A member of a new plain struct, or an item of a new array, made from a
// value that this code owns: the container keeps its copy.
void AddOwned(QXObjectBase* s, const char* key, RValue* v) {
    s->Add(key, v, 0);
    // Has to follow Add: the local value may hold the only reference, and releasing it first would
    // destroy what is being attached. The caller must not use v afterwards.
    RValue_FreeIfCounted(v);
}
void Number(QXObjectBase* s, const char* key, double d) { s->AddReal(key, d, 0); }
void Bool(QXObjectBase* s, const char* key, bool b) { s->AddBool(key, b, 0); }
// A null text becomes an empty string, so the member is present either way.
void Text(QXObjectBase* s, const char* key, const char* t) { s->AddString(key, t != nullptr ? t : "", 0); }
void Ref(QXObjectBase* s, const char* key, uint32_t type, int32_t index) {
    s->AddRef(key, int32_t(type), index, 0);
}

// The holder owns the new struct and the returned pointer only borrows it. Fill the struct through
// the pointer, then hand the holder to Push or AddOwned; leaving that out would leak the struct.
QXObjectBase* NewStruct(RValue* holder) {
    RValue_NewStruct(holder);
    Struct_SetupPlainObject(holder);
    return holder->pObj;
}

RefCountedArray* NewArray(RValue* holder) {
    // NewResultArray takes the holder as a result slot, so the fresh local is given a defined kind
    // first.
    RValue_InitUndefined(holder);
    return array_support::NewResultArray(*holder);
}

// Appends by storing at index length, so an empty array gets its first item at 0. The local
// reference is dropped afterwards, as in AddOwned, and v is spent.
void Push(RefCountedArray* a, RValue* v) {
    array_support::Store(a, a->length, v);
    RValue_FreeIfCounted(v);
}

// The function index of a layer script or effect value, -1 when it is not
// callable.
int32_t FunctionIndexOf(const RValue* v) {
    // A callable value comes in three forms: a method object, which carries its function index
    // inside, a reference, whose index is the answer, and a plain number. The kind has to be
    // tested before the numeric conversion, which serves only the last form.
    if (!RValue_IsCallable(v)) return -1;
    if (RValue_Kind(v) == VALUE_OBJECT) return Method_GetFunctionIndex(v);
    if (RValue_Kind(v) == VALUE_REF) return RValue_RefIndex(v);
    return RValue_ToInt32(v);
}

// Index 12 is reported as 100012. A negative index gives -1 and not a number just below the base.
int32_t CodeId(int32_t codeIndex) { return codeIndex >= 0 ? kCodeIndexBase + codeIndex : -1; }
// A stored instance's code field is a code-table index; what is reported is
// the code index of the entry it names, -1 for an empty or missing entry.
int32_t StoredCodeId(int32_t tableIndex) {
    const CCode* code = CodeHook_Get(tableIndex);
    return code != nullptr ? CodeId(CodeHook_Index(code)) : -1;
}

// Declared in the order of script arguments 1 to 5, which F_RoomGetInfo relies on when it fills
// the struct by position. The flags nest: elements counts only when layers is set, and tiles only
// when both are.
struct InfoFlags {
    bool views, instances, layers, elements, tiles;
};

// Every view is listed, visible or not, so an array position equals the view number that
// F_RoomGetCamera and the other view builtins take.
void AddViews(QXObjectBase* s, const CRoom* room) {
    RValue holder;
    RefCountedArray* a = NewArray(&holder);
    for (const RoomView& v : room->views) {
        RValue item;
        QXObjectBase* vs = NewStruct(&item);
        Bool(vs, "visible", v.visible != 0);
        Number(vs, "xview", v.viewX);
        Number(vs, "yview", v.viewY);
        Number(vs, "wview", v.viewWidth);
        Number(vs, "hview", v.viewHeight);
        Number(vs, "xport", v.portX);
        Number(vs, "yport", v.portY);
        Number(vs, "wport", v.portWidth);
        Number(vs, "hport", v.portHeight);
        Number(vs, "hborder", v.borderX);
        Number(vs, "vborder", v.borderY);
        Number(vs, "hspeed", v.speedX);
        Number(vs, "vspeed", v.speedY);
        // One field holds either an object index or an instance id, told apart by size. 42 becomes
        // an object reference and 100123 an instance reference; a negative value such as -1 falls
        // on the object side.
        if (v.objectFollowed < kCodeIndexBase) Ref(vs, "object", kRefTypeObject, v.objectFollowed);
        else Ref(vs, "object", kRefTypeInstance, v.objectFollowed);
        Number(vs, "cameraID", v.cameraId);
        Push(a, &item);
    }
    AddOwned(s, "views", &holder);
}

void AddInstances(QXObjectBase* s, const CRoom* room) {
    namespace L = datafile::room;
    RValue holder;
    RefCountedArray* a = NewArray(&holder);
    // A room without an instance table gives an empty array, not a missing member.
    const uint64_t count = room->instanceTable != nullptr ? room->instanceTable->count : 0;
    for (uint64_t k = 0; k < count; ++k) {
        const uint8_t* e = room->instanceTable->Entries()[k];
        // Empty slots are skipped and not reported, so positions in the array can differ from
        // slots in the table.
        if (e == nullptr) continue;
        // Records are raw bytes read at layout offsets. Copying with memcpy works for any
        // alignment and avoids reading the bytes through a pointer of another type.
        const auto i32 = [e](uint32_t at) {
            int32_t v;
            std::memcpy(&v, e + at, 4);
            return v;
        };
        const auto f32 = [e](uint32_t at) {
            float v;
            std::memcpy(&v, e + at, 4);
            return v;
        };
        RValue item;
        QXObjectBase* is = NewStruct(&item);
        Number(is, "x", i32(L::INST_X));
        Number(is, "y", i32(L::INST_Y));
        const int32_t object = i32(L::INST_OBJECT);
        // Despite its key this member holds the object's name, with "<undefined>" standing in when
        // the object does not exist.
        Text(is, "object_index", Object_Exists(object) ? Object_Name(object) : "<undefined>");
        Number(is, "creation_code", StoredCodeId(i32(L::INST_CREATION_CODE)));
        Number(is, "pre_creation_code", StoredCodeId(i32(L::INST_PRE_CREATION_CODE)));
        Number(is, "xscale", f32(L::INST_SCALE_X));
        Number(is, "yscale", f32(L::INST_SCALE_Y));
        Number(is, "image_speed", f32(L::INST_IMAGE_SPEED));
        Number(is, "image_index", i32(L::INST_IMAGE_INDEX));
        Number(is, "colour", i32(L::INST_COLOUR));
        Number(is, "angle", f32(L::INST_ANGLE));
        Ref(is, "id", kRefTypeInstance, i32(L::INST_ID));
        Push(a, &item);
    }
    AddOwned(s, "instances", &holder);
}

// The tile words of a tilemap, width x height values. Run-length coded data
// in the game image is expanded within its encoded bytes: a run that
// overshoots the cell count is cut, data that ends early leaves zeros.
void AddTiles(QXObjectBase* s, const CLayerTilemapElement* t) {
    RValue holder;
    RefCountedArray* a = NewArray(&holder);
    // Negative sizes count as 0, which gives an empty array. The product is taken in 64 bits
    // because two int32_t sizes can overflow 32: 70000 x 70000 is 4900000000.
    const int64_t w = t->width > 0 ? t->width : 0, h = t->height > 0 ? t->height : 0;
    const int64_t cells = w * h;
    // When the space cannot be reserved, decoding is skipped and the "tiles" member is still
    // added, empty.
    if (cells > 0 && array_support::Reserve(a, cells)) {
        RValue zero;
        zero.v64 = 0;
        zero.flags = 0;
        zero.kind = VALUE_INT64;
        // Sized by storing the last element first.
        array_support::Store(a, cells - 1, &zero);
        const auto put = [a](int64_t at, uint32_t word) {
            RValue v;
            // The word is widened as unsigned, so a tile with its top bit set stays positive:
            // 0x80000001 is stored as 2147483649.
            v.v64 = int64_t(uint64_t(word));
            v.flags = 0;
            v.kind = VALUE_INT64;
            array_support::Store(a, at, &v);
        };
        // Every cell is zeroed before decoding, which is what lets the decoder stop early at any
        // point. The last cell already holds its zero from the store above.
        for (int64_t k = 0; k < cells - 1; ++k) put(k, 0);
        // A nonzero encodedBytes marks run-length data, and tiles then points to a byte stream and
        // not to one word per cell.
        if (t->tiles != nullptr && t->encodedBytes != 0) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(t->tiles);
            const uint8_t* end = p + t->encodedBytes;
            int64_t at = 0;
            // Words follow one-byte headers and so are often unaligned, hence the memcpy. The
            // reader does not check the end itself; callers must make sure that 4 bytes remain.
            const auto word = [&p]() {
                uint32_t v;
                std::memcpy(&v, p, 4);
                p += 4;
                return v;
            };
            // Each pass consumes at least its header byte, so the loop ends even on runs that
            // write nothing, such as header 0x00.
            while (at < cells && p < end) {
                const uint8_t b = *p++;
                // The low seven bits are the run length and the top bit picks the form. Header
                // 0x03 is followed by three separate words for three cells. Header 0x83 is
                // followed by one word that fills four cells, since the repeat loop counts from 0
                // to n inclusive.
                const int32_t n = b & 0x7F;
                if ((b & 0x80) == 0) {
                    for (int32_t k = 0; k < n && at < cells && end - p >= 4; ++k) put(at++, word());
                } else {
                    if (end - p < 4) break;
                    const uint32_t v = word();
                    for (int32_t k = 0; k <= n && at < cells; ++k) put(at++, v);
                }
            }
        } else if (t->tiles != nullptr) {
            // Uncoded data is read for the full width x height, so the tile array must hold at
            // least that many words.
            for (int64_t k = 0; k < cells; ++k) put(k, t->tiles[k]);
        }
    }
    AddOwned(s, "tiles", &holder);
}

// Writes the members shared by all elements, then those of the element's kind. Kind() decides
// which subclass the static_casts below assume, so a new case must pair its kind with the right
// class. Kinds without a case keep just the shared members.
void AddElement(RefCountedArray* list, const CLayerElementBase* e, bool tiles) {
    RValue item;
    QXObjectBase* es = NewStruct(&item);
    // An unnamed element has no "name" member at all, whereas an unnamed layer gets an empty one
    // through Text.
    if (e->name != nullptr) Text(es, "name", e->name);
    Number(es, "id", e->id);
    Number(es, "type", e->Kind());
    switch (e->Kind()) {
        case eLayerElement_Background: {
            const LayerBackground* b = static_cast<const CLayerBackgroundElement*>(e)->background;
            // Stands in for a missing background so that the members are still written with
            // default values. It is declared at case level because b may point to it until the
            // last read.
            const LayerBackground none;
            if (b == nullptr) b = &none;
            Bool(es, "visible", b->visible != 0);
            Ref(es, "sprite_index", kRefTypeSprite, b->spriteIndex);
            Bool(es, "htiled", b->htiled != 0);
            Bool(es, "vtiled", b->vtiled != 0);
            Number(es, "xscale", b->xScale);
            Number(es, "yscale", b->yScale);
            Bool(es, "stretch", b->stretch != 0);
            Number(es, "blendColour", b->blend);
            Number(es, "blendAlpha", b->alpha);
            Number(es, "image_index", b->imageIndex);
            Number(es, "image_speed", b->imageSpeed);
            Number(es, "speed_type", b->speedType);
            break;
        }
        case eLayerElement_Instance:
            Ref(es, "inst_id", kRefTypeInstance, static_cast<const CLayerInstanceElement*>(e)->instanceId);
            break;
        case eLayerElement_Sprite: {
            const auto* sp = static_cast<const CLayerSpriteElement*>(e);
            Ref(es, "sprite_index", kRefTypeSprite, sp->spriteIndex);
            Number(es, "image_index", sp->imageIndex);
            Number(es, "image_speed", sp->imageSpeed);
            Number(es, "speed_type", sp->speedType);
            Number(es, "image_xscale", sp->xScale);
            Number(es, "image_yscale", sp->yScale);
            Number(es, "image_angle", sp->angle);
            Number(es, "image_blend", sp->blend);
            Number(es, "image_alpha", sp->alpha);
            Number(es, "x", sp->x);
            Number(es, "y", sp->y);
            break;
        }
        case eLayerElement_Tilemap: {
            const auto* t = static_cast<const CLayerTilemapElement*>(e);
            Number(es, "x", t->x);
            Number(es, "y", t->y);
            Number(es, "width", t->width);
            Number(es, "height", t->height);
            Number(es, "data_mask", t->mask);
            Ref(es, "tileset_index", kRefTypeTileSet, t->tilesetIndex);
            // Without the tiles flag the "tiles" member is left out, while the size, mask and
            // tileset above are still reported.
            if (tiles) AddTiles(es, t);
            break;
        }
        case eLayerElement_Particle: {
            const auto* p = static_cast<const CLayerParticleElement*>(e);
            Number(es, "x", p->x);
            Number(es, "y", p->y);
            Ref(es, "ps", kRefTypeParticleSystem, p->systemAsset);
            Number(es, "xscale", p->xScale);
            Number(es, "yscale", p->yScale);
            Number(es, "angle", p->angle);
            Number(es, "blend", p->blend);
            Number(es, "alpha", p->alpha);
            break;
        }
        case eLayerElement_Tile: {
            const auto* t = static_cast<const CLayerTileElement*>(e);
            Bool(es, "visible", t->visible != 0);
            Ref(es, "sprite_index", kRefTypeSprite, t->spriteIndex);
            Number(es, "x", t->x);
            Number(es, "y", t->y);
            Number(es, "width", t->width);
            Number(es, "height", t->height);
            Number(es, "image_xscale", t->xScale);
            Number(es, "image_yscale", t->yScale);
            Number(es, "image_angle", t->extra);  // the tile's further float, stored between scale and blend
            Number(es, "image_blend", t->blend);
            Number(es, "image_alpha", TruncatedInt(t->alpha));
            Number(es, "xo", t->left);
            Number(es, "yo", t->top);
            break;
        }
        case eLayerElement_Sequence: {
            const auto* q = static_cast<const CLayerSequenceElement*>(e);
            Ref(es, "seq_id", kRefTypeSequence, q->sequenceIndex);
            Number(es, "image_speed", q->playbackSpeed);
            Number(es, "speedType", q->speedType);
            Number(es, "image_xscale", q->xScale);
            Number(es, "image_yscale", q->yScale);
            Number(es, "image_angle", q->angle);
            Number(es, "image_blend", q->blend);
            Number(es, "image_alpha", TruncatedInt(q->alpha));
            Number(es, "x", TruncatedInt(q->x));
            Number(es, "y", TruncatedInt(q->y));
            Number(es, "head_position", TruncatedInt(q->headPosition));
            break;
        }
        case eLayerElement_Text: {
            const auto* x = static_cast<const CLayerTextElement*>(e);
            Number(es, "x", x->x);
            Number(es, "y", x->y);
            Ref(es, "font_index", kRefTypeFont, x->font);
            Number(es, "xscale", x->xScale);
            Number(es, "yscale", x->yScale);
            Number(es, "angle", x->angle);
            Number(es, "blend", x->blend);
            Number(es, "alpha", x->alpha);
            Number(es, "xorigin", x->xOrigin);
            Number(es, "yorigin", x->yOrigin);
            Number(es, "origin", x->origin);
            Text(es, "text", x->text);
            // Both alignments share one field: the low byte is horizontal and the next byte
            // vertical. 0x0201 gives h_align 1 and v_align 2.
            Number(es, "h_align", x->alignment & 0xFF);
            Number(es, "v_align", (x->alignment >> 8) & 0xFF);
            Number(es, "char_spacing", x->charSpacing);
            Number(es, "line_spacing", x->lineSpacing);
            Number(es, "paragraph_spacing", x->paragraphSpacing);
            Number(es, "frame_width", x->frameWidth);
            Number(es, "frame_height", x->frameHeight);
            Bool(es, "wrap", x->wrap != 0);
            Number(es, "wrap_mode", x->wrapMode);
            break;
        }
        default: break;
    }
    Push(list, &item);
}

// Builds name, flag and parameter list, where each parameter is a struct with its own array of
// values. Inner containers are attached before the outer ones are handed on, because fx and ps are
// borrowed pointers kept alive by their holders.
void AddEffectInfo(QXObjectBase* ls, const LayerEffectInfo* info) {
    RValue holder;
    QXObjectBase* fx = NewStruct(&holder);
    Text(fx, "name", info->typeName);
    Bool(fx, "singleLayerOnly", info->singleLayer != 0);
    RValue paramsHolder;
    RefCountedArray* params = NewArray(&paramsHolder);
    // A positive count with a null params pointer gives an empty list; the values loop below
    // guards its own pointer the same way.
    for (int64_t k = 0; k < info->paramCount && info->params != nullptr; ++k) {
        const LayerEffectParam& p = info->params[k];
        RValue item;
        QXObjectBase* ps = NewStruct(&item);
        Text(ps, "name", p.name);
        RValue valuesHolder;
        RefCountedArray* values = NewArray(&valuesHolder);
        for (int32_t j = 0; j < p.count && p.values != nullptr; ++j) {
            RValue v;
            // The type code decides how the untyped values pointer is read: 1 as floats, 2 as
            // 32-bit integers, 3 as one-byte booleans and 4 as string pointers. For other codes
            // the pointer is not read and each value becomes 0.0, so the array length still
            // matches the count.
            switch (p.type) {
                case 1: RValue_FromReal(&v, static_cast<const float*>(p.values)[j]); break;
                case 2:
                    // The whole 64-bit field is cleared first, so no stray bits remain beside the
                    // 32-bit value.
                    v.v64 = 0;
                    v.v32 = static_cast<const int32_t*>(p.values)[j];
                    v.flags = 0;
                    v.kind = VALUE_INT32;
                    break;
                case 3: RValue_FromBool(&v, static_cast<const uint8_t*>(p.values)[j] != 0); break;
                case 4: {
                    const char* const* texts = static_cast<const char* const*>(p.values);
                    RValue_InitString(&v, texts[j] != nullptr ? texts[j] : "");
                    break;
                }
                default: RValue_FromReal(&v, 0.0); break;
            }
            Push(values, &v);
        }
        AddOwned(ps, "values", &valuesHolder);
        Push(params, &item);
    }
    AddOwned(fx, "effectParams", &paramsHolder);
    AddOwned(ls, "effectInfo", &holder);
}

void AddLayers(QXObjectBase* s, const CRoom* room, const InfoFlags& f) {
    RValue holder;
    RefCountedArray* a = NewArray(&holder);
    // Follows the room's linked list from its first layer, so the array keeps the list order; the
    // elements of a layer are handled the same way.
    for (const CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        RValue item;
        QXObjectBase* ls = NewStruct(&item);
        Number(ls, "id", l->id);
        Text(ls, "name", l->name);
        Number(ls, "depth", l->depth);
        Number(ls, "xoffset", l->xOffset);
        Number(ls, "yoffset", l->yOffset);
        Number(ls, "hspeed", l->hSpeed);
        Number(ls, "vspeed", l->vSpeed);
        Bool(ls, "visible", l->visible != 0);
        Number(ls, "beginScript", FunctionIndexOf(&l->beginScript));
        Number(ls, "endScript", FunctionIndexOf(&l->endScript));
        Number(ls, "effect", FunctionIndexOf(&l->effect));
        Bool(ls, "effectEnabled", l->fxEnabled != 0);
        Bool(ls, "effectToBeEnabled", l->fxEnabledRequested != 0);
        Ref(ls, "shaderID", kRefTypeShader, l->shader);
        // Layers without effect data get no "effectInfo" member, so a script has to test for it
        // before reading.
        if (l->effectInfo != nullptr) AddEffectInfo(ls, l->effectInfo);
        // With the flag off "elements" is missing, while a layer that simply has none gets an
        // empty array.
        if (f.elements) {
            RValue elementsHolder;
            RefCountedArray* elements = NewArray(&elementsHolder);
            for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next)
                AddElement(elements, e, f.tiles);
            AddOwned(ls, "elements", &elementsHolder);
        }
        Push(a, &item);
    }
    AddOwned(s, "layers", &holder);
}

// Optional flag i: absent or undefined gives the default.
bool FlagArg(int32_t argc, RValue* args, int32_t i, bool absent) {
    // The count is tested first, so args[i] is not touched when the script passed fewer arguments.
    // An explicit undefined lets a caller skip one flag and still set a later one.
    if (i >= argc || RValue_Kind(&args[i]) == VALUE_UNDEFINED) return absent;
    return Arg_GetBool(argc, args, i);
}

}  // namespace function_room_cpp

void F_RoomGetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_room_cpp;
    const int32_t index = RoomIndexArg(argc, args, 0);
    // Braced initialisers are evaluated left to right, so arguments 1 to 5 land in the InfoFlags
    // fields in declaration order. All five default to true.
    const InfoFlags f{FlagArg(argc, args, 1, true), FlagArg(argc, args, 2, true), FlagArg(argc, args, 3, true),
                      FlagArg(argc, args, 4, true), FlagArg(argc, args, 5, true)};
    // Off by default, so the stored room is described unless the script asks for the live one.
    const bool live = FlagArg(argc, args, 6, false);
    const CRoom* room = nullptr;
    if (live) {
        // The running room is used when its index matches, otherwise the copy Run_RoomCopy
        // returns. If neither exists, room stays null and the stored room is taken below, so
        // asking for live data does not fail on a room that has none.
        if (g_RunRoom != nullptr && g_RunRoomIndex == index) room = g_RunRoom;
        else if (const CRoom* copy = Run_RoomCopy(index)) room = copy;
    }
    if (room == nullptr) room = Room_Data(index);
    // Nothing has been built or released yet, so the result is left as it came in.
    if (room == nullptr) return;

    RValue holder;
    QXObjectBase* s = NewStruct(&holder);
    Number(s, "width", room->width);
    Number(s, "height", room->height);
    Bool(s, "persistent", room->persistent != 0);
    // The room keeps a direct pointer to its code, so the index is taken from it at once, unlike
    // stored instances, which go through StoredCodeId.
    Number(s, "creationCode", room->creationCode != nullptr ? CodeId(CodeHook_Index(room->creationCode)) : -1);
    Bool(s, "physicsWorld", room->physicsEnabled != 0);
    Number(s, "physicsGravityX", room->gravityX);
    Number(s, "physicsGravityY", room->gravityY);
    Number(s, "physicsPixToMeters", room->pixelsToMetres);
    Bool(s, "enableViews", room->viewsEnabled != 0);
    Bool(s, "clearViewportBackground", room->clearDisplay != 0);
    // A cleared flag leaves the whole member out, so scripts see no "views", "layers" or
    // "instances" key and not an empty array.
    if (f.views) AddViews(s, room);
    if (f.layers) AddLayers(s, room, f);
    if (f.instances) AddInstances(s, room);
    RValue_FreeIfCounted(&result);
    // Copying the words hands the holder's single reference to the result, so the holder is
    // deliberately not freed; freeing it would destroy the struct just returned. The result's
    // earlier value is released just before, as the copy overwrites it.
    RValue_CopyWords(&result, &holder);
}
