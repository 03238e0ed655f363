// vn_game_manifest <base manifest> <output manifest>
//
// Writes the manifest of the game's data file: the base manifest of
// game/data with the chunks that name compiled rows generated from the
// game's unit lists. The base lists every chunk in file order; SCPT, GLOB,
// VARI and FUNC stand there as place holders ({"chunk": "SCPT"}) and are
// replaced whole; the objects of OBJT give each object's properties by name,
// and the lists give the objects, their order and their events.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "game/Game.h"

namespace game_manifest {

int Fail(const std::string& message) {
    std::fprintf(stderr, "vn_game_manifest: %s\n", message.c_str());
    return 1;
}

json_object* Parse(const std::string& text) { return json_tokener_parse(text.c_str()); }

}  // namespace game_manifest

int main(int argc, char** argv) {
    using game_manifest::Fail;
    if (argc != 3) return Fail("usage: vn_game_manifest <base manifest> <output manifest>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    json_object* base = game_manifest::Parse(text.str());
    json_object* chunks = nullptr;
    if (base == nullptr || !json_object_object_get_ex(base, "chunks", &chunks) ||
        !json_object_is_type(chunks, json_type_array)) {
        return Fail(std::string(argv[1]) + ": not a manifest with a chunk list");
    }

    vnl::GameTables& tables = Game_Tables();
    std::string problems;
    std::string placed;
    for (size_t i = 0; i < json_object_array_length(chunks); ++i) {
        json_object* chunk = json_object_array_get_idx(chunks, i);
        json_object* tagValue = nullptr;
        if (!json_object_object_get_ex(chunk, "chunk", &tagValue) || !json_object_is_type(tagValue, json_type_string)) {
            continue;
        }
        const std::string tag = json_object_get_string(tagValue);
        if (tag == "SCPT" || tag == "GLOB" || tag == "VARI" || tag == "FUNC") {
            json_object_array_put_idx(chunks, i, game_manifest::Parse(tables.ManifestChunk(tag)));
            placed += tag + " ";
        } else if (tag == "OBJT") {
            json_object* generated = game_manifest::Parse(tables.ManifestChunk("OBJT"));
            json_object* objects = nullptr;
            json_object_object_get_ex(generated, "objects", &objects);
            json_object* given = nullptr;
            json_object_object_get_ex(chunk, "objects", &given);
            // Properties of the base's objects, by name.
            for (size_t k = 0; given != nullptr && k < json_object_array_length(given); ++k) {
                json_object* props = json_object_array_get_idx(given, k);
                json_object* name = nullptr;
                if (!json_object_object_get_ex(props, "name", &name)) return Fail("an OBJT object of the base has no name");
                if (json_object_object_get_ex(props, "events", nullptr)) {
                    return Fail(std::string("object ") + json_object_get_string(name) +
                                ": its events come from the game's lists, not the manifest");
                }
                bool found = false;
                for (size_t j = 0; j < json_object_array_length(objects); ++j) {
                    json_object* object = json_object_array_get_idx(objects, j);
                    json_object* objectName = nullptr;
                    json_object_object_get_ex(object, "name", &objectName);
                    if (std::strcmp(json_object_get_string(objectName), json_object_get_string(name)) != 0) continue;
                    json_object_object_foreach(props, key, value) {
                        if (std::strcmp(key, "name") != 0) json_object_object_add(object, key, json_object_get(value));
                    }
                    found = true;
                }
                if (!found) return Fail(std::string("object ") + json_object_get_string(name) + ": the game has no such object");
            }
            json_object_get(generated);
            json_object_array_put_idx(chunks, i, generated);
            json_object_put(generated);
            placed += "OBJT ";
        }
    }
    for (const char* tag : {"SCPT", "GLOB", "VARI", "FUNC", "OBJT"}) {
        if (placed.find(tag) == std::string::npos) return Fail(std::string("the base manifest has no place for ") + tag);
    }

    std::ofstream out(argv[2], std::ios::binary);
    out << json_object_to_json_string_ext(base, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE) << "\n";
    json_object_put(base);
    if (!out) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
