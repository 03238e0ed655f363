// Robin Hood hash maps: the member map and the general map in its three
// keyings, checked against std::unordered_map and against the table's own
// invariants; MurmurHash3 against published answers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MurmurHash3.h"

namespace {

// ---------------------------------------------------------------------------
// Helpers

// Multiplicative inverse of an odd number modulo 2^32 (Newton iteration).
constexpr uint32_t InverseMod32(uint32_t a) {
    uint32_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2u - a * x;
    return x;
}

uint32_t Rotr(uint32_t x, int r) { return (x >> r) | (x << (32 - r)); }
uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Builds an 8-byte text (no NUL inside) whose MurmurHash3 (seed 0) masked to
// 31 bits is 0, by running the hash backwards from a chosen result over the
// second 4-byte block: every step of the algorithm is invertible.
std::string TextWithZeroHash(int variant) {
    int found = 0;
    for (uint32_t n = 0; n < 100000; ++n) {
        char prefix[5];
        std::snprintf(prefix, sizeof prefix, "k%03u", n % 1000);
        prefix[0] = static_cast<char>('k' + n / 1000);
        uint32_t k1;
        std::memcpy(&k1, prefix, 4);
        k1 = Rotl(k1 * 0xCC9E2D51u, 15) * 0x1B873593u;
        const uint32_t afterFirst = Rotl(k1, 13) * 5u + 0xE6546B64u;
        for (uint32_t target : {0u, 0x80000000u}) {
            uint32_t h = target;  // undo the final mix
            h ^= h >> 16;
            h *= InverseMod32(0xC2B2AE35u);
            h ^= (h >> 13) ^ (h >> 26);
            h *= InverseMod32(0x85EBCA6Bu);
            h ^= h >> 16;
            h ^= 8u;  // length
            h = Rotr((h - 0xE6546B64u) * InverseMod32(5u), 13);
            uint32_t block = h ^ afterFirst;
            block = Rotr(block * InverseMod32(0x1B873593u), 15) * InverseMod32(0xCC9E2D51u);
            char bytes[4];
            std::memcpy(bytes, &block, 4);
            if (bytes[0] && bytes[1] && bytes[2] && bytes[3] && found++ == variant) {
                return std::string(prefix, 4) + std::string(bytes, 4);
            }
        }
    }
    return {};
}

// Int keys whose HashMap_HashInt masked to 31 bits is 0.
constexpr int32_t kIntZeroHashA = static_cast<int32_t>((0u - 1u) * InverseMod32(0x9E3779B1u));
constexpr int32_t kIntZeroHashB = static_cast<int32_t>((0x80000000u - 1u) * InverseMod32(0x9E3779B1u));

// A pointer whose HashMap_HashPointer is 0: (p >> 6) * 7 + 1 = 0 in 32 bits.
// The low 6 bits and the bits above 38 do not enter the hash.
const uintptr_t kPointerZeroHash = uintptr_t((0u - 1u) * InverseMod32(7u)) << 6;

void* Ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }

// The hash a bucket must hold for a key of raw hash h: 31 bits, 0 taken as 1.
uint32_t Expected31(uint32_t h) { return (h & 0x7FFFFFFFu) != 0 ? (h & 0x7FFFFFFFu) : 1u; }

// Checks the layout invariants of a Robin Hood table: the count matches the
// occupied buckets, each entry holds its key's stored hash, and walking
// forward the displacement grows by at most one and is 0 after an empty
// bucket (which is what lets lookups stop early).
template <class E, class HashOf>
void ExpectRobinHoodTable(const E* entries, int32_t capacity, int32_t count, HashOf hashOf) {
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    auto disp = [&](uint32_t i) { return (i - (entries[i].hash & mask)) & mask; };
    int32_t occupied = 0;
    for (uint32_t i = 0; i < uint32_t(capacity); ++i) {
        const uint32_t j = (i + 1) & mask;
        if (entries[i].hash == 0) {
            if (entries[j].hash != 0) {
                ASSERT_EQ(disp(j), 0u) << "bucket " << j << " after an empty bucket";
            }
            continue;
        }
        ++occupied;
        ASSERT_EQ(entries[i].hash, hashOf(entries[i].key)) << "bucket " << i;
        if (entries[j].hash != 0) {
            ASSERT_LE(disp(j), disp(i) + 1) << "bucket " << j;
        }
    }
    ASSERT_EQ(occupied, count);
}

// ---------------------------------------------------------------------------
// MurmurHash3

TEST(MurmurHash3, PublishedAnswers) {
    struct Case {
        const char* data;
        size_t length;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0, 0x00000000u},
        {"", 0, 1, 0x514E28B7u},
        {"", 0, 0xFFFFFFFFu, 0x81F16F39u},
        {"\0\0\0\0", 4, 0, 0x2362F9DEu},
        {"\xff\xff\xff\xff", 4, 0, 0x76293B50u},
        {"!Ce\x87", 4, 0, 0xF55B516Bu},
        {"!Ce", 3, 0, 0x7E4A8634u},
        {"!C", 2, 0, 0xA0F7B07Au},
        {"!", 1, 0, 0x72661CF4u},
        {"a", 1, 0x9747B28Cu, 0x7FA09EA6u},
        {"aaaa", 4, 0x9747B28Cu, 0x5A97808Au},
        {"abcd", 4, 0x9747B28Cu, 0xF0478627u},
        {"Hello, world!", 13, 0x9747B28Cu, 0x24884CBAu},
        {"Hello, world!", 13, 1234, 0xFAF6CDB3u},
        {"The quick brown fox jumps over the lazy dog", 43, 0x9747B28Cu, 0x2FA826CDu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MurmurHash3_x86_32(c.data, c.length, c.seed), c.hash) << '"' << c.data << "\" seed " << c.seed;
    }
}

TEST(MurmurHash3, UnalignedInputGivesTheSameHash) {
    alignas(8) char buffer[64] = {};
    const char* text = "The quick brown fox jumps over the lazy dog";
    std::memcpy(buffer + 3, text, 43);
    EXPECT_EQ(MurmurHash3_x86_32(buffer + 3, 43, 0x9747B28Cu), 0x2FA826CDu);
}

// ---------------------------------------------------------------------------
// Hash functions of the general map

TEST(HashMapHashes, FormulasAndMasking) {
    EXPECT_EQ(HashMap_HashString("Hello, world!"), MurmurHash3_x86_32("Hello, world!", 13, 0) & 0x7FFFFFFFu);
    EXPECT_EQ(HashMap_HashString(""), 0u);
    EXPECT_EQ(HashMap_HashPointer(nullptr), 1u);
    EXPECT_EQ(HashMap_HashPointer(Ptr(0x1000)), 0x40u * 7u + 1u);
    EXPECT_EQ(HashMap_HashPointer(Ptr(0x103F)), HashMap_HashPointer(Ptr(0x1000)));  // low 6 bits ignored
    EXPECT_EQ(HashMap_HashInt(0), 1u);
    EXPECT_EQ(HashMap_HashInt(1), 0x9E3779B2u);
    // The same hash is also written 1 - k * 0x61C8864F.
    std::mt19937 rng(7);
    for (int n = 0; n < 100; ++n) {
        const int32_t k = static_cast<int32_t>(rng());
        EXPECT_EQ(HashMap_HashInt(k), 1u - static_cast<uint32_t>(k) * 0x61C8864Fu);
    }
    // The zero-hash keys the tests below rely on.
    EXPECT_EQ(HashMap_HashInt(kIntZeroHashA) & 0x7FFFFFFFu, 0u);
    EXPECT_EQ(HashMap_HashInt(kIntZeroHashB) & 0x7FFFFFFFu, 0u);
    EXPECT_EQ(HashMap_HashPointer(Ptr(kPointerZeroHash)) & 0x7FFFFFFFu, 0u);
    for (int v = 0; v < 3; ++v) {
        const std::string t = TextWithZeroHash(v);
        ASSERT_EQ(t.size(), 8u);
        EXPECT_EQ(std::strlen(t.c_str()), 8u);
        EXPECT_EQ(HashMap_HashString(t.c_str()), 0u) << t;
    }
    EXPECT_EQ(HashMap_StoredHash(0), 1u);
    EXPECT_EQ(HashMap_StoredHash(0x80000000u), 1u);
    EXPECT_EQ(HashMap_StoredHash(0x80000005u), 5u);
    EXPECT_EQ(HashMap_StoredHash(6), 6u);
}

// ---------------------------------------------------------------------------
// VariableMap

RValue* Cell(uintptr_t n) { return reinterpret_cast<RValue*>(n * 16 + 0x10000); }

uint32_t SlotHash(int32_t slot) { return (static_cast<uint32_t>(slot) + 1u) & 0x7FFFFFFFu; }

TEST(VariableMap, StartsWithEightClearedBuckets) {
    VariableMap map;
    EXPECT_EQ(map.capacity, 8);
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.mask, 7);
    EXPECT_EQ(map.growThreshold, 4);
    ASSERT_NE(map.entries, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(map.entries[i].hash, 0u);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.begin(), map.end());
}

TEST(VariableMap, GrowsOnTheInsertionMadeWhileHoldingFive) {
    VariableMap map;
    for (int32_t s = 0; s < 5; ++s) {
        map.Insert(s * 8, Cell(s));  // all in one cluster
        EXPECT_EQ(map.capacity, 8) << "after insertion " << s + 1;
    }
    map.Insert(100, Cell(100));
    EXPECT_EQ(map.capacity, 16);
    EXPECT_EQ(map.mask, 15);
    EXPECT_EQ(map.growThreshold, 9);
    EXPECT_EQ(map.count, 6);
    for (int32_t s = 0; s < 5; ++s) EXPECT_EQ(map.Find(s * 8), Cell(s));
    EXPECT_EQ(map.Find(100), Cell(100));
    ExpectRobinHoodTable(map.entries, map.capacity, map.count, SlotHash);
}

TEST(VariableMap, ReplacingKeepsTheCount) {
    VariableMap map;
    for (int32_t s = 0; s < 4; ++s) map.Insert(s * 8, Cell(s));
    for (int32_t s = 0; s < 4; ++s) map.Insert(s * 8, Cell(s + 50));
    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(map.capacity, 8);
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(map.Find(s * 8), Cell(s + 50));
    ExpectRobinHoodTable(map.entries, map.capacity, map.count, SlotHash);
}

TEST(VariableMap, RemovalShiftsTheDisplacedEntriesBack) {
    VariableMap map;
    // Homes: slot 0 -> 1, slot 8 -> 1, slot 16 -> 1, slot 3 -> 4.
    map.Insert(0, Cell(0));
    map.Insert(8, Cell(8));
    map.Insert(16, Cell(16));
    map.Insert(3, Cell(3));
    ASSERT_EQ(map.entries[1].key, 0);
    ASSERT_EQ(map.entries[2].key, 8);
    ASSERT_EQ(map.entries[3].key, 16);
    ASSERT_EQ(map.entries[4].key, 3);

    map.Remove(0);
    EXPECT_EQ(map.count, 3);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.entries[1].key, 8);
    EXPECT_EQ(map.entries[2].key, 16);
    EXPECT_EQ(map.entries[3].hash, 0u);  // the shift stopped before slot 3, which is at home
    EXPECT_EQ(map.entries[4].key, 3);
    EXPECT_EQ(map.Find(8), Cell(8));
    EXPECT_EQ(map.Find(16), Cell(16));
    EXPECT_EQ(map.Find(3), Cell(3));

    map.Remove(12345);  // absent: no-op
    EXPECT_EQ(map.count, 3);
}

TEST(VariableMap, AbsentLookupStopsAtARicherResident) {
    VariableMap map;
    map.Insert(0, Cell(0));  // bucket 1
    map.Insert(1, Cell(1));  // bucket 2
    map.Insert(2, Cell(2));  // bucket 3
    // Plant slot 8 (home 1) in bucket 4, where no insertion would put it: a
    // lookup that walked the whole cluster would find it, one that stops
    // when its steps exceed the resident's displacement (bucket 2) does not.
    map.entries[4] = VariableMapEntry{Cell(8), 8, SlotHash(8)};
    EXPECT_EQ(map.Find(8), nullptr);
    EXPECT_EQ(map.Find(2), Cell(2));
}

TEST(VariableMap, InvalidSlotsAreNeverStoredNorFound) {
    VariableMap map;
    map.Insert(0, Cell(0));
    map.Insert(0x7FFFFFFE, Cell(1));  // the largest valid slot: hash 0x7FFFFFFF
    for (int32_t bad : {-1, -2, INT32_MIN, INT32_MAX}) {
        map.Insert(bad, Cell(99));
        EXPECT_EQ(map.Find(bad), nullptr) << bad;
        map.Remove(bad);
    }
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(map.Find(0), Cell(0));
    EXPECT_EQ(map.Find(0x7FFFFFFE), Cell(1));
    ExpectRobinHoodTable(map.entries, map.capacity, map.count, SlotHash);
}

TEST(VariableMap, RebuildAtANewCapacity) {
    VariableMap map;
    for (int32_t s = 0; s < 4; ++s) map.Insert(s, Cell(s));
    VariableMapEntry* old = map.entries;
    const int32_t oldCapacity = map.capacity;
    map.capacity = 24;  // not a power of two: rounded up
    map.Rebuild();
    EXPECT_EQ(map.capacity, 32);
    EXPECT_EQ(map.mask, 31);
    EXPECT_EQ(map.growThreshold, 19);
    EXPECT_EQ(map.count, 0);
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash) map.Insert(old[i].key, old[i].value);
    HashMap_FreeEntries(old);
    EXPECT_EQ(map.count, 4);
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(map.Find(s), Cell(s));
}

// An object's member map keeps its first entries inside itself: it starts
// as the plain map does, and growing moves every entry to an allocated array
// (freed with the map; the address sanitizer build checks both courses).
TEST(VariableMap, FirstEntriesInsideStartThereAndMoveOutOnGrowth) {
    VariableMap map(VariableMap::FirstEntriesInside{});
    EXPECT_EQ(map.capacity, 8);
    EXPECT_EQ(map.mask, 7);
    EXPECT_EQ(map.growThreshold, 4);
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.entries, map.firstEntries);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(map.entries[i].hash, 0u);
    EXPECT_EQ(map.begin(), map.end());
    for (int32_t s = 0; s < 5; ++s) map.Insert(s * 8, Cell(s));
    EXPECT_TRUE(map.EntriesInside());
    map.Remove(8);
    map.Insert(8, Cell(8));
    map.Insert(100, Cell(100));
    EXPECT_FALSE(map.EntriesInside());
    EXPECT_EQ(map.capacity, 16);
    EXPECT_EQ(map.count, 6);
    EXPECT_EQ(map.Find(0), Cell(0));
    EXPECT_EQ(map.Find(8), Cell(8));
    for (int32_t s = 2; s < 5; ++s) EXPECT_EQ(map.Find(s * 8), Cell(s));
    EXPECT_EQ(map.Find(100), Cell(100));
    ExpectRobinHoodTable(map.entries, map.capacity, map.count, SlotHash);
}

// The random walk runs on both forms of the map.
void RandomOperationsMatchAnOracle(VariableMap& map) {
    std::mt19937 rng(12345);
    std::unordered_map<int32_t, RValue*> oracle;
    // Slots 16 apart share a home bucket up to capacity 16, and runs of
    // consecutive slots make long clusters.
    auto randomSlot = [&] { return int32_t(rng() % 6) * 16 + int32_t(rng() % 10) + (rng() % 8 == 0 ? 1000 : 0); };
    for (int op = 0; op < 4000; ++op) {
        const int32_t s = randomSlot();
        const uint32_t kind = rng() % 10;
        if (kind < 6) {
            RValue* c = Cell(rng() % 100000);
            map.Insert(s, c);
            oracle[s] = c;
        } else {
            map.Remove(s);
            oracle.erase(s);
        }
        ASSERT_EQ(map.count, int32_t(oracle.size())) << "op " << op;
        ASSERT_LE(map.count, map.growThreshold + 1);
        ExpectRobinHoodTable(map.entries, map.capacity, map.count, SlotHash);
        for (const auto& [slot, cell] : oracle) ASSERT_EQ(map.Find(slot), cell) << "slot " << slot << " op " << op;
        if (op % 16 == 0) {
            for (int32_t probe = 0; probe < 1200; ++probe)
                ASSERT_EQ(map.Find(probe) != nullptr, oracle.count(probe) == 1) << probe;
        }
    }
    int32_t visited = 0;
    for (const VariableMapEntry& e : map) {
        ++visited;
        EXPECT_EQ(oracle.at(e.key), e.value);
    }
    EXPECT_EQ(visited, map.count);
}

TEST(VariableMap, RandomOperationsMatchAnOracle) {
    VariableMap plain;
    RandomOperationsMatchAnOracle(plain);
    VariableMap inside(VariableMap::FirstEntriesInside{});
    RandomOperationsMatchAnOracle(inside);
}

// ---------------------------------------------------------------------------
// The general map

TEST(GeneralHashMap, StartsEmptyAndGrowsOnTheSixthInsertion) {
    IntHashMap map;
    EXPECT_EQ(map.capacity, 8);
    EXPECT_EQ(map.mask, 7);
    EXPECT_EQ(map.growThreshold, 4);
    EXPECT_EQ(map.lowThreshold, 3);
    EXPECT_EQ(map.longestProbe, 0);
    EXPECT_EQ(map.release, nullptr);
    EXPECT_EQ(map.Count(), 0);
    for (int32_t k = 0; k < 5; ++k) {
        map.Insert(k, k * 10);
        EXPECT_EQ(map.capacity, 8);
    }
    map.Insert(5, 50);
    EXPECT_EQ(map.capacity, 16);
    EXPECT_EQ(map.growThreshold, 9);
    EXPECT_EQ(map.lowThreshold, 6);
    EXPECT_EQ(map.Count(), 6);
    for (int32_t k = 0; k < 6; ++k) {
        ASSERT_NE(map.Find(k), nullptr);
        EXPECT_EQ(*map.Find(k), k * 10);
    }
    EXPECT_EQ(map.Find(6), nullptr);
}

// Owner hashes for the probe-length tests: keys below 100 all go home to
// bucket 5; the others to distinct buckets from 30 on.
uint32_t ClusterHash(int32_t k) { return k < 100 ? 5u : uint32_t(k - 100 + 30); }

TEST(GeneralHashMap, LongProbeGrowsTheMapOnceAboveFortyPercent) {
    struct Case {
        int32_t clustered;  // keys sharing one home bucket
        bool grows;
    };
    // 18 keys at one home: the last insertion walks 17 steps.
    for (const Case c : {Case{18, true}, Case{17, false}}) {
        IntHashMap map(64, ClusterHash);
        ASSERT_EQ(map.growThreshold, 38);
        ASSERT_EQ(map.lowThreshold, 25);
        for (int32_t k = 0; k < c.clustered; ++k) map.Insert(k, k);
        EXPECT_EQ(map.longestProbe, c.clustered - 1);
        int32_t next = 100;
        while (map.Count() < 26) map.Insert(next++, 0);
        EXPECT_EQ(map.capacity, 64) << "no growth while count <= 25";
        map.Insert(next++, 0);  // made while the map holds 26 (> 25, below 38)
        EXPECT_EQ(map.capacity, c.grows ? 128 : 64) << c.clustered;
        EXPECT_EQ(map.Count(), 27);
        for (int32_t k = 0; k < c.clustered; ++k) ASSERT_NE(map.Find(k), nullptr) << k;
        for (int32_t k = 100; k < next; ++k) ASSERT_NE(map.Find(k), nullptr) << k;
        ExpectRobinHoodTable(map.entries, map.capacity, map.count,
                             [](int32_t k) { return Expected31(ClusterHash(k)); });
    }
}

TEST(GeneralHashMap, AbsentLookupStopsAtARicherResident) {
    IntHashMap map(8, ClusterHash);
    map.Insert(100, 1);  // hash 30: bucket 6
    map.Insert(101, 2);  // bucket 7
    map.Insert(102, 3);  // bucket 0
    // Plant key 1 (home 5) in bucket 1, beyond richer residents.
    map.entries[1] = IntMap::Entry{7, 1, ClusterHash(1)};
    map.entries[5] = IntMap::Entry{8, 2, ClusterHash(2)};  // key 2 at home 5
    map.count += 2;
    EXPECT_EQ(map.Find(1), nullptr);
    ASSERT_NE(map.Find(2), nullptr);
    EXPECT_EQ(*map.Find(2), 8);
}

// Records the calls of a release callback.
struct ReleaseCall {
    const void* keyField;
    const void* entry;
    std::string key;
    int32_t value;
};
std::vector<ReleaseCall> g_releaseCalls;

void RecordRelease(const char** key, StringMap::Entry* entry) {
    g_releaseCalls.push_back({key, entry, *key, entry->value});
}

TEST(GeneralHashMap, ReplaceAndRemoveCallTheReleaseCallback) {
    g_releaseCalls.clear();
    StringHashMap map(8, RecordRelease);
    const char first[] = "alpha";
    const char second[] = "alpha";  // equal text, different storage
    map.Insert(first, 1);
    map.Insert("beta", 2);
    EXPECT_TRUE(g_releaseCalls.empty());

    map.Insert(second, 3);
    EXPECT_EQ(map.Count(), 2);
    ASSERT_EQ(g_releaseCalls.size(), 1u);
    const auto* entry = static_cast<const StringMap::Entry*>(g_releaseCalls[0].entry);
    EXPECT_EQ(g_releaseCalls[0].keyField, &entry->key);
    EXPECT_EQ(g_releaseCalls[0].key, "alpha");
    EXPECT_EQ(g_releaseCalls[0].value, 1);
    EXPECT_EQ(entry->key, second) << "the new key replaces the old one";
    EXPECT_EQ(HashMap_FindString(&map, "alpha"), 3);

    EXPECT_TRUE(map.Remove("alpha"));
    ASSERT_EQ(g_releaseCalls.size(), 2u);
    EXPECT_EQ(g_releaseCalls[1].key, "alpha");
    EXPECT_EQ(g_releaseCalls[1].value, 3);
    EXPECT_FALSE(map.Remove("alpha"));
    EXPECT_EQ(g_releaseCalls.size(), 2u);
    EXPECT_EQ(HashMap_FindString(&map, "alpha"), -1);
    EXPECT_EQ(HashMap_FindString(&map, "beta"), 2);
    EXPECT_EQ(map.Count(), 1);
}

// Owned key texts: the release callback frees them (the sanitizer build
// catches a double or missing free).
void FreeOwnedKey(const char** key, StringMap::Entry*) { std::free(const_cast<char*>(*key)); }

TEST(GeneralHashMap, StringKeysMatchAnOracle) {
    std::vector<std::string> pool;
    for (int v = 0; v < 3; ++v) pool.push_back(TextWithZeroHash(v));
    pool.push_back("");
    for (int n = 0; n < 120; ++n) pool.push_back("name_" + std::to_string(n));
    std::mt19937 rng(99);
    StringHashMap map(8, FreeOwnedKey);
    std::unordered_map<std::string, int32_t> oracle;
    auto storedHash = [](const char* k) { return Expected31(MurmurHash3_x86_32(k, std::strlen(k), 0)); };
    for (int op = 0; op < 4000; ++op) {
        const std::string& key = pool[rng() % (op < 2000 ? pool.size() : 10)];
        if (rng() % 10 < 6) {
            const int32_t value = int32_t(rng() % 1000);
            map.Insert(strdup(key.c_str()), value);
            oracle[key] = value;
        } else {
            EXPECT_EQ(map.Remove(key.c_str()), oracle.erase(key) == 1);
        }
        ASSERT_EQ(map.Count(), int32_t(oracle.size()));
        ExpectRobinHoodTable(map.entries, map.capacity, map.count, storedHash);
        if (op % 8 == 0) {
            for (const std::string& k : pool) {
                auto it = oracle.find(k);
                ASSERT_EQ(HashMap_FindString(&map, k.c_str()), it == oracle.end() ? -1 : it->second) << k;
            }
        }
    }
    for (auto& e : map) std::free(const_cast<char*>(e.key));
}

TEST(GeneralHashMap, PointerKeysMatchAnOracle) {
    // Objects 16 bytes apart: four share each hash. Plus keys whose hash is 0
    // (stored as 1, like null's).
    std::vector<uintptr_t> pool = {kPointerZeroHash, kPointerZeroHash + 8, kPointerZeroHash | (uintptr_t(1) << 40), 0};
    for (uintptr_t n = 0; n < 100; ++n) pool.push_back(0x7F0000001000u + n * 16);
    std::mt19937 rng(5);
    PointerHashMap map;
    std::unordered_map<uintptr_t, uintptr_t> oracle;
    for (int op = 0; op < 4000; ++op) {
        const uintptr_t key = pool[rng() % pool.size()];
        if (rng() % 10 < 6) {
            const uintptr_t value = rng();
            HashMap_InsertPointer(&map, Ptr(key), Ptr(value));
            oracle[key] = value;
        } else {
            EXPECT_EQ(HashMap_RemovePointer(&map, Ptr(key)), oracle.erase(key) == 1);
        }
        ASSERT_EQ(map.Count(), int32_t(oracle.size()));
        ASSERT_TRUE(map.count <= map.growThreshold + 1);
        ExpectRobinHoodTable(map.entries, map.capacity, map.count,
                             [](void* k) { return Expected31(uint32_t(uintptr_t(k) >> 6) * 7u + 1u); });
        if (op % 8 == 0) {
            for (uintptr_t k : pool) {
                void** v = map.Find(Ptr(k));
                auto it = oracle.find(k);
                ASSERT_EQ(v != nullptr, it != oracle.end()) << std::hex << k;
                if (v) {
                    ASSERT_EQ(*v, Ptr(it->second));
                }
            }
        }
    }
}

uint32_t QuarterHash(int32_t k) { return uint32_t(k) / 4u; }  // four keys per home, in runs

TEST(GeneralHashMap, IntKeysMatchAnOracle) {
    for (IntHashMap::HashFn hash : {IntHashMap::HashFn(HashMap_HashInt), IntHashMap::HashFn(QuarterHash)}) {
        std::vector<int32_t> pool = {kIntZeroHashA, kIntZeroHashB, 0, -1, INT32_MIN, INT32_MAX};
        for (int32_t k = 1; k < 150; ++k) pool.push_back(k);
        std::mt19937 rng(31);
        IntHashMap map(8, hash);
        std::unordered_map<int32_t, int64_t> oracle;
        for (int op = 0; op < 4000; ++op) {
            const int32_t key = pool[rng() % pool.size()];
            if (rng() % 10 < 6) {
                const int64_t value = int64_t(rng()) << 20;
                map.Insert(key, value);
                oracle[key] = value;
            } else {
                EXPECT_EQ(map.Remove(key), oracle.erase(key) == 1);
            }
            ASSERT_EQ(map.Count(), int32_t(oracle.size()));
            ExpectRobinHoodTable(map.entries, map.capacity, map.count,
                                 [hash](int32_t k) { return Expected31(hash(k)); });
            if (op % 8 == 0) {
                for (int32_t k : pool) {
                    int64_t* v = map.Find(k);
                    auto it = oracle.find(k);
                    ASSERT_EQ(v != nullptr, it != oracle.end()) << k;
                    if (v) {
                        ASSERT_EQ(*v, it->second);
                    }
                }
            }
        }
    }
}

TEST(GeneralHashMap, RemovePointerIfSetIgnoresNullMapAndKey) {
    PointerHashMap map;
    PointerMap* set = &map;
    PointerMap* none = nullptr;
    HashMap_InsertPointer(set, nullptr, Ptr(1));  // null is a storable key
    HashMap_InsertPointer(set, Ptr(0x1000), Ptr(2));
    HashMap_RemovePointerIfSet(&none, Ptr(0x1000));
    HashMap_RemovePointerIfSet(&set, nullptr);
    EXPECT_EQ(map.Count(), 2);
    HashMap_RemovePointerIfSet(&set, Ptr(0x1000));
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Find(Ptr(0x1000)), nullptr);
    ASSERT_NE(map.Find(nullptr), nullptr);
}

TEST(GeneralHashMap, RebuildShrinksByReinsertion) {
    PointerHashMap map(64);
    for (uintptr_t n = 0; n < 30; ++n) HashMap_InsertPointer(&map, Ptr(0x5000 + n * 64), Ptr(n));
    for (uintptr_t n = 15; n < 30; ++n) HashMap_RemovePointer(&map, Ptr(0x5000 + n * 64));
    ASSERT_EQ(map.capacity, 64);

    PointerMap::Entry* old = map.entries;
    const int32_t oldCapacity = map.capacity;
    map.capacity = 32;
    HashMap_Rebuild<void*, void*>(&map);
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.mask, 31);
    EXPECT_EQ(map.growThreshold, 19);
    EXPECT_EQ(map.lowThreshold, 12);
    EXPECT_EQ(map.longestProbe, 0);
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash) HashMap_InsertPointer(&map, old[i].key, old[i].value);
    HashMap_FreeEntries(old);
    EXPECT_EQ(map.Count(), 15);
    EXPECT_EQ(map.capacity, 32);
    for (uintptr_t n = 0; n < 30; ++n) {
        void** v = map.Find(Ptr(0x5000 + n * 64));
        ASSERT_EQ(v != nullptr, n < 15) << n;
        if (v) {
            EXPECT_EQ(*v, Ptr(n));
        }
    }
}

}  // namespace

namespace {

void* NoEntries(size_t) { return nullptr; }

// The memory manager's own refusal: it reports, then answers null.
void* RefusedEntries(size_t) { return MemoryManager::Alloc(SIZE_MAX - 8, __FILE__, __LINE__, true); }

}  // namespace

// A map made while no entry array can be had holds no null array: the
// failure goes through the memory manager's report, lookups, walks and
// removals find nothing, insertions are dropped until memory returns, and the
// map then grows and works.
TEST(HashMapCreation, AFailedAllocationIsReportedAndLeavesAnEmptyUsableMap) {
    RValue cells[4] = {};
    const int raised = g_ErrorRaiseCount;
    testing::internal::CaptureStdout();
    HashMap_SetAllocOverride(RefusedEntries);
    VariableMap vars;
    IntHashMap ints(16);
    StringHashMap texts(8);
    PointerHashMap pointers(8);
    IntMap cleared;
    HashMap_InitInt(&cleared, 8);
    vars.Insert(7, &cells[0]);
    ints.Insert(7, 70);
    texts.Insert("hp", 1);
    pointers.Insert(&cells[0], &cells[1]);
    HashMap_SetAllocOverride(nullptr);
    testing::internal::GetCapturedStdout();  // the totals the report prints

    EXPECT_GE(g_ErrorRaiseCount, raised + 5) << "every refused array is reported";
    EXPECT_NE(std::string(g_LastErrorMessage).find("Memory allocation failed"), std::string::npos);
    for (const void* entries : {static_cast<const void*>(vars.entries), static_cast<const void*>(ints.entries),
                                static_cast<const void*>(texts.entries), static_cast<const void*>(pointers.entries),
                                static_cast<const void*>(cleared.entries)})
        EXPECT_NE(entries, nullptr);
    EXPECT_EQ(vars.Find(7), nullptr);
    EXPECT_EQ(ints.Find(7), nullptr);
    EXPECT_EQ(texts.Find("hp"), nullptr);
    EXPECT_EQ(pointers.Find(&cells[0]), nullptr);
    EXPECT_EQ(HashMap_FindInt(&cleared, 7), -1);
    EXPECT_EQ(vars.count + ints.Count() + texts.Count() + pointers.Count() + cleared.count, 0);
    int walked = 0;
    for (const auto& e : vars) walked += e.key >= 0;
    for (const auto& e : ints) walked += e.key >= 0;
    EXPECT_EQ(walked, 0);
    vars.Remove(7);
    EXPECT_FALSE(ints.Remove(7));
    EXPECT_FALSE(texts.Remove("hp"));

    // With memory again the next insertion grows the map.
    for (int32_t k = 0; k < 20; ++k) {
        vars.Insert(k, &cells[k % 4]);
        ints.Insert(k, k * 10);
        HashMap_InsertInt(&cleared, k, k);
    }
    texts.Insert("hp", 1);
    pointers.Insert(&cells[0], &cells[1]);
    EXPECT_EQ(vars.count, 20);
    EXPECT_EQ(ints.Count(), 20);
    EXPECT_EQ(cleared.count, 20);
    for (int32_t k = 0; k < 20; ++k) {
        EXPECT_EQ(vars.Find(k), &cells[k % 4]) << k;
        ASSERT_NE(ints.Find(k), nullptr) << k;
        EXPECT_EQ(*ints.Find(k), k * 10);
        EXPECT_GE(HashMap_FindInt(&cleared, k), 0) << k;
    }
    EXPECT_EQ(*texts.Find("hp"), 1);
    EXPECT_EQ(*pointers.Find(&cells[0]), &cells[1]);
    HashMap_FreeEntries(cleared.entries);
}

// When growth cannot have its larger array the map keeps its entries and
// stays usable: lookups work, existing keys take new values, a full map
// refuses new keys instead of looping, and growth works again later.
TEST(HashMapGrowth, AFailedAllocationLeavesTheMapUsable) {
    IntHashMap map(8);
    VariableMap vars;
    RValue cells[64] = {};
    for (int32_t k = 0; k < 5; ++k) {
        map.Insert(k, k * 10);
        vars.Insert(k, &cells[k]);
    }
    const int32_t capacity = map.capacity;
    const int32_t varCapacity = vars.capacity;
    HashMap_SetAllocOverride(NoEntries);
    for (int32_t k = 5; k < 40; ++k) {
        map.Insert(k, k * 10);
        vars.Insert(k, &cells[k]);
    }
    map.Insert(2, 222);
    vars.Insert(3, &cells[50]);
    HashMap_SetAllocOverride(nullptr);

    EXPECT_EQ(map.capacity, capacity);
    EXPECT_EQ(map.Count(), capacity) << "a full map takes no new key";
    EXPECT_EQ(vars.capacity, varCapacity);
    EXPECT_EQ(vars.count, varCapacity);
    for (int32_t k = 0; k < 40; ++k) {
        const int64_t* v = map.Find(k);
        if (k < 5) {
            ASSERT_NE(v, nullptr) << k;
            EXPECT_EQ(*v, k == 2 ? 222 : k * 10);
            EXPECT_EQ(vars.Find(k), k == 3 ? &cells[50] : &cells[k]);
        } else if (v != nullptr) {
            EXPECT_EQ(*v, k * 10);
        }
    }

    // With memory again the next insertion grows the map and keeps every
    // entry it held.
    std::vector<int32_t> held;
    for (const auto& e : map) held.push_back(e.key);
    map.Insert(100, 1000);
    vars.Insert(100, &cells[63]);
    EXPECT_GT(map.capacity, capacity);
    EXPECT_GT(vars.capacity, varCapacity);
    for (int32_t k : held) EXPECT_NE(map.Find(k), nullptr) << k;
    EXPECT_EQ(*map.Find(100), 1000);
    EXPECT_EQ(vars.Find(100), &cells[63]);
    EXPECT_EQ(vars.Find(3), &cells[50]);
}

// A member map with its first entries inside needs no array to start: with
// every allocation refused it still takes members up to its eight buckets
// (reporting nothing), refuses more without looping, and grows once memory
// returns.
TEST(HashMapCreation, AMapWithItsFirstEntriesInsideWorksWithoutAnArray) {
    RValue cells[12] = {};
    const int raised = g_ErrorRaiseCount;
    HashMap_SetAllocOverride(NoEntries);
    VariableMap vars(VariableMap::FirstEntriesInside{});
    for (int32_t k = 0; k < 12; ++k) vars.Insert(k, &cells[k]);
    HashMap_SetAllocOverride(nullptr);
    EXPECT_EQ(g_ErrorRaiseCount, raised);
    EXPECT_TRUE(vars.EntriesInside());
    EXPECT_EQ(vars.count, 8);
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(vars.Find(k), &cells[k]) << k;
    for (int32_t k = 8; k < 12; ++k) EXPECT_EQ(vars.Find(k), nullptr) << k;
    vars.Insert(9, &cells[9]);
    EXPECT_FALSE(vars.EntriesInside());
    EXPECT_EQ(vars.count, 9);
    for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(vars.Find(k), k == 8 ? nullptr : &cells[k]) << k;
}
