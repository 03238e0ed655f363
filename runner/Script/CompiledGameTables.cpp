/*
 * Turns the row, function and variable lists of the compiled units into the flat tables a
 * QXCDescriptor points at, and compares them with a game data file. Build comes first: it empties
 * the object, gathers the lists and reports inconsistencies, and the position it gives a row is
 * the number the other methods use. Fill then resets the shared records and hands out pointers
 * into this object's own vectors. ManifestChunk writes the same tables as JSON, one chunk tag at a
 * time. Check compares row numbers with the image's chunks and with the objects already loaded, so
 * it needs both Build and object loading behind it.
 */
#include "runner/Script/CompiledGameTables.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "runner/Code/Console.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Object.h"
#include "runner/Script/Code.h"

namespace vnl {

namespace compiled_game_tables {

// A null problems pointer is allowed: the caller then learns of trouble just from the bool result.
void AddProblem(std::string* problems, const std::string& line) {
    if (problems != nullptr) *problems += line + "\n";
}

std::string JsonText(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Without the unsigned cast, a byte above 0x7F would be negative where char is signed and
        // would be escaped as a control character. As it is, such bytes pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool IsBuiltinEventType(int32_t type) { return type >= 0 && type <= 14 && type != 11; }

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    // Copying the bytes avoids an unaligned read, since offsets in the image need not be multiples
    // of four. The value is taken in the host's byte order.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The body of the chunk tag in a game file image (after the FORM header),
// or null.
const uint8_t* FindChunk(const uint8_t* image, size_t size, const char* tag, uint32_t* bodySize) {
    if (image == nullptr || size < 8) return nullptr;
    size_t at = 8;
    while (at + 8 <= size) {
        const uint32_t n = ReadU32(image + at + 4);
        // The loop condition guarantees at + 8 <= size, so this subtraction can't wrap. A chunk
        // whose length runs past the image ends the search, and bodySize stays unwritten.
        if (n > size - at - 8) return nullptr;
        if (std::memcmp(image + at, tag, 4) == 0) {
            *bodySize = n;
            return image + at + 8;
        }
        // A chunk is a four-byte tag, a four-byte length and the body. One at 8 with length 20 is
        // followed by the next at 36.
        at += 8 + size_t(n);
    }
    return nullptr;
}

// The zero-ended text at an image offset, or null.
const char* TextAt(const uint8_t* image, size_t size, uint32_t offset) {
    if (offset == 0 || offset >= size) return nullptr;
    // The zero must be found before the image ends, so that later string functions on the result
    // stay inside it.
    return std::memchr(image + offset, 0, size - offset) != nullptr ? reinterpret_cast<const char*>(image + offset)
                                                                     : nullptr;
}

}  // namespace compiled_game_tables

// Keeps pointers to the units, their rows and their records instead of copying them, so all of
// these must outlive the tables. A problem doesn't stop the run: the remaining rows are still
// gathered and further problems reported, and the result is false.
bool GameTables::Build(const Unit* const* units, int32_t count, std::string* problems) {
    using compiled_game_tables::AddProblem;
    *this = GameTables{};
    bool ok = true;
    auto fail = [&](const std::string& line) {
        AddProblem(problems, line);
        ok = false;
    };

    std::set<std::string> rowNames;
    // Compared by address. Fill writes the row number into the record, so two rows sharing one
    // would leave it with the later number.
    std::set<const QXCFunctionRef*> rowRecords;
    std::vector<VariableRecord*> declared, plain;
    int32_t highestFixed = -1;
    for (int32_t u = 0; u < count; ++u) {
        const Unit* unit = units[u];
        if (unit->isObject) m_objects.push_back(unit);
        for (int32_t i = 0; i < unit->rowCount; ++i) {
            const Row& row = unit->rows[i];
            const std::string where = std::string(unit->asset) + " row " + std::to_string(i) + " (" + row.name + ")";
            if (!rowNames.insert(row.name).second) fail(where + ": the row name is used twice");
            if (row.record == nullptr || std::strcmp(row.record->name, row.name) != 0) {
                fail(where + ": its record names " + (row.record != nullptr ? row.record->name : "nothing"));
            } else if (!rowRecords.insert(row.record).second) {
                fail(where + ": its record belongs to another row too");
            }
            if (row.kind == RowKind::kEvent) {
                if (!unit->isObject) fail(where + ": an event in a script asset");
                if (!compiled_game_tables::IsBuiltinEventType(row.eventType) || row.eventSub < 0) {
                    fail(where + ": not an event of the event numbering");
                }
            } else if (row.kind == RowKind::kGlobalScript) {
                if (unit->isObject || i != 0) fail(where + ": global code comes first in its script asset");
            } else if (unit->isObject && i == 0) {
                fail(where + ": an object's list starts with an event");
            }
            // Pushed even for a row that failed a check, together with exactly one m_rows entry
            // below. That keeps both vectors the same length, so one index serves for both and is
            // the row's number.
            m_info.push_back({&row, unit});
            if (row.kind == RowKind::kEvent) {
                m_rows.emplace_back(row.name, row.event, row.record);
            } else {
                m_rows.emplace_back(row.name, row.script, row.record);
            }
        }
        for (FunctionRecord* f = unit->records->Functions(); f != nullptr; f = f->next) m_functions.push_back(f);
        // Declared variables are set apart so that they can go first in the final list, whatever
        // order the units come in.
        for (VariableRecord* v = unit->records->Variables(); v != nullptr; v = v->next) {
            (v->declared ? declared : plain).push_back(v);
            // A preset of 100000 or more holds a fixed slot: 100007 means slot 7. Smaller presets
            // don't affect the slot count.
            if (v->preset >= 100000) highestFixed = std::max(highestFixed, v->preset - 100000);
        }
    }
    // The null closes the list, so loops over m_functions have to skip it.
    m_functions.push_back(nullptr);
    for (VariableRecord* v : declared) m_variableRecords.push_back(v);
    for (VariableRecord* v : plain) m_variableRecords.push_back(v);
    for (VariableRecord* v : m_variableRecords) m_variables.push_back(v);
    m_variables.push_back(nullptr);
    m_declaredCount = uint32_t(declared.size());
    // Every record could name a slot of its own; fixed slots lie inside the count.
    m_slotCount = std::max<uint32_t>(uint32_t(m_variableRecords.size()), uint32_t(highestFixed + 1));
    if (m_slotCount == 0) m_slotCount = 1;
    return ok;
}

bool GameTables::BuildOrReport(const Unit* const* units, int32_t count) {
    std::string problems;
    const bool ok = Build(units, count, &problems);
    if (!ok) g_ErrorConsole->Output("the compiled game's lists are inconsistent:\n%s", problems.c_str());
    return ok;
}

// The descriptor receives addresses inside this object, so the object must stay in place and must
// not be rebuilt while the descriptor is in use. Calling this again puts the records back to their
// starting values.
void GameTables::Fill(QXCDescriptor* d) {
    for (size_t i = 0; i < m_info.size(); ++i) {
        const Row& row = *m_info[i].row;
        // Row 3 gets index 100003.
        row.record->index = 100000 + int32_t(i);
        if (row.direct != nullptr) MethodCallCache_AddDirectEntry(row.script, row.direct);
    }
    for (QXCFunctionRef* f : m_functions) {
        if (f != nullptr) f->index = 0;
    }
    // Puts back the preset, dropping any slot number stored in the record since.
    for (VariableRecord* v : m_variableRecords) v->slot = v->preset;
    d->gameImage = nullptr;
    d->gameImageSize = 0;
    d->declaredVariableCount = m_declaredCount;
    d->variableSlotCount = m_slotCount;
    d->scriptRowCount = uint32_t(m_rows.size());
    d->variables = m_variables.data();
    d->functions = m_functions.data();
    d->scriptRows = m_rows.data();
    d->callStackHead = &m_callStackHead;
}

// Exact, case-sensitive search from the front. A successful Build has ruled out repeated names, so
// the first match is then the only one.
int32_t GameTables::FindRow(const char* name) const {
    for (size_t i = 0; i < m_info.size(); ++i) {
        if (std::strcmp(m_info[i].row->name, name) == 0) return int32_t(i);
    }
    return -1;
}

std::vector<std::string> GameTables::ObjectNames() const {
    std::vector<std::string> names;
    for (const Unit* u : m_objects) names.push_back(u->asset);
    return names;
}

// An unknown tag isn't an error: the result then holds just the "chunk" key.
std::string GameTables::ManifestChunk(const std::string& tag) const {
    using compiled_game_tables::JsonText;
    std::string out = "{\"chunk\": " + JsonText(tag.c_str());
    // Items are inserted as they are, so each must already be valid JSON.
    auto list = [&](const char* key, const std::vector<std::string>& items) {
        out += std::string(", ") + JsonText(key) + ": [";
        for (size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + items[i];
        out += "]";
    };
    if (tag == "SCPT") {
        std::vector<std::string> scripts;
        for (size_t i = 0; i < m_info.size(); ++i) {
            const Row& row = *m_info[i].row;
            if (row.kind != RowKind::kFunction && row.kind != RowKind::kConstructor) continue;
            // "code" is the row's number in the whole table, not its place among the scripts, so
            // the numbers can have gaps where events or global code stand.
            scripts.push_back("{\"name\": " + JsonText(row.name) + ", \"code\": " + std::to_string(i) +
                              (row.kind == RowKind::kConstructor ? ", \"constructor\": true}" : "}"));
        }
        list("scripts", scripts);
    } else if (tag == "GLOB") {
        std::vector<std::string> codes;
        for (size_t i = 0; i < m_info.size(); ++i) {
            if (m_info[i].row->kind == RowKind::kGlobalScript) codes.push_back(std::to_string(i));
        }
        list("codes", codes);
    } else if (tag == "VARI") {
        std::vector<std::string> names;
        std::set<std::string> seen;
        for (const VariableRecord* v : m_variableRecords) {
            // Several units can carry a record for the same variable; the name is listed once, at
            // its first appearance.
            if (seen.insert(v->name).second) names.push_back("{\"name\": " + JsonText(v->name) + "}");
        }
        out += ", \"global_count\": " + std::to_string(m_declaredCount) +
               ", \"instance_count\": " + std::to_string(names.size() - std::min<size_t>(names.size(), m_declaredCount));
        list("variables", names);
    } else if (tag == "FUNC") {
        std::vector<std::string> names;
        std::set<std::string> seen;
        for (const QXCFunctionRef* f : m_functions) {
            if (f != nullptr && seen.insert(f->name).second) names.push_back("{\"name\": " + JsonText(f->name) + "}");
        }
        list("functions", names);
    } else if (tag == "OBJT") {
        std::vector<std::string> objects;
        for (const Unit* unit : m_objects) {
            std::string events;
            for (size_t i = 0; i < m_info.size(); ++i) {
                const Row& row = *m_info[i].row;
                // Going through the whole table keeps i as the table-wide row number, which the
                // event's "code" needs.
                if (m_info[i].unit != unit || row.kind != RowKind::kEvent) continue;
                events += std::string(events.empty() ? "" : ", ") + "{\"type\": " + std::to_string(row.eventType) +
                          ", \"sub\": " + std::to_string(row.eventSub) + ", \"code\": " + std::to_string(i) + "}";
            }
            objects.push_back("{\"name\": " + JsonText(unit->asset) + ", \"events\": [" + events + "]}");
        }
        list("objects", objects);
    }
    return out + "}";
}

// Works through all three comparisons even after a failure, so one run can report many
// differences. The first two read the image; the last one asks the loaded objects.
bool GameTables::Check(const uint8_t* image, size_t size, std::string* problems) const {
    using compiled_game_tables::AddProblem;
    using compiled_game_tables::ReadU32;
    bool ok = true;
    auto fail = [&](const std::string& line) {
        AddProblem(problems, line);
        ok = false;
    };

    // SCPT: every function row has one script naming it, with its row and
    // constructor bit; every script names a function row.
    uint32_t n = 0;
    // Holds the SCPT entry found for each row, with -1 for none yet.
    std::vector<int32_t> scriptOfRow(m_info.size(), -1);
    if (const uint8_t* body = compiled_game_tables::FindChunk(image, size, "SCPT", &n)) {
        const uint32_t count = n >= 4 ? ReadU32(body) : 0;
        // The count in the file is also limited by the chunk's length, in 64 bits so that a huge
        // count can't overflow. With a length of 12 and a count of 5, entries 0 and 1 are read and
        // entry 2, which would end at 16, stops the loop.
        for (uint32_t s = 0; s < count && 4 + 4 * uint64_t(s) + 4 <= n; ++s) {
            const uint32_t at = ReadU32(body + 4 + 4 * s);
            if (at == 0) continue;
            // Entry offsets count from the start of the image, not of the chunk. Eight bytes are
            // needed there: the name's offset and the code number.
            if (uint64_t(at) + 8 > size) {
                fail("SCPT entry " + std::to_string(s) + " lies outside the file");
                continue;
            }
            const char* name = compiled_game_tables::TextAt(image, size, ReadU32(image + at));
            const uint32_t code = ReadU32(image + at + 4);
            const int32_t row = FindRow(name != nullptr ? name : "");
            const std::string what = "SCPT entry " + std::to_string(s) + " (" + (name ? name : "no name") + ")";
            if (row < 0) {
                fail(what + ": names no row of the compiled game");
                continue;
            }
            const Row& r = *m_info[size_t(row)].row;
            if (r.kind != RowKind::kFunction && r.kind != RowKind::kConstructor) {
                fail(what + ": its row is not a function");
                continue;
            }
            // Noted before the code number is compared, so a script with a wrong number isn't also
            // reported below as missing.
            scriptOfRow[size_t(row)] = int32_t(s);
            // The low 31 bits are the row and the top bit marks a constructor: 0x80000005 is row 5
            // as a constructor.
            if (int32_t(code & 0x7FFFFFFFu) != row) {
                fail(what + ": code " + std::to_string(code & 0x7FFFFFFFu) + ", its row is " + std::to_string(row));
            }
            if (((code & 0x80000000u) != 0) != (r.kind == RowKind::kConstructor)) {
                fail(what + (r.kind == RowKind::kConstructor ? ": the constructor bit is missing"
                                                             : ": marked a constructor, but the row is not one"));
            }
        }
    } else {
        fail("the data file has no SCPT chunk");
    }
    // The other direction: function and constructor rows that no script claimed.
    for (size_t i = 0; i < m_info.size(); ++i) {
        const RowKind kind = m_info[i].row->kind;
        if ((kind == RowKind::kFunction || kind == RowKind::kConstructor) && scriptOfRow[i] < 0) {
            fail(std::string("row ") + std::to_string(i) + " (" + m_info[i].row->name + "): no SCPT entry");
        }
    }

    // GLOB: the global code rows, in order.
    std::vector<uint32_t> expected, found;
    for (size_t i = 0; i < m_info.size(); ++i) {
        if (m_info[i].row->kind == RowKind::kGlobalScript) expected.push_back(uint32_t(i));
    }
    if (const uint8_t* body = compiled_game_tables::FindChunk(image, size, "GLOB", &n)) {
        const uint32_t count = n >= 4 ? ReadU32(body) : 0;
        for (uint32_t k = 0; k < count && 4 + 4 * uint64_t(k) + 4 <= n; ++k) found.push_back(ReadU32(body + 4 + 4 * k));
    }
    // Comparing the vectors covers number, order and values at once. A file without a GLOB chunk
    // leaves found empty, which matches when there are no global code rows.
    if (found != expected) {
        std::string want, got;
        for (uint32_t v : expected) want += " " + std::to_string(v);
        for (uint32_t v : found) got += " " + std::to_string(v);
        fail("GLOB lists" + (got.empty() ? std::string(" nothing") : got) + ", the global code rows are" +
             (want.empty() ? std::string(" none") : want));
    }

    // OBJT, as loaded: each object's events run their rows.
    for (const Unit* unit : m_objects) {
        const int32_t index = Object_FindByName(unit->asset);
        CObject* object = index >= 0 ? Object_FindByIndex(index) : nullptr;
        if (object == nullptr) {
            fail(std::string("object ") + unit->asset + ": not in the data file");
            continue;
        }
        for (size_t i = 0; i < m_info.size(); ++i) {
            const Row& row = *m_info[i].row;
            if (m_info[i].unit != unit || row.kind != RowKind::kEvent) continue;
            const CEvent* event = object->GetEvent(row.eventType, row.eventSub);
            // The owner must be this very object; an event that belongs to a different one doesn't
            // count as its own.
            if (event == nullptr || event->code == nullptr || event->owner != index) {
                fail(std::string(row.name) + ": the object has no such event");
            } else if (event->code->codeIndex != int32_t(i)) {
                fail(std::string(row.name) + ": the event runs row " + std::to_string(event->code->codeIndex) +
                     ", not " + std::to_string(i));
            }
        }
    }
    return ok;
}

}  // namespace vnl
