/*
 * Tests the registries that hand out container ids, the lists and maps behind those ids, and the
 * way one container's end takes nested ones with it. An id is an index into a global slot table
 * such as g_DsLists, and several tests expect ids from 0 up, so they need empty registries at the
 * start. A nested container is stored as its id, a number whose kind carries a mark bit; clearing
 * or destroying the holder follows those marks. The larger map and list tests compare against
 * simple models with fixed seeds.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "runner/Code/Operators.h"
#include "runner/Support/DsTestSupport.h"

namespace {

class DsRegistryTest : public DsTest {};

// count is the number of slots ever in use, not of live containers: after 2 is destroyed two
// remain, the highest is 1, and count is still 3. As slots are reused, an old id may name a newer
// container.
TEST_F(DsRegistryTest, LowestFreeSlotIsReusedAndCountNeverShrinks) {
    EXPECT_EQ(DsList_Create(), 0);
    EXPECT_EQ(DsList_Create(), 1);
    EXPECT_EQ(DsList_Create(), 2);
    DsList_Destroy(1);
    EXPECT_EQ(DsList_Create(), 1);
    EXPECT_EQ(g_DsLists.count, 3);
    DsList_Destroy(2);
    int32_t highest = 0, count = 0;
    EXPECT_EQ(DsRegistry_CountUsed(&g_DsLists, &highest, &count), 2);
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(count, 3);
}

TEST_F(DsRegistryTest, SeventeenthContainerGrowsTheRegistryTo32) {
    for (int i = 0; i < 16; ++i) DsStack_Create();
    EXPECT_EQ(g_DsStacks.capacity, 16);
    EXPECT_EQ(DsStack_Create(), 16);
    EXPECT_EQ(g_DsStacks.capacity, 32);
}

TEST_F(DsRegistryTest, DsExistsTable) {
    const int32_t list = DsList_Create();
    const int32_t map = DsMap_Create();
    RValue listRef, mapRef;
    // Both containers have index 0, so a list reference asked about as a map would find one if its
    // type were ignored. A plain number carries no type and is looked up in the registry of the
    // kind asked for; kind 7 has none and gives false.
    Ds_MakeHandle(&listRef, kRefTypeDsList, list);
    Ds_MakeHandle(&mapRef, kRefTypeDsMap, map);
    struct Case {
        RValue handle;
        int kind;
        bool expected;
    } cases[] = {
        {listRef, DS_KIND_LIST, true},  {listRef, DS_KIND_MAP, false}, {Undefined(), DS_KIND_MAP, false},
        {Real(5), 7, false},            {Real(list), DS_KIND_LIST, true}, {Real(map), DS_KIND_MAP, true},
        {Real(1), DS_KIND_LIST, false}, {Real(-1), DS_KIND_LIST, false}, {mapRef, DS_KIND_MAP, true},
    };
    for (const Case& c : cases) {
        RValue args[2] = {c.handle, Real(c.kind)};
        RValue result = Undefined();
        F_DsExists(result, nullptr, nullptr, 2, args);
        EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_BOOL));
        EXPECT_EQ(result.val != 0, c.expected) << "kind " << c.kind << " payload " << c.handle.v64;
    }
    DS_DestroyAll();
    RValue args[2] = {listRef, Real(DS_KIND_LIST)};
    RValue result = Undefined();
    F_DsExists(result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.val, 0.0);
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
}

// A struct stored only in a container survives a full collection, and is
// freed once the container lets go of it.
TEST_F(DsRegistryTest, ValuesHeldOnlyByContainersOutliveACollection) {
    RValue handle;
    DsGrid_Create(&handle, 2, 2);
    CDS_Grid* grid = static_cast<CDS_Grid*>(g_DsGrids.slots[0]);
    // (The slot arrays move when a registry grows: index after creating.)
    const int32_t l = DsList_Create(), m = DsMap_Create(), q = DsQueue_Create();
    const int32_t p = DsPriority_Create(), s0 = DsStack_Create();
    auto* list = static_cast<CDS_List*>(g_DsLists.slots[l]);
    auto* mapByKey = static_cast<CDS_Map*>(g_DsMaps.slots[m]);
    auto* queue = static_cast<CDS_Queue*>(g_DsQueues.slots[q]);
    auto* priority = static_cast<CDS_Priority*>(g_DsPriorities.slots[p]);
    auto* stack = static_cast<CDS_Stack*>(g_DsStacks.slots[s0]);

    RValue s[6];
    // The array s does not keep the nodes alive for the collector: once the list and the map are
    // cleared below, nodes 1 and 2 are freed although s still refers to them.
    for (int i = 0; i < 6; ++i) RValue_FromObject(&s[i], Node(i + 1));
    EXPECT_EQ(list->proxy, nullptr);
    RValue n = Real(1);
    list->Add(&n);
    EXPECT_EQ(list->proxy, nullptr) << "numbers never need a proxy";
    list->Add(&s[0]);
    // Here the node is the key, and in the priority queue below it is the priority, so the
    // collector has to reach those places as well as the stored values.
    mapByKey->Add(&s[1], &n);
    grid->ApplyAt(GRID_OP_SET, 1, 1, &s[2], 0);
    queue->Enqueue(&s[3]);
    priority->Add(&n, &s[4]);
    stack->Push(&s[5]);
    for (void* p : {static_cast<void*>(list->proxy), static_cast<void*>(mapByKey->proxy),
                    static_cast<void*>(grid->proxy), static_cast<void*>(queue->proxy),
                    static_cast<void*>(priority->proxy), static_cast<void*>(stack->proxy)})
        EXPECT_NE(p, nullptr);

    GC_CollectAll();
    EXPECT_EQ(LiveIds(), (std::set<int>{1, 2, 3, 4, 5, 6}));

    list->Clear();
    EXPECT_EQ(list->proxy, nullptr) << "clearing detaches the proxy";
    mapByKey->Clear();
    GC_CollectAll();
    EXPECT_EQ(LiveIds(), (std::set<int>{3, 4, 5, 6}));
}

TEST_F(DsRegistryTest, NativeMapBuildersAndDestroyReport) {
    // The first argument counts the entries, and each entry is a key, a number and a text. A null
    // text stores the number, so status becomes 200; otherwise the text wins, and url does not
    // become 0.
    const int32_t m = CreateDsMap(2, "status", 200.0, static_cast<const char*>(nullptr), "url", 0.0, "http://x");
    CDS_Map* map = GetDsMap(m);
    ASSERT_NE(map, nullptr);
    RValue key = Str("status");
    EXPECT_EQ(map->Find(&key)->value.val, 200.0);
    key = Str("url");
    EXPECT_EQ(TextOf(&map->Find(&key)->value), "http://x");
    EXPECT_TRUE(DsMap_AddInt64(m, "big", 1 << 20));
    EXPECT_FALSE(DsMap_AddReal(m, "big", 3.0)) << "an existing key is left alone";
    EXPECT_FALSE(DsMap_AddTextBool(m, nullptr, true));
    EXPECT_FALSE(DsMap_AddString(99, "a", "b"));
    RValue v = Real(1);
    // The typed add above answers false for an unknown map, but this call has no result to test,
    // so its failure is seen in the last error message.
    DsMap_AddValue(99, "a", &v);
    EXPECT_STREQ(g_LastErrorMessage, "Data structure with index 99, does not exist");
    DestroyDsMap(m, false);
    EXPECT_EQ(GetDsMap(m), nullptr);
    DestroyDsMap(m, false);
    EXPECT_EQ(console.text, "DestroyDsMap Attempting to destroy map that has already been destroyed 0\n");
}

// --- lists ------------------------------------------------------------------------

class DsListTest : public DsTest {
protected:
    CDS_List list;
    std::vector<double> Numbers() const {
        std::vector<double> out;
        for (int32_t i = 0; i < list.count; ++i) out.push_back(list.items[i].val);
        return out;
    }
};

TEST_F(DsListTest, SetInsertDeleteAndReplaceBounds) {
    RValue x = Real(7);
    // Setting past the end grows the list and fills the gap with 0: index 5 on an empty list gives
    // six items.
    list.Set(5, &x);
    EXPECT_EQ(Numbers(), (std::vector<double>{0, 0, 0, 0, 0, 7}));
    list.Insert(6, &x);  // at size: appends
    list.Insert(8, &x);  // past size: nothing
    EXPECT_EQ(list.Size(), 7);
    list.Delete(0);
    list.Delete(-1);
    EXPECT_EQ(list.Size(), 6);
    // Replace does not grow the list, unlike Set. The size is 6 here, so 5 is the last valid index
    // and 6 raises an error.
    list.Replace(6, &x);
    EXPECT_STREQ(g_LastErrorMessage, "ds_list_replace :: Trying to access an out-of-bounds index [| 6]");
    list.Set(-2, &x);
    EXPECT_STREQ(g_LastErrorMessage, "DS_LIST index is negative (-2)\n");
    EXPECT_EQ(list.Size(), 6);
    // The items are now 0, 0, 0, 0, 7, 7, and the first match is returned.
    EXPECT_EQ(list.FindIndex(&x), 4);
}

TEST_F(DsListTest, GrowthPastTheLimitRaisesAndStoresNothing) {
    RValue x = Real(1);
    const int before = ErrorsRaised();
    // Index 0x7FFFFFFF would need 2^31 items, one more than an int32_t can count. The capacity of
    // 0 shows that nothing was allocated before the refusal.
    list.Set(0x7FFFFFFF, &x);
    EXPECT_EQ(ErrorsRaised(), before + 1);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.capacity, 0);
}

TEST_F(DsListTest, SortKeepsEveryItemWhateverTheComparisonAnswers) {
    // Mixed kinds compare in no consistent order (NaN, undefined, strings
    // against numbers): the sort must still keep each item exactly once.
    std::mt19937 rng(7);
    std::vector<RValue> values;
    for (int i = 0; i < 300; ++i) {
        switch (rng() % 5) {
            case 0: values.push_back(Real(std::nan(""))); break;
            case 1: values.push_back(Undefined()); break;
            case 2: values.push_back(Str(std::to_string(rng() % 50).c_str())); break;
            case 3: values.push_back(Str("word")); break;
            default: values.push_back(Real(double(rng() % 100))); break;
        }
    }
    for (const RValue& v : values) list.Add(&v);
    list.MarkAsMap(3);
    list.Sort(true);
    ASSERT_EQ(list.Size(), 300);
    // Items are matched by kind and raw 64 bits, not by value: NaN is not equal to itself and
    // would never match. Pairs of integers also have a strict order, which std::sort needs and the
    // mixed values lack.
    auto key = [](const RValue* v) { return std::make_pair(v->kind, v->v64); };
    std::vector<std::pair<uint32_t, int64_t>> before, after;
    for (RValue& v : values) before.push_back(key(&v));
    // The mark is a bit in the kind of item 3 and has to travel with that item through the sort,
    // so the expected list gets it too.
    before[3].first |= kDsMarkMap;
    for (int32_t i = 0; i < list.count; ++i) after.push_back(key(&list.items[i]));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);

    CDS_List numbers;
    for (double d : {3.0, 1.0, 2.0, 1.0}) {
        RValue v = Real(d);
        numbers.Add(&v);
    }
    numbers.Sort(false);
    std::vector<double> got;
    for (int32_t i = 0; i < numbers.count; ++i) got.push_back(numbers.items[i].val);
    EXPECT_EQ(got, (std::vector<double>{3, 2, 1, 1}));
}

TEST_F(DsListTest, ShuffleDrawsEightSwapsPerItemFromTheGenerator) {
    for (int i = 0; i < 10; ++i) {
        RValue v = Real(i);
        list.Add(&v);
    }
    Random_SeedShifted(42);
    list.Shuffle();
    const uint32_t after = Random_Next();
    Random_SeedShifted(42);
    // Ten items times eight swaps times two positions per swap make 160 draws.
    for (int i = 0; i < 160; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), after);
    std::vector<double> sorted = Numbers();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(DsListTest, CopyKeepsMarksAndSharesNoStorage) {
    RValue v = Str("text");
    list.Add(&v);
    RValue n = Real(0);
    list.Add(&n);
    list.MarkAsList(1);
    CDS_List copy;
    copy.CopyFrom(&list);
    EXPECT_EQ(copy.Size(), 2);
    EXPECT_TRUE(copy.IsList(1));
    EXPECT_EQ(TextOf(copy.GetAt(0)), "text");
    // The copy holds its own reference to the text, so it still reads the same after the source
    // lets go.
    list.Delete(0);
    EXPECT_EQ(TextOf(copy.GetAt(0)), "text");
}

// --- cascades ------------------------------------------------------------------------

class DsCascadeTest : public DsTest {
protected:
    // Appends the id as a plain number and then marks the item just added, at count - 1. asMap
    // must match the registry the id came from, because lists and maps are numbered separately and
    // the same id may exist in both.
    static void MarkNested(CDS_List* holder, int32_t index, bool asMap) {
        RValue v = Real(index);
        holder->Add(&v);
        if (asMap) {
            holder->MarkAsMap(holder->count - 1);
        } else {
            holder->MarkAsList(holder->count - 1);
        }
    }
};

TEST_F(DsCascadeTest, CycleOfMarksDestroysEachListOnce) {
    const int32_t a = DsList_Create();
    const int32_t b = DsList_Create();
    const int32_t bystander = DsList_Create();
    MarkNested(GetDsList(a), b, false);
    MarkNested(GetDsList(b), a, false);
    // The walk goes from a to b and back to a, so a must count as gone by the time it is met
    // again, or it would be destroyed twice.
    DsList_Destroy(a);
    EXPECT_EQ(DsRegistry_Get(&g_DsLists, a), nullptr);
    EXPECT_EQ(DsRegistry_Get(&g_DsLists, b), nullptr);
    EXPECT_NE(DsRegistry_Get(&g_DsLists, bystander), nullptr);
}

TEST_F(DsCascadeTest, ClearingAMapThatMarksItselfKeepsIt) {
    const int32_t m = DsMap_Create();
    const int32_t inner = DsList_Create();
    CDS_Map* map = GetDsMap(m);
    RValue self = Real(m);
    // The mark is set by hand, so the entry reads as a nested map whose id is the holder's own.
    // Clear destroys marked containers, as inner shows, but must spare the one it is running on,
    // or the map would be freed in the middle of its own call.
    self.kind |= kDsMarkMap;
    RValue nested = Real(inner);
    nested.kind |= kDsMarkList;
    RValue k1 = Str("self"), k2 = Str("inner");
    map->Set(&k1, &self);
    map->Set(&k2, &nested);
    map->Clear();
    EXPECT_EQ(GetDsMap(m), map);
    EXPECT_TRUE(map->Empty());
    EXPECT_EQ(DsRegistry_Get(&g_DsLists, inner), nullptr);
}

// Each list holds the id of the next. One nested call per list would need 100,000 levels of stack
// at once, so the cascade has to keep its pending ids in storage of its own.
TEST_F(DsCascadeTest, LongChainOfMarkedListsIsDestroyedWithoutDeepRecursion) {
    constexpr int32_t kChain = 100000;
    std::vector<int32_t> lists(kChain);
    for (int32_t i = 0; i < kChain; ++i) lists[size_t(i)] = DsList_Create();
    for (int32_t i = 0; i + 1 < kChain; ++i) MarkNested(GetDsList(lists[size_t(i)]), lists[size_t(i + 1)], false);
    DsList_Destroy(lists[0]);
    int32_t highest = 0;
    EXPECT_EQ(DsRegistry_CountUsed(&g_DsLists, &highest, nullptr), 0);
}

TEST_F(DsCascadeTest, MapsAndListsNestEachOther) {
    const int32_t outer = DsMap_Create();
    const int32_t list = DsList_Create();
    const int32_t innerMap = DsMap_Create();
    MarkNested(GetDsList(list), innerMap, true);
    // DsMap_AddList stores the id already marked as a list, so destroying outer reaches the list
    // and, through it, innerMap.
    EXPECT_TRUE(DsMap_AddList(outer, "items", list));
    DsMap_Destroy(outer);
    EXPECT_EQ(GetDsMap(innerMap), nullptr);
    EXPECT_EQ(DsRegistry_Get(&g_DsLists, list), nullptr);
}

// --- maps ------------------------------------------------------------------------------

class DsMapTest : public DsTest {};

// Whole numbers of different kinds share a hash, so an Int32 key 5 is found by 5.0 and by a 64-bit
// 5, but not by the text "5". The hash depends on the exact bits: 0.1 + 0.2 and 0.3 would pass the
// comparison but hash apart, and so do 0.0 and -0.0.
TEST_F(DsMapTest, KeysMatchByHashThenByComparison) {
    CDS_Map map;
    RValue five = Int32(5), v = Real(1);
    EXPECT_TRUE(map.Add(&five, &v));
    RValue fiveReal = Real(5.0), fiveText = Str("5"), fiveBig = Int64(5);
    EXPECT_NE(map.Find(&fiveReal), nullptr);
    EXPECT_NE(map.Find(&fiveBig), nullptr);
    EXPECT_EQ(map.Find(&fiveText), nullptr);

    RValue sum = Real(0.1 + 0.2), third = Real(0.3);
    map.Add(&sum, &v);
    EXPECT_EQ(map.Find(&third), nullptr) << "within the epsilon but not bit-equal";
    RValue zero = Real(0.0), negZero = Real(-0.0);
    map.Add(&zero, &v);
    EXPECT_EQ(map.Find(&negZero), nullptr);

    // ds_map_set replaces the stored key as well.
    map.Set(&fiveReal, &v);
    EXPECT_EQ(RValue_Kind(&map.Find(&five)->key), uint32_t(VALUE_NUMBER));
    // The three are 5, the sum and 0.0; setting an existing key added no pair.
    EXPECT_EQ(map.Size(), 3);

    RValue vec;
    vec.v64 = 0;
    vec.flags = 0;
    vec.kind = VALUE_VEC3;
    map.Set(&vec, &v);
    EXPECT_STREQ(g_LastErrorMessage, "Illegal key type for ds_map");
}

TEST_F(DsMapTest, IterationFollowsBucketsThenChains) {
    // Three keys landing in buckets 7, 2, 7 (in that order of adding).
    std::vector<std::string> in7, in2;
    // Names k0, k1 and so on are tried until two fall into bucket 7 and one into bucket 2. The
    // mask 255 matches the 256 buckets of a default map.
    for (int i = 0; in7.size() < 2 || in2.empty(); ++i) {
        const std::string k = "k" + std::to_string(i);
        RValue key = Str(k.c_str());
        const uint32_t b = DsKey_Hash(&key) & 255;
        if (b == 7 && in7.size() < 2) in7.push_back(k);
        if (b == 2 && in2.empty()) in2.push_back(k);
    }
    CDS_Map map;
    RValue v = Real(0);
    RValue a = Str(in7[0].c_str()), b = Str(in2[0].c_str()), c = Str(in7[1].c_str());
    map.Add(&a, &v);
    map.Add(&b, &v);
    map.Add(&c, &v);
    // Bucket 2 comes before bucket 7 although its key was added second, and within bucket 7 the
    // older key comes first. Both ends, and an unknown key, answer null.
    EXPECT_EQ(TextOf(&map.FindFirst()->key), in2[0]);
    EXPECT_EQ(TextOf(&map.FindNext(&b)->key), in7[0]);
    EXPECT_EQ(TextOf(&map.FindNext(&a)->key), in7[1]);
    EXPECT_EQ(map.FindNext(&c), nullptr);
    EXPECT_EQ(TextOf(&map.FindLast()->key), in7[1]);
    EXPECT_EQ(map.FindPrevious(&b), nullptr);
    EXPECT_EQ(TextOf(&map.FindPrevious(&c)->key), in7[0]);
    RValue missing = Str("missing");
    EXPECT_EQ(map.FindNext(&missing), nullptr);
    EXPECT_EQ(map.FindPrevious(&missing), nullptr);
}

// A bucket is picked with a mask, the number of buckets less one. Counts of 0 and -5 fall back to
// 256 buckets, and a huge one is capped at kDsMapMaxBuckets. A count of 3 is no power of two, yet
// all 50 keys must be kept.
TEST_F(DsMapTest, BucketCountsBelowOneOrTooLargeAreBounded) {
    CDS_Map none(0), negative(-5), huge(0x7FFFFFFF), three(3);
    EXPECT_EQ(none.table.mask, 255);
    EXPECT_EQ(negative.table.mask, 255);
    EXPECT_EQ(huge.table.mask, kDsMapMaxBuckets - 1);
    RValue v = Real(1);
    for (int i = 0; i < 50; ++i) {
        RValue k = Real(i);
        three.Add(&k, &v);
    }
    EXPECT_EQ(three.Size(), 50);
}

// Random operations against a model kept the slow way: pairs per bucket in
// insertion order, found by linear search.
TEST_F(DsMapTest, RandomOperationsMatchABruteForceModel) {
    struct ModelPair {
        RValue key;
        double value;
    };
    // Maps with a reserve hand out, delete, clear and refill reserved pairs
    // past and within it exactly as maps without one.
    struct Shape {
        int32_t buckets, reserve;
    };
    for (const Shape shape : {Shape{256, 0}, Shape{16, 0}, Shape{1, 0}, Shape{8, 8}, Shape{1, 3}}) {
        const int32_t buckets = shape.buckets;
        CDS_Map map(buckets, shape.reserve);
        std::vector<std::vector<ModelPair>> model(static_cast<size_t>(buckets));
        std::mt19937 rng(static_cast<uint32_t>(buckets));
        // Eighty keys for 4,000 steps mean that most steps meet a key used before, so adds to
        // present keys and deletes of real ones come up often.
        std::vector<RValue> keys;
        for (int i = 0; i < 40; ++i) keys.push_back(Real(i));
        for (int i = 0; i < 40; ++i) keys.push_back(Str(("s" + std::to_string(i)).c_str()));
        // Scans all chains and accepts a pair when both the comparison and the hash agree, the
        // same two conditions the map applies.
        auto modelFind = [&](const RValue* k) -> ModelPair* {
            for (auto& chain : model)
                for (ModelPair& p : chain)
                    if (RValue_Compare(&p.key, k, 1e-8, false) == 0 && DsKey_Hash(&p.key) == DsKey_Hash(k)) return &p;
            return nullptr;
        };
        for (int step = 0; step < 4000; ++step) {
            if (step == 2000) {
                map.Clear();
                for (auto& c : model) c.clear();
            }
            const RValue& k = keys[rng() % keys.size()];
            const double value = double(rng() % 1000);
            RValue v = Real(value);
            // This picks the bucket as the map does and works because each shape has a power of
            // two of buckets; with 1 bucket the mask is 0 and all keys share one chain.
            auto& chain = model[DsKey_Hash(&k) & uint32_t(buckets - 1)];
            switch (rng() % 4) {
                case 0: {
                    const bool added = map.Add(&k, &v);
                    EXPECT_EQ(added, modelFind(&k) == nullptr);
                    if (added) chain.push_back({k, value});
                    break;
                }
                case 1:
                    map.Set(&k, &v);
                    if (ModelPair* p = modelFind(&k)) {
                        // Setting a present key changes the value in place, so the pair keeps its
                        // position in the chain; a new key goes to the end.
                        p->value = value;
                    } else {
                        chain.push_back({k, value});
                    }
                    break;
                case 2:
                    map.Delete(&k);
                    for (size_t i = 0; i < chain.size(); ++i) {
                        if (RValue_Compare(&chain[i].key, &k, 1e-8, false) == 0) {
                            // Erasing closes the gap without reordering the rest, and a deleted
                            // key that is added again goes to the end of its chain.
                            chain.erase(chain.begin() + std::ptrdiff_t(i));
                            break;
                        }
                    }
                    break;
                default: {
                    DsMapPair* found = map.Find(&k);
                    ModelPair* expected = modelFind(&k);
                    ASSERT_EQ(found != nullptr, expected != nullptr);
                    if (found != nullptr) {
                        EXPECT_EQ(found->value.val, expected->value);
                    }
                }
            }
        }
        std::vector<std::pair<int64_t, double>> order, expectedOrder;
        // Comparing the pairs in sequence checks order as well as content: buckets from low to
        // high, and insertion order inside each.
        map.ForEach([&](DsMapPair* p) { order.push_back({p->key.v64, p->value.val}); });
        for (auto& c : model)
            for (ModelPair& p : c) expectedOrder.push_back({p.key.v64, p.value});
        EXPECT_EQ(order, expectedOrder) << buckets << " buckets, reserve " << shape.reserve;
        // Walking with find_next visits the same order.
        size_t walked = 0;
        // FindNext starts from a key rather than a position, so a pair that could not be looked up
        // again would end the walk early.
        for (DsMapPair* p = map.FindFirst(); p != nullptr; p = map.FindNext(&p->key)) ++walked;
        EXPECT_EQ(walked, expectedOrder.size());
    }
}

TEST_F(DsMapTest, CopyUsesTheDestinationsBuckets) {
    CDS_Map source(256), narrow(1);
    RValue v = Real(1);
    for (int i = 0; i < 20; ++i) {
        RValue k = Real(i);
        source.Add(&k, &v);
    }
    // The pairs are placed by the destination's own bucket count, not the source's 256. With one
    // bucket they form a single chain in the order they arrive, which is the source's walking
    // order.
    narrow.CopyFrom(&source);
    EXPECT_EQ(narrow.Size(), 20);
    std::vector<int64_t> a, b;
    source.ForEach([&](DsMapPair* p) { a.push_back(p->key.v64); });
    narrow.ForEach([&](DsMapPair* p) { b.push_back(p->key.v64); });
    EXPECT_EQ(a, b) << "one bucket keeps the source's order";
}

}  // namespace
