// The particle-system asset builtins: particle_add (an asset from a script
// struct), particle_delete, particle_exists, particle_get_info and
// part_system_get_info (an asset or a system as a struct with the keys
// particle_add reads), and part_particles_burst.
#include "runner/Particle/ParticleAssetBuiltins.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Variable/QXObjectBase.h"

namespace particle_asset_builtins_cpp {

// The tag a sprite reference carries. ReadType demands it and TypeInfo writes it, so a sprite
// taken from an info struct is accepted by particle_add.
constexpr uint32_t kRefTypeSpriteAsset = kRefTypeAssetBase + 1;

// Looked up when a message is built, so the shared readers and argument checks name whichever
// builtin is running.
const char* Name() { return Builtin_GetName(g_CurrentBuiltin); }

// --- particle_add ----------------------------------------------------------------------------

// Reads one struct into a new asset. The first bad key leaves its message in
// error and stops the read; the caller undoes what was made.
struct AssetReader {
    // Filled by Fail and raised by F_PartAssetAdd after Undo, so Undo must leave it alone.
    std::string error;
    // Already in the asset table when the read starts. Finished emitters and types go into its
    // owned lists, and freeing the asset then takes them with it.
    ParticleSystemAsset* asset = nullptr;
    // Non-null only from its creation until the table holds it; Undo deletes it if the read stops
    // in between.
    ParticleEmitterRecord* emitter = nullptr;  // in progress, not yet in the table
    // -1 means there is none; Undo destroys any other.
    int32_t type = -1;                         // in progress, not yet owned

    // The result is false in every case, so a reader can write "return Fail(...)". Text past 511
    // characters is cut off. The attribute counts the hidden this pointer as argument 1, which
    // makes format number 2.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        error = text;
        return false;
    }

    // The member, or null when absent or undefined.
    static RValue* Member(QXObjectBase* o, const char* key) {
        // Because undefined counts as missing, a key set to undefined leaves the target field at
        // its preset value instead of failing as a wrong type.
        RValue* v = o->FindVariable(key);
        return (v == nullptr || RValue_Kind(v) == VALUE_UNDEFINED || RValue_Kind(v) == VALUE_UNSET) ? nullptr : v;
    }
    // A bool does not pass here, so "frame: true" fails, while "animate: 1" passes because flags
    // use the looser test below.
    static bool IsReal(const RValue* v) { return RValue_Kind(v) == VALUE_NUMBER; }
    static bool IsBoolOrReal(const RValue* v) { return RValue_Kind(v) == VALUE_NUMBER || RValue_Kind(v) == VALUE_BOOL; }
    // Cuts toward zero and clamps: 2.9 gives 2, -2.9 gives -2, 1e10 gives INT32_MAX and NaN gives
    // 0. The tests must come before the cast, since casting a double that does not fit an int32_t
    // is undefined in C++.
    static int32_t Whole(double d) {
        if (!(d == d)) return 0;
        if (d >= 2147483647.0) return INT32_MAX;
        if (d <= -2147483648.0) return INT32_MIN;
        return int32_t(d);
    }

    // prefix is "" for the asset's own keys, "emitters[i]." or
    // "emitters[i].parttype." for nested ones.
    bool Real(QXObjectBase* o, const char* prefix, const char* key, double* out) {
        // A missing key is a success that leaves *out untouched. The callers rely on this: they
        // put the default in *out first.
        RValue* v = Member(o, key);
        if (v == nullptr) return true;
        if (!IsReal(v)) return Fail("%s %s%s invalid type (%s) needs to be a number", Name(), prefix, key, RValue_KindName(v));
        *out = v->val;
        return true;
    }
    bool Float(QXObjectBase* o, const char* prefix, const char* key, float* out) {
        // Starts from the field's present value, so with the key missing the same value is written
        // back; a float survives the trip through double exactly.
        double d = *out;
        if (!Real(o, prefix, key, &d)) return false;
        *out = float(d);
        return true;
    }
    bool Int(QXObjectBase* o, const char* prefix, const char* key, int32_t* out) {
        // Each int32_t fits a double exactly, so a missing key gives the old value back unchanged.
        double d = *out;
        if (!Real(o, prefix, key, &d)) return false;
        *out = Whole(d);
        return true;
    }
    bool Flag(QXObjectBase* o, const char* prefix, const char* key, bool* out) {
        // Any number other than zero counts as true, so 0.5 sets the flag.
        RValue* v = Member(o, key);
        if (v == nullptr) return true;
        if (!IsBoolOrReal(v)) return Fail("%s %s%s invalid type (%s) needs to be a bool", Name(), prefix, key, RValue_KindName(v));
        *out = v->val != 0;
        return true;
    }
    // A whole number from a set [low, high], with the constant's kind named.
    bool Choice(QXObjectBase* o, const char* prefix, const char* key, int32_t low, int32_t high, const char* what,
                int32_t* out) {
        RValue* v = Member(o, key);
        if (v == nullptr) return true;
        if (!IsReal(v)) return Fail("%s %s%s invalid type (%s) needs to be a number", Name(), prefix, key, RValue_KindName(v));
        // The fraction is dropped before the range test: with the range 0 to 2, 2.7 becomes 2 and
        // passes, while 3 fails. On failure *out keeps its old value.
        const int32_t n = Whole(v->val);
        if (n < low || n > high)
            return Fail("%s %s%s invalid value (%d) needs to be a valid %s constant", Name(), prefix, key, n, what);
        *out = n;
        return true;
    }
    bool TypeRef(QXObjectBase* o, const char* prefix, const char* key, int32_t* out) {
        RValue* v = Member(o, key);
        if (v == nullptr) return true;
        // Both the kind and the reference's type tag must match, so a bare number or a sprite
        // reference is refused. The index is stored without a lookup.
        if (RValue_Kind(v) != VALUE_REF || RValue_RefType(v) != kRefTypeParticleType)
            return Fail("%s %s%s invalid type (%s) needs to be a particle type ref", Name(), prefix, key, RValue_KindName(v));
        *out = RValue_RefIndex(v);
        return true;
    }

    // Overwrites only the fields whose keys are present; the rest keep what ParticleType_Create
    // gave them. Fields are written as they are read, so a failure leaves the record half filled,
    // and the caller must then destroy the type. The prefix serves only the messages.
    bool ReadType(QXObjectBase* o, const char* prefix, ParticleTypeRecord* t) {
        if (RValue* v = Member(o, "sprite")) {
            if (RValue_Kind(v) != VALUE_REF || RValue_RefType(v) != kRefTypeSpriteAsset)
                return Fail("%s %ssprite invalid type (%s) needs to be a sprite ref", Name(), prefix, RValue_KindName(v));
            t->sprite = RValue_RefIndex(v);
        }
        // Each chain stops at its first failure, so the message names the first bad key in the
        // order used here, not in the order of the script's struct.
        if (!Int(o, prefix, "frame", &t->frame) || !Flag(o, prefix, "animate", &t->animate) ||
            !Flag(o, prefix, "stretch", &t->stretch) || !Flag(o, prefix, "random", &t->random))
            return false;
        if (RValue* v = Member(o, "shape")) {
            if (!IsReal(v)) return Fail("%s %sshape invalid type (%s) needs to be a number", Name(), prefix, RValue_KindName(v));
            const int32_t shape = Whole(v->val);
            // 13 is the highest shape taken: 13.9 has already been cut to 13 and passes, 14 fails.
            if (shape > 13) return Fail("%s %sshape invalid value (%d) needs to be a valid particle shape constant", Name(), prefix, shape);
            t->shape = shape;
        }
        // Pairs each key with its field so one loop reads them all. A new float key needs a row in
        // one of these tables, and a line in TypeInfo if the info struct is to show it.
        const struct {
            const char* key;
            float* field;
        } floats1[] = {{"size_xmin", &t->size_xmin},       {"size_xmax", &t->size_xmax},
                       {"size_ymin", &t->size_ymin},       {"size_ymax", &t->size_ymax},
                       {"size_xincr", &t->size_xincr},     {"size_yincr", &t->size_yincr},
                       {"size_xwiggle", &t->size_xwiggle}, {"size_ywiggle", &t->size_ywiggle},
                       {"xscale", &t->xscale},             {"yscale", &t->yscale}};
        for (const auto& f : floats1)
            if (!Float(o, prefix, f.key, f.field)) return false;
        if (!Int(o, prefix, "life_min", &t->life_min) || !Int(o, prefix, "life_max", &t->life_max) ||
            !TypeRef(o, prefix, "death_type", &t->death_type) || !TypeRef(o, prefix, "step_type", &t->step_type) ||
            !Int(o, prefix, "death_number", &t->death_number) || !Int(o, prefix, "step_number", &t->step_number))
            return false;
        // A second table rather than a longer first one, so the life, death and step keys are
        // checked between the two.
        const struct {
            const char* key;
            float* field;
        } floats2[] = {{"speed_min", &t->speed_min},   {"speed_max", &t->speed_max},   {"speed_incr", &t->speed_incr},
                       {"speed_wiggle", &t->speed_wiggle}, {"dir_min", &t->dir_min},   {"dir_max", &t->dir_max},
                       {"dir_incr", &t->dir_incr},     {"dir_wiggle", &t->dir_wiggle}, {"grav_amount", &t->grav_amount},
                       {"grav_dir", &t->grav_dir},     {"ang_min", &t->ang_min},       {"ang_max", &t->ang_max},
                       {"ang_incr", &t->ang_incr},     {"ang_wiggle", &t->ang_wiggle}};
        for (const auto& f : floats2)
            if (!Float(o, prefix, f.key, f.field)) return false;
        if (!Flag(o, prefix, "ang_relative", &t->ang_relative) || !Flag(o, prefix, "additive", &t->additive))
            return false;
        uint32_t* colours[] = {&t->color1, &t->color2, &t->color3};
        const char* colourKeys[] = {"color1", "color2", "color3"};
        for (int k = 0; k < 3; ++k) {
            // Colours are unsigned but are read through Int, so the bits make a round trip through
            // int32_t. With the key missing, 0xFFFFFFFF becomes -1 here and is cast back to
            // 0xFFFFFFFF.
            int32_t c = int32_t(*colours[k]);
            if (!Int(o, prefix, colourKeys[k], &c)) return false;
            *colours[k] = uint32_t(c);
        }
        return Float(o, prefix, "alpha1", &t->alpha1) && Float(o, prefix, "alpha2", &t->alpha2) &&
               Float(o, prefix, "alpha3", &t->alpha3);
    }

    // Writes straight into e, which Read has preset, so missing keys keep the presets. The
    // particle type comes last: a bad key before it fails while there is no new type to undo.
    bool ReadEmitter(QXObjectBase* o, int32_t i, ParticleEmitterRecord* e) {
        // The longest prefix, with a ten-digit index, is 21 characters; the type prefix adds 9 to
        // make 30. Both buffers have room to spare.
        char prefix[48];
        std::snprintf(prefix, sizeof prefix, "emitters[%d].", i);
        if (RValue* v = Member(o, "name")) {
            if (RValue_Kind(v) != VALUE_STRING)
                return Fail("%s %sname invalid type (%s) needs to be a string", Name(), prefix, RValue_KindName(v));
            const char* text = RValue_StringText(v);
            // The record owns its name as malloc memory, so the old one is freed and the script's
            // text is copied. Undo matches this with std::free.
            std::free(e->name);
            e->name = strdup(text != nullptr ? text : "");
        }
        double d = 0;
        if (!Choice(o, prefix, "mode", -1, 1, "particle emitter mode", &e->mode) ||
            !Float(o, prefix, "number", &e->number) || !Flag(o, prefix, "relative", &e->relative))
            return false;
        // For the delay and interval limits, d carries the field's present value into Real, so a
        // missing key writes the same value back.
        d = e->delayMin;
        if (!Real(o, prefix, "delay_min", &d)) return false;
        e->delayMin = d;
        d = e->delayMax;
        if (!Real(o, prefix, "delay_max", &d)) return false;
        e->delayMax = d;
        if (!Choice(o, prefix, "delay_unit", 0, 1, "time source unit", &e->delayUnit)) return false;
        d = e->intervalMin;
        if (!Real(o, prefix, "interval_min", &d)) return false;
        e->intervalMin = d;
        d = e->intervalMax;
        if (!Real(o, prefix, "interval_max", &d)) return false;
        e->intervalMax = d;
        if (!Choice(o, prefix, "interval_unit", 0, 1, "time source unit", &e->intervalUnit) ||
            !Float(o, prefix, "xmin", &e->xmin) || !Float(o, prefix, "xmax", &e->xmax) ||
            !Float(o, prefix, "ymin", &e->ymin) || !Float(o, prefix, "ymax", &e->ymax) ||
            !Choice(o, prefix, "distribution", 0, 2, "particle emitter distribution", &e->distribution) ||
            !Choice(o, prefix, "shape", 0, 3, "particle emitter shape", &e->shape) ||
            !Flag(o, prefix, "enabled", &e->enabled))
            return false;
        // There are three outcomes: a missing key leaves e->type as it was, a reference shares an
        // existing type, and a struct makes a new type that the asset owns.
        RValue* v = Member(o, "parttype");
        if (v == nullptr) return true;
        if (RValue_Kind(v) == VALUE_REF) {
            if (RValue_RefType(v) != kRefTypeParticleType)
                return Fail("%s %sparttype invalid type (%s) needs to be a particle type ref", Name(), prefix,
                            RValue_KindName(v));
            // Not added to ownedTypes, because the asset did not make this type and must not
            // destroy it when freed.
            e->type = RValue_RefIndex(v);
            return true;
        }
        if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr)
            return Fail("%s %sparttype invalid type (%s) needs to be a particle type ref or a struct", Name(), prefix,
                        RValue_KindName(v));
        // Kept in the member, not a local, so that Undo can find and destroy the type if ReadType
        // fails.
        type = ParticleType_Create();
        char typePrefix[64];
        std::snprintf(typePrefix, sizeof typePrefix, "%sparttype.", prefix);
        if (!ReadType(v->pObj, typePrefix, ParticleType_Get(type))) return false;
        // The struct has no say in this: ReadType skips color_mode, so each type made here gets 2,
        // whatever an info struct passed back in may hold.
        ParticleType_Get(type)->color_mode = 2;
        // Hands the type over to the asset. The member must then go back to -1, or a failure in a
        // later emitter would make Undo destroy the type a second time, besides freeing it through
        // the asset.
        asset->ownedTypes.push_back(type);
        e->type = type;
        type = -1;
        return true;
    }

    // Fills the asset already in the table. A struct without "emitters" is valid and gives an
    // asset with none. After false the asset is only partly built and the caller must call Undo.
    bool Read(QXObjectBase* o) {
        double d = 0;
        if (RValue* v = Member(o, "xorigin")) {
            if (!IsReal(v)) return Fail("%s xorigin invalid type (%s) needs to be a number", Name(), RValue_KindName(v));
            asset->xorigin = Whole(v->val);
        }
        if (RValue* v = Member(o, "yorigin")) {
            if (!IsReal(v)) return Fail("%s yorigin invalid type (%s) needs to be a number", Name(), RValue_KindName(v));
            asset->yorigin = Whole(v->val);
        }
        (void)d;
        // The script key and the field have opposite senses. Starting from true means a missing
        // key gives newToOld 0, and "oldtonew: false" gives 1.
        bool oldToNew = true;
        if (!Flag(o, "", "oldtonew", &oldToNew) || !Flag(o, "", "global_space", &asset->globalSpace)) return false;
        asset->newToOld = oldToNew ? 0 : 1;
        RValue* list = Member(o, "emitters");
        if (list == nullptr) return true;
        if (RValue_Kind(list) != VALUE_ARRAY)
            return Fail("%s emitters invalid type (%s) needs to be an array", Name(), RValue_KindName(list));
        RefCountedArray* a = list->pRefArray;
        // A null array record counts as an empty list.
        const int32_t n = a != nullptr ? a->length : 0;
        for (int32_t i = 0; i < n; ++i) {
            RValue* item = &a->items[i];
            if (RValue_Kind(item) != VALUE_OBJECT || item->pObj == nullptr)
                return Fail("%s emitters[%d] invalid type (%s) needs to be a struct", Name(), i, RValue_KindName(item));
            // Presets for keys the script leaves out: enabled, mode -1 and both units 1, with the
            // rest as the record's own initialisation leaves it. They must be set before
            // ReadEmitter, which overwrites only what it finds.
            emitter = new ParticleEmitterRecord{};
            emitter->enabled = true;
            emitter->mode = -1;
            emitter->delayUnit = emitter->intervalUnit = 1;
            // On failure the member still points at the emitter, which is how Undo knows to delete
            // it.
            if (!ReadEmitter(item->pObj, i, emitter)) return false;
            // Takes the first empty entry, so deleted assets' emitters make room for new ones and
            // no index in use moves. A table of [A, null, B] gives slot 1; a full table of two
            // grows and gives slot 2.
            size_t slot = 0;
            while (slot < g_ParticleEmitterAssets.size() && g_ParticleEmitterAssets[slot] != nullptr) ++slot;
            if (slot == g_ParticleEmitterAssets.size()) g_ParticleEmitterAssets.push_back(emitter);
            else g_ParticleEmitterAssets[slot] = emitter;
            // The table holds the emitter from here on. Left set, the pointer would let Undo
            // delete an emitter that freeing the asset also frees.
            emitter = nullptr;
            // The first list sets the order and the second says what to free. They match here
            // because the asset makes each of its emitters itself.
            asset->emitters.push_back(int32_t(slot));
            asset->ownedEmitters.push_back(int32_t(slot));
            // The array may have been changed by nothing here, but re-read
            // its record in case the value moved.
            a = list->pRefArray;
            // n was fixed before the loop, so this stops the read if the array has become shorter.
            // The emitters read so far are kept and the read counts as a success.
            if (a == nullptr || i + 1 > a->length) break;
        }
        return true;
    }

    // Undoes a failed read: the asset's slot stays, empty.
    void Undo() {
        // The pieces in progress are released by hand because the asset's owned lists do not know
        // them yet. Everything finished goes with the asset below.
        if (emitter != nullptr) {
            std::free(emitter->name);
            delete emitter;
            emitter = nullptr;
        }
        if (type >= 0) ParticleType_Destroy(type);
        type = -1;
        ParticleSystemAsset_Free(asset->index);
        // The pointer is dead once the asset is freed. The error text stays for the caller to
        // raise.
        asset = nullptr;
    }
};

// Frees the old value, then packs the type into the upper 32 bits and the index into the lower:
// type 5 with index 3 gives 0x0000000500000003. Casting the index to uint32_t stops a negative one
// from spreading its sign bits over the type.
void SetRef(RValue& r, uint32_t type, int32_t index) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(type) << 32) | uint32_t(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// --- the info struct ---------------------------------------------------------------------------

void AddValue(QXObjectBase* s, const char* name, RValue* value) {
    // Also releases the caller's value, so the caller must not free or use it afterwards.
    s->Add(name, value, 0);
    RValue_FreeIfCounted(value);
}

// The keys must stay spelled as in ReadType, and the references keep the tags it checks, so that
// particle_add can read this struct back.
void TypeInfo(QXObjectBase* s, int32_t index, const ParticleTypeRecord* t) {
    // ReadType does not look at this key, so passing the struct to particle_add makes a new type
    // instead of sharing this one.
    s->AddRef("ind", int32_t(kRefTypeParticleType), index, 0);
    s->AddRef("sprite", int32_t(kRefTypeSpriteAsset), t->sprite, 0);
    s->AddReal("frame", t->frame, 0);
    s->AddBool("animate", t->animate, 0);
    s->AddBool("stretch", t->stretch, 0);
    s->AddBool("random", t->random, 0);
    s->AddReal("shape", t->shape, 0);
    s->AddReal("size_xmin", t->size_xmin, 0);
    s->AddReal("size_xmax", t->size_xmax, 0);
    s->AddReal("size_ymin", t->size_ymin, 0);
    s->AddReal("size_ymax", t->size_ymax, 0);
    s->AddReal("size_xincr", t->size_xincr, 0);
    s->AddReal("size_yincr", t->size_yincr, 0);
    s->AddReal("size_xwiggle", t->size_xwiggle, 0);
    s->AddReal("size_ywiggle", t->size_ywiggle, 0);
    s->AddReal("xscale", t->xscale, 0);
    s->AddReal("yscale", t->yscale, 0);
    s->AddReal("life_min", t->life_min, 0);
    s->AddReal("life_max", t->life_max, 0);
    s->AddRef("death_type", int32_t(kRefTypeParticleType), t->death_type, 0);
    s->AddRef("step_type", int32_t(kRefTypeParticleType), t->step_type, 0);
    s->AddReal("death_number", t->death_number, 0);
    s->AddReal("step_number", t->step_number, 0);
    s->AddReal("speed_min", t->speed_min, 0);
    s->AddReal("speed_max", t->speed_max, 0);
    s->AddReal("speed_incr", t->speed_incr, 0);
    s->AddReal("speed_wiggle", t->speed_wiggle, 0);
    s->AddReal("dir_min", t->dir_min, 0);
    s->AddReal("dir_max", t->dir_max, 0);
    s->AddReal("dir_incr", t->dir_incr, 0);
    s->AddReal("dir_wiggle", t->dir_wiggle, 0);
    s->AddReal("grav_amount", t->grav_amount, 0);
    s->AddReal("grav_dir", t->grav_dir, 0);
    s->AddReal("ang_min", t->ang_min, 0);
    s->AddReal("ang_max", t->ang_max, 0);
    s->AddReal("ang_incr", t->ang_incr, 0);
    s->AddReal("ang_wiggle", t->ang_wiggle, 0);
    s->AddBool("ang_relative", t->ang_relative, 0);
    s->AddBool("additive", t->additive, 0);
    // Reported only: ReadType reads neither this nor color4 to color6.
    s->AddReal("color_mode", t->color_mode, 0);
    s->AddReal("color1", t->color1, 0);
    s->AddReal("color2", t->color2, 0);
    s->AddReal("color3", t->color3, 0);
    s->AddReal("color4", t->color4, 0);
    s->AddReal("color5", t->color5, 0);
    s->AddReal("color6", t->color6, 0);
    s->AddReal("alpha1", t->alpha1, 0);
    s->AddReal("alpha2", t->alpha2, 0);
    s->AddReal("alpha3", t->alpha3, 0);
}

// Puts a new struct in out, which the caller must release. systemMode changes only when the
// particle type is shown.
void EmitterInfo(RValue* out, int32_t position, const ParticleEmitterRecord* e, bool systemMode) {
    RValue_NewStruct(out);
    QXObjectBase* s = out->pObj;
    // The emitter's place in the list being built, not its index in the emitter-asset table.
    s->AddRef("ind", int32_t(kRefTypeParticleEmitter), position, 0);
    s->AddString("name", e->name != nullptr ? e->name : "", 0);
    s->AddReal("mode", e->mode, 0);
    s->AddReal("number", e->number, 0);
    s->AddBool("relative", e->relative, 0);
    s->AddReal("delay_min", e->delayMin, 0);
    s->AddReal("delay_max", e->delayMax, 0);
    s->AddReal("delay_unit", e->delayUnit, 0);
    s->AddReal("interval_min", e->intervalMin, 0);
    s->AddReal("interval_max", e->intervalMax, 0);
    s->AddReal("interval_unit", e->intervalUnit, 0);
    s->AddReal("xmin", e->xmin, 0);
    s->AddReal("xmax", e->xmax, 0);
    s->AddReal("ymin", e->ymin, 0);
    s->AddReal("ymax", e->ymax, 0);
    s->AddReal("distribution", e->distribution, 0);
    s->AddReal("shape", e->shape, 0);
    s->AddBool("enabled", e->enabled, 0);
    // Starts as undefined so that the "parttype" key is there even without a type to show.
    // ReadEmitter treats undefined as missing, so such a struct still reads back.
    RValue type{};
    type.kind = VALUE_UNDEFINED;
    const ParticleTypeRecord* t = ParticleType_Get(e->type);
    // In a live system an emitter whose number is 0 shows no type, even if it has one. For an
    // asset the type is shown whatever the number.
    const bool noNumber = systemMode && !(e->number != 0);
    if (t != nullptr && !noNumber) {
        RValue_NewStruct(&type);
        TypeInfo(type.pObj, e->type, t);
    }
    AddValue(s, "parttype", &type);
}

}  // namespace particle_asset_builtins_cpp

// Clears result to undefined first, so an index that finds nothing returns undefined. For the same
// reason argument must not be the same value as result: it is read after the clearing.
void ParticleSystem_BuildInfo(RValue& result, const RValue* argument, bool systemMode) {
    namespace pb = particle_asset_builtins_cpp;
    RValue_FreeIfCounted(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
    // Takes a reference or a plain number; a number's fraction is cut off.
    const int32_t index = RValue_Kind(argument) == VALUE_REF ? RValue_RefIndex(argument) : int32_t(argument->val);
    RValue list{};
    const char* name = nullptr;
    if (systemMode) {
        ParticleSystemRecord* s = ParticleSystem_Get(index);
        if (s == nullptr) return;
        // The name belongs to the asset the system came from. A null name is shown as an empty
        // string.
        name = ParticleSystemAsset_Name(s->originAsset);
        RValue_NewStruct(&result);
        QXObjectBase* o = result.pObj;
        o->AddString("name", name != nullptr ? name : "", 0);
        o->AddReal("xorigin", s->xorigin, 0);
        o->AddReal("yorigin", s->yorigin, 0);
        // The system's own position, apart from its origin. It, the angle and the colour are not
        // keys that particle_add reads.
        o->AddReal("xdraw", s->x, 0);
        o->AddReal("ydraw", s->y, 0);
        o->AddBool("oldtonew", s->oldToNew, 0);
        o->AddBool("global_space", s->globalSpace, 0);
        o->AddReal("angle", s->angle, 0);
        o->AddReal("color", s->colour, 0);
        RValue_NewArrayLiteral(&list, nullptr, 0);
        for (int32_t i = 0; i < s->slotCount; ++i) {
            RValue e{};
            pb::EmitterInfo(&e, i, s->slots[i], true);
            Array_SetElement(&list, &e, nullptr, i);
            // The local element is released on each pass; the list itself is released by AddValue
            // after the loop.
            RValue_FreeIfCounted(&e);
        }
        pb::AddValue(o, "emitters", &list);
        return;
    }
    ParticleSystemAsset* a = ParticleSystemAsset_Get(index);
    if (a == nullptr) return;
    RValue_NewStruct(&result);
    QXObjectBase* o = result.pObj;
    o->AddString("name", a->name != nullptr ? a->name : "", 0);
    o->AddReal("xorigin", a->xorigin, 0);
    o->AddReal("yorigin", a->yorigin, 0);
    // Fixed at zero, since an asset has no position; the keys are there so both kinds of struct
    // offer them. The angle and colour appear for systems only.
    o->AddReal("xdraw", 0, 0);
    o->AddReal("ydraw", 0, 0);
    o->AddBool("oldtonew", a->newToOld == 0, 0);
    o->AddBool("global_space", a->globalSpace, 0);
    RValue_NewArrayLiteral(&list, nullptr, 0);
    int32_t position = 0;
    // Walks the asset's list from last to first while position counts up: emitters 4, 7, 9 come
    // out as 9, 7, 4 with positions 0, 1, 2. Testing before the decrement ends the loop at zero
    // without wrapping the unsigned counter, and an empty list never enters it.
    for (size_t k = a->emitters.size(); k-- > 0;) {
        const int32_t at = a->emitters[k];
        // The sign is tested before the cast, which would turn a negative index into a huge one. A
        // skipped entry leaves no gap: if 7 is empty in the example above, 4 gets position 1.
        if (at < 0 || size_t(at) >= g_ParticleEmitterAssets.size() || g_ParticleEmitterAssets[size_t(at)] == nullptr)
            continue;
        RValue e{};
        pb::EmitterInfo(&e, position, g_ParticleEmitterAssets[size_t(at)], false);
        Array_SetElement(&list, &e, nullptr, position);
        RValue_FreeIfCounted(&e);
        ++position;
    }
    pb::AddValue(o, "emitters", &list);
}

// The common signature of the builtins. The two instance parameters are unnamed because the bodies
// do not use them, and result may go unused, as in particle_delete.
#define BUILTIN(fn) void fn([[maybe_unused]] RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

BUILTIN(F_PartAssetAdd) {
    namespace pb = particle_asset_builtins_cpp;
    // Both argument checks come before anything is made, so failing them leaves the tables as they
    // were.
    if (argc != 1) {
        Error_Raise("%s: Illegal argument count expected 1 got %d", pb::Name(), argc);
        return;
    }
    if (RValue_Kind(&args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) {
        Error_Raise("%s argument 0 invalid type (%s) needs to be a struct", pb::Name(), RValue_KindName(&args[0]));
        return;
    }
    pb::AssetReader reader;
    reader.asset = new ParticleSystemAsset{};
    // The new id is the table's size before the push. The asset must be in the table before the
    // read, because Undo frees it by index. Ids of empty slots are not reused: if an add fails at
    // slot 5, the next asset gets 6.
    reader.asset->index = int32_t(g_ParticleSystemAssets.size());
    g_ParticleSystemAssets.push_back(reader.asset);
    const int32_t index = reader.asset->index;
    if (!reader.Read(args[0].pObj)) {
        // Undo comes first, so nothing half made remains when the error is raised. The text goes
        // through "%s" so that a percent sign in it is not taken as a format.
        reader.Undo();
        Error_Raise("%s", reader.error.c_str());
        return;
    }
    pb::SetRef(result, kRefTypeParticleSystemAsset, index);
}

namespace particle_asset_builtins_cpp {
bool AssetValid(int32_t index) { return ParticleSystemAsset_IsValid(index); }
// Fetches an asset argument as an index. With check on, AssetValid is passed along to test it;
// with check off there is no test and the flag after it is true. The casts keep the low 32 bits,
// the half where SetRef puts the index, so 0x0000000500000003 gives 3.
int32_t A(int32_t argc, RValue* args, int32_t i, bool check = true, bool quiet = false) {
    return int32_t(uint32_t(uint64_t(Arg_GetRefChecked(argc, args, i, kRefTypeParticleSystemAsset,
                                                       check ? AssetValid : nullptr, !check, quiet))));
}
}  // namespace particle_asset_builtins_cpp

// Uses the default check, so the argument goes through the validity test before anything is freed.
BUILTIN(F_PartAssetDelete) { ParticleSystemAsset_Free(particle_asset_builtins_cpp::A(argc, args, 0)); }
BUILTIN(F_PartAssetExists) {
    RValue_FreeIfCounted(&result);
    // Asks for no validity test and for quiet, since an index without an asset is an ordinary
    // question here and should answer false.
    const int32_t index = particle_asset_builtins_cpp::A(argc, args, 0, false, true);
    RValue_FromBool(&result, ParticleSystemAsset_IsValid(index));
}
BUILTIN(F_PartAssetGetInfo) {
    if (argc < 1) return;
    // Only a reference tagged as a particle system selects system mode. A plain number is taken as
    // an asset id, even if a system has the same number.
    const bool system = RValue_Kind(&args[0]) == VALUE_REF && RValue_RefType(&args[0]) == kRefTypeParticleSystem;
    // Called for its argument check alone; BuildInfo reads the index from the argument again.
    if (!system) (void)particle_asset_builtins_cpp::A(argc, args, 0);
    ParticleSystem_BuildInfo(result, &args[0], system);
}
BUILTIN(F_PartSystemGetInfo) {
    if (argc < 1) return;
    // Fixed to system mode, so a plain number means a system id here, unlike in particle_get_info.
    ParticleSystem_BuildInfo(result, &args[0], true);
}
BUILTIN(F_PartParticlesBurst) {
    // The system is tested with ParticleSystem_Exists while its argument is fetched.
    const int32_t s = int32_t(uint32_t(uint64_t(
        Arg_GetRefChecked(argc, args, 0, kRefTypeParticleSystem, ParticleSystem_Exists, false, false))));
    const float x = Arg_GetFloat(argc, args, 1), y = Arg_GetFloat(argc, args, 2);
    // Fetched without a validity function, unlike the system above; the casts again keep the low
    // 32 bits as the index.
    const int32_t a = int32_t(uint32_t(uint64_t(Arg_GetRefValue(argc, args, 3, kRefTypeParticleSystemAsset, false))));
    ParticleSystem_Burst(s, x, y, a);
}
#undef BUILTIN
