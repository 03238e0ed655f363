// The link tables of a compiled game, built from its units' lists
// (CompiledGame.h), and the data file's side of the same lists.
//
// The game's registration point lists its units in their documented order;
// the rows of each unit follow one another, so a row's number is its place
// in that sequence. From the lists come both the descriptor the runner binds
// (rows, records, the 100000 + row presets, the declared variables first)
// and the data file's chunks that name the rows: SCPT (functions with their
// row and constructor bit), GLOB (the global code rows), OBJT (each object's
// events and their rows), VARI and FUNC (the names the records use). So the
// two cannot drift apart, and Check finds it when a data file was built from
// other lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace vnl {

class GameTables {
public:
    // Builds the tables from units, in order. Problems of the lists (a row
    // name used twice, a row whose record names something else, a record
    // shared by two rows, an event in a script asset or a script asset whose
    // global code is not its first row, an event outside the event numbering)
    // are appended to problems, one line each; false when there was one.
    bool Build(const Unit* const* units, int32_t count, std::string* problems);
    // Build for a game's registration point: the problems, a fault of the
    // game's build, go to the error console.
    bool BuildOrReport(const Unit* const* units, int32_t count);

    // Writes the compiler's presets into every record (100000 + row for the
    // rows' records, 0 for function records, -1 or the fixed slot for
    // variable records) and fills the descriptor with the tables.
    void Fill(QXCDescriptor* descriptor);

    // The data file chunks the lists give, as manifest chunk objects (see
    // tools/datafile/README.md): "SCPT", "GLOB", "VARI", "FUNC", and "OBJT"
    // whose objects carry only "name" and "events" (the data manifest adds
    // the other properties).
    std::string ManifestChunk(const std::string& tag) const;
    // The object units' names, in object index order.
    std::vector<std::string> ObjectNames() const;

    // Compares the tables with a loaded data file: its SCPT and GLOB chunks
    // read from image, and the events of the object table the loader built
    // from it. Every disagreement (a function row without its script, a
    // script that names no row or the wrong one, a constructor bit, the
    // global code list, an event missing or tied to another row) is appended to problems;
    // true when there is none.
    bool Check(const uint8_t* image, size_t imageSize, std::string* problems) const;

    int32_t RowCount() const { return int32_t(m_rows.size()); }
    const QXCScriptRow* Rows() const { return m_rows.data(); }
    // The row of a function name, -1 when no row has it.
    int32_t FindRow(const char* name) const;

private:
    struct RowInfo {
        const Row* row;
        const Unit* unit;
    };
    std::vector<RowInfo> m_info;
    std::vector<QXCScriptRow> m_rows;
    std::vector<QXCVariableRef*> m_variables;        // declared first, then the rest; null-ended
    std::vector<VariableRecord*> m_variableRecords;  // the same, for their presets
    std::vector<QXCFunctionRef*> m_functions;        // null-ended
    std::vector<const Unit*> m_objects;
    uint32_t m_declaredCount = 0;
    uint32_t m_slotCount = 0;
    CallStackFrame* m_callStackHead = nullptr;
};

}  // namespace vnl
