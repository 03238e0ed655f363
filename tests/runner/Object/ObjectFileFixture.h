// Builds object chunks with the data file writer and loads them into the
// object table; collects what the loader prints on the error console.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Object/Object.h"
#include "tools/datafile/DataFileWriter.h"

// Turns object records into data file bytes in memory and hands their object chunk to Object_Load.
// BuildObjects keeps the layout beside the bytes, so a test can patch fields with PutU32 before
// calling Load. ObjectLoadTest puts Object_Init and Object_Free around each test and captures both
// consoles.
struct ObjectFile {
    uint8_t version = uint8_t(datafile::BYTECODE_VERSION_NEWEST);
    std::vector<uint8_t> bytes;
    datafile::FileLayout layout;

    const datafile::ChunkLayout& Chunk() const { return *layout.Find(datafile::TAG_OBJT); }
    uint32_t Record(size_t i) const { return Chunk().records.at(i); }
    // The offset counts from the start of the whole file, not of the chunk, and needs four bytes
    // left after it; memcpy allows it to be unaligned.
    void PutU32(uint64_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, sizeof v); }
    uint32_t U32(uint64_t offset) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    // The loader is told the version field, so changing it after the build leaves the bytes as
    // written.
    bool Load() {
        const datafile::ChunkLayout& c = Chunk();
        return Object_Load(bytes.data() + c.bodyOffset, c.bodySize, bytes.data(), bytes.size(), version);
    }
};

inline ObjectFile BuildObjects(const std::vector<std::optional<datafile::ObjectRecord>>& objects,
                               uint8_t version = uint8_t(datafile::BYTECODE_VERSION_NEWEST)) {
    ObjectFile f;
    f.version = version;
    datafile::DataFileWriter w(version);
    w.AddObjects(objects);
    w.AddStrings();
    f.bytes = w.Finish(&f.layout);
    return f;
}

inline datafile::ObjectRecord Obj(const char* name, int32_t parent = -1,
                                  std::vector<datafile::ObjectEvent> events = {}) {
    datafile::ObjectRecord o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

class ObjectLoadTest : public testing::Test {
protected:
    void SetUp() override {
        Object_Init();
        m_savedError = g_ErrorConsole;
        m_savedRelease = g_ReleaseConsole;
        g_ErrorConsole = &m_errors;
        g_ReleaseConsole = &m_release;
    }
    void TearDown() override {
        Object_Free();
        // The globals point at members of this fixture and would dangle after the test if not put
        // back.
        g_ErrorConsole = m_savedError;
        g_ReleaseConsole = m_savedRelease;
    }
    // Text sent to the release console is not included.
    std::string Errors() const { return m_errors.Text(); }

    TErrStreamConsole m_errors;
    TErrStreamConsole m_release;
    tagIConsole* m_savedError = nullptr;
    tagIConsole* m_savedRelease = nullptr;
};
