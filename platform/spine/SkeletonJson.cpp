// Reader of the skeleton text (platform/spine/FORMATS.md). Every count, index
// and reference is checked; any fault gives an error text and no data.
#include <cmath>
#include <cstdio>

#include "platform/spine/JsonValue.h"
#include "platform/spine/Skeleton.h"

namespace spine {

namespace {

using json::Type;
using json::Value;

// Bones are numbered in list order, and weighted meshes name them by that number. Weighted also
// uses the size of the bone list to bound each vertex's bone count.
constexpr size_t kMaxBones = 4096;
constexpr size_t kMaxSlots = 4096;
// At most 65535 vertices means the highest vertex index is 65534, so every checked triangle index
// fits the uint16_t that Fill stores it in.
constexpr size_t kMaxMeshVertices = 65535;
// 1048576. It limits the keys of one timeline and also the number of triangle indices in one mesh.
constexpr size_t kMaxKeys = 1 << 20;
// Values of a weighted mesh's vertices: a count and a few bone quads each.
constexpr size_t kMaxWeightedValues = kMaxMeshVertices * 2 * 16;

// Carries no data: the text is already in Ctx::error when this is thrown. It unwinds from any
// depth of the reader to ReadSkeletonData, which deletes the partly built skeleton.
struct Fault {};

// Borrows the reader's error string, so the message survives the unwinding and the caller can read
// it afterwards.
struct Ctx {
    String& error;
    // Both views are always passed to snprintf, so every format must hold exactly two %.*s in this
    // order. A message with fewer arguments ends in spare %.*s that print nothing, because the
    // default views are empty.
    [[noreturn]] void Fail(const char* fmt, std::string_view a = {}, std::string_view b = {}) {
        char buf[512];
        // A view need not end in a zero byte, so its length goes in as the precision. The cut at
        // 200 bytes each leaves 112 of the 512 bytes for the fixed words even when both names are
        // very long.
        std::snprintf(buf, sizeof buf, fmt, int(std::min<size_t>(a.size(), 200)), a.data(),
                      int(std::min<size_t>(b.size(), 200)), b.data());
        error = buf;
        throw Fault();
    }
};

// Finds a member and checks its type. A JSON null counts as absent, so it gives nullptr for an
// optional member and a fault for a required one. The result points into the parsed tree and is
// valid only while that tree lives.
const Value* Member(const Value& v, std::string_view key, Type type, Ctx& c, bool required = false) {
    const Value* m = v.Get(key);
    if (m == nullptr || m->type == Type::Null) {
        if (required) c.Fail("missing '%.*s'%.*s", key);
        return nullptr;
    }
    if (m->type != type) c.Fail("'%.*s' has the wrong type%.*s", key);
    return m;
}

float Num(const Value& v, std::string_view key, float def, Ctx& c);

// An integer field: a whole number inside the int range.
int Int(const Value& v, std::string_view key, int def, Ctx& c) {
    const Value* m = Member(v, key, Type::Number, c);
    if (m == nullptr) return def;
    // The range test is written in the negative so that NaN fails it too. It must pass before the
    // cast, since converting an out-of-range double to int is undefined: 2147483648 and 3.5 are
    // both refused, -7 is accepted.
    if (!(m->number >= -2147483648.0 && m->number <= 2147483647.0) || m->number != std::floor(m->number))
        c.Fail("'%.*s' is not a whole number in range%.*s", key);
    return int(m->number);
}

float Num(const Value& v, std::string_view key, float def, Ctx& c) {
    const Value* m = Member(v, key, Type::Number, c);
    if (m == nullptr) return def;
    const double d = m->number;
    // The limit of 1e30 lies far below the largest float, about 3.4e38, so the narrowing cannot
    // overflow and there is room left for multiplying by the scale.
    if (!std::isfinite(d) || std::fabs(d) > 1e30) c.Fail("'%.*s' is not a finite number%.*s", key);
    return float(d);
}

// Returns a view of the tree's own string, without a copy. An absent optional member and an empty
// string look the same to the caller; required demands only that the member exists, so "" still
// passes.
std::string_view Str(const Value& v, std::string_view key, Ctx& c, bool required = false) {
    const Value* m = Member(v, key, Type::String, c, required);
    return m != nullptr ? std::string_view(m->string) : std::string_view();
}

// An absent colour gives def, but a present one that does not parse is a fault and never falls
// back to def.
Color ColorOf(const Value& v, std::string_view key, Color def, Ctx& c) {
    const Value* m = Member(v, key, Type::String, c);
    if (m == nullptr) return def;
    Color out;
    if (!ParseColor(m->string, out)) c.Fail("'%.*s' is not a colour '%.*s'", key, m->string);
    return out;
}

// An absent array gives an empty list, so callers must check the sizes they need. The count is
// tested before anything is copied, which keeps an oversized array from being duplicated first.
Vec<float> Floats(const Value& v, std::string_view key, Ctx& c, size_t maxCount) {
    Vec<float> out;
    const Value* m = Member(v, key, Type::Array, c);
    if (m == nullptr) return out;
    if (m->items.size() > maxCount) c.Fail("'%.*s' has too many values%.*s", key);
    for (const Value& e : m->items) {
        if (e.type != Type::Number || !std::isfinite(e.number) || std::fabs(e.number) > 1e30)
            c.Fail("'%.*s' holds a value that is not a finite number%.*s", key);
        out.push_back(float(e.number));
    }
    return out;
}

const Value& ArrayOrEmpty(const Value& root, std::string_view key, Ctx& c) {
    // The empty array is static because a reference to it is returned. With it, an absent section
    // reads like one with no entries, and the callers' loops need no null case.
    static const Value empty = [] {
        Value v;
        v.type = Type::Array;
        return v;
    }();
    const Value* m = Member(root, key, Type::Array, c);
    return m != nullptr ? *m : empty;
}

// Fills data section by section, turning names into pointers or indices at once. A section can
// therefore refer only to sections read before it. Positions and lengths are multiplied by scale;
// angles, scale factors, weights and texture coordinates are not.
struct Reader {
    Ctx& c;
    AttachmentLoader* loader;
    float scale;
    SkeletonData* data;

    void Bones(const Value& root) {
        const Value& list = ArrayOrEmpty(root, "bones", c);
        if (list.items.size() > kMaxBones) c.Fail("too many bones%.*s%.*s");
        for (const Value& b : list.items) {
            if (b.type != Type::Object) c.Fail("a bone is not an object%.*s%.*s");
            std::string_view name = Str(b, "name", c, true);
            if (data->FindBone(name)) c.Fail("bone '%.*s' is defined twice%.*s", name);
            // The parent is looked up before the bone joins the list, so a bone
            // can never be its own parent.
            std::string_view parent = Str(b, "parent", c);
            BoneData* parentData = nullptr;
            // A parent must already be in the list, so parents always come before their children
            // and no cycle can form. Walking the bones in index order therefore meets each parent
            // first.
            if (!parent.empty()) {
                parentData = data->FindBone(parent);
                if (parentData == nullptr) c.Fail("bone '%.*s': parent '%.*s' is not defined before it", name, parent);
            } else if (!data->bones.empty()) {
                c.Fail("bone '%.*s' has no parent; only the first bone is the root%.*s", name);
            }
            BoneData* bd = new BoneData();
            bd->index = int(data->bones.size());
            // The bone joins the list before its numbers are read. If Num then faults, the bone is
            // reachable through data, which ReadSkeletonData deletes.
            data->bones.push_back(bd);
            bd->name.assign(name.data(), name.size());
            bd->parent = parentData;
            // With a scale of 0.5, a length of 100 is stored as 50. Rotation, scale and shear
            // below are kept as written because they do not depend on the unit of length.
            bd->length = Num(b, "length", 0, c) * scale;
            bd->x = Num(b, "x", 0, c) * scale;
            bd->y = Num(b, "y", 0, c) * scale;
            bd->rotation = Num(b, "rotation", 0, c);
            bd->scaleX = Num(b, "scaleX", 1, c);
            bd->scaleY = Num(b, "scaleY", 1, c);
            bd->shearX = Num(b, "shearX", 0, c);
            bd->shearY = Num(b, "shearY", 0, c);
        }
    }

    // Needs the bones in place, since each slot must name one. The slot's index is its position in
    // this list, which is also the numbering that skins, timelines and draw orders use.
    void Slots(const Value& root) {
        const Value& list = ArrayOrEmpty(root, "slots", c);
        if (list.items.size() > kMaxSlots) c.Fail("too many slots%.*s%.*s");
        for (const Value& s : list.items) {
            if (s.type != Type::Object) c.Fail("a slot is not an object%.*s%.*s");
            std::string_view name = Str(s, "name", c, true);
            if (data->FindSlot(name)) c.Fail("slot '%.*s' is defined twice%.*s", name);
            std::string_view bone = Str(s, "bone", c, true);
            BoneData* bd = data->FindBone(bone);
            if (bd == nullptr) c.Fail("slot '%.*s': bone '%.*s' not found", name, bone);
            SlotData* sd = new SlotData();
            sd->index = int(data->slots.size());
            data->slots.push_back(sd);
            sd->name.assign(name.data(), name.size());
            sd->boneData = bd;
            std::string_view att = Str(s, "attachment", c);
            // Kept as a name only and not looked up, because the skins that hold the attachments
            // are read after the slots.
            sd->attachmentName.assign(att.data(), att.size());
            sd->color = ColorOf(s, "color", Color{}, c);
            // The presence of the member is what sets hasDarkColor, so a null has to be ruled out
            // here in the same way as Member does it.
            if (s.Get("dark") != nullptr && s.Get("dark")->type != Type::Null) {
                sd->hasDarkColor = true;
                sd->darkColor = ColorOf(s, "dark", Color{0, 0, 0, 1}, c);
            }
            // Read as a float and compared with the four legal values, so 1.5 or 4 is refused
            // before the cast and no undefined BlendMode can arise.
            const float blend = Num(s, "blend", 0, c);
            if (blend != 0 && blend != 1 && blend != 2 && blend != 3)
                c.Fail("slot '%.*s': blend mode must be 0, 1, 2 or 3%.*s", name);
            sd->blendMode = BlendMode(int(blend));
        }
    }

    // Works in three steps: check the arrays, have the loader create the object, then fill it. The
    // returned attachment carries one reference that the caller must release.
    Attachment* ReadAttachment(Skin* skin, const SlotData&, std::string_view name, const Value& a) {
        if (a.type != Type::Object) c.Fail("attachment '%.*s' is not an object%.*s", name);
        std::string_view typeName = Str(a, "type", c);
        std::string_view path = Str(a, "path", c);
        // The path passed to the loader defaults to the attachment's name, so the text needs a
        // path only where the two differ.
        if (path.empty()) path = name;
        AttachmentType type;
        // A missing type means a region, the one kind that has no vertex list.
        if (typeName.empty() || typeName == "region") type = AttachmentType::Region;
        else if (typeName == "mesh") type = AttachmentType::Mesh;
        else if (typeName == "bbox") type = AttachmentType::BoundingBox;
        else if (typeName == "clipping") type = AttachmentType::Clipping;
        else c.Fail("attachment '%.*s': unknown type '%.*s'", name, typeName);

        // Check the values before anything is created.
        Vec<float> vertices, uvs;
        Vec<float> tris;
        Vec<int> weightBones;
        if (type != AttachmentType::Region) {
            // A mesh may hold up to 2097120 values because it may be weighted, an average of 32
            // per vertex. A polygon has plain x, y pairs, so its limit is 131070.
            vertices = Floats(a, "vertices", c, type == AttachmentType::Mesh ? kMaxWeightedValues : kMaxMeshVertices * 2);
            if (type != AttachmentType::Mesh && vertices.size() % 2 != 0)
                c.Fail("attachment '%.*s': odd vertex value count%.*s", name);
            // Three x, y pairs make six values, the least that encloses an area.
            if (type != AttachmentType::Mesh && vertices.size() < 6)
                c.Fail("attachment '%.*s': a polygon needs at least three vertices%.*s", name);
        }
        if (type == AttachmentType::Mesh) {
            // The uv pairs fix the vertex count of a mesh. The vertex values and the triangle
            // indices are both checked against that count below.
            uvs = Floats(a, "uvs", c, kMaxMeshVertices * 2);
            tris = Floats(a, "triangles", c, kMaxKeys);
            if (uvs.size() % 2 != 0) c.Fail("mesh '%.*s': odd uv value count%.*s", name);
            // More vertex values than uv values: weighted vertices.
            if (vertices.size() > uvs.size()) vertices = Weighted(name, vertices, uvs.size() / 2, weightBones);
            // weightBones stays empty for a plain mesh, which needs one x, y pair per uv pair. For
            // a weighted mesh Weighted has already matched the counts, and its triples outnumber
            // the uv values, so the comparison does not apply.
            if (weightBones.empty() && uvs.size() != vertices.size())
                c.Fail("mesh '%.*s': uv count differs from the vertex count%.*s", name);
            if (tris.size() % 3 != 0) c.Fail("mesh '%.*s': triangle index count is not a multiple of 3%.*s", name);
            const size_t n = uvs.size() / 2;
            // Each index must be a whole number from 0 to n - 1. With four vertices, 3 passes
            // while 4, -1 and 1.5 fail. After this Fill can cast the indices without another
            // check.
            for (float t : tris)
                if (!(t >= 0) || t != std::floor(t) || t >= float(n))
                    c.Fail("mesh '%.*s': triangle index outside the vertices%.*s", name);
        }
        SlotData* endSlot = nullptr;
        if (type == AttachmentType::Clipping) {
            std::string_view end = Str(a, "end", c);
            // No end name leaves endSlot null. A given name must resolve, which works here because
            // the slots are read before the skins.
            if (!end.empty()) {
                endSlot = data->FindSlot(end);
                if (endSlot == nullptr) c.Fail("clipping '%.*s': end slot '%.*s' not found", name, end);
            }
        }
        Attachment* at = loader->CreateAttachment(skin, type, name, path);
        if (at == nullptr) {
            // Prefers the loader's own text and uses the general one only when the loader left
            // none.
            String e = loader->error.empty() ? String("attachment not created") : loader->error;
            // The text is passed as an argument rather than as the format, so a percent sign in it
            // is printed and not interpreted.
            c.Fail("%.*s%.*s", e);
        }
        // Until the skin takes the attachment, this method holds the only reference it knows of.
        // Fill can still throw, for example on a bad colour or when memory runs out, so the
        // reference is dropped here before the exception goes on.
        try {
            // The bone list has to be in place before Fill runs, because Fill looks at whether it
            // is empty to tell pairs from triples.
            if (!weightBones.empty()) {
                auto* m = static_cast<MeshAttachment*>(at);
                m->bones = std::move(weightBones);
                // Two values per vertex, taken from the uv count. It must be read before uvs is
                // moved into Fill below.
                m->weightedLength = int(uvs.size());
            }
            Fill(at, type, a, std::move(vertices), std::move(uvs), tris, endSlot);
        } catch (...) {
            Attachment_Release(at);
            throw;
        }
        return at;
    }

    // The weighted form: per vertex a bone count n (at least 1), then n
    // (bone index, x, y, weight) quads. Returns the (x, y, weight) triples and
    // fills `bones` with each vertex's count and indices.
    Vec<float> Weighted(std::string_view name, const Vec<float>& values, size_t vertexCount, Vec<int>& bones) {
        // Take two vertices and the values 1, 0, 5, 6, 1, 2, 0, 1, 2, 0.5, 1, 3, 4, 0.5. The first
        // vertex has one bone, the second two. bones becomes 1, 0, 2, 0, 1 and the triples are (5,
        // 6, 1), (1, 2, 0.5) and (3, 4, 0.5).
        Vec<float> triples;
        size_t k = 0;
        for (size_t i = 0; i < vertexCount; ++i) {
            // When the values run out early the count reads as 0, which the next test refuses.
            const float count = k < values.size() ? values[k++] : 0;
            // The order matters: the count is known to be whole and no larger than the bone list
            // before it is converted and multiplied by 4. k never exceeds the size, so the
            // subtraction cannot wrap.
            if (!(count >= 1) || count != std::floor(count) || count > float(data->bones.size()) ||
                size_t(count) * 4 > values.size() - k)
                c.Fail("mesh '%.*s': vertex values fit neither the uv count nor weighted vertices%.*s", name);
            bones.push_back(int(count));
            for (size_t b = 0; b < size_t(count); ++b, k += 4) {
                // Reading k to k + 3 stays inside the array because the test above made sure that
                // all quads of this vertex are present.
                const float index = values[k];
                if (!(index >= 0) || index != std::floor(index) || index >= float(data->bones.size()))
                    c.Fail("mesh '%.*s': weighted vertex names no bone%.*s", name);
                bones.push_back(int(index));
                triples.insert(triples.end(), {values[k + 1], values[k + 2], values[k + 3]});
            }
        }
        // Values left over mean that the uv count and the vertex data describe different numbers
        // of vertices.
        if (k != values.size())
            c.Fail("mesh '%.*s': vertex values fit neither the uv count nor weighted vertices%.*s", name);
        return triples;
    }

    // Expects values that ReadAttachment has checked, and does the scaling. The two vectors come
    // by value so that they can be moved into the attachment without copying.
    void Fill(Attachment* at, AttachmentType type, const Value& a, Vec<float> vertices, Vec<float> uvs,
              const Vec<float>& tris, SlotData* endSlot) {
        switch (type) {
            case AttachmentType::Region: {
                auto* r = static_cast<RegionAttachment*>(at);
                r->x = Num(a, "x", 0, c) * scale;
                r->y = Num(a, "y", 0, c) * scale;
                r->rotation = Num(a, "rotation", 0, c);
                r->scaleX = Num(a, "scaleX", 1, c);
                r->scaleY = Num(a, "scaleY", 1, c);
                // The default of 32 is scaled like a written value, so with a scale of 0.5 a
                // region without a width becomes 16 wide.
                r->width = Num(a, "width", 32, c) * scale;
                r->height = Num(a, "height", 32, c) * scale;
                r->color = ColorOf(a, "color", Color{}, c);
                r->UpdateOffset();
                break;
            }
            case AttachmentType::Mesh: {
                auto* m = static_cast<MeshAttachment*>(at);
                if (m->bones.empty()) {
                    for (float& v : vertices) v *= scale;
                } else {
                    // Weighted vertices are x, y, weight triples, and only x and y are lengths.
                    // With a scale of 0.1, (10, 20, 0.5) becomes (1, 2, 0.5); scaling the third
                    // value would change the bone's influence.
                    for (size_t i = 0; i + 2 < vertices.size(); i += 3) vertices[i] *= scale, vertices[i + 1] *= scale;
                }
                m->vertices = std::move(vertices);
                m->regionUVs = std::move(uvs);
                // The cast loses nothing: ReadAttachment has checked that each value is whole and
                // below a vertex count of at most 65535.
                for (float t : tris) m->triangles.push_back(uint16_t(t));
                m->color = ColorOf(a, "color", Color{}, c);
                m->SetRegion(static_cast<AtlasRegion*>(m->rendererObject));
                break;
            }
            case AttachmentType::BoundingBox:
            case AttachmentType::Clipping: {
                auto* v = static_cast<VertexAttachment*>(at);
                for (float& x : vertices) x *= scale;
                v->vertices = std::move(vertices);
                if (type == AttachmentType::Clipping) static_cast<ClippingAttachment*>(at)->endSlot = endSlot;
                break;
            }
        }
    }

    // Reads each skin as a map from slot name to a map from attachment name to attachment. Slots
    // must be complete first, since the skin stores its attachments by slot index.
    void Skins(const Value& root) {
        const Value& list = ArrayOrEmpty(root, "skins", c);
        // Skins share the slots' limit of 4096.
        if (list.items.size() > kMaxSlots) c.Fail("too many skins%.*s%.*s");
        for (const Value& s : list.items) {
            if (s.type != Type::Object) c.Fail("a skin is not an object%.*s%.*s");
            std::string_view name = Str(s, "name", c, true);
            if (data->FindSkin(name)) c.Fail("skin '%.*s' is defined twice%.*s", name);
            Skin* skin = new Skin(name);
            data->skins.push_back(skin);
            // The skin with this exact name is also remembered apart from the list; without one,
            // this method leaves defaultSkin untouched.
            if (name == "default") data->defaultSkin = skin;
            const Value* atts = Member(s, "attachments", Type::Object, c);
            if (atts == nullptr) continue;
            for (const auto& [slotName, map] : atts->members) {
                SlotData* sd = data->FindSlot(slotName);
                if (sd == nullptr) c.Fail("skin '%.*s': slot '%.*s' not found", name, slotName);
                if (map.type != Type::Object) c.Fail("skin '%.*s': slot entry is not an object%.*s", name);
                for (const auto& [attName, a] : map.members) {
                    // Asks the skin itself, so a repeated name is caught before a second
                    // attachment is created. The same name under another slot is allowed.
                    if (skin->GetAttachment(sd->index, attName)) c.Fail("skin '%.*s': attachment '%.*s' twice", name, attName);
                    Attachment* at = ReadAttachment(skin, *sd, attName, a);
                    skin->SetAttachment(sd->index, attName, at);
                    Attachment_Release(at);  // the skin holds it
                }
            }
        }
    }

    // The values read here are the defaults for event keys: a key in an animation that leaves out
    // its number or text takes the one stored here.
    void Events(const Value& root) {
        const Value& list = ArrayOrEmpty(root, "events", c);
        for (const Value& e : list.items) {
            if (e.type != Type::Object) c.Fail("an event is not an object%.*s%.*s");
            std::string_view name = Str(e, "name", c, true);
            if (data->FindEvent(name)) c.Fail("event '%.*s' is defined twice%.*s", name);
            EventData* ed = new EventData();
            data->events.push_back(ed);
            ed->name.assign(name.data(), name.size());
            ed->intValue = Int(e, "int", 0, c);
            ed->floatValue = Num(e, "float", 0, c);
            std::string_view str = Str(e, "string", c);
            ed->stringValue.assign(str.data(), str.size());
        }
    }

    // Reads the keys of one timeline: times (non-decreasing, >= 0), the curve
    // flag, and `read` for the values of each key.
    template <class F>
    void Keys(Timeline* t, const Value& keys, std::string_view what, float& duration, F read) {
        if (keys.type != Type::Array) c.Fail("timeline '%.*s' is not an array%.*s", what);
        // A timeline without keys is refused, so every timeline that loads has at least one time.
        if (keys.items.empty() || keys.items.size() > kMaxKeys) c.Fail("timeline '%.*s' has no keys or too many%.*s", what);
        for (const Value& k : keys.items) {
            if (k.type != Type::Object) c.Fail("a key of '%.*s' is not an object%.*s", what);
            const float time = Num(k, "time", 0, c);
            // Equal times are allowed: 0, 0.5, 0.5 passes, while 0.5 followed by 0.4 fails.
            if (time < 0 || (!t->times.empty() && time < t->times.back()))
                c.Fail("timeline '%.*s': key times must be >= 0 and in order%.*s", what);
            // The time and the stepped flag are pushed before read is called. The event reader
            // depends on this, since it takes its time from times.back() and overwrites
            // stepped.back().
            t->times.push_back(time);
            std::string_view curve = Str(k, "curve", c);
            // A missing curve and "linear" mean the same and store false; only "stepped" stores
            // true.
            if (!curve.empty() && curve != "linear" && curve != "stepped")
                c.Fail("timeline '%.*s': unknown curve '%.*s'", what, curve);
            t->stepped.push_back(curve == "stepped");
            read(k);
            // The caller passes one duration to all timelines of an animation, so it ends as the
            // latest key time of them all.
            if (time > duration) duration = time;
        }
    }

    // Comes last because timelines refer to bones, slots and events. Names are resolved here to
    // indices or pointers, and an unknown name or timeline kind is a fault rather than being
    // skipped.
    void Animations(const Value& root) {
        const Value& list = ArrayOrEmpty(root, "animations", c);
        for (const Value& an : list.items) {
            if (an.type != Type::Object) c.Fail("an animation is not an object%.*s%.*s");
            std::string_view name = Str(an, "name", c, true);
            if (data->FindAnimation(name)) c.Fail("animation '%.*s' is defined twice%.*s", name);
            Animation* anim = new Animation();
            data->animations.push_back(anim);
            anim->name.assign(name.data(), name.size());
            float duration = 0;
            // Attaches the timeline to the animation before its keys are read, so a fault midway
            // leaves nothing unowned. stride is the number of floats each key adds to values; it
            // is 0 for kinds that keep their keys in names, orders or events.
            auto add = [&](TimelineKind kind, int target, int stride) {
                Timeline* t = new Timeline();
                t->kind = kind;
                t->target = target;
                t->stride = stride;
                anim->timelines.push_back(t);
                return t;
            };
            if (const Value* bones = Member(an, "bones", Type::Object, c)) {
                for (const auto& [boneName, tls] : bones->members) {
                    BoneData* bd = data->FindBone(boneName);
                    if (bd == nullptr) c.Fail("animation '%.*s': bone '%.*s' not found", name, boneName);
                    if (tls.type != Type::Object) c.Fail("animation '%.*s': bone entry is not an object%.*s", name);
                    for (const auto& [kind, keys] : tls.members) {
                        if (kind == "rotate") {
                            Timeline* t = add(TimelineKind::Rotate, bd->index, 1);
                            Keys(t, keys, kind, duration, [&](const Value& k) { t->values.push_back(Num(k, "value", 0, c)); });
                        } else if (kind == "translate" || kind == "scale") {
                            // Both kinds store two floats per key but differ in two ways. A
                            // missing scale factor is 1 and a missing offset is 0, and only
                            // offsets are multiplied by the skeleton scale. At 0.5, a translate x
                            // of 10 is stored as 5, a scale x of 10 stays 10.
                            const bool sc = kind == "scale";
                            Timeline* t = add(sc ? TimelineKind::Scale : TimelineKind::Translate, bd->index, 2);
                            Keys(t, keys, kind, duration, [&](const Value& k) {
                                t->values.push_back(Num(k, "x", sc ? 1 : 0, c) * (sc ? 1 : scale));
                                t->values.push_back(Num(k, "y", sc ? 1 : 0, c) * (sc ? 1 : scale));
                            });
                        } else {
                            c.Fail("animation '%.*s': unknown bone timeline '%.*s'", name, kind);
                        }
                    }
                }
            }
            if (const Value* slots = Member(an, "slots", Type::Object, c)) {
                for (const auto& [slotName, tls] : slots->members) {
                    SlotData* sd = data->FindSlot(slotName);
                    if (sd == nullptr) c.Fail("animation '%.*s': slot '%.*s' not found", name, slotName);
                    if (tls.type != Type::Object) c.Fail("animation '%.*s': slot entry is not an object%.*s", name);
                    for (const auto& [kind, keys] : tls.members) {
                        if (kind == "attachment") {
                            Timeline* t = add(TimelineKind::Attachment, sd->index, 0);
                            Keys(t, keys, kind, duration, [&](const Value& k) {
                                std::string_view n = Str(k, "name", c);
                                // One entry per key, parallel to times. A key without a name
                                // stores an empty string.
                                t->names.emplace_back(n.data(), n.size());
                            });
                        } else if (kind == "color") {
                            Timeline* t = add(TimelineKind::Color, sd->index, 4);
                            Keys(t, keys, kind, duration, [&](const Value& k) {
                                Color col = ColorOf(k, "color", Color{}, c);
                                t->values.insert(t->values.end(), {col.r, col.g, col.b, col.a});
                            });
                        } else {
                            c.Fail("animation '%.*s': unknown slot timeline '%.*s'", name, kind);
                        }
                    }
                }
            }
            if (const Value* order = Member(an, "drawOrder", Type::Array, c)) {
                Timeline* t = add(TimelineKind::DrawOrder, 0, 0);
                Keys(t, *order, "drawOrder", duration, [&](const Value& k) {
                    Vec<int> o;
                    const Value* names = Member(k, "order", Type::Array, c);
                    if (names != nullptr) {
                        // The right count, known slots and no repeats together prove that every
                        // slot appears exactly once. With slots a, b, c, the order c, a, b is
                        // stored as 2, 0, 1, while c, a, a has the right count but fails at the
                        // second a.
                        Vec<uint8_t> seen(data->slots.size(), 0);
                        if (names->items.size() != data->slots.size())
                            c.Fail("animation '%.*s': a draw order must name every slot once%.*s", name);
                        for (const Value& n : names->items) {
                            // An entry that is not a string becomes a null slot, so it ends in the
                            // same fault as an unknown name.
                            SlotData* sd = n.type == Type::String ? data->FindSlot(n.string) : nullptr;
                            if (sd == nullptr || seen[sd->index])
                                c.Fail("animation '%.*s': a draw order must name every slot once%.*s", name);
                            seen[sd->index] = 1;
                            o.push_back(sd->index);
                        }
                    }
                    t->orders.push_back(std::move(o));  // empty: the setup order
                });
            }
            if (const Value* events = Member(an, "events", Type::Array, c)) {
                Timeline* t = add(TimelineKind::Event, 0, 0);
                Keys(t, *events, "events", duration, [&](const Value& k) {
                    std::string_view en = Str(k, "name", c, true);
                    EventData* ed = data->FindEvent(en);
                    if (ed == nullptr) c.Fail("animation '%.*s': event '%.*s' not found", name, en);
                    // The number fields fall back to the event's defaults. The text pointer stays
                    // null for now, because names may still move its strings while it grows.
                    Event e{ed, t->times.back(), Int(k, "int", ed->intValue, c),
                            Num(k, "float", ed->floatValue, c), nullptr};
                    std::string_view s = Str(k, "string", c);
                    // Added even when the key has no text, so that names, stepped and events keep
                    // the same index for the loop below.
                    t->names.emplace_back(s.data(), s.size());
                    t->stepped.back() = k.Get("string") != nullptr;  // whether the key has its own text
                    t->events.push_back(e);
                });
                // Texts point into names only once the list stops growing.
                for (size_t i = 0; i < t->events.size(); ++i)
                    t->events[i].stringValue = t->stepped[i] ? t->names[i].c_str() : t->events[i].data->stringValue.c_str();
            }
            // A written duration can lengthen the animation but not cut off its keys. With the
            // last key at 1.2, a duration of 2 gives 2, while 1 or none gives 1.2.
            anim->duration = Num(an, "duration", duration, c);
            if (anim->duration < duration) anim->duration = duration;
        }
    }
};

}  // namespace

// This form creates its own loader, which the destructor deletes.
SkeletonJson::SkeletonJson(Atlas* atlas) : loader(new AtlasAttachmentLoader(atlas)), ownsLoader(true) {}
// The loader is borrowed: it must outlive this object, and the caller stays responsible for
// deleting it.
SkeletonJson::SkeletonJson(AttachmentLoader* l) : loader(l), ownsLoader(false) {}
SkeletonJson::~SkeletonJson() {
    if (ownsLoader) delete loader;
}

// Returns a skeleton that the caller owns, or null with the reason in error. The views and
// pointers taken during reading refer to root, which lives until this method returns.
SkeletonData* SkeletonJson::ReadSkeletonData(const char* text, size_t length) {
    error.clear();
    json::Value root;
    String jsonError;
    if (!json::Parse(text, length, root, jsonError)) {
        error = "JSON: ";
        error += jsonError;
        return nullptr;
    }
    Ctx c{error};
    SkeletonData* data = new SkeletonData();
    try {
        if (root.type != Type::Object) c.Fail("the skeleton text is not an object%.*s%.*s");
        Reader r{c, loader, scale, data};
        // The order of these calls is fixed: slots look up bones, skins look up slots and bones,
        // and animations look up bones, slots and events.
        r.Bones(root);
        if (data->bones.empty()) c.Fail("the skeleton has no bones%.*s%.*s");
        r.Slots(root);
        r.Skins(root);
        r.Events(root);
        r.Animations(root);
    } catch (const Fault&) {
        // Nothing half-read leaves this method; the error text was stored before the throw.
        delete data;
        return nullptr;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        delete data;
        return nullptr;
    }
    return data;
}

}  // namespace spine
