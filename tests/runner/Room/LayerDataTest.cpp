// Room layers from the game data and across room changes: a hand-made layer
// list read field by field, the tile-data runs, effect descriptions, the
// element order of assets and running rooms, hostile lists, the saved-room
// form, and UI layers kept from room to room.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Runner/GameFile.h"
#include "runner/Sequence/Sequence.h"
#include "tests/runner/Room/RoomFileFixture.h"
#include "tests/support/ByteMutation.h"
#include "tools/datafile/DataFileDump.h"

namespace {

using datafile::LayerRecord;
using datafile::RoomRecord;

// The fixture builds room images in memory, loads them through the game-data path and lets tests
// inspect the resulting layers. Load turns room records into bytes, registers those bytes as the
// game data and loads them. Tests then read the asset with Room_Data, or copy its layers into
// rooms from NewRoom, which the fixture owns. Layers and Elements flatten the linked lists into
// vectors, and Debug returns what was printed to the debug console. The layer id counters and the
// console pointer are process-wide, so SetUp saves them and TearDown puts them back.
class LayerDataTest : public RoomLoadTest {
protected:
    void SetUp() override {
        RoomLoadTest::SetUp();
        Layers_InstallServices();
        m_savedNext = g_LayerNextId;
        m_savedMax = g_LayerMaxDataId;
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &m_debug;
    }
    // The order matters. Rooms go first, while the services and the image are still in place, then
    // the UI layers that clearing a room leaves behind. The console pointer is restored last, so
    // anything printed during the earlier steps still reaches m_debug, and no pointer to this
    // fixture's member outlives it.
    void TearDown() override {
        for (CRoom* r : m_rooms) delete r;
        CLayerManager::FreeKeptUILayers();
        Wad_FirstPass(nullptr, 0);  // forgets the image (and raises, suppressed)
        RoomLoadTest::TearDown();
        Run_SetTransitionServices(nullptr);
        g_LayerNextId = m_savedNext;
        g_LayerMaxDataId = m_savedMax;
        g_DebugConsole = m_savedDebug;
    }
    // Builds and loads rooms, with the image known as the game data.
    RoomFile Load(const std::vector<std::optional<RoomRecord>>& rooms, bool expectOk = true) {
        // The image is kept in a member because Wad_FirstPass receives a bare pointer to its
        // bytes. The caller gets a copy with bytes of its own, so a test that patches the copy
        // must register that copy again before loading it.
        m_file = BuildRooms(rooms);
        Wad_FirstPass(m_file.bytes.data(), m_file.bytes.size());
        // Cleared after the first pass and before the load, so an error noted by the pass isn't
        // taken for one from the load.
        g_ErrorNotedWhileSuppressed = 0;
        EXPECT_EQ(m_file.Load(), expectOk) << Errors();
        return m_file;
    }
    // The room belongs to m_rooms and is deleted in TearDown, so tests must not delete it
    // themselves.
    CRoom* NewRoom() {
        m_rooms.push_back(new CRoom());
        return m_rooms.back();
    }
    // Takes a snapshot in list order so tests can index layers. The pointers still belong to the
    // room and go stale once its layers are cleared.
    static std::vector<CLayer*> Layers(const CRoom* r) {
        std::vector<CLayer*> v;
        for (CLayer* l = r->layers.first; l != nullptr; l = l->next) v.push_back(l);
        return v;
    }
    static std::vector<CLayerElementBase*> Elements(const CLayer* l) {
        std::vector<CLayerElementBase*> v;
        for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) v.push_back(e);
        return v;
    }
    std::string Debug() const { return m_debug.Text(); }

    RoomFile m_file;
    TErrStreamConsole m_debug;
    std::vector<CRoom*> m_rooms;

private:
    int32_t m_savedNext = 0, m_savedMax = 0;
    tagIConsole* m_savedDebug = nullptr;
};

RoomRecord RoomWith(std::vector<LayerRecord> layers) {
    RoomRecord r = NamedRoom("rm");
    r.layers = std::move(layers);
    return r;
}

// --- a hand-made image -----------------------------------------------------------------

struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);  // offset 0 stays "none"
    uint32_t At() const { return uint32_t(bytes.size()); }
    // Appends the value low byte first and returns the offset where it starts. The return value of
    // a record's first field is therefore the offset of the whole record, which is what lists and
    // references store.
    uint32_t U32(uint32_t v) {
        const uint32_t at = At();
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
        return at;
    }
    // Stores the bit pattern, not a converted number: 1.0f becomes the word 0x3F800000.
    uint32_t F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    // Includes the closing NUL and adds no padding, so the words that follow may start at any
    // offset.
    uint32_t Text(const char* s) {
        const uint32_t at = At();
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
    // Overwrites a word already in the image, used for references whose target is written later.
    // The four bytes at this offset must exist, since nothing here grows the vector.
    void Put(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void Byte(uint8_t b) { bytes.push_back(b); }
};

// The head of a layer record as the room data lays it out: name, id, type,
// depth, four floats, visible, effect enabled, effect type, property count.
uint32_t LayerHead(Image& m, uint32_t name, int32_t id, int32_t type, int32_t depth) {
    // The head is twelve words, 48 bytes, and the data of the layer's type must be appended
    // directly after it. The four floats all differ, so a reader that swaps two of them is caught.
    const uint32_t at = m.U32(name);
    m.U32(uint32_t(id));
    m.U32(uint32_t(type));
    m.U32(uint32_t(depth));
    m.F32(1.5f), m.F32(2.5f), m.F32(-1.0f), m.F32(0.25f);
    m.U32(1), m.U32(0), m.U32(0), m.U32(0);
    return at;
}

TEST_F(LayerDataTest, HandMadeListOfEveryTypeIsReadFieldByField) {
    Image m;
    // The strings start at offset 16 and take 11, 6, 7, 7 and 6 bytes with their NULs, so the
    // first layer record begins at offset 53. The reader thus has to cope with unaligned words.
    const uint32_t bgName = m.Text("Background"), tmName = m.Text("Tiles"), sprName = m.Text("spr_el"),
                   txName = m.Text("txt_el"), txText = m.Text("Hello");
    // Type 1: visible, foreground, sprite, htiled, vtiled, stretch, colour,
    // image index, image speed, speed type.
    const uint32_t bg = LayerHead(m, bgName, 7, 1, 300);
    // The colour word holds alpha in its top byte and the blend in the low 24 bits: 0x80112233 is
    // read as blend 0x112233 and alpha 128/255.
    for (uint32_t v : {1u, 1u, 5u, 1u, 0u, 1u, 0x80112233u}) m.U32(v);
    m.F32(2.0f), m.F32(0.5f), m.U32(1);
    // Type 2: two instance ids.
    const uint32_t in = LayerHead(m, 0, 8, 2, 100);
    m.U32(2), m.U32(100001), m.U32(100002);
    // Type 3: tiles, sprites, sequences, particle systems, texts.
    const uint32_t as = LayerHead(m, 0, 9, 3, 200);
    const uint32_t lists = m.At();
    // Five offsets, one for each kind of asset list, all zero for now. The sequence and particle
    // system slots stay zero, which means the layer has no such list.
    for (int k = 0; k < 5; ++k) m.U32(0);
    const uint32_t tileList = m.U32(1);
    // A placeholder for the tile record's offset, which isn't known until the record is written.
    // Each list is a count followed by such offsets, not by the records themselves.
    const uint32_t tileRef = m.U32(0);
    const uint32_t tile = m.At();
    // Nine words from x to the one read back as extra. The last, 0x3F800000, is the bit pattern of
    // 1.0f, so extra must come back as 1.0 and not as a large integer.
    for (uint32_t v : {10u, 20u, 3u, 4u, 5u, 16u, 8u, 50u, 0x3F800000u}) m.U32(v);
    m.F32(2.0f), m.F32(3.0f), m.U32(0xFF0000FFu);
    m.Put(tileRef, tile);
    const uint32_t spriteList = m.U32(1);
    const uint32_t spriteRef = m.U32(0);
    const uint32_t sprite = m.U32(sprName);
    // The position is a signed integer in the data: -30 goes in as its two's complement word and
    // must come back as -30.0f.
    m.U32(2), m.U32(uint32_t(-30)), m.U32(40);
    m.F32(1.0f), m.F32(-1.0f), m.U32(0x40FFFFFFu), m.F32(0.5f), m.U32(1), m.F32(3.0f), m.F32(90.0f);
    m.Put(spriteRef, sprite);
    const uint32_t textList = m.U32(1);
    const uint32_t textRef = m.U32(0);
    const uint32_t text = m.U32(txName);
    m.U32(11), m.U32(12), m.U32(4);
    m.F32(1.0f), m.F32(1.0f), m.F32(0.0f), m.U32(0xFF00FF00u), m.F32(2.0f), m.F32(3.0f), m.U32(txText);
    m.U32(0x0101), m.F32(1.0f), m.F32(2.0f), m.F32(3.0f), m.F32(100.0f), m.F32(50.0f), m.U32(1), m.U32(1), m.U32(4);
    m.Put(textRef, text);
    // Slots are four bytes each, so offsets 0, 4 and 16 are the first, second and fifth list:
    // tiles, sprites and texts.
    m.Put(lists + 0, tileList), m.Put(lists + 4, spriteList), m.Put(lists + 16, textList);
    // Type 4: tileset 2, 3 x 2 cells: 0x83 then 9 (four 9s), then 0x02 and 1, 2.
    const uint32_t tm = LayerHead(m, tmName, 10, 4, 400);
    m.U32(2), m.U32(3), m.U32(2);
    // A header byte with its top bit set repeats the next word (low seven bits + 1) times, so 0x83
    // gives four cells. With the bit clear it copies that many words, so 0x02 gives two. Together
    // they fill the 3 x 2 cells exactly.
    m.Byte(0x83), m.U32(9), m.Byte(0x02), m.U32(1), m.U32(2);
    // Type 6 with an effect: no elements, the effect applies to all below.
    const uint32_t fxType = m.Text("_filter_tint");
    // Written out by hand because LayerHead always stores zero for the effect enabled flag and the
    // effect type, and this layer needs both. The zero name also covers a layer without a name.
    const uint32_t fx = m.U32(0);
    m.U32(11), m.U32(6), m.U32(500), m.F32(0), m.F32(0), m.F32(0), m.F32(0), m.U32(1), m.U32(1);
    m.U32(fxType), m.U32(0);
    // The offsets are listed with depths 300, 100, 200, 400, 500, so the order checked below can
    // only come from sorting by depth, not from keeping the list order.
    const uint32_t list = m.U32(5);
    for (uint32_t l : {bg, in, as, tm, fx}) m.U32(l);

    CRoom* room = NewRoom();
    char why[200] = "";
    Wad_FirstPass(m.bytes.data(), m.bytes.size());
    ASSERT_TRUE(CLayerManager::BuildLayersFromData(room, m.bytes.data(), m.bytes.size(), list, why, sizeof why))
        << why;
    EXPECT_EQ(g_TileGlobalMask, 0x7FFFFFFFu);
    EXPECT_GE(g_LayerMaxDataId, 11);
    // By depth: 100, 200, 300, 400, 500.
    std::vector<CLayer*> layers = Layers(room);
    // An ASSERT, since the indexing below would run past the vector if a layer were missing.
    ASSERT_EQ(layers.size(), 5u);
    std::vector<int32_t> ids;
    for (CLayer* l : layers) ids.push_back(l->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{8, 9, 7, 10, 11}));

    CLayer* b = layers[2];
    EXPECT_STREQ(b->name, "Background");
    EXPECT_FLOAT_EQ(b->xOffset, 1.5f);
    EXPECT_FLOAT_EQ(b->vSpeed, 0.25f);
    EXPECT_EQ(b->fxEnabled, 0);
    ASSERT_EQ(b->elements.count, 1);
    const LayerBackground* g = static_cast<CLayerBackgroundElement*>(b->elements.head)->background;
    EXPECT_EQ(g->spriteIndex, 5);
    EXPECT_TRUE(g->htiled && !g->vtiled && g->stretch && g->foreground);
    EXPECT_EQ(g->blend, 0x112233u);
    EXPECT_NEAR(g->alpha, 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(g->imageIndex, 2.0f);
    EXPECT_EQ(g->speedType, 1);

    std::vector<CLayerElementBase*> inst = Elements(layers[0]);
    ASSERT_EQ(inst.size(), 2u);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(inst[0])->instanceId, 100002);  // inserted at the head
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(inst[0])->instance, nullptr);

    std::vector<CLayerElementBase*> assets = Elements(layers[1]);
    ASSERT_EQ(assets.size(), 3u);  // text, sprite, tile: each one went in at the head
    auto* t = static_cast<CLayerTileElement*>(assets[2]);
    ASSERT_EQ(t->Kind(), eLayerElement_Tile);
    EXPECT_EQ(t->visible, 1);
    EXPECT_FLOAT_EQ(t->x, 10.0f);
    EXPECT_EQ(t->spriteIndex, 3);
    EXPECT_EQ(t->left, 4);
    EXPECT_EQ(t->height, 8);
    EXPECT_FLOAT_EQ(t->extra, 1.0f);
    EXPECT_FLOAT_EQ(t->yScale, 3.0f);
    EXPECT_EQ(t->blend, 0x0000FFu);
    EXPECT_FLOAT_EQ(t->alpha, 1.0f);
    auto* s = static_cast<CLayerSpriteElement*>(assets[1]);
    ASSERT_EQ(s->Kind(), eLayerElement_Sprite);
    EXPECT_STREQ(s->name, "spr_el");
    EXPECT_FLOAT_EQ(s->x, -30.0f);
    EXPECT_FLOAT_EQ(s->yScale, -1.0f);
    EXPECT_NEAR(s->alpha, 64 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(s->imageSpeed, 0.5f);
    EXPECT_FLOAT_EQ(s->frameHead, 3.0f);
    EXPECT_FLOAT_EQ(s->angle, 90.0f);
    auto* x = static_cast<CLayerTextElement*>(assets[0]);
    ASSERT_EQ(x->Kind(), eLayerElement_Text);
    EXPECT_STREQ(x->text, "Hello");
    EXPECT_EQ(x->font, 4);
    EXPECT_EQ(x->blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(x->yOrigin, 3.0f);
    EXPECT_EQ(x->alignment, 0x0101u);
    EXPECT_FLOAT_EQ(x->paragraphSpacing, 3.0f);
    EXPECT_FLOAT_EQ(x->frameHeight, 50.0f);
    EXPECT_TRUE(x->wrap);
    EXPECT_EQ(x->wrapMode, 1);
    EXPECT_EQ(x->origin, 4);

    auto* map = static_cast<CLayerTilemapElement*>(layers[3]->elements.head);
    ASSERT_EQ(map->Kind(), eLayerElement_Tilemap);
    EXPECT_STREQ(map->name, "Tiles");
    EXPECT_EQ(map->tilesetIndex, 2);
    EXPECT_EQ(map->width, 3);
    EXPECT_EQ(map->height, 2);
    ASSERT_NE(layers[4]->effectInfo, nullptr);
    EXPECT_STREQ(layers[4]->effectInfo->typeName, "_filter_tint");
    EXPECT_EQ(layers[4]->effectInfo->singleLayer, 0);
    EXPECT_EQ(layers[4]->elements.count, 0);

    // The running copy decodes the cells: four 9s, then 1 and 2.
    CRoom* running = NewRoom();
    // Copying reverses the elements inside a layer but keeps the layers themselves in depth order,
    // so index 3 is still the tile map layer.
    CLayerManager::CopyLayers(running, room);
    auto* cells = static_cast<CLayerTilemapElement*>(Layers(running)[3]->elements.head);
    ASSERT_NE(cells->tiles, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(cells->tiles, cells->tiles + 6), (std::vector<uint32_t>{9, 9, 9, 9, 1, 2}));
    // The decoder prints a message when the runs don't yield exactly the expected number of cells,
    // so an empty console shows the six cells were matched exactly.
    EXPECT_EQ(Debug(), "");
}

// Covers both kinds of run at their largest sizes and each way the runs can disagree with the
// wanted count. A repeat header holds its length less one and reaches 128, while a copy header
// holds its length as it is and stops at 127.
TEST(TilemapRuns, DecodeTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> runs;
        int32_t count;
        std::vector<uint32_t> words;  // what lands in the destination
        const char* message;          // on the debug console, "" none
    };
    auto w = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The largest copy run: header byte 127 followed by the words 1 to 127, each different so a
    // misplaced word shows.
    std::vector<uint8_t> copy127{127};
    std::vector<uint32_t> seq127;
    for (uint32_t k = 0; k < 127; ++k) {
        auto b = w(k + 1);
        copy127.insert(copy127.end(), b.begin(), b.end());
        seq127.push_back(k + 1);
    }
    // In the messages sz is the expected count less the words the runs produced. An overshooting
    // run still counts in full, giving 2 - 4 = -2, though only two words are stored. A negative
    // count stores nothing and is reported, while a zero count is silent.
    const Case cases[] = {
        {"repeat", cat({{0x83}, w(7)}), 4, {7, 7, 7, 7}, ""},
        {"copy", cat({{0x02}, w(5), w(6)}), 2, {5, 6}, ""},
        {"repeat 128", cat({{0xFF}, w(3)}), 128, std::vector<uint32_t>(128, 3), ""},
        {"copy 127", copy127, 127, seq127, ""},
        {"overshooting run", cat({{0x83}, w(7)}), 2, {7, 7}, "size mismatch got 4 expected 2 - sz=-2\n"},
        {"too short", cat({{0x81}, w(1)}), 3, {1, 1}, "size mismatch got 2 expected 3 - sz=1\n"},
        {"source ends inside a run", cat({{0x03}, w(1)}), 3, {1}, "size mismatch got 1 expected 3 - sz=2\n"},
        {"negative count", cat({{0x83}, w(7)}), -5, {}, "size mismatch got 0 expected -5 - sz=-5\n"},
        {"zero count", cat({{0x83}, w(7)}), 0, {}, ""},
    };
    // The loop below uses only EXPECT checks, which don't leave the test, so the restore after it
    // is always reached and the global never keeps pointing at a dead local console.
    tagIConsole* saved = g_DebugConsole;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TErrStreamConsole debug;
        g_DebugConsole = &debug;
        // A negative count becomes zero here, because converting -5 straight to size_t would ask
        // for an enormous vector.
        const size_t room = c.count > 0 ? size_t(c.count) : 0;
        std::vector<uint32_t> out(room + 4, 0xDEADBEEF);  // guard words past count
        Tilemap_DecodeRLE(c.runs.data(), c.runs.size(), out.data(), c.count);
        // Only the words the runs supply are compared. For the short cases, what happens to the
        // rest of the wanted cells isn't checked.
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + long(c.words.size())), c.words);
        for (size_t k = room; k < out.size(); ++k) EXPECT_EQ(out[k], 0xDEADBEEFu) << "word " << k;
        EXPECT_EQ(std::string(debug.Text()), c.message);
    }
    g_DebugConsole = saved;
}

TEST(TilemapRuns, WriterRunsRoundTrip) {
    std::vector<uint32_t> words;
    for (int k = 0; k < 300; ++k) words.push_back(5);     // 128 + 128 + 44 repeats
    for (uint32_t k = 0; k < 260; ++k) words.push_back(k);  // 127 + 127 + 6 copies
    words.push_back(9);
    // The input is long enough that the writer has to split both kinds of run at their limits. The
    // last 44 repeats, for example, need the header 0x80 + 43 = 0xAB.
    std::vector<uint8_t> runs = datafile::EncodeTileRuns(words);
    std::vector<uint32_t> out(words.size());
    tagIConsole* saved = g_DebugConsole;
    TErrStreamConsole debug;
    g_DebugConsole = &debug;
    Tilemap_DecodeRLE(runs.data(), runs.size(), out.data(), int32_t(out.size()));
    g_DebugConsole = saved;
    EXPECT_EQ(out, words);
    EXPECT_EQ(std::string(debug.Text()), "");
    size_t bytes = 0;
    // Measuring walks the runs without a destination and reports how many source bytes they take.
    // That must equal what the writer made, and with one byte missing from the final run it must
    // fail.
    EXPECT_TRUE(Tilemap_MeasureRLE(runs.data(), runs.size(), int32_t(words.size()), &bytes));
    EXPECT_EQ(bytes, runs.size());
    EXPECT_FALSE(Tilemap_MeasureRLE(runs.data(), runs.size() - 1, int32_t(words.size()), &bytes));
}

// A room record's own sequence list (count, then ids, at any alignment):
// the room gets a "Sequence" layer at depth 0 holding, in list order, an
// element at (0, 0) for each id naming a sequence; other ids are skipped. An
// empty list adds nothing, and a list past the file's end fails the load.
TEST_F(LayerDataTest, ARoomsSequenceListGivesItASequenceLayer) {
    auto* first = new CSequence();
    auto* third = new CSequence();
    // Slot 1 is null on purpose: it is inside the loaded range but names no sequence.
    CSequenceManager::SetLoaded({first, nullptr, third});
    std::vector<uint8_t> image(1, 0xEE);  // the list starts at an odd offset
    auto put = [&](int32_t v) {
        for (int k = 0; k < 4; ++k) image.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    };
    const uint32_t list = uint32_t(image.size());
    // The first 6 is the count. Of the ids 2, 1, 0, -1, 3, 2, id 1 hits the null slot, -1 is
    // negative and 3 is past the last slot, which leaves 2, 0, 2. The repeated 2 must give a
    // second element.
    for (int32_t v : {6, 2, 1, 0, -1, 3, 2}) put(v);
    const uint32_t empty = uint32_t(image.size());
    put(0);
    // The count claims 1000 ids but a single word follows it.
    const uint32_t tooLong = uint32_t(image.size());
    put(1000);
    put(0);

    const RoomServices& services = Room_Services();
    ASSERT_NE(services.loadSequences, nullptr);
    CRoom* room = NewRoom();
    ASSERT_TRUE(services.loadSequences(room, image.data(), image.size(), list));
    std::vector<CLayer*> layers = Layers(room);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_STREQ(layers[0]->name, "Sequence");
    EXPECT_EQ(layers[0]->depth, 0);
    // The new layer's id must be covered by the highest data id, like the ids that come from layer
    // records.
    EXPECT_GE(g_LayerMaxDataId, layers[0]->id);
    std::vector<int32_t> ids;
    for (CLayerElementBase* e : Elements(layers[0])) {
        ASSERT_EQ(e->type, eLayerElement_Sequence);
        auto* q = static_cast<CLayerSequenceElement*>(e);
        ids.push_back(q->sequenceIndex);
        EXPECT_EQ(q->instanceId, -1);
        EXPECT_EQ(q->x, 0.0f);
        EXPECT_EQ(q->y, 0.0f);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 0, 2}));

    CRoom* none = NewRoom();
    EXPECT_TRUE(services.loadSequences(none, image.data(), image.size(), empty));
    EXPECT_TRUE(Layers(none).empty());
    CRoom* cut = NewRoom();
    EXPECT_FALSE(services.loadSequences(cut, image.data(), image.size(), tooLong));
    // Here the list starts two bytes before the end, so not even its four-byte count fits.
    EXPECT_FALSE(services.loadSequences(cut, image.data(), image.size(), uint32_t(image.size()) - 2));
    // Neither failure may leave a half-filled "Sequence" layer in the room.
    EXPECT_TRUE(Layers(cut).empty());
    CSequenceManager::Clear();
}

TEST_F(LayerDataTest, EffectPropertiesGroupByNameAndReadColours) {
    LayerRecord l;
    l.name = "fx";
    l.type = datafile::layer::TYPE_EFFECT;
    l.effectType = "_filter_colourise";
    l.effectProperties = {
        {1, "g_Colour", "#80FF0000"},
        {1, "g_Colour", "#FF000000"},
        {2, "g_Texture", "pic.png"},  // skipped
        {0, "g_Amount", "0.25"},
        {2, "g_Texture", "spr_noise"},
        {0, "g_Amount", "0.5"},  // the name again, apart from its first run
    };
    Load({RoomWith({l})});
    CLayer* layer = Room_Data(0)->layers.first;
    ASSERT_NE(layer, nullptr);
    const LayerEffectInfo* info = layer->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->typeName, "_filter_colourise");
    // Parameters stand in the order in which a name first gives a usable value. "pic.png" is
    // skipped, so g_Texture counts only from "spr_noise" and comes after g_Amount. The two
    // separate runs of g_Amount join into one parameter with two values.
    ASSERT_EQ(info->paramCount, 3);  // never more than the distinct names
    const LayerEffectParam& colour = info->params[0];
    EXPECT_STREQ(colour.name, "g_Colour");
    EXPECT_EQ(colour.type, 1);
    // Two colours of four floats each, stored one after the other.
    ASSERT_EQ(colour.count, 8);
    // The byte pairs of the text come out in reverse order, each divided by 255: "#80FF0000" gives
    // 0, 0, 1, 128/255. Alpha is therefore the fourth float, and f[7] is the alpha of the second
    // colour.
    const float* f = static_cast<const float*>(colour.values);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 0.0f);
    EXPECT_FLOAT_EQ(f[2], 1.0f);
    EXPECT_NEAR(f[3], 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(f[7], 1.0f);
    const LayerEffectParam& amount = info->params[1];
    EXPECT_STREQ(amount.name, "g_Amount");
    ASSERT_EQ(amount.count, 2);
    EXPECT_FLOAT_EQ(static_cast<const float*>(amount.values)[1], 0.5f);
    const LayerEffectParam& texture = info->params[2];
    // The type number changes on loading: a texture property is 2 in the data but 4 in the
    // parameter.
    EXPECT_EQ(texture.type, 4);
    ASSERT_EQ(texture.count, 1);
    EXPECT_STREQ(static_cast<char* const*>(texture.values)[0], "spr_noise");
}

TEST_F(LayerDataTest, AssetOrderIsReversedAndRunningRoomsGetTheDataOrderWithStableIds) {
    LayerRecord l;
    l.name = "Assets";
    l.id = 40;
    l.type = datafile::layer::TYPE_ASSETS;
    for (const char* n : {"A", "B", "C"}) {
        datafile::LayerSpriteRecord s;
        s.name = n;
        l.sprites.push_back(s);
    }
    Load({RoomWith({l})});
    auto names = [](const CLayer* layer) {
        std::string s;
        for (CLayerElementBase* e : Elements(layer)) s += e->name;
        return s;
    };
    auto elementIds = [](const CLayer* layer) {
        std::vector<int32_t> v;
        for (CLayerElementBase* e : Elements(layer)) v.push_back(e->id);
        return v;
    };
    CRoom* asset = Room_Data(0);
    // Building adds each element at the head of the list, so A, B, C in the data end up as C, B,
    // A.
    EXPECT_EQ(names(asset->layers.first), "CBA");
    CRoom* first = NewRoom();
    CLayerManager::CopyLayers(first, asset);
    // Copying walks the asset and adds at the head again, and the second reversal brings back the
    // data order.
    EXPECT_EQ(names(first->layers.first), "ABC");
    EXPECT_EQ(first->layers.first->id, 40);
    CRoom* second = NewRoom();
    CLayerManager::CopyLayers(second, asset);
    EXPECT_EQ(second->layers.first->id, 40);
    // Both rooms copy the same asset, and its elements must carry the same ids in each copy. Code
    // holding an element id can then find the element again when the room is entered another time.
    EXPECT_EQ(elementIds(second->layers.first), elementIds(first->layers.first));
    // The id comes from the first room, but the lookup must find the second room's own element and
    // not the one it was copied from.
    EXPECT_EQ(CLayerManager::GetElementFromID(second, elementIds(first->layers.first)[0]),
              second->layers.first->elements.head);
    // A copy of a copy has the source's order again.
    CRoom* third = NewRoom();
    CLayerManager::CopyLayers(third, first);
    EXPECT_EQ(names(third->layers.first), "CBA");
}

// The copy makes the very instance the draw pass runs layer scripts with, and
// room end frees it.
TEST_F(LayerDataTest, CopyingAScriptedLayerMakesTheDrawPassScriptInstance) {
    LayerRecord l;
    l.name = "Scripted";
    l.type = datafile::layer::TYPE_INSTANCES;
    Load({RoomWith({l})});
    CRoom* asset = Room_Data(0);
    ASSERT_NE(asset->layers.first, nullptr);
    CRoom* plain = NewRoom();
    CLayerManager::CopyLayers(plain, asset);
    EXPECT_EQ(Layer_PeekScriptInstance(), nullptr) << "no script, no instance";
    // Keeps the asset's unset script value so it can be put back at the end, because the loaded
    // asset is shared data that lasts beyond this test's steps.
    const RValue none = asset->layers.first->beginScript;
    RValue_FromReal(&asset->layers.first->beginScript, 3);
    CRoom* copy = NewRoom();
    CLayerManager::CopyLayers(copy, asset);
    // Peek only reports an existing instance, as the null result for the unscripted copy shows.
    // The instance found here was therefore made by the copy, and Layer_GetScriptInstance must
    // return that one instead of making another.
    CInstance* made = Layer_PeekScriptInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Layer_GetScriptInstance(), made);
    CLayerManager::EndRoomLayers(copy);
    EXPECT_EQ(Layer_PeekScriptInstance(), nullptr);
    asset->layers.first->beginScript = none;
}

TEST_F(LayerDataTest, HostileLayerListsFailTheRoomWithAMessage) {
    struct Case {
        const char* name;
        void (*make)(LayerRecord&);
        const char* expected;
    };
    // In the second case 65536 x 65536 is 2^32, which wraps to 0 in 32 bits and would pass for an
    // empty map if multiplied that way. In the third, the single byte 0x05 promises five words and
    // none follow.
    const Case cases[] = {
        {"negative tile map", [](LayerRecord& l) { l.tilesWide = -2, l.tilesHigh = 3; }, "negative size"},
        {"cell count overflows", [](LayerRecord& l) { l.tilesWide = 65536, l.tilesHigh = 65536; }, "too large"},
        {"runs past the file", [](LayerRecord& l) { l.tilesWide = 1000, l.tilesHigh = 1000, l.encodedTiles = std::vector<uint8_t>{0x05}; },
         "runs past the end"},
        {"NaN offset", [](LayerRecord& l) { l.xOffset = std::nanf(""); }, "its offset is not a finite number"},
        {"infinite speed", [](LayerRecord& l) { l.vSpeed = -INFINITY; }, "its speed is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors pile up over the cases, so only the text added after this point is searched.
        const size_t before = Errors().size();
        LayerRecord l;
        l.name = "Ground";
        l.type = datafile::layer::TYPE_TILES;
        l.tileset = 0;
        c.make(l);
        Room_Init();
        // The false makes Load itself check that the room was refused.
        Load({RoomWith({l})}, false);
        const std::string e = Errors().substr(before);
        EXPECT_NE(e.find("ROOM: room 0"), std::string::npos) << e;
        EXPECT_NE(e.find("\"Ground\""), std::string::npos) << e;
        EXPECT_NE(e.find(c.expected), std::string::npos) << e;
    }
    // A missing tile set gives a layer without a tile map.
    LayerRecord none;
    none.type = datafile::layer::TYPE_TILES;
    none.tileset = -1;
    // The negative width would fail the room if it were checked. The load succeeds, which shows
    // that a missing tile set skips the tile map before its size is looked at.
    none.tilesWide = -5;
    Room_Init();
    Load({RoomWith({none})});
    ASSERT_NE(Room_Data(0)->layers.first, nullptr);
    EXPECT_EQ(Room_Data(0)->layers.first->elements.count, 0);
}

TEST_F(LayerDataTest, CutListsAreRefusedByLoaderAndDump) {
    LayerRecord l;
    l.name = "Inst";
    l.type = datafile::layer::TYPE_INSTANCES;
    l.instances = {1, 2, 3};
    RoomFile f = Load({RoomWith({l})});
    std::ostringstream ok;
    EXPECT_EQ(datafile::DumpDataFile(f.bytes.data(), f.bytes.size(), ok).errors, 0u) << ok.str();
    EXPECT_NE(ok.str().find("instances (3): 1 2 3"), std::string::npos) << ok.str();
    // The instance count of the layer raised past the end of the file.
    const uint32_t listAt = f.U32(f.Record(0) + datafile::room::LAYERS);
    // Skips the list's count word to reach the offset of the first layer.
    const uint32_t layerAt = f.U32(listAt + 4);
    // For an instance layer the word right after the head is the instance count. 0x10000000 ids of
    // four bytes would need 1 GiB, far more than the file holds.
    f.PutU32(layerAt + datafile::layer::HEAD_SIZE, 0x10000000);
    Room_Init();
    // The patched bytes live in the local copy, so they have to be registered in place of the
    // image Load registered.
    Wad_FirstPass(f.bytes.data(), f.bytes.size());
    EXPECT_FALSE(f.Load());
    EXPECT_NE(Errors().find("instance ids do not fit"), std::string::npos) << Errors();
    std::ostringstream bad;
    EXPECT_GT(datafile::DumpDataFile(f.bytes.data(), f.bytes.size(), bad).errors, 0u);
}

TEST_F(LayerDataTest, SavedLayerRoundTripsANonSquareTilemapUntransposed) {
    CRoom* room = NewRoom();
    CLayer* l = CLayerManager::AddLayer(room, 10, "Saved", kLayerKindRoom);
    auto* map = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
    map->tilesetIndex = 3;
    ASSERT_TRUE(Tilemap_Resize(map, 3, 2));
    // The cell at column x, row y has index y * 3 + x, so the second row starts with 13. Unequal
    // sides are needed here, as a square map would hide swapped width and height.
    for (uint32_t k = 0; k < 6; ++k) map->tiles[k] = 10 + k;  // row by row
    map->mask = 0x1234;
    CLayerManager::AddElement(room, l, map, false);
    auto* tile = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
    tile->visible = 1;
    tile->spriteIndex = 2;
    tile->extra = 4.5f;
    CLayerManager::AddElement(room, l, tile, false);
    RValue_FromReal(&l->beginScript, 7);

    // Starts with one byte and grows as the layer is written, so the record's size needn't be
    // known.
    IBuffer b(1, buffer_grow, 1);
    CLayerManager::WriteLayer(l, &b);
    const uint32_t written = b.m_UsedSize;
    b.m_Position = 0;
    CRoom* back = NewRoom();
    ASSERT_TRUE(CLayerManager::ReadLayer(back, &b));
    // The reader must stop exactly where the writer did. Otherwise whatever follows the layer in a
    // saved room would be read from the wrong place.
    EXPECT_EQ(b.m_Position, written);
    CLayer* r = back->layers.first;
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "Saved");
    EXPECT_EQ(r->depth, 10);
    EXPECT_TRUE(CLayerManager::HasBeginScript(r));
    EXPECT_NE(Layer_PeekScriptInstance(), nullptr);
    CLayerTilemapElement* m = nullptr;
    CLayerTileElement* t = nullptr;
    // The elements are found by kind, so the test doesn't depend on the order in which the saved
    // form restores them.
    for (CLayerElementBase* e : Elements(r)) {
        if (e->Kind() == eLayerElement_Tilemap) m = static_cast<CLayerTilemapElement*>(e);
        if (e->Kind() == eLayerElement_Tile) t = static_cast<CLayerTileElement*>(e);
    }
    ASSERT_NE(m, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m->width, 3);
    EXPECT_EQ(m->height, 2);
    EXPECT_EQ(std::vector<uint32_t>(m->tiles, m->tiles + 6), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(m->mask, 0x1234u);
    EXPECT_FLOAT_EQ(t->extra, 4.5f);
    EXPECT_EQ(t->visible, 1);
    // Reading a layer with a script makes the shared script instance, and no room end runs here to
    // free it.
    Layer_FreeScriptInstance();

    // Cut anywhere, the record is refused and the position kept.
    for (uint32_t cut : {4u, 40u, written - 1}) {
        SCOPED_TRACE(cut);
        // A fixed buffer of exactly this size can't grow, so the reader runs into the end at the
        // cut.
        IBuffer part(int32_t(cut), buffer_fixed, 1);
        part.m_Position = 0;
        for (uint32_t k = 0; k < cut; ++k) {
            RValue v;
            RValue_FromReal(&v, static_cast<uint8_t*>(b.m_pData)[k]);
            part.Write(eBuffer_U8, &v);
        }
        part.m_Position = 0;
        CRoom* none = NewRoom();
        EXPECT_FALSE(CLayerManager::ReadLayer(none, &part));
        // A refused read rewinds to where it began and leaves no partly read layer in the room.
        EXPECT_EQ(part.m_Position, 0u);
        EXPECT_EQ(none->layers.count, 0);
    }
}

TEST_F(LayerDataTest, SavedLayerWithNonFiniteNumbersIsRefusedNamingTheLayer) {
    // Two cases spoil the layer itself and two spoil its tile map. In all four the message must
    // name the layer and say which number was bad.
    struct Case {
        const char* name;
        void (*spoil)(CLayer*, CLayerTilemapElement*);
        const char* expected;
    } cases[] = {
        {"NaN x offset", [](CLayer* l, CLayerTilemapElement*) { l->xOffset = std::nanf(""); }, "its offset"},
        {"infinite v speed", [](CLayer* l, CLayerTilemapElement*) { l->vSpeed = INFINITY; }, "its speed"},
        {"NaN map frame", [](CLayer*, CLayerTilemapElement* m) { m->frame = std::nanf(""); }, "tile map frame"},
        {"infinite map x", [](CLayer*, CLayerTilemapElement* m) { m->x = -INFINITY; }, "tile map position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRoom* room = NewRoom();
        CLayer* l = CLayerManager::AddLayer(room, 10, "Spoilt", kLayerKindRoom);
        auto* map = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
        map->tilesetIndex = 0;
        // A valid 2 x 2 map, so the spoilt number is the only reason for the refusal.
        ASSERT_TRUE(Tilemap_Resize(map, 2, 2));
        CLayerManager::AddElement(room, l, map, false);
        c.spoil(l, map);
        IBuffer b(1, buffer_grow, 1);
        // Writing doesn't check the numbers, so the bad value reaches the buffer and the refusal
        // has to come from ReadLayer.
        CLayerManager::WriteLayer(l, &b);
        b.m_Position = 0;
        const size_t before = Debug().size();
        CRoom* back = NewRoom();
        EXPECT_FALSE(CLayerManager::ReadLayer(back, &b));
        EXPECT_EQ(b.m_Position, 0u);
        EXPECT_EQ(back->layers.count, 0);
        const std::string said = Debug().substr(before);
        EXPECT_NE(said.find("\"Spoilt\""), std::string::npos) << said;
        EXPECT_NE(said.find(c.expected), std::string::npos) << said;
        EXPECT_NE(said.find("not a finite number"), std::string::npos) << said;
    }
}

TEST_F(LayerDataTest, UiLayersOutliveClearingAndMoveIntoTheNextRoom) {
    CRoom* room = NewRoom();
    CLayerManager::AddLayer(room, 0, "Room", kLayerKindRoom);
    CLayer* ui = CLayerManager::AddLayer(room, -100, "Ui", kLayerKindUiGui);
    auto* s = CLayerManager::NewSpriteElement();
    const int32_t element = CLayerManager::AddElement(room, ui, s, false);
    // Clearing removes both layers from the room, but only the room layer is lost. The UI layer
    // goes to the kept list, where it waits for the next room.
    CLayerManager::ClearLayers(room);
    EXPECT_EQ(room->layers.count, 0);
    EXPECT_EQ(CLayerManager::KeptUILayerCount(), 1);
    CRoom* next = NewRoom();
    CLayerManager::AddLayer(next, 5, "Other", kLayerKindRoom);
    CLayerManager::MoveUILayersToRoom(next);
    EXPECT_EQ(CLayerManager::KeptUILayerCount(), 0);
    ASSERT_EQ(next->layers.first, ui);  // UI layers stand first
    EXPECT_EQ(CLayerManager::GetLayerFromID(next, ui->id), ui);
    // The same pointers come back under the same ids, so the layer and its element were moved, not
    // copied, and the new room's lookups know them.
    EXPECT_EQ(CLayerManager::GetElementFromID(next, element), s);
    // A persistent room hands them on the same way.
    CLayerManager::KeepUILayers(next);
    // Only the UI layer leaves and "Other" stays. The room must also forget the id, or a lookup
    // would return a layer it no longer holds. TearDown frees the layer that is left on the kept
    // list.
    EXPECT_EQ(next->layers.count, 1);
    EXPECT_EQ(CLayerManager::GetLayerFromID(next, ui->id), nullptr);
    EXPECT_EQ(CLayerManager::KeptUILayerCount(), 1);
}

TEST_F(LayerDataTest, MutatedLayerListsAreLoadedOrRefusedAndCopiesStayInBounds) {
    LayerRecord tiles;
    tiles.name = "Tiles";
    tiles.type = datafile::layer::TYPE_TILES;
    tiles.tileset = 0;
    tiles.tilesWide = 5;
    tiles.tilesHigh = 4;
    // Dividing by 3 gives 0, 0, 0, 1, 1, 1 and so on up to 6, 6, so the encoded tiles contain
    // repeats for the mutation to spoil.
    for (uint32_t k = 0; k < 20; ++k) tiles.tileData.push_back(k / 3);
    LayerRecord assets;
    assets.name = "Assets";
    assets.type = datafile::layer::TYPE_ASSETS;
    assets.tiles.resize(2);
    assets.sprites.resize(2);
    assets.texts.resize(1);
    assets.texts[0].text = "text";
    LayerRecord fx;
    fx.type = datafile::layer::TYPE_EFFECT;
    fx.effectType = "fx";
    fx.effectProperties = {{1, "c", "#FF00FF00"}, {0, "a", "1"}, {2, "t", "tex"}};
    LayerRecord inst;
    inst.instances = {1, 2};
    RoomFile base = BuildRooms({RoomWith({tiles, assets, fx, inst})});
    const uint32_t from = base.U32(base.Record(0) + datafile::room::LAYERS);
    const uint64_t rounds = FuzzIterations(1500);
    // The generator is seeded explicitly, so the same seed and number of rounds give the same
    // sequence of random numbers.
    std::mt19937 rng(uint32_t(FuzzSeed(0x1A7Eu)));
    uint64_t loaded = 0, refused = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
        // Each round starts from the good image, so damage doesn't build up until every room is
        // refused.
        RoomFile f = base;
        MutateBytes(f.bytes, from, rng, from);
        Wad_FirstPass(f.bytes.data(), f.bytes.size());
        Room_Init();
        const bool ok = f.Load();
        ok ? ++loaded : ++refused;
        // A load can succeed and still leave no room at index 0, hence the null check.
        if (ok && Room_Data(0) != nullptr) {
            // The copy lives only in this block, so it is destroyed before Room_FreeAll frees the
            // asset it was copied from.
            CRoom copy;
            CLayerManager::CopyLayers(&copy, Room_Data(0));
            for (CLayer* l = copy.layers.first; l != nullptr; l = l->next) {
                for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
                    if (e->Kind() != eLayerElement_Tilemap) continue;
                    auto* t = static_cast<CLayerTilemapElement*>(e);
                    if (t->tiles != nullptr) {
                        // Widened before multiplying, since a mutated width and height could
                        // overflow 32 bits.
                        ASSERT_GE(int64_t(t->width) * t->height, 1);
                    }
                }
            }
        }
        Room_FreeAll();
    }
    // Each outcome must make up more than a twentieth of the rounds, which is more than 75 of
    // 1500. Without this the loop could pass with every image refused and no copy ever made.
    EXPECT_GT(loaded, rounds / 20);
    EXPECT_GT(refused, rounds / 20);
}

TEST_F(LayerDataTest, ASavedRoomRefusedAfterItsLayersKeepsNoLayers) {
    CRoom* room = NewRoom();
    CLayerManager::AddLayer(room, 3, "One", kLayerKindRoom);
    CLayerManager::AddLayer(room, 4, "Two", kLayerKindRoom);
    IBuffer b(1, buffer_grow, 1);
    ASSERT_TRUE(room->WriteToBuffer(&b));
    const uint32_t size = b.m_UsedSize;
    // Whole, it reads back with both layers.
    b.m_Position = 0;
    CRoom* whole = NewRoom();
    ASSERT_TRUE(whole->ReadFromBuffer(&b, false));
    EXPECT_EQ(whole->layers.count, 2);
    // Without its last instance count it is refused, and the layers read go.
    IBuffer cut(int32_t(size - 4), buffer_fixed, 1);  // reads stop at its size
    // Copies all but the last four bytes, one at a time, which fills the smaller buffer exactly.
    for (uint32_t k = 0; k + 4 < size; ++k) {
        RValue v;
        RValue_FromReal(&v, static_cast<uint8_t*>(b.m_pData)[k]);
        cut.Write(eBuffer_U8, &v);
    }
    cut.m_Position = 0;
    CRoom* part = NewRoom();
    EXPECT_FALSE(part->ReadFromBuffer(&cut, false));
    // Both layers come before the missing count in the record and had already been read, so the
    // failure has to take them out again. The lookup by name must not find them either.
    EXPECT_EQ(part->layers.count, 0);
    EXPECT_EQ(CLayerManager::GetLayerFromName(part, "One"), nullptr);
}

}  // namespace
