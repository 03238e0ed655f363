// Builds room chunks with the data file writer and loads them into the room
// table; collects what the loader prints on the error console.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameFile.h"
#include "tools/datafile/DataFileWriter.h"

// Carries room records into the room table: BuildRooms writes them to an image and keeps its
// layout, and Load passes the room chunk along with the whole image to Room_Load. Between the two,
// a test can alter bytes with PutU32 at offsets taken from the layout. RoomLoadTest starts each
// test with a fresh room table and gathers the error console's text in m_errors.
struct RoomFile {
    uint8_t version = uint8_t(datafile::BYTECODE_VERSION_NEWEST);
    std::vector<uint8_t> bytes;
    datafile::FileLayout layout;

    const datafile::ChunkLayout& Chunk() const { return *layout.Find(datafile::TAG_ROOM); }
    uint32_t Record(size_t i) const { return Chunk().records.at(i); }
    // Copies bytes because an offset need not be aligned for a uint32_t. The caller keeps offset +
    // 4 within the image.
    void PutU32(uint64_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, sizeof v); }
    uint32_t U32(uint64_t offset) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    int32_t I32(uint64_t offset) const { return int32_t(U32(offset)); }
    bool Load() {
        const datafile::ChunkLayout& c = Chunk();
        return Room_Load(bytes.data() + c.bodyOffset, c.bodySize, bytes.data(), bytes.size(), version);
    }
};

inline RoomFile BuildRooms(const std::vector<std::optional<datafile::RoomRecord>>& rooms,
                           uint8_t version = uint8_t(datafile::BYTECODE_VERSION_NEWEST)) {
    RoomFile f;
    f.version = version;
    datafile::DataFileWriter w(version);
    w.AddRooms(rooms);
    w.AddStrings();
    f.bytes = w.Finish(&f.layout);
    // A new image, whatever address it got.
    Wad_BeginImage(f.bytes.data());
    // Returning moves the vector at most, so its buffer stays at the address just registered. A
    // copy of the RoomFile has another buffer and needs its own Wad_BeginImage.
    return f;
}

inline datafile::RoomRecord NamedRoom(const char* name) {
    datafile::RoomRecord r;
    r.name = name;
    return r;
}

class RoomLoadTest : public testing::Test {
protected:
    void SetUp() override {
        Room_SetServices(nullptr);
        Room_Init();
        m_savedError = g_ErrorConsole;
        g_ErrorConsole = &m_errors;
        m_savedSuppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;  // runtime errors are only noted
    }
    // Puts the saved globals back and clears the noted error, so nothing carries over into the
    // next test.
    void TearDown() override {
        Room_FreeAll();
        Room_SetServices(nullptr);
        g_ErrorConsole = m_savedError;
        g_ErrorsSuppressed = m_savedSuppressed;
        g_ErrorNotedWhileSuppressed = 0;
    }
    std::string Errors() const { return m_errors.Text(); }

    TErrStreamConsole m_errors;
    tagIConsole* m_savedError = nullptr;
    uint8_t m_savedSuppressed = 0;
};
