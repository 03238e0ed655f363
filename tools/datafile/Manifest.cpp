/*
 * Turns a JSON manifest into the bytes of a data file. The text is parsed strictly, scanned once
 * more for what the parser lets through, and then walked by a Reader, which fills plain records
 * chunk by chunk and hands them to a DataFileWriter. Chunks reach the writer in manifest order,
 * after a first pass has loaded the audio tables that sounds look up. During the walk the Reader
 * keeps the path of the value it is at; a problem it finds is thrown with that path, and the
 * public entry point turns it into an error text and a false result. Files meant to sit beside the
 * data file are collected separately for the caller.
 */
#include "tools/datafile/SequenceChunkWriter.h"
#include "tools/datafile/Manifest.h"

#include <json-c/json.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>

#include "tools/datafile/DataFileWriter.h"
#include "tools/datafile/ShaderBlobWriter.h"

namespace datafile {
namespace {

// Carries a finished message, place included, from any depth of the walk to BuildFromManifest. It
// is a runtime_error on purpose of type: the handlers in Build and Codes catch logic_error only,
// so one of these thrown inside them passes through unchanged.
struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads values out of the parsed manifest; every failure names its place.
class Reader {
public:
    // baseDir is the folder that relative file names in the manifest are resolved against. Nothing
    // is read until Build is called, and one Reader serves one build, because the audio tables and
    // page files it gathers are not cleared.
    explicit Reader(const std::string& baseDir) : baseDir_(baseDir) {}

    void Build(json_object* root, std::vector<uint8_t>& out);
    // Filled at the end of Build and moved out by BuildFromManifest. The order is fixed: the
    // writer's external pages, then the audio group files, then the debug symbols.
    std::vector<ExternalPageFile> pageFiles;

private:
    // ---- places and checks -------------------------------------------------
    struct Scope {
        // Adds one part to the path for as long as the object lives; the destructor cuts the path
        // back to its old length, also when an exception passes. Scopes must therefore be local
        // variables that end in reverse order. With ".chunks[2]" pushed by Each and ".name" by
        // Str, the path reads ".chunks[2].name".
        Scope(Reader& r, std::string part) : r(r), size(r.path_.size()) { r.path_ += part; }
        ~Scope() { r.path_.resize(size); }
        Reader& r;
        size_t size;
    };
    // Builds the message while the Scopes are still alive, so the full place is in it before
    // unwinding shortens the path. Parts begin with a dot and the first one is dropped:
    // ".chunks[2].chunk" is reported as "chunks[2].chunk". At the root the path is empty and the
    // word "manifest" is used. Being noreturn, it can close a function that has to return a value.
    [[noreturn]] void Fail(const std::string& message) const {
        throw ManifestError((path_.empty() ? std::string("manifest") : path_.substr(1)) + ": " + message);
    }
    // json-c represents a JSON null as a null pointer, for which the type test is true only when
    // null itself is asked for. A null is thus refused here like any other wrong type, and code
    // after the call can use the pointer.
    void Expect(json_object* o, json_type type, const char* what) const {
        if (!json_object_is_type(o, type)) Fail(std::string("expected ") + what);
    }
    // Rejects keys outside the allowed list, so that a misspelt key is not
    // silently ignored.
    void Keys(json_object* o, std::initializer_list<const char*> allowed) const {
        // Has to come before the loop, which needs a real object to walk. It also means that a
        // caller which starts with Keys needs no type check of its own.
        Expect(o, json_type_object, "an object");
        json_object_object_foreach(o, key, value) {
            (void)value;
            bool ok = false;
            for (const char* a : allowed) ok = ok || std::strcmp(a, key) == 0;
            if (!ok) Fail(std::string("unknown key \"") + key + "\"");
        }
    }
    // Gives a null pointer for a missing key and also for a key whose value is JSON null, as
    // json-c does not tell the two apart by pointer. So "width": null takes the default in Int,
    // Float and Bool just as a missing "width" does.
    static json_object* Get(json_object* o, const char* key) {
        json_object* v = nullptr;
        return json_object_object_get_ex(o, key, &v) ? v : nullptr;
    }

    // An integer from a JSON number or a text with a C base prefix ("0x1F").
    int64_t ParseInt(json_object* v, int64_t min, int64_t max) {
        // The gate for integers of up to 32 bits: callers pass the limits of their target type and
        // cast the result afterwards, so the cast cannot lose bits. Numbers and texts both end at
        // the same range test.
        int64_t i = 0;
        if (json_object_is_type(v, json_type_int)) {
            i = json_object_get_int64(v);  // values past the signed range read as its maximum
        } else if (json_object_is_type(v, json_type_string)) {
            const char* s = json_object_get_string(v);
            char* end = nullptr;
            // strtoll reports overflow through errno and does not clear it on success, so an old
            // error would be taken for a new one without this reset.
            errno = 0;
            // Base 0 takes the base from the prefix: "0x1F" is 31, "31" is 31 and "010" is octal,
            // so 8.
            i = std::strtoll(s, &end, 0);
            // The three tests catch an empty text, characters left over as in "12px", and a value
            // too large for 64 bits.
            if (!*s || *end || errno) Fail(std::string("\"") + s + "\" is not an integer");
        } else {
            Fail("expected an integer");
        }
        if (i < min || i > max) {
            // json-c stores numbers past the signed range clamped; its text
            // of the stored value names an unsigned one exactly.
            const std::string text =
                json_object_is_type(v, json_type_int) ? json_object_to_json_string(v) : std::to_string(i);
            Fail("value " + text + " out of range");
        }
        return i;
    }
    template <typename T>
    T Int(json_object* o, const char* key, T def) {
        // Four bytes at most, so that both limits of T fit the int64_t values ParseInt compares;
        // 64-bit fields go through U64 instead.
        static_assert(sizeof(T) <= 4);
        json_object* v = Get(o, key);
        if (!v) return def;
        Scope s(*this, std::string(".") + key);
        // The limits of T become the accepted range: for uint8_t, 255 passes while 256 and -1 fail
        // instead of wrapping to 0 and 255.
        return T(ParseInt(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    // Covers the full unsigned 64-bit range, whose upper half does not fit the int64_t that
    // ParseInt works with. The same two forms are accepted, a number or a text with a base prefix.
    uint64_t U64(json_object* o, const char* key, uint64_t def) {
        json_object* v = Get(o, key);
        if (!v) return def;
        Scope s(*this, std::string(".") + key);
        if (json_object_is_type(v, json_type_int)) {
            // A number above the signed range reads here as the largest int64_t, which is still
            // positive, so only a number written with a minus can fail this test.
            if (json_object_get_int64(v) < 0) Fail("value is negative");
            return json_object_get_uint64(v);
        }
        if (json_object_is_type(v, json_type_string)) {
            const char* str = json_object_get_string(v);
            char* end = nullptr;
            errno = 0;
            uint64_t u = std::strtoull(str, &end, 0);
            // strtoull accepts a minus and wraps, so "-1" would come out as 18446744073709551615;
            // the look at the first character refuses it. The other tests are those of ParseInt.
            if (!*str || *end || errno || str[0] == '-')
                Fail(std::string("\"") + str + "\" is not an unsigned integer");
            return u;
        }
        Fail("expected an integer");
    }
    // Integers are welcome, so 1 and 1.0 mean the same. Numbers in text form are not, unlike in
    // Int. The path part is pushed on the failing branch only, as nothing else here can fail.
    float Float(json_object* o, const char* key, float def) {
        json_object* v = Get(o, key);
        if (!v) return def;
        if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int)) {
            Scope s(*this, std::string(".") + key);
            Fail("expected a number");
        }
        return float(json_object_get_double(v));
    }
    bool Bool(json_object* o, const char* key, bool def) {
        json_object* v = Get(o, key);
        if (!v) return def;
        if (json_object_is_type(v, json_type_boolean)) return json_object_get_boolean(v);
        // 0 and 1 stand in for false and true; a number such as 2 is refused rather than taken as
        // true.
        if (json_object_is_type(v, json_type_int) && (json_object_get_int64(v) == 0 || json_object_get_int64(v) == 1))
            return json_object_get_int64(v) == 1;
        Scope s(*this, std::string(".") + key);
        Fail("a switch is true, false, 0 or 1");
    }
    // A missing key and a null both give no text, which stays different from the empty text "".
    // Since the result replaces whatever it is assigned to, callers that want to keep a record's
    // own default test Get first.
    Text Str(json_object* o, const char* key) {
        json_object* v = Get(o, key);
        if (!v || json_object_is_type(v, json_type_null)) return std::nullopt;
        Scope s(*this, std::string(".") + key);
        return TextOf(v);
    }
    // Works on a value already in hand, such as an array item, and pushes no path part; Str is the
    // form for a key. Null is a valid answer here, so a caller that needs a text has to test the
    // result.
    Text TextOf(json_object* v) const {
        if (json_object_is_type(v, json_type_null)) return std::nullopt;
        Expect(v, json_type_string, "a text or null");
        return std::string(json_object_get_string(v), size_t(json_object_get_string_len(v)));
    }
    // An array under key (empty when the key is missing).
    std::vector<json_object*> Array(json_object* o, const char* key) {
        // The items are borrowed pointers into the parsed tree and stay valid only while the root
        // is held. A JSON null in the array arrives as a null pointer.
        std::vector<json_object*> items;
        json_object* v = Get(o, key);
        if (!v) return items;
        // Covers just the array check and ends with this method. Callers push their own part with
        // the index, which would otherwise come out doubled, as in ".chunks.chunks[0]".
        Scope s(*this, std::string(".") + key);
        Expect(v, json_type_array, "an array");
        for (size_t i = 0; i < json_object_array_length(v); ++i)
            items.push_back(json_object_array_get_idx(v, i));
        return items;
    }
    // Accepts 0 to 4294967295 for each item and refuses negative numbers. Callers with signed
    // fields cast the result, so an index of -1 has to be written as 4294967295 in these lists.
    std::vector<uint32_t> U32List(json_object* o, const char* key) {
        std::vector<uint32_t> list;
        auto items = Array(o, key);
        for (size_t i = 0; i < items.size(); ++i) {
            Scope s(*this, std::string(".") + key + "[" + std::to_string(i) + "]");
            list.push_back(uint32_t(ParseInt(items[i], 0, 0xFFFFFFFFll)));
        }
        return list;
    }
    // Turns "0A ff" into the bytes 10 and 255. high holds the first digit of a pair, or -1 between
    // pairs. Blanks are skipped wherever they stand, even inside a pair, so "0 A" is one byte as
    // well.
    std::vector<uint8_t> Hex(json_object* v) const {
        Expect(v, json_type_string, "a text of hexadecimal bytes");
        std::vector<uint8_t> bytes;
        int high = -1;
        for (const char* p = json_object_get_string(v); *p; ++p) {
            if (*p == ' ' || *p == '\n' || *p == '\t') continue;
            int d = *p >= '0' && *p <= '9' ? *p - '0'
                  : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                  : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : -1;
            if (d < 0) Fail(std::string("'") + *p + "' is not a hexadecimal digit");
            if (high < 0) {
                high = d;
            } else {
                // For "3C", high is 3 and d is 12, which gives 3 << 4 | 12 = 60.
                bytes.push_back(uint8_t(high << 4 | d));
                high = -1;
            }
        }
        // A digit still waiting for its partner means a cut-off last byte, as in "ABC". Empty text
        // passes and gives no bytes.
        if (high >= 0) Fail("odd number of hexadecimal digits");
        return bytes;
    }
    // Resolves relative names against the manifest's folder and not the working directory, so a
    // manifest can be built from elsewhere; a name that starts with '/' is used as it stands. An
    // empty file gives an empty vector, not a failure.
    std::vector<uint8_t> ReadFile(const std::string& name) const {
        std::string path = !name.empty() && name[0] == '/' ? name : baseDir_ + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail("cannot read \"" + path + "\"");
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Calls f for each item of the array under key, with ".key[i]" pushed while f runs, so errors
    // inside f name the item. A missing key means no calls. Items are passed on untested, null
    // pointers for JSON null included, so f has to test for null or begin with Keys or Expect.
    template <typename F>
    void Each(json_object* o, const char* key, F f) {
        auto items = Array(o, key);
        for (size_t i = 0; i < items.size(); ++i) {
            Scope s(*this, std::string(".") + key + "[" + std::to_string(i) + "]");
            f(items[i]);
        }
    }

    // ---- UI layers -----------------------------------------------------------
    UiFlexValue FlexValue(json_object* o, const char* key) {
        UiFlexValue v;
        json_object* p = Get(o, key);
        // Without the key the record's own defaults stand. A given object sets both fields,
        // though, so {} means value 0 and unit 1 whatever those defaults are.
        if (!p) return v;
        Scope s(*this, std::string(".") + key);
        Keys(p, {"value", "unit"});
        v.value = Float(p, "value", 0.0f);
        v.unit = Int<int32_t>(p, "unit", 1);
        return v;
    }
    // Takes the enclosing object and looks up "container" itself, so panels and UI layers can
    // share it. Without that key the default record is returned.
    UiContainerFlex ContainerFlex(json_object* o) {
        UiContainerFlex c;
        json_object* p = Get(o, "container");
        if (!p) return c;
        Scope s(*this, ".container");
        Keys(p, {"align_items", "flex_direction", "flex_wrap", "align_content", "gap_row", "gap_column",
                 "padding_left", "padding_right", "padding_top", "padding_bottom", "justify_content", "direction"});
        // The integer fields pass their own current value as the default, which leaves
        // UiContainerFlex in charge of it; the two gaps fall back to 0 set here.
        c.alignItems = Int<int32_t>(p, "align_items", c.alignItems);
        c.flexDirection = Int<int32_t>(p, "flex_direction", c.flexDirection);
        c.flexWrap = Int<int32_t>(p, "flex_wrap", c.flexWrap);
        c.alignContent = Int<int32_t>(p, "align_content", c.alignContent);
        c.gapRow = Float(p, "gap_row", 0.0f);
        c.gapColumn = Float(p, "gap_column", 0.0f);
        // The order of the names decides the slots: padding[0] is left, 1 right, 2 top and 3
        // bottom. Reordering the list would change which side a value goes to.
        const char* pads[] = {"padding_left", "padding_right", "padding_top", "padding_bottom"};
        for (int k = 0; k < 4; ++k) c.padding[k] = FlexValue(p, pads[k]);
        c.justifyContent = Int<int32_t>(p, "justify_content", c.justifyContent);
        c.direction = Int<int32_t>(p, "direction", c.direction);
        return c;
    }
    // Reads the layout keys from the element itself, not from a nested object. Instance, sequence,
    // sprite and text nodes use it. A key added here must also go into kFlexKeys, or UiNodeFrom
    // refuses it as unknown before it is read.
    UiElementFlex ElementFlex(json_object* e) {
        UiElementFlex f;
        // These are read as numbers and not through Bool, so "visible": true is refused and 1 is
        // the way to write it.
        f.visible = Int<uint32_t>(e, "visible", 1);
        f.anchor = Int<uint32_t>(e, "anchor", 0);
        f.stretchWidth = Int<uint32_t>(e, "stretch_width", 0);
        f.stretchHeight = Int<uint32_t>(e, "stretch_height", 0);
        f.tileHorizontal = Int<uint32_t>(e, "tile_horizontal", 0);
        f.tileVertical = Int<uint32_t>(e, "tile_vertical", 0);
        f.keepAspect = Int<uint32_t>(e, "keep_aspect", 0);
        return f;
    }
    // Forms a loop with UiNodeFrom, which comes back here for the children of a panel. A layer
    // starts at depth 0 and each level adds 1, so the test puts a bound on the recursion: children
    // at depth 64 are read, at 65 refused.
    std::vector<UiNode> UiChildren(json_object* o, int depth) {
        std::vector<UiNode> children;
        if (depth > 64) Fail("UI nodes are nested deeper than 64 levels");
        Each(o, "children", [&](json_object* e) { children.push_back(UiNodeFrom(e, depth + 1)); });
        return children;
    }
    // A node: "type" is "panel", "instance", "sequence", "sprite" or "text",
    // or a number for a raw node written as its "words".
    UiNode UiNodeFrom(json_object* e, int depth) {
        UiNode n;
        json_object* t = Get(e, "type");
        // Any type that is not a text selects the raw form. The number becomes the node's type
        // unchanged, and the only other key allowed is "words".
        if (t && !json_object_is_type(t, json_type_string)) {
            Keys(e, {"type", "words"});
            n.type = Int<uint32_t>(e, "type", 0);
            // A word may be written signed or unsigned: -1 and 4294967295 both end up as
            // 0xFFFFFFFF.
            Each(e, "words", [&](json_object* w) { n.rawWords.push_back(uint32_t(ParseInt(w, INT32_MIN, UINT32_MAX))); });
            return n;
        }
        // A node without a type, or with a null one, is a panel.
        const std::string type = t ? json_object_get_string(t) : "panel";
        static const std::initializer_list<const char*> kFlexKeys = {
            "visible", "anchor", "stretch_width", "stretch_height", "tile_horizontal", "tile_vertical", "keep_aspect"};
        // Does the work of Keys with a list put together at run time: the type's own keys, "type"
        // itself and, except for panels, the shared layout keys. Each branch calls it before
        // reading, because a misspelt key would otherwise just leave a default in place.
        auto keys = [&](std::initializer_list<const char*> own) {
            std::vector<const char*> all(own);
            all.push_back("type");
            if (type != "panel") all.insert(all.end(), kFlexKeys.begin(), kFlexKeys.end());
            json_object_object_foreach(e, key, value) {
                (void)value;
                bool ok = false;
                for (const char* a : all) ok = ok || std::strcmp(a, key) == 0;
                if (!ok) Fail(std::string("unknown key \"") + key + "\"");
            }
        };
        if (type == "panel") {
            keys({"name", "width", "height", "min_width", "min_height", "max_width", "max_height", "left", "right",
                  "top", "bottom", "clip", "position_type", "align_self", "margin_left", "margin_right", "margin_top",
                  "margin_bottom", "flex_grow", "flex_shrink", "container", "children"});
            auto p = std::make_shared<UiPanelNode>();
            // The Get test keeps the record's default name when the key is missing; assigning the
            // result of Str directly would replace it with no text. The same pattern is used for
            // the other optional texts in this class.
            if (Get(e, "name")) p->name = Str(e, "name");
            // Slot numbers follow this list: sizes[0] is width, sizes[5] is max_height and
            // sizes[9] is bottom. The loop bound of 10 has to change along with the list.
            const char* sizes[] = {"width", "height", "min_width", "min_height", "max_width",
                                   "max_height", "left", "right", "top", "bottom"};
            for (int k = 0; k < 10; ++k) p->sizes[k] = FlexValue(e, sizes[k]);
            p->clipContents = Int<uint32_t>(e, "clip", 0);
            p->positionType = Int<int32_t>(e, "position_type", 1);
            p->alignSelf = Int<int32_t>(e, "align_self", 0);
            const char* margins[] = {"margin_left", "margin_right", "margin_top", "margin_bottom"};
            for (int k = 0; k < 4; ++k) p->margins[k] = FlexValue(e, margins[k]);
            p->flexGrow = Float(e, "flex_grow", 0.0f);
            p->flexShrink = Float(e, "flex_shrink", 0.0f);
            p->container = ContainerFlex(e);
            // Hands on this node's own depth; UiChildren adds the 1 for the next level.
            p->children = UiChildren(e, depth);
            // The branches set the type number that tells which part of the node is filled: 1
            // panel, 3 instance, 4 sequence, 5 sprite, 6 text. Raw nodes bring their own number.
            n.type = 1;
            // Ownership is shared, so a copy of the node refers to the same panel and does not
            // duplicate the children below it.
            n.panel = p;
        } else if (type == "instance") {
            keys({"offset_x", "offset_y", "object", "id", "creation_code", "scale_x", "scale_y", "image_speed",
                  "image_index", "colour", "angle", "pre_create_code"});
            UiInstanceNode& i = n.instance;
            n.type = 3;
            i.offsetX = Int<int32_t>(e, "offset_x", 0);
            i.offsetY = Int<int32_t>(e, "offset_y", 0);
            i.objectIndex = Int<int32_t>(e, "object", 0);
            i.presetId = Int<int32_t>(e, "id", -1);
            i.creationCode = Int<int32_t>(e, "creation_code", -1);
            i.scaleX = Float(e, "scale_x", 1.0f);
            i.scaleY = Float(e, "scale_y", 1.0f);
            i.imageSpeed = Float(e, "image_speed", 1.0f);
            i.imageIndex = Int<int32_t>(e, "image_index", 0);
            i.colour = Int<uint32_t>(e, "colour", 0xFFFFFFFFu);
            i.angle = Float(e, "angle", 0.0f);
            i.preCreateCode = Int<int32_t>(e, "pre_create_code", -1);
            i.flex = ElementFlex(e);
        } else if (type == "sequence" || type == "sprite") {
            keys({"name", "index", "offset_x", "offset_y", "scale_x", "scale_y", "colour", "image_speed",
                  "speed_type", "position", "angle"});
            UiGraphicNode& g = n.graphic;
            // Sequences and sprites share one record and one set of keys; only this number tells
            // them apart later.
            n.type = type == "sequence" ? 4 : 5;
            if (Get(e, "name")) g.name = Str(e, "name");
            g.index = Int<int32_t>(e, "index", 0);
            g.offsetX = Int<int32_t>(e, "offset_x", 0);
            g.offsetY = Int<int32_t>(e, "offset_y", 0);
            g.scaleX = Float(e, "scale_x", 1.0f);
            g.scaleY = Float(e, "scale_y", 1.0f);
            g.colour = Int<uint32_t>(e, "colour", 0xFFFFFFFFu);
            g.imageSpeed = Float(e, "image_speed", 1.0f);
            g.speedType = Int<int32_t>(e, "speed_type", 0);
            g.headOrImage = Float(e, "position", 0.0f);
            g.angle = Float(e, "angle", 0.0f);
            g.flex = ElementFlex(e);
        } else if (type == "text") {
            keys({"name", "offset_x", "offset_y", "font", "scale_x", "scale_y", "angle", "colour", "origin_x",
                  "origin_y", "text", "alignment", "character_spacing", "line_spacing", "paragraph_spacing",
                  "frame_width", "frame_height", "wrap", "wrap_mode", "origin"});
            UiTextNode& x = n.text;
            n.type = 6;
            if (Get(e, "name")) x.name = Str(e, "name");
            x.offsetX = Int<int32_t>(e, "offset_x", 0);
            x.offsetY = Int<int32_t>(e, "offset_y", 0);
            x.font = Int<int32_t>(e, "font", 0);
            x.scaleX = Float(e, "scale_x", 1.0f);
            x.scaleY = Float(e, "scale_y", 1.0f);
            x.angle = Float(e, "angle", 0.0f);
            x.colour = Int<uint32_t>(e, "colour", 0xFFFFFFFFu);
            x.originX = Float(e, "origin_x", 0.0f);
            x.originY = Float(e, "origin_y", 0.0f);
            if (Get(e, "text")) x.text = Str(e, "text");
            x.alignment = Int<uint32_t>(e, "alignment", 0);
            x.characterSpacing = Float(e, "character_spacing", 0.0f);
            x.lineSpacing = Float(e, "line_spacing", 1.0f);
            x.paragraphSpacing = Float(e, "paragraph_spacing", 0.0f);
            x.frameWidth = Float(e, "frame_width", 0.0f);
            x.frameHeight = Float(e, "frame_height", 0.0f);
            x.wrap = Int<uint32_t>(e, "wrap", 0);
            x.wrapMode = Int<uint32_t>(e, "wrap_mode", 0);
            x.origin = Int<uint32_t>(e, "origin", 0);
            x.flex = ElementFlex(e);
        } else {
            Fail("unknown UI node type \"" + type + "\"");
        }
        return n;
    }

    // ---- animation curves and sequences -----------------------------------------
    AnimCurveRecord CurveFrom(json_object* o, bool named) {
        // A curve of the ACRV chunk has a name. One embedded in a sequence key or a track resource
        // has none, and there "name" is refused as an unknown key instead of being dropped.
        if (named)
            Keys(o, {"name", "channels"});
        else
            Keys(o, {"channels"});
        AnimCurveRecord r;
        if (named && Get(o, "name")) r.name = Str(o, "name");
        Each(o, "channels", [&](json_object* c) {
            Keys(c, {"name", "type", "iterations", "points"});
            CurveChannelRecord ch;
            if (Get(c, "name")) ch.name = Str(c, "name");
            ch.type = Int<int32_t>(c, "type", 0);
            ch.iterations = Int<int32_t>(c, "iterations", 16);
            Each(c, "points", [&](json_object* p) {
                Keys(p, {"x", "value", "in_x", "in_y", "out_x", "out_y"});
                // The six values are matched to the point's fields by position, so this order must
                // follow the order of the record's members.
                ch.points.push_back({Float(p, "x", 0), Float(p, "value", 0), Float(p, "in_x", 0), Float(p, "in_y", 0),
                                     Float(p, "out_x", 0), Float(p, "out_y", 0)});
            });
            r.channels.push_back(std::move(ch));
        });
        return r;
    }
    // Serves three places: the messages and the moments of a sequence, and the keyframes of a
    // track. The keys inside accept the fields of all uses together; whether a field suits the
    // track's model is not tested here.
    SeqKeyframeRecord SeqKeyframeFrom(json_object* o) {
        Keys(o, {"frame", "length", "stretch", "disabled", "keys"});
        SeqKeyframeRecord k;
        k.frame = Float(o, "frame", 0);
        k.length = Float(o, "length", 1);
        k.stretch = Bool(o, "stretch", false);
        k.disabled = Bool(o, "disabled", false);
        Each(o, "keys", [&](json_object* e) {
            Keys(e, {"channel", "index", "emitter", "mode", "value", "word", "curve", "curve_flag", "embedded", "text",
                     "messages", "event_count", "wrap", "alignment", "font", "wrap_mode", "origin"});
            SeqKeyRecord key;
            key.channel = Int<int32_t>(e, "channel", 0);
            key.index = Int<int32_t>(e, "index", -1);
            key.emitter = Int<int32_t>(e, "emitter", -1);
            key.mode = Int<int32_t>(e, "mode", 0);
            key.value = Float(e, "value", 0);
            key.word = Int<uint32_t>(e, "word", 0);
            key.curve = Int<int32_t>(e, "curve", -1);
            key.curveFlag = Int<uint32_t>(e, "curve_flag", 0);
            // An embedded curve is a nested object read by CurveFrom, which pushes no part for
            // itself, so it is done here to get places such as "keys[0].embedded.channels[1]".
            if (json_object* c = Get(e, "embedded")) {
                Scope sc(*this, ".embedded");
                key.embedded = CurveFrom(c, false);
            }
            if (Get(e, "text")) key.text = Str(e, "text");
            Each(e, "messages", [&](json_object* m) {
                // A null is stored as a gap, so the messages behind it keep their positions in the
                // list.
                if (json_object_is_type(m, json_type_null)) {
                    key.messages.push_back(std::nullopt);
                    return;
                }
                Expect(m, json_type_string, "a text or null");
                key.messages.push_back(std::string(json_object_get_string(m)));
            });
            key.eventCount = Int<int32_t>(e, "event_count", 1);
            key.wrap = Int<uint32_t>(e, "wrap", 0);
            key.alignment = Int<int32_t>(e, "alignment", 0);
            key.font = Int<int32_t>(e, "font", -1);
            key.wrapMode = Int<int32_t>(e, "wrap_mode", 0);
            key.origin = Int<int32_t>(e, "origin", 0);
            k.keys.push_back(std::move(key));
        });
        return k;
    }
    // Calls itself for nested tracks. A sequence's own tracks are at depth 0; depth 64 is still
    // read and 65 is refused, which bounds the recursion.
    SeqTrackRecord SeqTrackFrom(json_object* o, int depth) {
        if (depth > 64) Fail("tracks nest deeper than 64");
        Keys(o, {"model", "name", "sub_type", "traits", "creation_only", "tags", "resources", "tracks", "interpolation",
                 "keyframes"});
        SeqTrackRecord t;
        if (Get(o, "model")) {
            const Text m = Str(o, "model");
            t.model = m ? *m : "";
        }
        // SequenceModelKind answers 0 for a name it does not know. Asking here reports the track's
        // place in the manifest, before AddSequences sees the record. A track without "model" is
        // tested too, with the record's default.
        if (SequenceModelKind(t.model) == 0) Fail("unknown track model \"" + t.model + "\"");
        if (Get(o, "name")) t.name = Str(o, "name");
        t.subType = Int<int32_t>(o, "sub_type", 0);
        t.traits = Int<uint32_t>(o, "traits", 0);
        t.creationOnly = Bool(o, "creation_only", false);
        Each(o, "tags", [&](json_object* g) {
            Keys(g, {"type", "link"});
            t.tags.push_back({Int<uint32_t>(g, "type", 0), Int<uint32_t>(g, "link", 0)});
        });
        Each(o, "resources", [&](json_object* r) {
            Keys(r, {"type", "curve"});
            SeqResourceRecord res;
            if (Get(r, "type")) res.typeName = Str(r, "type");
            if (json_object* c = Get(r, "curve")) {
                Scope sc(*this, ".curve");
                // Read with named set to false: the resource carries a type text beside the curve,
                // and the curve itself only its channels.
                res.curve = CurveFrom(c, false);
            }
            t.resources.push_back(std::move(res));
        });
        Each(o, "tracks", [&](json_object* sub) { t.subTracks.push_back(SeqTrackFrom(sub, depth + 1)); });
        t.interpolation = Int<uint32_t>(o, "interpolation", 1);
        Each(o, "keyframes", [&](json_object* k) { t.keyframes.push_back(SeqKeyframeFrom(k)); });
        return t;
    }
    SequenceRecord SequenceFrom(json_object* o) {
        Keys(o, {"lead", "name", "mode", "speed", "speed_type", "length", "x_origin", "y_origin", "volume", "messages",
                 "tracks", "events", "moments"});
        SequenceRecord r;
        r.lead = Int<uint32_t>(o, "lead", 0);
        // Int alone would let any 32-bit value through, so the smaller limit is tested by hand;
        // there is no negative case because the field is unsigned.
        if (r.lead > 3) Fail("lead is 0 to 3 bytes");
        if (Get(o, "name")) r.name = Str(o, "name");
        r.playbackMode = Int<int32_t>(o, "mode", 0);
        r.playbackSpeed = Float(o, "speed", 60);
        r.playbackSpeedType = Int<int32_t>(o, "speed_type", 0);
        r.length = Float(o, "length", 60);
        r.xOrigin = Int<int32_t>(o, "x_origin", 0);
        r.yOrigin = Int<int32_t>(o, "y_origin", 0);
        r.volume = Float(o, "volume", 1);
        Each(o, "messages", [&](json_object* k) { r.messages.push_back(SeqKeyframeFrom(k)); });
        Each(o, "tracks", [&](json_object* t) { r.tracks.push_back(SeqTrackFrom(t, 0)); });
        Each(o, "events", [&](json_object* e) {
            Keys(e, {"kind", "script"});
            SeqEventScriptRecord ev;
            ev.kind = Int<int32_t>(e, "kind", 0);
            if (Get(e, "script")) ev.script = Str(e, "script");
            r.eventScripts.push_back(std::move(ev));
        });
        Each(o, "moments", [&](json_object* k) { r.moments.push_back(SeqKeyframeFrom(k)); });
        return r;
    }

    // ---- chunks ------------------------------------------------------------
    size_t Chunk(json_object* c);
    // The readers that return size_t share one contract: they check the chunk's keys, fill
    // records, pass them to writer_ and return the index the writer gave. Chunk needs that index
    // for a declared size. They may be called only while Build has writer_ set.
    size_t General(json_object* c);
    size_t Options(json_object* c);
    size_t TexturePages(json_object* c);
    size_t Textures(json_object* c);
    size_t Scripts(json_object* c);
    size_t Codes(json_object* c);
    std::vector<uint8_t> DebugSymbolsBytes(json_object* q);
    size_t Variables(json_object* c);
    size_t Functions(json_object* c);
    size_t Objects(json_object* c);
    size_t Sprites(json_object* c);
    size_t Fonts(json_object* c);
    size_t Rooms(json_object* c);
    size_t Sounds(json_object* c);
    size_t Shaders(json_object* c);
    std::vector<uint8_t> ShaderStage(json_object* st);
    std::vector<AudioEntry> AudioEntries(json_object* o);
    void ScanAudio(json_object* root);
    ObjectRecord Object(json_object* o);
    RoomRecord Room(json_object* r);
    LayerRecord Layer(json_object* l);

    // Points at the DataFileWriter that lives on Build's stack. It is set while the chunks are
    // read and is null again before Finish.
    DataFileWriter* writer_ = nullptr;
    // What a sound without a duration takes its WAV's from: the AUDO table
    // (group 0), the AGRP data file names and the group files by name.
    std::vector<AudioEntry> audioTable_;
    // One entry per group of the first AGRP chunk, in order, so that a sound's group number is its
    // index. A group without a data file name holds an empty text to keep the numbers in step.
    std::vector<std::string> groupFiles_;
    // File name and entries of each group file in manifest order. Sounds searches it by name for
    // durations, and Build turns each pair into a file for the caller.
    std::vector<std::pair<std::string, std::vector<AudioEntry>>> audioGroupFiles_;
    std::string baseDir_;
    // The place of the value being read, such as ".chunks[0].textures[3]". Only Scope changes it,
    // so it is empty again once the walk is over.
    std::string path_;
};

std::vector<uint8_t> Reader::DebugSymbolsBytes(json_object* q) {
    // Pushed here because Build fetches the object through Get, which leaves the path alone.
    Scope top(*this, ".qxdebug");
    Keys(q, {"codes", "instances"});
    DebugSymbols symbols;
    if (Get(q, "codes")) {
        Each(q, "codes", [&](json_object* e) {
            Keys(e, {"code", "pairs", "source"});
            DebugSymbolsCode c;
            c.codeIndex = Int<int32_t>(e, "code", 0);
            if (c.codeIndex < 0) Fail("\"code\" is a code index");
            for (uint32_t v : U32List(e, "pairs")) c.pairs.push_back(int32_t(v));
            // The pairs are written flat as offset, position, offset, position, so an odd count
            // would leave an offset without its position.
            if (c.pairs.size() % 2 != 0) Fail("\"pairs\" holds offset and position pairs");
            if (Get(e, "source")) c.source = Str(e, "source");
            symbols.codes.push_back(std::move(c));
        });
    }
    if (Get(q, "instances")) Each(q, "instances", [&](json_object* e) {
        Text t = TextOf(e);
        // TextOf lets null through as no text, and dereferencing that would be undefined, so it is
        // refused first.
        if (!t) Fail("expected a text");
        symbols.instances.push_back(std::string(*t));
    });
    return BuildDebugSymbols(symbols);
}

// Runs in a fixed order: check the root keys, load the audio tables, read the chunks into the
// writer, finish the file and then gather the side files. Everything but the two results, out and
// pageFiles, is gone with the Reader.
void Reader::Build(json_object* root, std::vector<uint8_t>& out) {
    Keys(root, {"bytecode_version", "form_size", "chunks", "audio_group_files", "qxdebug"});
    ScanAudio(root);
    // Read as uint8_t, so a version above 255 is refused; without the key the newest version
    // constant is used.
    DataFileWriter w(Int<uint8_t>(root, "bytecode_version", uint8_t(BYTECODE_VERSION_NEWEST)));
    writer_ = &w;
    // Called only when the key is there. A default of 0 could not tell a missing size from one
    // given as 0.
    if (Get(root, "form_size")) w.SetFormSize(Int<uint32_t>(root, "form_size", 0));
    // Each treats a missing array as an empty one, which would build a file without chunks from a
    // manifest that forgot them; an empty array that is written out is still accepted.
    if (!Get(root, "chunks")) Fail("no \"chunks\" array");
    Each(root, "chunks", [&](json_object* c) { Chunk(c); });
    writer_ = nullptr;
    try {
        // Assigned as soon as Finish returns, so a failure further down, say in the debug symbols,
        // leaves out already filled. Callers have to go by the result and not by the contents of
        // out.
        out = w.Finish();
        pageFiles = w.ExternalPageFiles();
        // The entries were loaded by ScanAudio before the chunks; here they are only packed into
        // the bytes of a group file.
        for (auto& [file, entries] : audioGroupFiles_) pageFiles.push_back({file, AudioGroupFileBytes(entries)});
        // kDebugSymbolsPath works as a mark rather than a real name: the datawin command compares
        // against it and derives the file name from its output path.
        if (json_object* q = Get(root, "qxdebug")) pageFiles.push_back({kDebugSymbolsPath, DebugSymbolsBytes(q)});
    } catch (const std::logic_error& e) {
        // All Scopes have ended by now, so an error from the writer is reported under "manifest"
        // and not under a chunk.
        Fail(e.what());
    }
}

// Finds the tag first and then picks the reader for it. "raw" is tested ahead of the tags, so a
// chunk that has a structured form can still be given as plain bytes. Each branch leaves the
// writer's index for the new chunk in index, which the shared end of the method uses for the
// declared size.
size_t Reader::Chunk(json_object* c) {
    Expect(c, json_type_object, "a chunk object");
    json_object* tagValue = Get(c, "chunk");
    if (!tagValue) Fail("no \"chunk\" tag");
    uint32_t tag = 0;
    {
        Scope s(*this, ".chunk");
        if (json_object_is_type(tagValue, json_type_string)) {
            // Counted in bytes. MakeTag is given exactly four characters, so a shorter text must
            // not get as far as the indexing below.
            if (json_object_get_string_len(tagValue) != 4) Fail("a chunk tag has 4 characters");
            const char* t = json_object_get_string(tagValue);
            tag = MakeTag(t[0], t[1], t[2], t[3]);
        } else {
            // A tag may also be given as its 32-bit number, which takes the same path through the
            // branches when it equals a known tag.
            tag = uint32_t(ParseInt(tagValue, 0, 0xFFFFFFFFll));
        }
    }
    size_t index;
    DataFileWriter& w = *writer_;
    if (json_object* raw = Get(c, "raw")) {
        Keys(c, {"chunk", "raw", "size"});
        Scope s(*this, ".raw");
        index = w.AddRaw(tag, Hex(raw));
    } else if (tag == TAG_GEN8) {
        index = General(c);
    } else if (tag == TAG_OPTN) {
        index = Options(c);
    } else if (tag == TAG_STRG) {
        Keys(c, {"chunk", "size", "strings"});
        Each(c, "strings", [&](json_object* v) {
            Text t = TextOf(v);
            // AddString gets the bare text and not an optional one, so a null is refused instead
            // of being dereferenced.
            if (!t) Fail("expected a text");
            w.AddString(*t);
        });
        index = w.AddStrings();
    } else if (tag == TAG_TPAG) {
        index = TexturePages(c);
    } else if (tag == TAG_TXTR) {
        index = Textures(c);
    } else if (tag == TAG_EMBI) {
        Keys(c, {"chunk", "size", "version", "images"});
        std::vector<EmbeddedImageRecord> images;
        Each(c, "images", [&](json_object* e) {
            Keys(e, {"name", "entry"});
            EmbeddedImageRecord r;
            r.name = Str(e, "name");
            // Assigned only when given, so a missing key keeps the record's own default, which
            // need not be 0.
            if (Get(e, "entry")) r.entry = Int<uint32_t>(e, "entry", 0);
            images.push_back(std::move(r));
        });
        index = w.AddEmbeddedImages(images, Int<uint32_t>(c, "version", embi::FORMAT_VERSION));
    } else if (tag == TAG_SPRT) {
        index = Sprites(c);
    } else if (tag == TAG_FONT) {
        index = Fonts(c);
    } else if (tag == TAG_TGIN) {
        Keys(c, {"chunk", "size", "version", "groups"});
        std::vector<TextureGroupRecord> groups;
        Each(c, "groups", [&](json_object* e) {
            Keys(e, {"name", "directory", "extension", "kind", "textures", "sprites", "fonts", "tilesets"});
            TextureGroupRecord r;
            r.name = Str(e, "name");
            if (Get(e, "directory")) r.directory = Str(e, "directory");
            if (Get(e, "extension")) r.extension = Str(e, "extension");
            r.kind = Int<uint32_t>(e, "kind", 0);
            // Turns the unsigned list into the signed numbers the record takes; 4294967295 becomes
            // -1.
            auto list = [&](const char* key) {
                std::vector<int32_t> out;
                for (uint32_t v : U32List(e, key)) out.push_back(int32_t(v));
                return out;
            };
            r.textures = list("textures");
            r.sprites = list("sprites");
            r.fonts = list("fonts");
            r.tilesets = list("tilesets");
            groups.push_back(std::move(r));
        });
        index = w.AddTextureGroups(groups, Int<uint32_t>(c, "version", 1));
    } else if (tag == TAG_BGND) {
        Keys(c, {"chunk", "size", "tilesets"});
        std::vector<std::optional<TilesetRecord>> tilesets;
        Each(c, "tilesets", [&](json_object* e) {
            // A null keeps its slot, so the numbers of the assets behind it do not shift: in [a,
            // null, b], counted from 0, b stays number 2. The other lists of optional records
            // below follow the same rule.
            if (json_object_is_type(e, json_type_null)) {
                tilesets.push_back(std::nullopt);
                return;
            }
            Keys(e, {"name", "transparent", "smooth", "preload", "entry", "version", "tile_width", "tile_height",
                     "horizontal_separator", "vertical_separator", "border_x", "border_y", "columns", "frames",
                     "tiles", "sprite", "frame_length_us", "frame_table"});
            TilesetRecord r;
            r.name = Str(e, "name");
            r.transparent = Bool(e, "transparent", false);
            r.smooth = Bool(e, "smooth", false);
            r.preload = Bool(e, "preload", false);
            if (Get(e, "entry")) r.entry = Int<uint32_t>(e, "entry", 0);
            r.version = Int<int32_t>(e, "version", 2);
            r.tileWidth = Int<int32_t>(e, "tile_width", 0);
            r.tileHeight = Int<int32_t>(e, "tile_height", 0);
            r.horizontalSeparator = Int<int32_t>(e, "horizontal_separator", 0);
            r.verticalSeparator = Int<int32_t>(e, "vertical_separator", 0);
            r.borderX = Int<int32_t>(e, "border_x", 0);
            r.borderY = Int<int32_t>(e, "border_y", 0);
            r.columns = Int<int32_t>(e, "columns", 0);
            r.frames = Int<int32_t>(e, "frames", 1);
            r.tiles = Int<int32_t>(e, "tiles", 0);
            r.spriteIndex = Int<int32_t>(e, "sprite", -1);
            r.frameLengthMicroseconds = U64(e, "frame_length_us", 0);
            Each(e, "frame_table", [&](json_object* t) { r.frameTable.push_back(uint32_t(ParseInt(t, 0, 0xFFFFFFFFll))); });
            // From version 2 on, which is the default, the table length must match: 3 tiles with 2
            // frames need 6 entries, and the defaults of 0 tiles and 1 frame need none. The
            // factors are made unsigned 32-bit and multiplied as 64-bit, so the product cannot
            // overflow.
            if (r.version >= 2 && uint64_t(r.frameTable.size()) != uint64_t(uint32_t(r.tiles)) * uint64_t(uint32_t(r.frames)))
                Fail("a frame table must hold tiles x frames entries");
            tilesets.push_back(std::move(r));
        });
        index = w.AddTilesets(tilesets);
    } else if (tag == TAG_PATH) {
        Keys(c, {"chunk", "size", "paths"});
        std::vector<std::optional<PathRecord>> paths;
        Each(c, "paths", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null)) {
                paths.push_back(std::nullopt);
                return;
            }
            Keys(e, {"name", "kind", "closed", "precision", "points"});
            PathRecord r;
            if (Get(e, "name")) r.name = Str(e, "name");
            r.kind = Int<uint32_t>(e, "kind", 0);
            r.closed = Int<uint32_t>(e, "closed", 1);
            r.precision = Int<uint32_t>(e, "precision", 4);
            Each(e, "points", [&](json_object* p) {
                Keys(p, {"x", "y", "speed"});
                r.points.push_back({Float(p, "x", 0.0f), Float(p, "y", 0.0f), Float(p, "speed", 100.0f)});
            });
            paths.push_back(std::move(r));
        });
        index = w.AddPaths(paths);
    } else if (tag == TAG_ACRV) {
        Keys(c, {"chunk", "size", "curves"});
        std::vector<std::optional<AnimCurveRecord>> curves;
        Each(c, "curves", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null))
                curves.push_back(std::nullopt);
            else
                curves.push_back(CurveFrom(e, true));
        });
        // A free function that takes the writer, where other branches call a member of it; it
        // returns the chunk's index all the same. AddSequences below works in the same way.
        index = AddAnimCurves(w, curves);
    } else if (tag == TAG_SEQN) {
        Keys(c, {"chunk", "size", "sequences"});
        std::vector<std::optional<SequenceRecord>> sequences;
        Each(c, "sequences", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null))
                sequences.push_back(std::nullopt);
            else
                sequences.push_back(SequenceFrom(e));
        });
        index = AddSequences(w, sequences);
    } else if (tag == TAG_TMLN) {
        Keys(c, {"chunk", "size", "timelines"});
        std::vector<std::optional<TimelineRecord>> timelines;
        Each(c, "timelines", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null)) {
                timelines.push_back(std::nullopt);
                return;
            }
            Keys(e, {"name", "moments"});
            TimelineRecord r;
            if (Get(e, "name")) r.name = Str(e, "name");
            Each(e, "moments", [&](json_object* m) {
                Keys(m, {"time", "code"});
                TimelineRecord::Moment moment;
                moment.time = Int<uint32_t>(m, "time", 0);
                // The -1 is not used, as the key is known to be there; a moment without "code"
                // keeps the record's default.
                if (Get(m, "code")) moment.code = Int<int32_t>(m, "code", -1);
                r.moments.push_back(moment);
            });
            timelines.push_back(std::move(r));
        });
        index = w.AddTimelines(timelines);
    } else if (tag == TAG_UILR) {
        Keys(c, {"chunk", "size", "layers"});
        std::vector<std::optional<UiLayerRecord>> layers;
        Each(c, "layers", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null)) {
                layers.push_back(std::nullopt);
                return;
            }
            Keys(e, {"name", "kind", "visible", "container", "children"});
            UiLayerRecord r;
            if (Get(e, "name")) r.name = Str(e, "name");
            r.kind = Int<uint32_t>(e, "kind", 1);
            r.visible = Int<uint32_t>(e, "visible", 1);
            r.container = ContainerFlex(e);
            // Starts the depth count at 0 for the nodes directly below the layer.
            r.children = UiChildren(e, 0);
            layers.push_back(std::move(r));
        });
        index = w.AddUiLayers(layers);
    } else if (tag == TAG_FEDS) {
        Keys(c, {"chunk", "size", "effects"});
        std::vector<EffectRecord> effects;
        Each(c, "effects", [&](json_object* e) {
            Keys(e, {"name", "json", "entry", "nameOffset", "jsonOffset"});
            EffectRecord r;
            if (Get(e, "name")) r.name = Str(e, "name");
            // The effect's JSON can be given in two ways: as a text, which is stored as written,
            // or as a JSON value, which is turned back into compact text, so {"a": 1} is stored as
            // {"a":1}.
            if (json_object* j = Get(e, "json"))
                r.json = json_object_is_type(j, json_type_string)
                             ? std::string(json_object_get_string(j))
                             : std::string(json_object_to_json_string_ext(j, JSON_C_TO_STRING_PLAIN));
            if (Get(e, "entry")) r.rawEntry = Int<uint32_t>(e, "entry", 0);
            if (Get(e, "nameOffset")) r.rawName = Int<uint32_t>(e, "nameOffset", 0);
            if (Get(e, "jsonOffset")) r.rawJson = Int<uint32_t>(e, "jsonOffset", 0);
            effects.push_back(std::move(r));
        });
        index = w.AddEffects(effects);
    } else if (tag == TAG_LANG) {
        Keys(c, {"chunk", "size", "unread", "entries", "languages"});
        LanguageChunk table;
        table.unread = Int<uint32_t>(c, "unread", 0);
        // Read before the languages, whatever order the keys have in the manifest, because each
        // language is measured against the number of entries.
        Each(c, "entries", [&](json_object* e) { table.entries.push_back(TextOf(e)); });
        Each(c, "languages", [&](json_object* e) {
            Keys(e, {"first", "second", "texts"});
            LanguageChunk::Language l;
            l.first = Str(e, "first");
            l.second = Str(e, "second");
            Each(e, "texts", [&](json_object* t) { l.texts.push_back(TextOf(t)); });
            // Texts belong to entries by position. A language may stop early, but one text too
            // many would have no entry to belong to.
            if (l.texts.size() > table.entries.size()) Fail("a language has more texts than there are entries");
            table.languages.push_back(std::move(l));
        });
        index = w.AddLanguages(table);
    } else if (tag == TAG_TAGS) {
        Keys(c, {"chunk", "size", "version", "assets"});
        std::vector<AssetTagsRecord> assets;
        Each(c, "assets", [&](json_object* e) {
            Keys(e, {"kind", "index", "tags"});
            AssetTagsRecord r;
            // Packs both numbers into one word, the kind in the top 8 bits and the index in the
            // low 24: kind 2 with index 5 gives 0x02000005. The mask keeps a large index from
            // running into the kind.
            r.key = Int<uint32_t>(e, "kind", 0) << 24 | (Int<uint32_t>(e, "index", 0) & 0xFFFFFFu);
            Each(e, "tags", [&](json_object* t) {
                Text text = TextOf(t);
                if (!text) Fail("expected a text");
                r.tags.push_back(*text);
            });
            assets.push_back(std::move(r));
        });
        index = w.AddTags(assets, Int<uint32_t>(c, "version", 1));
    } else if (tag == TAG_SOND) {
        index = Sounds(c);
    } else if (tag == TAG_SHDR) {
        index = Shaders(c);
    } else if (tag == TAG_AGRP) {
        Keys(c, {"chunk", "size", "groups"});
        std::vector<std::optional<AudioGroupRecord>> groups;
        Each(c, "groups", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null)) {
                groups.push_back(std::nullopt);
                return;
            }
            Keys(e, {"name", "data_file"});
            // Both texts may be missing or null. The data file name given here is also what
            // ScanAudio collects to connect group numbers with group files.
            groups.push_back(AudioGroupRecord{Str(e, "name"), Str(e, "data_file")});
        });
        index = w.AddAudioGroups(groups);
    } else if (tag == TAG_AUDO) {
        Keys(c, {"chunk", "size", "entries"});
        // Builds the entries from the manifest again instead of reusing audioTable_, which holds
        // only the first AUDO chunk and serves the durations.
        index = w.AddAudioData(AudioEntries(c));
    } else if (tag == TAG_SCPT) {
        index = Scripts(c);
    } else if (tag == TAG_CODE) {
        index = Codes(c);
    } else if (tag == TAG_GLOB || tag == TAG_VNEN) {
        Keys(c, {"chunk", "size", "codes"});
        std::vector<uint32_t> codes = U32List(c, "codes");
        // Both chunks are a plain list of code numbers, so one reader serves them and only the
        // writer's method differs.
        index = tag == TAG_GLOB ? w.AddGlobalInit(codes) : w.AddGameEnd(codes);
    } else if (tag == TAG_EXTN) {
        Keys(c, {"chunk", "size", "packages"});
        std::vector<std::optional<ExtensionPackageRecord>> packages;
        // Like Str, but without a path part for the key: a value of the wrong type is reported at
        // the item that holds it, such as "packages[0]".
        auto text = [&](json_object* o, const char* key) -> Text {
            json_object* v = Get(o, key);
            return v != nullptr ? TextOf(v) : std::nullopt;
        };
        Each(c, "packages", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null)) {
                packages.push_back(std::nullopt);
                return;
            }
            Keys(e, {"tag", "name", "version", "extra", "files", "options"});
            ExtensionPackageRecord p;
            p.tag = text(e, "tag");
            p.name = text(e, "name");
            p.version = text(e, "version");
            p.extra = text(e, "extra");
            if (json_object* files = Get(e, "files"); files != nullptr && !json_object_is_type(files, json_type_null)) {
                // Marks the list as present before it is filled, so "files": [] and a missing
                // "files" stay different in the record. Each alone could not tell them apart, as
                // it makes no calls in either case. The options below do the same.
                p.files.emplace();
                Each(e, "files", [&](json_object* f) {
                    if (json_object_is_type(f, json_type_null)) {
                        p.files->push_back(std::nullopt);
                        return;
                    }
                    Keys(f, {"file_name", "final", "init", "kind", "functions"});
                    ExtensionFileRecord r;
                    r.fileName = text(f, "file_name");
                    r.finalFunction = text(f, "final");
                    r.initFunction = text(f, "init");
                    r.kind = Int<uint32_t>(f, "kind", 0);
                    Each(f, "functions", [&](json_object* k) {
                        if (json_object_is_type(k, json_type_null)) {
                            r.functions.push_back(std::nullopt);
                            return;
                        }
                        Keys(k, {"name", "id", "kind", "return", "external", "arguments"});
                        ExtensionFunctionRecord fn;
                        fn.name = text(k, "name");
                        fn.id = Int<uint32_t>(k, "id", 0);
                        fn.kind = Int<uint32_t>(k, "kind", 0);
                        fn.returnKind = Int<uint32_t>(k, "return", 2);
                        fn.externalName = text(k, "external");
                        fn.argumentKinds = U32List(k, "arguments");
                        r.functions.push_back(std::move(fn));
                    });
                    p.files->push_back(std::move(r));
                });
            }
            if (json_object* options = Get(e, "options");
                options != nullptr && !json_object_is_type(options, json_type_null)) {
                p.options.emplace();
                Each(e, "options", [&](json_object* o) {
                    if (json_object_is_type(o, json_type_null)) {
                        p.options->push_back(std::nullopt);
                        return;
                    }
                    Keys(o, {"name", "value", "kind"});
                    p.options->push_back(ExtensionOptionRecord{text(o, "name"), text(o, "value"), Int<uint32_t>(o, "kind", 0)});
                });
            }
            packages.push_back(std::move(p));
        });
        index = w.AddExtensions(packages);
    } else if (tag == TAG_FEAT) {
        Keys(c, {"chunk", "size", "features"});
        std::vector<Text> features;
        Each(c, "features", [&](json_object* v) { features.push_back(TextOf(v)); });
        index = w.AddFeatures(features);
    } else if (tag == TAG_VARI) {
        index = Variables(c);
    } else if (tag == TAG_FUNC) {
        index = Functions(c);
    } else if (tag == TAG_OBJT) {
        index = Objects(c);
    } else if (tag == TAG_ROOM) {
        index = Rooms(c);
    } else if (tag == TAG_PSEM) {
        Keys(c, {"chunk", "size", "emitters"});
        std::vector<std::optional<ParticleEmitterAssetRecord>> emitters;
        Each(c, "emitters", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null)) {
                emitters.push_back(std::nullopt);
                return;
            }
            ParticleEmitterAssetRecord r;
            struct FloatKey {
                const char* key;
                float* field;
            };
            // Three tables connect each key with a field of r, and each is used twice: for the
            // allowed keys and for reading. A new plain field therefore needs just one line here.
            // The pointers refer to this very r, so the tables are rebuilt for each emitter.
            const FloatKey floats[] = {
                {"number", &r.number},        {"delay_min", &r.delayMin},       {"delay_max", &r.delayMax},
                {"interval_min", &r.intervalMin}, {"interval_max", &r.intervalMax}, {"x", &r.x},
                {"y", &r.y},                  {"width", &r.width},              {"height", &r.height},
                {"frame", &r.frame},          {"life_min", &r.lifeMin},         {"life_max", &r.lifeMax},
                {"xscale", &r.xscale},        {"yscale", &r.yscale},            {"size_xmin", &r.sizeXMin},
                {"size_xmax", &r.sizeXMax},   {"size_ymin", &r.sizeYMin},       {"size_ymax", &r.sizeYMax},
                {"size_xincr", &r.sizeXIncr}, {"size_yincr", &r.sizeYIncr},     {"size_xwiggle", &r.sizeXWiggle},
                {"size_ywiggle", &r.sizeYWiggle}, {"speed_min", &r.speedMin},   {"speed_max", &r.speedMax},
                {"speed_incr", &r.speedIncr}, {"speed_wiggle", &r.speedWiggle}, {"grav_amount", &r.gravAmount},
                {"grav_dir", &r.gravDir},     {"dir_min", &r.dirMin},           {"dir_max", &r.dirMax},
                {"dir_incr", &r.dirIncr},     {"dir_wiggle", &r.dirWiggle},     {"ang_min", &r.angMin},
                {"ang_max", &r.angMax},       {"ang_incr", &r.angIncr},         {"ang_wiggle", &r.angWiggle}};
            struct IntKey {
                const char* key;
                int32_t* field;
            };
            const IntKey ints[] = {{"mode", &r.mode},           {"delay_unit", &r.delayUnit},
                                   {"interval_unit", &r.intervalUnit}, {"distribution", &r.distribution},
                                   {"region_shape", &r.regionShape}, {"sprite", &r.sprite},
                                   {"shape", &r.shape},         {"death_type", &r.deathType},
                                   {"death_number", &r.deathNumber}, {"step_type", &r.stepType},
                                   {"step_number", &r.stepNumber}};
            struct FlagKey {
                const char* key;
                bool* field;
            };
            const FlagKey flags[] = {{"enabled", &r.enabled}, {"relative", &r.relative}, {"animate", &r.animate},
                                     {"stretch", &r.stretch}, {"random", &r.random},     {"additive", &r.additive},
                                     {"ang_relative", &r.angRelative}};
            // Lists only the keys read by hand; the rest come from the tables. A further key read
            // by hand has to be added here or it is refused.
            std::vector<const char*> known = {"name", "color1", "color2", "color3"};
            for (const FloatKey& k : floats) known.push_back(k.key);
            for (const IntKey& k : ints) known.push_back(k.key);
            for (const FlagKey& k : flags) known.push_back(k.key);
            json_object_object_foreach(e, key, value) {
                (void)value;
                bool found = false;
                for (const char* k : known) found = found || std::strcmp(k, key) == 0;
                if (!found) Fail(std::string("unknown key \"") + key + "\"");
            }
            if (Get(e, "name")) r.name = Str(e, "name");
            // The field's current value is passed as the default before the result overwrites it,
            // so a key left out keeps what the record started with.
            for (const FloatKey& k : floats) *k.field = Float(e, k.key, *k.field);
            for (const IntKey& k : ints) *k.field = Int<int32_t>(e, k.key, *k.field);
            for (const FlagKey& k : flags) *k.field = Bool(e, k.key, *k.field);
            r.colour1 = Int<uint32_t>(e, "color1", r.colour1);
            r.colour2 = Int<uint32_t>(e, "color2", r.colour2);
            r.colour3 = Int<uint32_t>(e, "color3", r.colour3);
            // The move comes last, because the tables point into r and would otherwise write to a
            // record that has been emptied.
            emitters.push_back(std::move(r));
        });
        index = w.AddParticleEmitters(emitters);
    } else if (tag == TAG_PSYS) {
        Keys(c, {"chunk", "size", "systems"});
        std::vector<std::optional<ParticleSystemAssetRecord>> systems;
        Each(c, "systems", [&](json_object* e) {
            if (json_object_is_type(e, json_type_null)) {
                systems.push_back(std::nullopt);
                return;
            }
            Keys(e, {"name", "xorigin", "yorigin", "new_to_old", "global_space", "emitters"});
            ParticleSystemAssetRecord r;
            if (Get(e, "name")) r.name = Str(e, "name");
            r.xorigin = Int<int32_t>(e, "xorigin", 0);
            r.yorigin = Int<int32_t>(e, "yorigin", 0);
            r.newToOld = Int<int32_t>(e, "new_to_old", 0);
            r.globalSpace = Bool(e, "global_space", false);
            for (json_object* i : Array(e, "emitters")) r.emitters.push_back(uint32_t(ParseInt(i, 0, 0xFFFFFFFFll)));
            systems.push_back(std::move(r));
        });
        index = w.AddParticleSystems(systems);
    } else {
        // Reached by a tag without a branch above and without "raw". A new branch needs its tag in
        // this message as well.
        Fail("chunk has no structured form here; give its body as \"raw\" hexadecimal bytes (the tags with a "
             "structured form, case-sensitive: GEN8, OPTN, STRG, TPAG, TXTR, EMBI, SPRT, FONT, TGIN, BGND, PATH, ACRV, "
             "SEQN, TMLN, UILR, FEDS, LANG, TAGS, SOND, SHDR, AGRP, AUDO, SCPT, GLOB, VNEN, EXTN, FEAT, VARI, FUNC, "
             "OBJT, ROOM, PSEM, PSYS, CODE)");
    }
    // Comes after the chunk was added, since the writer is told by index which chunk the size
    // belongs to. Raw chunks may carry a declared size too.
    if (Get(c, "size")) w.SetDeclaredSize(index, Int<uint32_t>(c, "size", 0));
    return index;
}

// Audio entries under "entries": null, or one of data_file, data_hex and
// tone {hz, seconds, rate, channels, amplitude} (a 16-bit WAV).
std::vector<AudioEntry> Reader::AudioEntries(json_object* o) {
    // Used for the AUDO chunk and for group files, which share this form. A null entry keeps its
    // place, because sounds refer to entries by index.
    std::vector<AudioEntry> entries;
    Each(o, "entries", [&](json_object* e) {
        if (json_object_is_type(e, json_type_null)) {
            entries.push_back(std::nullopt);
            return;
        }
        Keys(e, {"data_file", "data_hex", "tone"});
        // Adds up which sources are present. A source given as null counts as missing, because Get
        // returns a null pointer for it.
        const int given = (Get(e, "data_file") != nullptr) + (Get(e, "data_hex") != nullptr) + (Get(e, "tone") != nullptr);
        if (given != 1) Fail("give exactly one of data_file, data_hex and tone");
        // Exactly one source is present from here on, so the last branch can take "tone" for
        // granted without testing the pointer.
        if (Text file = Str(e, "data_file")) {
            Scope s(*this, ".data_file");
            entries.push_back(ReadFile(*file));
        } else if (json_object* hex = Get(e, "data_hex")) {
            Scope s(*this, ".data_hex");
            entries.push_back(Hex(hex));
        } else {
            json_object* t = Get(e, "tone");
            Scope s(*this, ".tone");
            Keys(t, {"hz", "seconds", "rate", "channels", "amplitude"});
            const float hz = Float(t, "hz", 440.0f), seconds = Float(t, "seconds", 0.1f);
            const uint32_t rate = Int<uint32_t>(t, "rate", 44100), channels = Int<uint32_t>(t, "channels", 1);
            const float amplitude = Float(t, "amplitude", 0.5f);
            // Tested before ToneWav gets the values. Together the limits cap a tone at 600 s x
            // 192000 x 8 channels = 921600000 samples, or 1843200000 bytes at 16 bits, which still
            // fits a 32-bit size.
            if (rate < 1 || rate > 192000) Fail("the rate lies outside 1 to 192000");
            if (channels < 1 || channels > 8) Fail("the channels lie outside 1 to 8");
            // Written as a negated comparison so that a NaN fails too, since every ordered
            // comparison with NaN is false. The amplitude test below uses the same form.
            if (!(seconds >= 0.0f) || seconds > 600.0f) Fail("the seconds lie outside 0 to 600");
            if (!(amplitude >= 0.0f && amplitude <= 1.0f)) Fail("the amplitude lies outside 0 to 1");
            entries.push_back(ToneWav(hz, seconds, rate, channels, amplitude));
        }
    });
    return entries;
}

// Reads the audio tables ahead of the chunks, so that a sound written before
// them can take its duration from its WAV.
void Reader::ScanAudio(json_object* root) {
    Each(root, "audio_group_files", [&](json_object* f) {
        Keys(f, {"file", "entries"});
        Text file = Str(f, "file");
        if (!file || file->empty()) Fail("a group file needs a \"file\" name");
        {
            Scope s(*this, ".file");
            // Group files are written below the output folder, so the name has to be relative: a
            // leading separator of either kind is refused, as is a name longer than 259 bytes.
            if ((*file)[0] == '/' || (*file)[0] == '\\' || file->size() > 259) Fail("not a plain relative name");
            size_t start = 0;
            // Looks at each part between separators, with both '/' and '\' counting: "a/../b"
            // fails, while "a..b/c" passes because no whole part is "..". With <= the empty part
            // behind a trailing separator is still visited; start then goes past the size and the
            // loop ends.
            while (start <= file->size()) {
                size_t end = file->find_first_of("/\\", start);
                if (end == std::string::npos) end = file->size();
                if (file->compare(start, end - start, "..") == 0 && end - start == 2) Fail("the name leaves the game's folder");
                start = end + 1;
            }
        }
        // Reads or makes the audio data right away, so Sounds can look up durations and Build can
        // write the file from the same entries.
        audioGroupFiles_.emplace_back(*file, AudioEntries(f));
    });
    // Only the first AUDO and the first AGRP chunk in structured form are used for the lookup;
    // later ones are built but do not change the tables.
    bool table = false, groups = false;
    Each(root, "chunks", [&](json_object* c) {
        // A malformed chunk is passed over here without an error, as Chunk meets it again later
        // and reports it.
        if (!json_object_is_type(c, json_type_object)) return;
        json_object* t = Get(c, "chunk");
        // Chunks given as raw bytes or with a numeric tag are passed over too, so sounds take no
        // duration from them.
        if (!t || !json_object_is_type(t, json_type_string) || Get(c, "raw")) return;
        const std::string tag = json_object_get_string(t);
        if (tag == "AUDO" && !table) {
            table = true;
            // The Scope of Each gives the same place as the later pass over the chunk, so an error
            // in an audio entry reads the same although it is found here first.
            audioTable_ = AudioEntries(c);
        } else if (tag == "AGRP" && !groups) {
            groups = true;
            for (json_object* e : Array(c, "groups")) {
                // Adds a name for every item, an empty one when there is no usable text, because
                // the position in groupFiles_ is the group number. Wrong types are left for Chunk
                // to report.
                json_object* v = json_object_is_type(e, json_type_object) ? Get(e, "data_file") : nullptr;
                groupFiles_.push_back(v && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : "");
            }
        }
    });
}

// Relies on ScanAudio having filled the audio tables, since a sound without a duration is looked
// up there. The tables are only read here, so several sounds can share one entry.
size_t Reader::Sounds(json_object* c) {
    Keys(c, {"chunk", "size", "sounds"});
    std::vector<std::optional<SoundRecord>> sounds;
    Each(c, "sounds", [&](json_object* e) {
        if (json_object_is_type(e, json_type_null)) {
            sounds.push_back(std::nullopt);
            return;
        }
        Keys(e, {"name", "kind", "file_name", "gain", "group", "index", "duration"});
        SoundRecord r;
        r.name = Str(e, "name");
        r.kind = Int<uint32_t>(e, "kind", 0);
        r.fileName = Str(e, "file_name");
        r.gain = Float(e, "gain", 1.0f);
        r.group = Int<uint32_t>(e, "group", 0);
        r.index = Int<uint32_t>(e, "index", 0);
        // A given duration wins, even 0; the lookup is only for a missing key.
        if (Get(e, "duration")) {
            r.duration = Float(e, "duration", 0.0f);
        } else {
            // Its WAV's: from the AUDO table for group 0, else from the file
            // of its group.
            const std::vector<AudioEntry>* entries = r.group == 0 ? &audioTable_ : nullptr;
            // For a sound of group 2, groupFiles_[2] gives the file name and the loop finds the
            // entries stored under it. The loop does not stop at a match, so of two files with the
            // same name the later one is used.
            if (r.group != 0 && r.group < groupFiles_.size())
                for (auto& [file, list] : audioGroupFiles_)
                    if (file == groupFiles_[r.group]) entries = &list;
            // There is no WAV to measure when the group has no table, when the index lies past its
            // end or when the entry is null; the record's default duration then stands. Data for
            // which WavDuration has no answer counts as 0.
            if (entries && r.index < entries->size() && (*entries)[r.index])
                r.duration = float(WavDuration(*(*entries)[r.index]).value_or(0.0));
        }
        sounds.push_back(std::move(r));
    });
    return writer_->AddSounds(sounds);
}

// A stage: the blob ShaderBlobWriter writes from its tables and GLSL, or
// {"error": text} for a stage that carries its compiler's message.
std::vector<uint8_t> Reader::ShaderStage(json_object* st) {
    // Tested before the stage's usual keys are checked, because an error stage may hold nothing
    // but this one key.
    if (json_object* e = Get(st, "error")) {
        Keys(st, {"error"});
        Scope s(*this, ".error");
        Text t = TextOf(e);
        std::vector<uint8_t> bytes(t ? t->begin() : std::string::const_iterator{}, t ? t->end() : std::string::const_iterator{});
        // The closing zero byte belongs to the stage, so an empty message is stored as one byte
        // and not as no data.
        bytes.push_back(0);
        return bytes;
    }
    Keys(st, {"first_word", "constant_buffers", "uniforms", "samplers", "inputs", "code", "code_file"});
    ShaderBlobSpec b;
    b.firstWord = Int<uint32_t>(st, "first_word", 0);
    Each(st, "constant_buffers", [&](json_object* e) {
        Keys(e, {"name", "reg", "size"});
        // A name left out or given as null becomes the empty text here, in contrast to the records
        // that keep no text and empty text apart.
        b.constantBuffers.push_back({Str(e, "name").value_or(""), Int<uint32_t>(e, "reg", 0), Int<uint32_t>(e, "size", 0)});
    });
    Each(st, "uniforms", [&](json_object* e) {
        Keys(e, {"name", "buffer", "offset", "size", "type", "columns", "rows", "elements"});
        ShaderBlobSpec::Uniform u;
        u.name = Str(e, "name").value_or("");
        u.buffer = Int<uint32_t>(e, "buffer", 0);
        u.offset = Int<uint32_t>(e, "offset", 0);
        u.size = Int<uint32_t>(e, "size", 0);
        u.type = Int<uint32_t>(e, "type", 0);
        u.columns = Int<uint32_t>(e, "columns", 1);
        u.rows = Int<uint32_t>(e, "rows", 1);
        u.elements = Int<uint32_t>(e, "elements", 0);
        b.uniforms.push_back(u);
    });
    Each(st, "samplers", [&](json_object* e) {
        Keys(e, {"name", "reg"});
        b.samplers.push_back({Str(e, "name").value_or(""), Int<uint32_t>(e, "reg", 0)});
    });
    Each(st, "inputs", [&](json_object* e) {
        Keys(e, {"semantic", "index"});
        b.inputs.push_back({Str(e, "semantic").value_or(""), Int<uint32_t>(e, "index", 0)});
    });
    b.code = Str(st, "code").value_or("");
    // Or the GLSL of a file (relative to the manifest's folder).
    if (Text file = Str(st, "code_file")) {
        Scope s(*this, ".code_file");
        // Asks for the key and not for its contents, so even an empty "code" next to "code_file"
        // is refused. Without the test the file would silently replace the inline code.
        if (Get(st, "code") != nullptr) Fail("give code or code_file, not both");
        const std::vector<uint8_t> text = ReadFile(*file);
        b.code.assign(text.begin(), text.end());
    }
    return WriteShaderBlob(b);
}

size_t Reader::Shaders(json_object* c) {
    Keys(c, {"chunk", "size", "shaders"});
    std::vector<std::optional<ShaderAssetRecord>> shaders;
    Each(c, "shaders", [&](json_object* e) {
        if (json_object_is_type(e, json_type_null)) {
            shaders.push_back(std::nullopt);
            return;
        }
        Keys(e, {"name", "kind", "vertex", "pixel", "attributes", "trailer"});
        ShaderAssetRecord r;
        r.name = Str(e, "name");
        r.kind = Int<uint32_t>(e, "kind", 0);
        // One loop for both stages: the first letter of the key picks the field below, 'v' for
        // vertex and anything else for pixel. A stage that is missing or null is left unset in the
        // record.
        for (const char* key : {"vertex", "pixel"}) {
            json_object* st = Get(e, key);
            if (!st || json_object_is_type(st, json_type_null)) continue;
            Scope s(*this, std::string(".") + key);
            (key[0] == 'v' ? r.vertex : r.pixel) = ShaderStage(st);
        }
        Each(e, "attributes", [&](json_object* a) { r.attributes.push_back(TextOf(a)); });
        if (json_object* t = Get(e, "trailer")) {
            Scope s(*this, ".trailer");
            Keys(t, {"version", "blobs"});
            ShaderAssetRecord::Trailer tr;
            tr.version = Int<uint32_t>(t, "version", 1);
            auto items = Array(t, "blobs");
            // Has to be tested before the loop, which writes tr.blobs by index. A null leaves its
            // slot as it was, so [null, "AB"] fills slot 1 only.
            if (items.size() > 4) Fail("at most four further blobs");
            for (size_t i = 0; i < items.size(); ++i)
                if (!json_object_is_type(items[i], json_type_null)) tr.blobs[i] = Hex(items[i]);
            r.trailer = std::move(tr);
        }
        shaders.push_back(std::move(r));
    });
    return writer_->AddShaders(shaders);
}

size_t Reader::General(json_object* c) {
    Keys(c, {"chunk", "size", "notification_switch", "file_name", "config_name", "last_instance_id",
             "last_tile_id", "game_id", "game_name", "window_width", "window_height", "info_flags",
             "display_name", "builtin_bits", "room_order", "game_speed"});
    GeneralChunk g;
    g.notificationSwitch = Int<uint8_t>(c, "notification_switch", 0);
    g.fileName = Str(c, "file_name");
    g.configName = Str(c, "config_name");
    // Passing the field itself as the default leaves the record's initial value in charge, so
    // defaults are kept in one place. Object, Room and Layer read in the same way. The texts have
    // no such fallback and become no text when left out.
    g.lastInstanceId = Int<uint32_t>(c, "last_instance_id", g.lastInstanceId);
    g.lastTileId = Int<uint32_t>(c, "last_tile_id", g.lastTileId);
    g.gameId = Int<uint32_t>(c, "game_id", g.gameId);
    g.gameName = Str(c, "game_name");
    g.windowWidth = Int<uint32_t>(c, "window_width", g.windowWidth);
    g.windowHeight = Int<uint32_t>(c, "window_height", g.windowHeight);
    g.infoFlags = Int<uint32_t>(c, "info_flags", g.infoFlags);
    g.displayName = Str(c, "display_name");
    // Needs U64, as Int stops at 32 bits. All 64 bits can be written, as a number or as a text
    // such as "0x8000000000000000".
    g.builtinBits = U64(c, "builtin_bits", g.builtinBits);
    g.roomOrder = U32List(c, "room_order");
    g.gameSpeed = Float(c, "game_speed", g.gameSpeed);
    return writer_->AddGeneral(g);
}

size_t Reader::Options(json_object* c) {
    Keys(c, {"chunk", "size", "marker", "version", "bits", "window_colour", "constants"});
    OptionsChunk o;
    o.marker = Int<int32_t>(c, "marker", o.marker);
    o.version = Int<int32_t>(c, "version", o.version);
    o.bits = U64(c, "bits", o.bits);
    o.windowColour = Int<uint32_t>(c, "window_colour", o.windowColour);
    Each(c, "constants", [&](json_object* k) {
        Keys(k, {"name", "value"});
        // Constants keep the order of the manifest, and either half may be missing, which is
        // stored as no text.
        o.constants.push_back({Str(k, "name"), Str(k, "value")});
    });
    return writer_->AddOptions(o);
}

size_t Reader::TexturePages(json_object* c) {
    Keys(c, {"chunk", "size", "entries"});
    std::vector<TexturePageEntry> entries;
    Each(c, "entries", [&](json_object* e) {
        Keys(e, {"x", "y", "width", "height", "crop_x", "crop_y", "crop_width", "crop_height",
                 "original_width", "original_height", "page"});
        TexturePageEntry t;
        t.x = Int<uint16_t>(e, "x", 0);
        t.y = Int<uint16_t>(e, "y", 0);
        t.width = Int<uint16_t>(e, "width", 0);
        t.height = Int<uint16_t>(e, "height", 0);
        // The crop and the original size default to the whole entry.
        t.cropX = Int<uint16_t>(e, "crop_x", 0);
        t.cropY = Int<uint16_t>(e, "crop_y", 0);
        // The entry's own size must be read before this, as it supplies the default: a 64 x 32
        // entry without crop keys gets a crop of 64 x 32 at 0, 0.
        t.cropWidth = Int<uint16_t>(e, "crop_width", t.width);
        t.cropHeight = Int<uint16_t>(e, "crop_height", t.height);
        t.originalWidth = Int<uint16_t>(e, "original_width", t.width);
        t.originalHeight = Int<uint16_t>(e, "original_height", t.height);
        // Signed, unlike the sizes and positions above, so -1 is accepted here while a negative
        // width is refused.
        t.page = Int<int16_t>(e, "page", 0);
        entries.push_back(t);
    });
    return writer_->AddTexturePages(entries);
}

size_t Reader::Textures(json_object* c) {
    Keys(c, {"chunk", "size", "textures"});
    std::vector<TextureRecord> textures;
    Each(c, "textures", [&](json_object* t) {
        Keys(t, {"flags", "levels", "width", "height", "group_index", "data_hex", "data_file", "external"});
        TextureRecord r;
        r.flags = Int<uint32_t>(t, "flags", 0);
        r.levelCount = Int<uint32_t>(t, "levels", 0);
        r.width = Int<uint32_t>(t, "width", 0);
        r.height = Int<uint32_t>(t, "height", 0);
        r.groupIndex = Int<uint32_t>(t, "group_index", 0);
        if (json_object* hex = Get(t, "data_hex")) {
            Scope s(*this, ".data_hex");
            r.data = Hex(hex);
        }
        if (Text file = Str(t, "data_file")) {
            Scope s(*this, ".data_file");
            // Two sources would leave it open which one counts, so bytes already taken from
            // data_hex rule out a file.
            if (!r.data.empty()) Fail("give either data_hex or data_file");
            r.data = ReadFile(*file);
        }
        if (json_object* ext = Get(t, "external")) {
            Scope s(*this, ".external");
            // Stricter than Bool: 0 and 1 are refused here.
            Expect(ext, json_type_boolean, "true or false");
            r.external = json_object_get_boolean(ext) != 0;
            // Placed after both data keys, so the test sees the bytes whichever key brought them.
            if (r.external && r.data.empty()) Fail("an external page needs its data");
        }
        textures.push_back(std::move(r));
    });
    return writer_->AddTextures(textures);
}

size_t Reader::Codes(json_object* c) {
    Keys(c, {"chunk", "size", "codes"});
    // Without this a missing list would pass as an empty one, because Each makes no calls for it.
    if (!Get(c, "codes")) Fail("no \"codes\" array");
    std::vector<CodeRecord> codes;
    Each(c, "codes", [&](json_object* e) {
        Keys(e, {"name", "bytecode", "block", "start", "locals", "arguments", "flags"});
        CodeRecord r;
        r.name = Str(e, "name");
        if (json_object* hex = Get(e, "bytecode")) {
            Scope s(*this, ".bytecode");
            r.bytecode = Hex(hex);
        }
        if (Get(e, "block")) {
            // An entry either brings its own bytes or names a block by number. With neither, both
            // fields keep the record's defaults and it is left to AddCode to accept that or not.
            if (Get(e, "bytecode")) Fail("a code entry has \"bytecode\" or \"block\", not both");
            r.block = Int<uint32_t>(e, "block", 0);
        }
        r.start = Int<uint32_t>(e, "start", 0);
        r.locals = Int<uint16_t>(e, "locals", 0);
        const uint32_t arguments = Int<uint32_t>(e, "arguments", 0);
        const uint32_t flags = Int<uint32_t>(e, "flags", 0);
        // The two values share one 16-bit word, arguments in the low 13 bits and flags in the top
        // 3. 2 arguments with flags 4 give 2 | 4 << 13 = 0x8002. Without the limits a large
        // argument count would spill into the flags.
        if (arguments > 0x1FFF) Fail("\"arguments\" is at most 8191");
        if (flags > 7) Fail("\"flags\" is at most 7");
        r.arguments = uint16_t(arguments | flags << 13);
        codes.push_back(std::move(r));
    });
    // Caught here because the path still names this chunk, so the message reads "chunks[4]: ..."
    // and the caller sees which one was refused. The records were read outside the try block.
    try {
        return writer_->AddCode(codes);
    } catch (const std::logic_error& e) {
        Fail(e.what());
    }
}

size_t Reader::Scripts(json_object* c) {
    Keys(c, {"chunk", "size", "scripts"});
    std::vector<std::optional<ScriptRecord>> scripts;
    Each(c, "scripts", [&](json_object* s) {
        if (json_object_is_type(s, json_type_null)) {
            scripts.push_back(std::nullopt);
            return;
        }
        Keys(s, {"name", "code", "constructor"});
        ScriptRecord r;
        r.name = Str(s, "name");
        r.codeIndex = Int<uint32_t>(s, "code", 0);
        r.constructor = Bool(s, "constructor", false);
        // Limits the index to 2147483647. Bit 31 is kept for the constructor mark, which has to
        // come from its own key and must not slip in through a large number.
        if (r.codeIndex & scpt::CONSTRUCTOR_BIT) Fail("code index uses bit 31; set \"constructor\" instead");
        scripts.push_back(r);
    });
    return writer_->AddScripts(scripts);
}

size_t Reader::Variables(json_object* c) {
    Keys(c, {"chunk", "size", "global_count", "instance_count", "local_count", "variables"});
    VariableChunk v;
    // The three counts are taken as given and are not compared with the number of variables listed
    // below.
    v.globalCount = Int<uint32_t>(c, "global_count", 0);
    v.instanceCount = Int<uint32_t>(c, "instance_count", 0);
    v.localCount = Int<uint32_t>(c, "local_count", 0);
    Each(c, "variables", [&](json_object* r) {
        Keys(r, {"name", "unused_words", "occurrences", "first_occurrence"});
        VariableRecord rec;
        rec.name = Str(r, "name");
        std::vector<uint32_t> words = U32List(r, "unused_words");
        // The words fill from the front: one word sets the first field and leaves the second at
        // its default, and an empty or missing list leaves both.
        if (words.size() > 2) Fail("unused_words holds at most 2 words");
        if (words.size() > 0) rec.unusedWord1 = words[0];
        if (words.size() > 1) rec.unusedWord2 = words[1];
        rec.occurrences = Int<uint32_t>(r, "occurrences", 0);
        rec.firstOccurrence = Int<uint32_t>(r, "first_occurrence", 0);
        v.variables.push_back(rec);
    });
    return writer_->AddVariables(v);
}

size_t Reader::Functions(json_object* c) {
    Keys(c, {"chunk", "size", "functions"});
    std::vector<FunctionRecord> functions;
    Each(c, "functions", [&](json_object* r) {
        Keys(r, {"name", "occurrences", "first_occurrence"});
        // Filled by position, so the order of the values has to follow the members of
        // FunctionRecord.
        functions.push_back({Str(r, "name"), Int<uint32_t>(r, "occurrences", 0),
                             Int<uint32_t>(r, "first_occurrence", 0)});
    });
    return writer_->AddFunctions(functions);
}

ObjectRecord Reader::Object(json_object* o) {
    Keys(o, {"name", "sprite", "visible", "managed", "solid", "depth", "persistent", "parent", "mask",
             "physics", "events"});
    ObjectRecord r;
    r.name = Str(o, "name");
    r.sprite = Int<int32_t>(o, "sprite", r.sprite);
    r.visible = Bool(o, "visible", r.visible);
    r.managed = Bool(o, "managed", r.managed);
    r.solid = Bool(o, "solid", r.solid);
    r.depth = Int<int32_t>(o, "depth", r.depth);
    r.persistent = Bool(o, "persistent", r.persistent);
    r.parent = Int<int32_t>(o, "parent", r.parent);
    r.mask = Int<int32_t>(o, "mask", r.mask);
    // Without "physics" the record's default block stays as it is; with it, each key left out
    // still falls back to that block's own value.
    if (json_object* p = Get(o, "physics")) {
        Scope s(*this, ".physics");
        Keys(p, {"uses_physics", "sensor", "shape", "density", "restitution", "group",
                 "linear_damping", "angular_damping", "friction", "awake", "kinematic", "points"});
        ObjectPhysics& ph = r.physics;
        ph.usesPhysics = Bool(p, "uses_physics", ph.usesPhysics);
        ph.sensor = Bool(p, "sensor", ph.sensor);
        ph.shape = Int<int32_t>(p, "shape", ph.shape);
        ph.density = Float(p, "density", ph.density);
        ph.restitution = Float(p, "restitution", ph.restitution);
        ph.group = Int<int32_t>(p, "group", ph.group);
        ph.linearDamping = Float(p, "linear_damping", ph.linearDamping);
        ph.angularDamping = Float(p, "angular_damping", ph.angularDamping);
        ph.friction = Float(p, "friction", ph.friction);
        ph.awake = Bool(p, "awake", ph.awake);
        ph.kinematic = Bool(p, "kinematic", ph.kinematic);
        Each(p, "points", [&](json_object* pt) {
            // A point is an array and not an object, so Keys cannot check it; type, length and
            // both numbers are tested by hand before they are used.
            Expect(pt, json_type_array, "a point [x, y]");
            if (json_object_array_length(pt) != 2) Fail("a point is [x, y]");
            float xy[2];
            for (size_t k = 0; k < 2; ++k) {
                json_object* n = json_object_array_get_idx(pt, k);
                // Also refuses a null coordinate, for which both type tests are false, so [null,
                // 3] does not turn into 0, 3.
                if (!json_object_is_type(n, json_type_double) && !json_object_is_type(n, json_type_int))
                    Fail("a point is [x, y] of numbers");
                xy[k] = float(json_object_get_double(n));
            }
            ph.points.emplace_back(xy[0], xy[1]);
        });
    }
    Each(o, "events", [&](json_object* e) {
        Keys(e, {"type", "sub", "code"});
        ObjectEvent ev;
        ev.type = Int<uint32_t>(e, "type", 0);
        // Limited to one byte's range by hand; the sub type next to it may use all 32 bits.
        if (ev.type > 255) Fail("event type above 255");
        ev.subType = Int<uint32_t>(e, "sub", 0);
        ev.codeIndex = Int<int32_t>(e, "code", -1);
        r.events.push_back(ev);
    });
    return r;
}

size_t Reader::Sprites(json_object* c) {
    Keys(c, {"chunk", "size", "sprites"});
    std::vector<std::optional<SpriteRecord>> sprites;
    Each(c, "sprites", [&](json_object* o) {
        if (json_object_is_type(o, json_type_null)) {
            sprites.push_back(std::nullopt);
            return;
        }
        Keys(o, {"name", "width", "height", "bbox_left", "bbox_right", "bbox_bottom", "bbox_top", "transparent",
                 "smooth", "preload", "bbox_mode", "collision_kind", "x_origin", "y_origin", "count_in_payload",
                 "version", "kind", "speed", "speed_type", "nine_slice", "sequence", "frames", "masks",
                 "format_version", "payload"});
        SpriteRecord r;
        r.name = Str(o, "name");
        r.width = Int<int32_t>(o, "width", r.width);
        r.height = Int<int32_t>(o, "height", r.height);
        // The box defaults to the whole image.
        r.bboxLeft = Int<int32_t>(o, "bbox_left", 0);
        r.bboxTop = Int<int32_t>(o, "bbox_top", 0);
        // Both edges are inclusive, hence the - 1: a 32 x 16 sprite gets right 31 and bottom 15.
        // Width and height have to be read before these two lines.
        r.bboxRight = Int<int32_t>(o, "bbox_right", r.width - 1);
        r.bboxBottom = Int<int32_t>(o, "bbox_bottom", r.height - 1);
        r.transparent = Bool(o, "transparent", r.transparent);
        r.smooth = Bool(o, "smooth", r.smooth);
        r.preload = Bool(o, "preload", r.preload);
        r.bboxMode = Int<int32_t>(o, "bbox_mode", r.bboxMode);
        r.collisionKind = Int<int32_t>(o, "collision_kind", r.collisionKind);
        r.xOrigin = Int<int32_t>(o, "x_origin", r.xOrigin);
        r.yOrigin = Int<int32_t>(o, "y_origin", r.yOrigin);
        r.countInPayload = Bool(o, "count_in_payload", false);
        if (Get(o, "version")) r.version = Int<int32_t>(o, "version", 1);
        r.kind = Int<int32_t>(o, "kind", r.kind);
        r.speed = Float(o, "speed", r.speed);
        r.speedType = Int<int32_t>(o, "speed_type", r.speedType);
        r.sequence = Bool(o, "sequence", false);
        if (Get(o, "nine_slice")) {
            std::vector<uint32_t> v = U32List(o, "nine_slice");
            // The values have no names of their own in the manifest, so their count is the only
            // check that none was left out; a missing one would shift the meaning of those behind
            // it.
            if (v.size() != 10) Fail("nine_slice has 10 values: left, top, right, bottom, enabled, 5 tile modes");
            // Copies the unsigned values into signed ones. As U32List refuses negative numbers, a
            // -1 has to be written as 4294967295.
            r.nineSlice = std::vector<int32_t>(v.begin(), v.end());
        }
        Each(o, "frames", [&](json_object* f) {
            // A null frame is a gap that keeps the numbers of the later frames. The masks below
            // have no such gap, as Hex refuses null.
            if (json_object_is_type(f, json_type_null)) r.frames.push_back(std::nullopt);
            else r.frames.push_back(uint32_t(ParseInt(f, 0, 0xFFFFFFFFll)));
        });
        Each(o, "masks", [&](json_object* m) { r.masks.push_back(Hex(m)); });
        r.formatVersion = Int<int32_t>(o, "format_version", 0);
        // An empty text is a payload of no bytes, which differs from leaving the key out, where
        // the field is not touched.
        if (json_object* p = Get(o, "payload")) r.payload = Hex(p);
        sprites.push_back(std::move(r));
    });
    return writer_->AddSprites(sprites);
}

size_t Reader::Fonts(json_object* c) {
    Keys(c, {"chunk", "size", "fonts"});
    std::vector<std::optional<FontRecord>> fonts;
    Each(c, "fonts", [&](json_object* o) {
        if (json_object_is_type(o, json_type_null)) {
            fonts.push_back(std::nullopt);
            return;
        }
        // "size" here is the font's own size, read as a number that may have a fraction. It has
        // nothing to do with the chunk's "size" a level above, which is a declared byte count.
        Keys(o, {"name", "face_name", "size", "bold", "italic", "first", "charset", "antialias", "last", "entry",
                 "scale_x", "scale_y", "ascender_offset", "ascender", "sdf_spread", "line_height", "glyphs"});
        FontRecord r;
        r.name = Str(o, "name");
        if (Get(o, "face_name")) r.faceName = Str(o, "face_name");
        r.size = Float(o, "size", r.size);
        r.bold = Bool(o, "bold", false);
        r.italic = Bool(o, "italic", false);
        r.first = Int<uint16_t>(o, "first", r.first);
        r.charset = Int<uint8_t>(o, "charset", 0);
        if (Get(o, "antialias")) r.antialias = Int<uint8_t>(o, "antialias", 0);
        r.last = Int<uint32_t>(o, "last", r.last);
        if (Get(o, "entry")) r.entry = Int<uint32_t>(o, "entry", 0);
        r.scaleX = Float(o, "scale_x", 1.0f);
        r.scaleY = Float(o, "scale_y", 1.0f);
        r.ascenderOffset = Int<int32_t>(o, "ascender_offset", 0);
        r.ascender = Int<int32_t>(o, "ascender", 0);
        r.sdfSpread = Int<int32_t>(o, "sdf_spread", 0);
        r.lineHeight = Int<int32_t>(o, "line_height", 0);
        Each(o, "glyphs", [&](json_object* g) {
            Keys(g, {"char", "x", "y", "w", "h", "shift", "offset", "yoffset", "kerning"});
            FontGlyphRecord k;
            k.ch = Int<uint16_t>(g, "char", k.ch);
            k.x = Int<int16_t>(g, "x", 0);
            k.y = Int<int16_t>(g, "y", 0);
            k.w = Int<int16_t>(g, "w", 0);
            k.h = Int<int16_t>(g, "h", 0);
            // Falls back to the width just read, so a glyph with w 7 and no "shift" gets 7; w must
            // be read first.
            k.shift = Int<int16_t>(g, "shift", k.w);
            k.offset = Int<int16_t>(g, "offset", 0);
            k.yoffset = Int<int16_t>(g, "yoffset", 0);
            Each(g, "kerning", [&](json_object* p) {
                // The type is tested first, because asking for the length needs a real array.
                if (!json_object_is_type(p, json_type_array) || json_object_array_length(p) != 2)
                    Fail("a kerning pair is [other, amount]");
                // The limits are those of int16_t, so the casts keep the value. Pairs are stored
                // in manifest order, and a pair given twice is stored twice.
                k.kerning.emplace_back(int16_t(ParseInt(json_object_array_get_idx(p, 0), -32768, 32767)),
                                       int16_t(ParseInt(json_object_array_get_idx(p, 1), -32768, 32767)));
            });
            r.glyphs.push_back(std::move(k));
        });
        fonts.push_back(std::move(r));
    });
    return writer_->AddFonts(fonts);
}

size_t Reader::Objects(json_object* c) {
    Keys(c, {"chunk", "size", "objects"});
    std::vector<std::optional<ObjectRecord>> objects;
    Each(c, "objects", [&](json_object* o) {
        // The null test has to come before Object, whose Keys call would refuse a null item.
        if (json_object_is_type(o, json_type_null))
            objects.push_back(std::nullopt);
        else
            objects.push_back(Object(o));
    });
    return writer_->AddObjects(objects);
}

RoomRecord Reader::Room(json_object* o) {
    Keys(o, {"name", "caption", "width", "height", "speed", "persistent", "creation_code", "flags",
             "record_version", "views", "instances", "creation_order", "physics", "layers", "sequences"});
    RoomRecord r;
    r.name = Str(o, "name");
    r.caption = Str(o, "caption");
    r.width = Int<int32_t>(o, "width", r.width);
    r.height = Int<int32_t>(o, "height", r.height);
    r.speed = Int<int32_t>(o, "speed", r.speed);
    r.persistent = Bool(o, "persistent", r.persistent);
    r.creationCode = Int<int32_t>(o, "creation_code", r.creationCode);
    r.flags = Int<uint16_t>(o, "flags", r.flags);
    r.recordVersion = Int<int16_t>(o, "record_version", r.recordVersion);
    // Counts the views taken so far, since the callback is not told its index.
    size_t view = 0;
    Each(o, "views", [&](json_object* v) {
        // Tested before a slot is taken, so one view too many is refused instead of written past
        // the last slot. A room with fewer views leaves the remaining slots at their defaults.
        if (view == room::VIEW_COUNT) Fail("a room has 8 views");
        Keys(v, {"visible", "view_x", "view_y", "view_width", "view_height", "port_x", "port_y",
                 "port_width", "port_height", "border_x", "border_y", "speed_x", "speed_y", "object"});
        RoomView& rv = r.views[view++];
        rv.visible = Bool(v, "visible", rv.visible);
        rv.viewX = Int<int32_t>(v, "view_x", rv.viewX);
        rv.viewY = Int<int32_t>(v, "view_y", rv.viewY);
        rv.viewWidth = Int<int32_t>(v, "view_width", rv.viewWidth);
        rv.viewHeight = Int<int32_t>(v, "view_height", rv.viewHeight);
        rv.portX = Int<int32_t>(v, "port_x", rv.portX);
        rv.portY = Int<int32_t>(v, "port_y", rv.portY);
        rv.portWidth = Int<int32_t>(v, "port_width", rv.portWidth);
        rv.portHeight = Int<int32_t>(v, "port_height", rv.portHeight);
        rv.borderX = Int<int32_t>(v, "border_x", rv.borderX);
        rv.borderY = Int<int32_t>(v, "border_y", rv.borderY);
        rv.speedX = Int<int32_t>(v, "speed_x", rv.speedX);
        rv.speedY = Int<int32_t>(v, "speed_y", rv.speedY);
        rv.object = Int<int32_t>(v, "object", rv.object);
    });
    Each(o, "instances", [&](json_object* i) {
        Keys(i, {"x", "y", "object", "id", "creation_code", "scale_x", "scale_y", "image_speed",
                 "image_index", "colour", "angle", "pre_creation_code"});
        RoomInstance n;
        n.x = Int<int32_t>(i, "x", n.x);
        n.y = Int<int32_t>(i, "y", n.y);
        n.object = Int<int32_t>(i, "object", n.object);
        n.id = Int<uint32_t>(i, "id", n.id);
        n.creationCode = Int<int32_t>(i, "creation_code", n.creationCode);
        n.scaleX = Float(i, "scale_x", n.scaleX);
        n.scaleY = Float(i, "scale_y", n.scaleY);
        n.imageSpeed = Float(i, "image_speed", n.imageSpeed);
        n.imageIndex = Int<int32_t>(i, "image_index", n.imageIndex);
        n.colour = Int<uint32_t>(i, "colour", n.colour);
        n.angle = Float(i, "angle", n.angle);
        n.preCreationCode = Int<int32_t>(i, "pre_creation_code", n.preCreationCode);
        r.instances.push_back(n);
    });
    // A missing key leaves the field untouched, where a plain assignment would store an empty
    // list.
    if (Get(o, "creation_order")) r.creationOrder = U32List(o, "creation_order");
    // The layers are read in full before the room goes to the writer, and keep the order of the
    // manifest.
    Each(o, "layers", [&](json_object* l) { r.layers.push_back(Layer(l)); });
    // Cast from unsigned, as are the instance numbers of a layer, so values above 2147483647 turn
    // into negative ones.
    for (uint32_t id : U32List(o, "sequences")) r.sequences.push_back(int32_t(id));
    if (json_object* p = Get(o, "physics")) {
        Scope s(*this, ".physics");
        Keys(p, {"enabled", "gravity_x", "gravity_y", "pixels_to_metres"});
        r.physicsEnabled = Bool(p, "enabled", r.physicsEnabled);
        r.gravityX = Float(p, "gravity_x", r.gravityX);
        r.gravityY = Float(p, "gravity_y", r.gravityY);
        r.pixelsToMetres = Float(p, "pixels_to_metres", r.pixelsToMetres);
    }
    return r;
}

// Accepts the keys of all layer types together; whether a part fits the layer's "type" is not
// tested here. Parts left out stay empty or at the record's defaults, so a layer needs to give
// only what its type uses.
LayerRecord Reader::Layer(json_object* o) {
    Keys(o, {"name", "id", "type", "depth", "x_offset", "y_offset", "h_speed", "v_speed", "visible",
             "effect_enabled", "effect_type", "effect_properties", "background", "instances", "tiles", "sprites",
             "sequences", "particle_systems", "texts", "tileset", "width", "height", "tile_data",
             "tile_data_hex"});
    LayerRecord l;
    l.name = Str(o, "name");
    l.id = Int<int32_t>(o, "id", l.id);
    l.type = Int<int32_t>(o, "type", l.type);
    l.depth = Int<int32_t>(o, "depth", l.depth);
    l.xOffset = Float(o, "x_offset", l.xOffset);
    l.yOffset = Float(o, "y_offset", l.yOffset);
    l.hSpeed = Float(o, "h_speed", l.hSpeed);
    l.vSpeed = Float(o, "v_speed", l.vSpeed);
    l.visible = Bool(o, "visible", l.visible);
    l.effectEnabled = Bool(o, "effect_enabled", l.effectEnabled);
    l.effectType = Str(o, "effect_type");
    Each(o, "effect_properties", [&](json_object* p) {
        Keys(p, {"type", "name", "value"});
        LayerEffectProperty e;
        e.type = Int<int32_t>(p, "type", e.type);
        e.name = Str(p, "name");
        e.value = Str(p, "value");
        l.effectProperties.push_back(e);
    });
    if (json_object* g = Get(o, "background")) {
        Scope s(*this, ".background");
        Keys(g, {"visible", "foreground", "sprite", "htiled", "vtiled", "stretch", "colour", "image_index",
                 "image_speed", "speed_type"});
        // A reference into the layer, so the reads below fill l directly and use its current
        // values as their defaults.
        LayerBackgroundData& b = l.background;
        b.visible = Bool(g, "visible", b.visible);
        b.foreground = Bool(g, "foreground", b.foreground);
        b.sprite = Int<int32_t>(g, "sprite", b.sprite);
        b.htiled = Bool(g, "htiled", b.htiled);
        b.vtiled = Bool(g, "vtiled", b.vtiled);
        b.stretch = Bool(g, "stretch", b.stretch);
        b.colour = Int<uint32_t>(g, "colour", b.colour);
        // May have a fraction here and for a layer's sprites, while the image index of a room
        // instance is a whole number.
        b.imageIndex = Float(g, "image_index", b.imageIndex);
        b.imageSpeed = Float(g, "image_speed", b.imageSpeed);
        b.speedType = Int<int32_t>(g, "speed_type", b.speedType);
    }
    for (uint32_t id : U32List(o, "instances")) l.instances.push_back(int32_t(id));
    // Tiles listed one by one with their own position and size, apart from the grid that
    // "tileset", "width", "height" and "tile_data" describe further down.
    Each(o, "tiles", [&](json_object* t) {
        Keys(t, {"x", "y", "sprite", "left", "top", "width", "height", "depth", "value", "x_scale", "y_scale",
                 "colour"});
        LayerTileRecord r;
        r.x = Int<int32_t>(t, "x", r.x);
        r.y = Int<int32_t>(t, "y", r.y);
        r.sprite = Int<int32_t>(t, "sprite", r.sprite);
        r.left = Int<int32_t>(t, "left", r.left);
        r.top = Int<int32_t>(t, "top", r.top);
        r.width = Int<int32_t>(t, "width", r.width);
        r.height = Int<int32_t>(t, "height", r.height);
        r.depth = Int<int32_t>(t, "depth", r.depth);
        r.value = Int<uint32_t>(t, "value", r.value);
        r.xScale = Float(t, "x_scale", r.xScale);
        r.yScale = Float(t, "y_scale", r.yScale);
        r.colour = Int<uint32_t>(t, "colour", r.colour);
        l.tiles.push_back(r);
    });
    Each(o, "sprites", [&](json_object* t) {
        Keys(t, {"name", "sprite", "x", "y", "x_scale", "y_scale", "colour", "image_speed", "speed_type",
                 "image_index", "angle"});
        LayerSpriteRecord r;
        r.name = Str(t, "name");
        r.sprite = Int<int32_t>(t, "sprite", r.sprite);
        r.x = Int<int32_t>(t, "x", r.x);
        r.y = Int<int32_t>(t, "y", r.y);
        r.xScale = Float(t, "x_scale", r.xScale);
        r.yScale = Float(t, "y_scale", r.yScale);
        r.colour = Int<uint32_t>(t, "colour", r.colour);
        r.imageSpeed = Float(t, "image_speed", r.imageSpeed);
        r.speedType = Int<int32_t>(t, "speed_type", r.speedType);
        r.imageIndex = Float(t, "image_index", r.imageIndex);
        r.angle = Float(t, "angle", r.angle);
        l.sprites.push_back(r);
    });
    Each(o, "sequences", [&](json_object* t) {
        // The list of allowed keys differs from that of the sprites above in the names for speed
        // and position: "playback_speed" and "head_position" here, "image_speed" and "image_index"
        // there.
        Keys(t, {"name", "sequence", "x", "y", "x_scale", "y_scale", "colour", "playback_speed", "speed_type",
                 "head_position", "angle"});
        LayerSequenceRecord r;
        r.name = Str(t, "name");
        r.sequence = Int<int32_t>(t, "sequence", r.sequence);
        r.x = Int<int32_t>(t, "x", r.x);
        r.y = Int<int32_t>(t, "y", r.y);
        r.xScale = Float(t, "x_scale", r.xScale);
        r.yScale = Float(t, "y_scale", r.yScale);
        r.colour = Int<uint32_t>(t, "colour", r.colour);
        r.playbackSpeed = Float(t, "playback_speed", r.playbackSpeed);
        r.speedType = Int<int32_t>(t, "speed_type", r.speedType);
        r.headPosition = Float(t, "head_position", r.headPosition);
        r.angle = Float(t, "angle", r.angle);
        l.sequences.push_back(r);
    });
    Each(o, "particle_systems", [&](json_object* t) {
        Keys(t, {"name", "system_id", "asset", "x", "y", "x_scale", "y_scale", "colour", "angle"});
        LayerParticleRecord r;
        r.name = Str(t, "name");
        r.systemId = Int<int32_t>(t, "system_id", r.systemId);
        r.asset = Int<int32_t>(t, "asset", r.asset);
        r.x = Int<int32_t>(t, "x", r.x);
        r.y = Int<int32_t>(t, "y", r.y);
        r.xScale = Float(t, "x_scale", r.xScale);
        r.yScale = Float(t, "y_scale", r.yScale);
        r.colour = Int<uint32_t>(t, "colour", r.colour);
        r.angle = Float(t, "angle", r.angle);
        l.particleSystems.push_back(r);
    });
    Each(o, "texts", [&](json_object* t) {
        Keys(t, {"name", "x", "y", "font", "x_scale", "y_scale", "angle", "colour", "x_origin", "y_origin", "text",
                 "alignment", "char_spacing", "line_spacing", "paragraph_spacing", "frame_width", "frame_height",
                 "wrap", "wrap_mode", "origin"});
        LayerTextRecord r;
        r.name = Str(t, "name");
        r.x = Int<int32_t>(t, "x", r.x);
        r.y = Int<int32_t>(t, "y", r.y);
        r.font = Int<int32_t>(t, "font", r.font);
        r.xScale = Float(t, "x_scale", r.xScale);
        r.yScale = Float(t, "y_scale", r.yScale);
        r.angle = Float(t, "angle", r.angle);
        r.colour = Int<uint32_t>(t, "colour", r.colour);
        r.xOrigin = Float(t, "x_origin", r.xOrigin);
        r.yOrigin = Float(t, "y_origin", r.yOrigin);
        r.text = Str(t, "text");
        r.alignment = Int<uint32_t>(t, "alignment", r.alignment);
        r.charSpacing = Float(t, "char_spacing", r.charSpacing);
        r.lineSpacing = Float(t, "line_spacing", r.lineSpacing);
        r.paragraphSpacing = Float(t, "paragraph_spacing", r.paragraphSpacing);
        r.frameWidth = Float(t, "frame_width", r.frameWidth);
        r.frameHeight = Float(t, "frame_height", r.frameHeight);
        r.wrap = Int<int32_t>(t, "wrap", r.wrap);
        r.wrapMode = Int<int32_t>(t, "wrap_mode", r.wrapMode);
        r.origin = Int<int32_t>(t, "origin", r.origin);
        l.texts.push_back(r);
    });
    l.tileset = Int<int32_t>(o, "tileset", l.tileset);
    // "width" and "height" fill the counts of tiles across and down. The number of words in
    // "tile_data" is not compared with them here.
    l.tilesWide = Int<int32_t>(o, "width", l.tilesWide);
    l.tilesHigh = Int<int32_t>(o, "height", l.tilesHigh);
    l.tileData = U32List(o, "tile_data");
    // Goes into a field of its own beside tileData. Both keys may be given; nothing here chooses
    // between them.
    if (json_object* hex = Get(o, "tile_data_hex")) {
        Scope s(*this, ".tile_data_hex");
        l.encodedTiles = Hex(hex);
    }
    return l;
}

size_t Reader::Rooms(json_object* c) {
    Keys(c, {"chunk", "size", "rooms"});
    std::vector<std::optional<RoomRecord>> rooms;
    Each(c, "rooms", [&](json_object* o) {
        if (json_object_is_type(o, json_type_null))
            rooms.push_back(std::nullopt);
        else
            rooms.push_back(Room(o));
    });
    return writer_->AddRooms(rooms);
}

// "line L, column C" of a byte offset in the text.
std::string ManifestPlace(std::string_view json, size_t at) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at && i < json.size(); ++i) {
        if (json[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What json-c lets through silently, checked on the text it has accepted: a
// key given twice in one object (json-c keeps the last), and an integer no
// 64-bit number holds (json-c clamps it). False with the message, naming the
// line and column.
bool CheckManifestText(std::string_view json, std::string& error) {
    // One per open object or array. expectKey tells a key from a value that is a text: it is set
    // after '{' and after each ',' in an object, and cleared when the key has been read. keys
    // holds the names of this object only, so the same name in two objects is no clash.
    struct Level {
        bool object;
        bool expectKey;
        std::vector<std::string> keys;
    };
    // A light scan and no parser: it trusts brackets, quotes and commas to be where JSON puts
    // them, so it is to be run only on text the parser has accepted.
    std::vector<Level> levels;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            levels.push_back({c == '{', c == '{', {}});
        } else if (c == '}' || c == ']') {
            if (!levels.empty()) levels.pop_back();
        } else if (c == ',') {
            if (!levels.empty() && levels.back().object) levels.back().expectKey = true;
        } else if (c == '"') {
            const size_t start = i;
            // A backslash skips the character behind it, so an escaped quote does not end the
            // text. Afterwards i is at the closing quote and the outer loop steps past it;
            // brackets, commas and digits inside a text are thus not taken for structure.
            for (++i; i < json.size() && json[i] != '"'; ++i)
                if (json[i] == '\\') ++i;
            // Leaves out texts that are values or array items; only the first text after '{' or
            // ',' in an object is a key.
            if (levels.empty() || !levels.back().object || !levels.back().expectKey) continue;
            Level& level = levels.back();
            level.expectKey = false;
            std::string key(json.substr(start + 1, i - start - 1));
            for (const std::string& k : level.keys) {
                if (k == key) {
                    error = "manifest: " + ManifestPlace(json, start) + ": key \"" + key + "\" is given twice";
                    return false;
                }
            }
            level.keys.push_back(std::move(key));
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i + 1;
            bool integer = true;
            while (end < json.size() && std::strchr("0123456789+-.eE", json[end]) != nullptr) {
                // A point or an exponent makes the number a floating-point one, to which the
                // 64-bit limit does not apply, so 1e30 passes.
                if (std::strchr(".eE", json[end]) != nullptr) integer = false;
                ++end;
            }
            const std::string text(json.substr(i, end - i));
            if (integer) {
                errno = 0;
                // Negative numbers are tried as signed and the others as unsigned, so the accepted
                // span runs from -9223372036854775808 to 18446744073709551615.
                // 18446744073709551616 sets ERANGE. Only errno counts; the converted value is
                // dropped.
                if (text[0] == '-')
                    (void)std::strtoll(text.c_str(), nullptr, 10);
                else
                    (void)std::strtoull(text.c_str(), nullptr, 10);
                if (errno == ERANGE) {
                    error = "manifest: " + ManifestPlace(json, i) + ": value " + text + " out of range";
                    return false;
                }
            }
            // Back to the last character of the number, as the loop's own ++i moves on from there;
            // without the - 1 a ',' or '}' right behind it would be missed.
            i = end - 1;
        }
    }
    return true;
}

}  // namespace

// For callers without a use for the side files. They are still built, so errors in them fail the
// build as well, and are then dropped.
bool BuildFromManifest(std::string_view json, const std::string& baseDir, std::vector<uint8_t>& out,
                       std::string& error) {
    return BuildFromManifest(json, baseDir, out, error, nullptr);
}

// Parses, checks the text and lets a Reader build the result. This function owns the parsed tree,
// so each return after the parse has to release it with json_object_put. out and pageFiles are to
// be used only when the result is true, and error only when it is false.
bool BuildFromManifest(std::string_view json, const std::string& baseDir, std::vector<uint8_t>& out,
                       std::string& error, std::vector<ExternalPageFile>* pageFiles) {
    json_tokener* tok = json_tokener_new();
    // Strict: no trailing commas and nothing else that is not JSON.
    json_tokener_set_flags(tok, JSON_TOKENER_STRICT);
    json_object* root = json_tokener_parse_ex(tok, json.data(), int(json.size()));
    // Error and end offset belong to the tokener and have to be fetched before it is freed. The
    // parsed tree is separate and outlives it.
    json_tokener_error jerr = json_tokener_get_error(tok);
    size_t end = json_tokener_get_parse_end(tok);
    json_tokener_free(tok);
    if (!root || jerr != json_tokener_success) {
        // json_tokener_continue is not an error in json-c's terms: it means the text ended while a
        // value was still open, as with "{" alone. For a whole manifest that is a failure, so it
        // gets its own wording.
        error = "manifest: " + ManifestPlace(json, end) + ": not valid JSON: " +
                (jerr == json_tokener_continue ? "unexpected end of text" : json_tokener_error_desc(jerr));
        if (root) json_object_put(root);
        return false;
    }
    // Whatever the parser left unread has to be blank, so that a second value or stray text is not
    // dropped in silence.
    for (size_t i = end; i < json.size(); ++i) {
        if (json[i] != ' ' && json[i] != '\n' && json[i] != '\r' && json[i] != '\t') {
            error = "manifest: " + ManifestPlace(json, i) + ": text after the JSON value";
            json_object_put(root);
            return false;
        }
    }
    if (!CheckManifestText(json, error)) {
        json_object_put(root);
        return false;
    }
    bool ok = true;
    try {
        // Lives inside the try block, so it is gone before the tree it borrowed its pointers from
        // is released below.
        Reader reader(baseDir);
        reader.Build(root, out);
        // Moved only after Build has returned, so on failure the caller's list keeps what it held.
        if (pageFiles != nullptr) *pageFiles = std::move(reader.pageFiles);
    } catch (const ManifestError& e) {
        error = e.what();
        ok = false;
    }
    // Reached on success and after a caught ManifestError alike, which is why the handler only
    // sets ok instead of returning.
    json_object_put(root);
    return ok;
}

}  // namespace datafile
