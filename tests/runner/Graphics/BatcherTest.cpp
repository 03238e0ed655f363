// The vertex batcher: which reservations share a draw, how the ring of
// vertex buffers is filled, and what the built-in programs draw.
#include <cmath>

#include "GraphicsTestSupport.h"
#include "runner/Platform/MemoryManager.h"

namespace graphics_test {
namespace {

class BatcherTest : public RendererTest {};

// Vertex bytes for tests of the batch's bookkeeping: every byte 0x3f (all
// vertices on one point, colour alpha 0x3f). Zeroed vertices have alpha 0,
// and a batch of those draws nothing under the normal blend.
void FillVertices(void* p, size_t bytes) { std::memset(p, 0x3f, bytes); }

struct BatchCase {
    const char* name;
    int firstPrimitive, secondPrimitive;
    int verts;
    bool changeState, restoreState;
    uint32_t expectedDraws;
};

TEST_F(BatcherTest, ReservationsJoinABatchOnlyWhenNothingDiffers) {
    const BatchCase cases[] = {
        {"two quads of one texture", 4, 4, 6, false, false, 1},
        {"line strips never continue", 3, 3, 4, false, false, 2},
        {"triangle strips never continue", 5, 5, 4, false, false, 2},
        {"fans never continue", 6, 6, 4, false, false, 2},
        {"another primitive ends it", 4, 2, 6, false, false, 2},
        {"a state change ends it", 4, 4, 6, true, false, 2},
        {"a set-and-restore does not", 4, 4, 6, true, true, 1},
    };
    uint32_t texel = 0xffffffffu;
    void* texture = MakeTexture(1, 1, &texel);
    // Room for both reservations from the start (the batch memory only grows
    // when a reservation does not fit).
    Graphics::AllocVerts(4, texture, 24, 64);
    Graphics::ReturnVerts(64);
    for (const BatchCase& c : cases) {
        d3d11::TestHook_ClearRecords();
        FillVertices(Graphics::AllocVerts(c.firstPrimitive, texture, 24, c.verts), 24 * c.verts);
        if (c.changeState) RenderStateManager::SetRenderState(12, 0);
        if (c.restoreState) RenderStateManager::SetRenderState(12, 1);
        FillVertices(Graphics::AllocVerts(c.secondPrimitive, texture, 24, c.verts), 24 * c.verts);
        Graphics::Flush();
        EXPECT_EQ(d3d11::TestHook_DrawCount(), c.expectedDraws) << c.name;
        RenderStateManager::SetRenderState(12, 1);
        Graphics::Flush();
    }
    d3d11::TestHook_ClearRecords();
    Quad24(texture, 0, 0, 8, 8, 1, 1, Rgba(255, 255, 255, 255));
    Quad24(texture, 8, 0, 16, 8, 1, 1, Rgba(255, 255, 255, 255));
    Graphics::Flush();
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 1u);
    EXPECT_EQ(d3d11::TestHook_Draw(0).vertexCount, 12u);
    EXPECT_EQ(d3d11::TestHook_Draw(0).topology, d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

TEST_F(BatcherTest, MemoryGrowsToTheOldBatchPlusTheRequestAndTheHintStopsAt16384) {
    // 10,000 quads of the 24-byte format from empty batch memory. Each
    // overflow sizes the memory to a power of two holding the old batch plus
    // the request, so the batches double: 6, 18, 42 ... A hint past 16,384
    // vertices sizes for the request alone, but the 512 KiB memory already
    // holds 21,845 vertices, so later frames draw batches of 21,840.
    Graphics::Flush();
    MemoryManager::Free(g_Batch.memory);
    g_Batch.memory = nullptr;
    g_Batch.memorySize = 0;
    g_Batch.capacity = 0;
    auto frame = [] {
        d3d11::TestHook_ClearRecords();
        for (int i = 0; i < 10000; ++i) FillVertices(Graphics::AllocVerts(4, nullptr, 24, 6), 6 * 24);
        Graphics::Flush();
        std::vector<uint32_t> draws;
        for (uint32_t i = 0; i < d3d11::TestHook_DrawCount(); ++i) draws.push_back(d3d11::TestHook_Draw(i).vertexCount);
        Graphics::NextBatchFrame();
        return draws;
    };
    const std::vector<uint32_t> first = {6, 18, 42, 84, 168, 336, 678, 1362, 2730, 5460, 10920, 21840, 16356};
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(g_Batch.memorySize, 524288);
    const std::vector<uint32_t> later = {21840, 21840, 16320};
    EXPECT_EQ(frame(), later);
    EXPECT_EQ(g_Batch.memorySize, 524288) << "a hint above 16,384 does not grow the memory";
    EXPECT_EQ(Graphics::GetMaxBatchVerts(), 16384);
}

#if !defined(__SANITIZE_ADDRESS__)
// Where allocation failures are not raised, a reservation the memory cannot
// grow to answers null and keeps the old block, so the next one lands in it
// (the sanitizer build stops at the refused block instead).
TEST_F(BatcherTest, ARefusedGrowthKeepsTheMemory) {
    Graphics::AllocVerts(4, nullptr, 36, 64);
    Graphics::ReturnVerts(64);
    Graphics::Flush();
    uint8_t* const memory = g_Batch.memory;
    const int64_t size = g_Batch.memorySize;
    void* refused;
    {
        MemoryManager::NoRaiseScope quiet;
        testing::internal::CaptureStdout();
        // 2^31 - 1 vertices of 36 bytes: a 128 GiB block.
        refused = Graphics::AllocVerts(4, nullptr, 36, 0x7FFFFFFF);
        testing::internal::GetCapturedStdout();
    }
    if (refused != nullptr) {
        Graphics::ReturnVerts(0x7FFFFFFF);
        MemoryManager::Free(g_Batch.memory);
        g_Batch.memory = nullptr;
        g_Batch.memorySize = 0;
        g_Batch.capacity = 0;
        GTEST_SKIP() << "this machine hands out a 128 GiB block";
    }
    EXPECT_EQ(g_Batch.memory, memory);
    EXPECT_EQ(g_Batch.memorySize, size);
    EXPECT_EQ(g_Batch.count, 0);
    d3d11::TestHook_ClearRecords();
    void* p = Graphics::AllocVerts(4, nullptr, 36, 6);
    EXPECT_EQ(p, static_cast<void*>(memory));
    FillVertices(p, 6 * 36);
    Graphics::Flush();
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 1u);
    EXPECT_EQ(d3d11::TestHook_Draw(0).vertexCount, 6u);
}
#endif

TEST_F(BatcherTest, ReturnVertsRestoresTheCount) {
    Graphics::AllocVerts(4, nullptr, 16, 64);  // memory for both reservations
    Graphics::ReturnVerts(64);
    Graphics::AllocVerts(4, nullptr, 16, 3);
    int before = g_Batch.count;
    void* p = Graphics::AllocVerts(4, nullptr, 16, 6);
    EXPECT_EQ(static_cast<uint8_t*>(p), g_Batch.memory + 16 * before);
    Graphics::ReturnVerts(6);
    EXPECT_EQ(g_Batch.count, before);
    Graphics::ReturnVerts(3);
    Graphics::Flush();
    EXPECT_EQ(d3d11::TestHook_DrawCount(), 0u);
}

TEST_F(BatcherTest, FanIsDrawnAsTriangleListAndShortFansDrawNothing) {
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(6, nullptr, 16, 5));
    // A pentagon-ish fan covering the top-left quarter.
    const float pts[5][2] = {{0, 0}, {32, 0}, {32, 16}, {32, 32}, {0, 32}};
    for (int i = 0; i < 5; ++i) v[i] = {ClipX(pts[i][0]), ClipY(pts[i][1]), 0, Rgba(0, 255, 0, 255)};
    Graphics::Flush();
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 1u);
    EXPECT_EQ(d3d11::TestHook_Draw(0).vertexCount, 9u);
    EXPECT_EQ(d3d11::TestHook_Draw(0).topology, d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ExpectNear(ReadPixel(16, 16), {0, 255, 0, 255}, 1, "inside the fan");
    ExpectNear(ReadPixel(48, 48), {0, 0, 0, 255}, 1, "outside the fan");

    for (int n : {0, 1, 2}) {
        d3d11::TestHook_ClearRecords();
        Graphics::AllocVerts(6, nullptr, 16, n);
        Graphics::Flush();
        EXPECT_EQ(d3d11::TestHook_DrawCount(), 0u) << n << " vertices";
        EXPECT_EQ(g_Batch.primitive, -1);
    }
}

TEST_F(BatcherTest, RingOffsetsRoundUpToTheStrideAndDiscardOncePerFrame) {
    FillVertices(Graphics::AllocVerts(1, nullptr, 16, 5), 80);
    Graphics::Flush();
    FillVertices(Graphics::AllocVerts(1, nullptr, 24, 2), 48);
    Graphics::Flush();
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 2u);
    EXPECT_EQ(d3d11::TestHook_Draw(0).byteOffset, 0u);
    EXPECT_EQ(d3d11::TestHook_Draw(1).byteOffset, 96u);
    EXPECT_EQ(d3d11::TestHook_Draw(0).buffer, d3d11::TestHook_Draw(1).buffer);

    // Frames of batches larger than what is left in the current buffer.
    Graphics::NextBatchFrame();
    g_Batch.largestBatch = 0;
    g_Batch.largestVerticesPerFrame = 0;
    for (int frame = 0; frame < 3; ++frame) {
        d3d11::TestHook_ClearRecords();
        for (int batch = 0; batch < 5; ++batch) {
            FillVertices(Graphics::AllocVerts(1, nullptr, 24, 16000), 24 * 16000);
            Graphics::Flush();
        }
        Graphics::NextBatchFrame();
        uint32_t maps = d3d11::TestHook_MapCount();
        EXPECT_EQ(maps, 5u);
        for (uint32_t i = 0; i < maps; ++i) {
            for (uint32_t j = i + 1; j < maps; ++j) {
                d3d11::MapRecord a = d3d11::TestHook_Map(i), b = d3d11::TestHook_Map(j);
                EXPECT_FALSE(a.buffer == b.buffer && a.type == d3d11::MAP_WRITE_DISCARD &&
                             b.type == d3d11::MAP_WRITE_DISCARD)
                    << "frame " << frame << ": buffer " << a.buffer << " discarded twice";
            }
        }
    }
    // Buffers of earlier frames were taken again instead of growing the ring.
    EXPECT_LE(g_VertexRing.count, 5);
    EXPECT_EQ(g_Batch.largestBatch, 16000);
    EXPECT_EQ(g_Batch.largestVerticesPerFrame, 5 * 16000);
    EXPECT_EQ(g_Batch.verticesThisFrame, 0);
}

// A quad the way the sprite and texture draws write it: corners 0, 1, 2 and
// then 2, 3, 0 of (x0, y0) (x1, y0) (x1, y1) (x0, y1) turned by angle about
// its centre, in pixels of the 64 x 64 target.
void SpriteQuad(Vertex24* v, void* texture, float cx, float cy, float half, float angle, uint32_t colour) {
    const float c = std::cos(angle) * half, s = std::sin(angle) * half;
    const float dx[4] = {-c + s, c + s, c - s, -c - s}, dy[4] = {-s - c, s - c, s + c, -s + c};
    const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = {u[k], w[k], colour, ClipX(cx + dx[k]), ClipY(cy + dy[k]), 0};
    }
    (void)texture;
}

// The same quad in the fan order of grids of cells: corners 0, 1, 2 and then
// 0, 2, 3.
void FanQuad(Vertex24* v, void* texture, float cx, float cy, float half, float angle, uint32_t colour) {
    Vertex24 sprite[6];
    SpriteQuad(sprite, texture, cx, cy, half, angle, colour);
    const Vertex24 corners[4] = {sprite[0], sprite[1], sprite[2], sprite[4]};
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) v[i] = corners[kOrder[i]];
    // A corner's colour apart, so that the two triangles' interpolation shows.
    v[5].colour = colour ^ 0x00FF0000u;
}

// Every pixel of the back buffer, B8G8R8A8, top row first.
std::vector<uint8_t> ReadAll() {
    Graphics::Flush();
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
    if (g_BackBuffer == nullptr || !d3d11::TestHook_ReadLevel(g_BackBuffer, 0, out.data(), out.size())) out.clear();
    return out;
}

class QuadPixelsTest : public BatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QuadPixelsTest, QuadBatchesGoUpAsCornersAndDrawTheSamePixelsAsTheirTriangles) {
    const bool fan = GetParam();
    // Two textures alternating in runs, so several batches share a ring
    // buffer at growing offsets; blended quads overlap (order shows), some
    // are turned and some cross the target's edges (the driver clips those).
    uint32_t a[16], b[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = Rgba(16 * i, 255 - 16 * i, 40, 255);
        b[i] = Rgba(200, 8 * i, 255 - 8 * i, 160);
    }
    void* textures[2] = {MakeTexture(4, 4, a), MakeTexture(4, 4, b)};
    RenderStateManager::SetRenderState(12, 1);
    RenderStateManager::SetRenderState(6, 5);
    RenderStateManager::SetRenderState(7, 6);
    std::vector<Vertex24> drawn;
    auto quads = [&](int run, int count) {
        for (int i = 0; i < count; ++i) {
            const int n = run * 7 + i;
            auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(4, textures[run & 1], 24, 6));
            (fan ? FanQuad : SpriteQuad)(v, textures[run & 1], float((n * 13) % 80) - 8, float((n * 29) % 76) - 6,
                                         6.0f + float(n % 9), (n % 3) * 0.4f,
                                         Rgba(255, 255 - 20 * (n % 8), 255, 120 + 15 * (n % 8)));
            drawn.insert(drawn.end(), v, v + 6);
        }
    };
    // Room for the longest run from the start (growing memory ends a batch).
    Graphics::AllocVerts(4, nullptr, 24, 64);
    Graphics::ReturnVerts(64);
    ClearBackBuffer(0.1f, 0.2f, 0.3f, 1);
    d3d11::TestHook_ClearRecords();
    const int runs[4] = {5, 3, 9, 1};
    for (int r = 0; r < 4; ++r) quads(r, runs[r]);
    const std::vector<uint8_t> batched = ReadAll();
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 4u);
    uint32_t mapped = 0;
    for (uint32_t i = 0; i < d3d11::TestHook_MapCount(); ++i) mapped += d3d11::TestHook_Map(i).bytes;
    EXPECT_EQ(mapped, 18u * 4 * 24) << "four corners a quad go up";
    for (uint32_t i = 0; i < 4; ++i) {
        const d3d11::DrawRecord d = d3d11::TestHook_Draw(i);
        EXPECT_TRUE(d.indexed) << "batch " << i;
        EXPECT_EQ(d.vertexCount, uint32_t(runs[i]) * 6) << "batch " << i;
    }

    // The same triangles in the same order, each run drawn from a plain list
    // of its six vertices a quad, with the states the batches left bound.
    ClearBackBuffer(0.1f, 0.2f, 0.3f, 1);
    const uint32_t bytes = uint32_t(drawn.size() * sizeof(Vertex24));
    d3d11::BufferDesc desc{bytes, d3d11::USAGE_DYNAMIC, d3d11::BIND_VERTEX_BUFFER, d3d11::CPU_ACCESS_WRITE, 0, 0};
    d3d11::Buffer* list = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateBuffer(&desc, nullptr, &list)));
    d3d11::MappedSubresource m{};
    ASSERT_TRUE(d3d11::Succeeded(g_D3DContext->Map(list, 0, d3d11::MAP_WRITE_DISCARD, 0, &m)));
    std::memcpy(m.pData, drawn.data(), bytes);
    g_D3DContext->Unmap(list, 0);
    uint32_t stride = sizeof(Vertex24), offset = 0;
    g_D3DContext->IASetVertexBuffers(0, 1, &list, &stride, &offset);
    uint32_t first = 0;
    for (int r = 0; r < 4; ++r) {
        Graphics::SetTexture(0, textures[r & 1]);
        g_D3DContext->Draw(uint32_t(runs[r]) * 6, first);
        first += uint32_t(runs[r]) * 6;
    }
    const std::vector<uint8_t> plain = ReadAll();
    list->Release();
    ASSERT_EQ(batched.size(), plain.size());
    ASSERT_FALSE(batched.empty());
    size_t differing = 0, first_diff = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        if (batched[i] != plain[i] && differing++ == 0) first_diff = i;
    EXPECT_EQ(differing, 0u) << "first at pixel " << first_diff / 4 % kSize << ", " << first_diff / 4 / kSize;
    size_t background = 0;
    for (size_t i = 0; i < plain.size(); i += 4) background += plain[i] == plain[0] && plain[i + 1] == plain[1];
    EXPECT_LT(background, size_t(kSize) * kSize / 2) << "the quads cover most of the target";
}

INSTANTIATE_TEST_SUITE_P(Shapes, QuadPixelsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Fan" : "Sprite"; });

struct QuadShapeCase {
    const char* name;
    bool fan;  // quads in the fan order, else in the sprite order
    int primitive;
    int quads;
    int brokenVertex;  // that vertex of the second quad no longer repeats its corner; -1: none
    int extraVertices;
    bool indexed;
};

TEST_F(BatcherTest, OnlyWholeQuadsOfEitherShapeGoUpAsCorners) {
    const QuadShapeCase cases[] = {
        {"whole quads", false, 4, 3, -1, 0, true},
        {"the fourth vertex is not the third", false, 4, 3, 3, 0, false},
        {"the sixth vertex is not the first", false, 4, 3, 5, 0, false},
        {"a triangle after the quads", false, 4, 3, -1, 3, false},
        {"a line list of the same bytes", false, 2, 3, -1, 0, false},
        {"as many quads as 16-bit indices name", false, 4, 16384, -1, 0, true},
        {"one quad more", false, 4, 16385, -1, 0, false},
        {"whole fan quads", true, 4, 3, -1, 0, true},
        {"fan: the fourth vertex is not the first", true, 4, 3, 3, 0, false},
        {"fan: the fifth vertex is not the third", true, 4, 3, 4, 0, false},
        {"fan: a triangle after the quads", true, 4, 3, -1, 3, false},
        {"fan: as many quads as 16-bit indices name", true, 4, 16384, -1, 0, true},
        {"fan: one quad more", true, 4, 16385, -1, 0, false},
    };
    for (const QuadShapeCase& c : cases) {
        d3d11::TestHook_ClearRecords();
        const int count = c.quads * 6 + c.extraVertices;
        auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(c.primitive, nullptr, 24, count));
        for (int q = 0; q < c.quads; ++q)
            (c.fan ? FanQuad : SpriteQuad)(v + 6 * q, nullptr, float(q % 64), float(q / 64 % 64), 2, 0,
                                           Rgba(q & 255, 9, 9, 255));
        for (int k = 0; k < c.extraVertices; ++k) v[c.quads * 6 + k] = v[k];
        if (c.brokenVertex >= 0) v[6 + c.brokenVertex].colour ^= 1;
        Graphics::Flush();
        ASSERT_EQ(d3d11::TestHook_DrawCount(), 1u) << c.name;
        const d3d11::DrawRecord d = d3d11::TestHook_Draw(0);
        EXPECT_EQ(d.indexed, c.indexed) << c.name;
        EXPECT_EQ(d.vertexCount, uint32_t(count)) << c.name;
        ASSERT_EQ(d3d11::TestHook_MapCount(), 1u) << c.name;
        EXPECT_EQ(d3d11::TestHook_Map(0).bytes, uint32_t(c.indexed ? c.quads * 4 : count) * 24) << c.name;
        Graphics::NextBatchFrame();
    }
    // A batch of quads in another corner order draws its six vertices a quad.
    d3d11::TestHook_ClearRecords();
    Quad24(nullptr, 0, 0, 8, 8, 1, 1, Rgba(255, 255, 255, 255));
    Graphics::Flush();
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 1u);
    EXPECT_FALSE(d3d11::TestHook_Draw(0).indexed);
    // Quads of both shapes in one batch are no whole quads of either.
    d3d11::TestHook_ClearRecords();
    SpriteQuad(static_cast<Vertex24*>(Graphics::AllocVerts(4, nullptr, 24, 6)), nullptr, 8, 8, 4, 0, Rgba(9, 9, 9, 255));
    FanQuad(static_cast<Vertex24*>(Graphics::AllocVerts(4, nullptr, 24, 6)), nullptr, 24, 8, 4, 0, Rgba(9, 9, 9, 255));
    Graphics::Flush();
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 1u);
    EXPECT_FALSE(d3d11::TestHook_Draw(0).indexed);
    // The 2 MiB batch memory goes, so later tests see batches of their own size.
    MemoryManager::Free(g_Batch.memory);
    g_Batch.memory = nullptr;
    g_Batch.memorySize = 0;
    g_Batch.capacity = 0;
}

// The depth-stencil texels of a 64 x 64 D24S8 texture (depth in the low 24
// bits, stencil above).
std::vector<uint32_t> ReadDepthStencil(d3d11::Texture2D* depth) {
    Graphics::Flush();
    d3d11::Texture2DDesc d = depth->desc;
    d.Usage = d3d11::USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D* staging = nullptr;
    std::vector<uint32_t> out;
    if (!d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging))) return out;
    g_D3DContext->CopyResource(staging, depth);
    d3d11::MappedSubresource m{};
    if (d3d11::Succeeded(g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m))) {
        for (int y = 0; y < kSize; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(m.pData) + y * m.RowPitch);
            out.insert(out.end(), row, row + kSize);
        }
        g_D3DContext->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

struct ClearCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> states;  // render state id, value
    bool dropped;
};

// Primitives whose vertices all have alpha 0 are left out only where the
// states make them draw nothing: the picture, depth and stencil drawn with
// the drop on are those drawn with it off, in every case; where the case
// lets them write something, drawing without them gives another result, so
// dropping them there would show.
TEST_F(BatcherTest, ClearPrimitivesAreLeftOutOnlyWhereTheyDrawNothing) {
    const std::vector<std::pair<uint32_t, uint32_t>> normal = {{12, 1}, {6, 5}, {7, 6}, {34, 5}, {35, 6}};
    auto with = [&](std::vector<std::pair<uint32_t, uint32_t>> more) {
        std::vector<std::pair<uint32_t, uint32_t>> all = normal;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const ClearCase cases[] = {
        {"the normal blend", normal, true},
        {"source alpha added", {{12, 1}, {6, 5}, {7, 2}, {34, 5}, {35, 2}}, true},
        {"reverse subtraction", {{12, 1}, {6, 5}, {7, 2}, {34, 5}, {35, 2}, {36, 1}, {37, 1}}, true},
        {"saturated source alpha", {{12, 1}, {6, 11}, {7, 6}, {34, 5}, {35, 6}}, true},
        {"depth tested, not written", with({{1, 1}, {4, 0}, {9, 8}}), true},
        {"alpha test with blending off", {{12, 0}, {5, 1}, {10, 0}}, true},
        {"alpha test with depth writes", with({{5, 1}, {10, 0}, {1, 1}, {4, 1}, {9, 8}}), true},
        {"blending off", {{12, 0}}, false},
        {"source factor one", {{12, 1}, {6, 2}, {7, 6}, {34, 2}, {35, 6}}, false},
        {"destination factor inverse source colour", {{12, 1}, {6, 5}, {7, 4}, {34, 5}, {35, 6}}, false},
        {"subtraction", {{12, 1}, {6, 5}, {7, 2}, {34, 5}, {35, 2}, {36, 2}, {37, 2}}, false},
        {"alpha destination factor zero", {{12, 1}, {6, 5}, {7, 6}, {34, 5}, {35, 1}}, false},
        {"depth written", with({{1, 1}, {4, 1}, {9, 8}}), false},
        {"stencil written", with({{25, 1}, {29, 8}, {28, 3}, {30, 1}, {32, 255}}), false},
    };
    d3d11::Texture2DDesc dd{};
    dd.Width = dd.Height = kSize;
    dd.MipLevels = dd.ArraySize = 1;
    dd.Format = d3d11::FORMAT_D24_UNORM_S8_UINT;
    dd.SampleDesc = {1, 0};
    dd.BindFlags = d3d11::BIND_DEPTH_STENCIL;
    d3d11::Texture2D* depth = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&dd, nullptr, &depth)));
    d3d11::DepthStencilView* dsv = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateDepthStencilView(depth, &dsv)));
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = Rgba(255 - 12 * i, 40 + 10 * i, 90, 60 + 12 * i);
    void* texture = MakeTexture(4, 4, texels);
    const uint32_t clear = Rgba(220, 80, 40, 0);
    // Room for the largest batch from the start (growing memory ends a batch).
    Graphics::AllocVerts(4, nullptr, 24, 128);
    Graphics::ReturnVerts(128);

    struct Result {
        std::vector<uint8_t> colour;
        std::vector<uint32_t> depthStencil;
        uint32_t vertices = 0, draws = 0;
        bool quadsIndexed = false;  // the sprite and fan batches' draws
    };
    // A background of opaque bands of several alphas, then the case's states
    // and four batches: sprite quads (turned, crossing the edges, one with
    // a single corner not clear), fan quads, plain triangles and a line
    // list, each mixing clear primitives with visible ones; last a batch of
    // clear quads alone. withClear false leaves the clear ones out.
    auto scene = [&](const ClearCase& c, bool withClear) {
        RenderStateManager::InitDefaults();
        StateBlock_Reset();
        RenderStateManager::SetRenderState(12, 0);
        g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, dsv);
        g_D3DContext->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH | d3d11::CLEAR_STENCIL, 1.0f, 0);
        ClearBackBuffer(0.1f, 0.3f, 0.5f, 0.4f);
        for (int band = 0; band < 4; ++band)
            Quad16(0, float(band * 16), 64, float(band * 16 + 16), 0.5f, Rgba(30 + 50 * band, 200 - 40 * band, 70, 40 + 70 * band));
        Graphics::Flush();
        for (const auto& [id, value] : c.states) RenderStateManager::SetRenderState(id, value);
        d3d11::TestHook_ClearRecords();
        for (int q = 0; q < 12; ++q) {
            const bool isClear = q % 3 != 1;
            if (isClear && !withClear) continue;
            auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(4, texture, 24, 6));
            SpriteQuad(v, texture, float(q * 7 % 72) - 4, float(q * 11 % 70) - 3, 5.0f + float(q % 4), q * 0.3f,
                       isClear ? clear : Rgba(255, 255, 255, 200));
            if (q == 4)
                for (int k = 0; k < 6; ++k) v[k].colour = k == 1 ? Rgba(220, 80, 40, 255) : clear;
            for (int k = 0; k < 6; ++k) v[k].z = 0.25f;
        }
        Graphics::Flush();
        for (int q = 0; q < 9; ++q) {
            const bool isClear = q % 2 == 0;
            if (isClear && !withClear) continue;
            auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(4, nullptr, 24, 6));
            FanQuad(v, nullptr, float(q * 9 % 64), float(q * 17 % 64), 6, 0.5f, isClear ? clear : Rgba(40, 255, 90, 150));
            if (isClear) v[5].colour = clear;
            for (int k = 0; k < 6; ++k) v[k].z = 0.25f;
        }
        Graphics::Flush();
        for (int t = 0; t < 8; ++t) {
            const bool isClear = t % 2 == 1;
            if (isClear && !withClear) continue;
            auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 3));
            const float x = float(t * 8), y = float(t * 5 % 40);
            const uint32_t colour = isClear ? clear : Rgba(255, 0, 200, 90);
            v[0] = {ClipX(x), ClipY(y), 0.25f, colour};
            v[1] = {ClipX(x + 20), ClipY(y + 6), 0.25f, colour};
            v[2] = {ClipX(x + 4), ClipY(y + 24), 0.25f, colour};
        }
        Graphics::Flush();
        for (int l = 0; l < 6; ++l) {
            const bool isClear = l % 2 == 0;
            if (isClear && !withClear) continue;
            auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(2, nullptr, 16, 2));
            const uint32_t colour = isClear ? clear : Rgba(255, 255, 0, 255);
            v[0] = {ClipX(2), ClipY(float(l * 10 + 3)), 0.25f, colour};
            v[1] = {ClipX(62), ClipY(float(l * 9 + 7)), 0.25f, colour};
        }
        Graphics::Flush();
        if (withClear)
            for (int q = 0; q < 3; ++q) {
                auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(4, texture, 24, 6));
                SpriteQuad(v, texture, float(20 + q * 12), 40, 10, 0, clear);
                for (int k = 0; k < 6; ++k) v[k].z = 0.25f;
            }
        Result r;
        r.colour = ReadAll();
        r.depthStencil = ReadDepthStencil(depth);
        r.draws = d3d11::TestHook_DrawCount();
        for (uint32_t i = 0; i < r.draws; ++i) r.vertices += d3d11::TestHook_Draw(i).vertexCount;
        r.quadsIndexed = r.draws >= 2 && d3d11::TestHook_Draw(0).indexed && d3d11::TestHook_Draw(1).indexed;
        return r;
    };
    for (const ClearCase& c : cases) {
        g_DropClearPrimitives = false;
        const Result all = scene(c, true);
        g_DropClearPrimitives = true;
        const Result dropping = scene(c, true);
        const Result without = scene(c, false);
        ASSERT_FALSE(all.colour.empty()) << c.name;
        ASSERT_EQ(all.depthStencil.size(), size_t(kSize) * kSize) << c.name;
        EXPECT_TRUE(dropping.colour == all.colour) << c.name;
        EXPECT_TRUE(dropping.depthStencil == all.depthStencil) << c.name;
        EXPECT_EQ(all.draws, 5u) << c.name;
        if (c.dropped) {
            // 8 sprite and 5 fan quads, 4 triangles, 3 lines; the last batch
            // makes no draw.
            EXPECT_EQ(dropping.vertices, all.vertices - 8 * 6 - 5 * 6 - 4 * 3 - 3 * 2 - 3 * 6) << c.name;
            EXPECT_EQ(dropping.draws, 4u) << c.name;
            EXPECT_TRUE(dropping.quadsIndexed) << c.name << ": the quads keep their shape";
        } else {
            EXPECT_EQ(dropping.vertices, all.vertices) << c.name;
            EXPECT_TRUE(without.colour != all.colour || without.depthStencil != all.depthStencil)
                << c.name << ": the clear primitives draw something here";
        }
    }
    RenderStateManager::InitDefaults();
    StateBlock_Reset();
    Graphics::Flush();
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
    dsv->Release();
    depth->Release();
}

TEST_F(BatcherTest, ARefusedIndexListLeavesQuadsPlainUntilTheDeviceIsMadeAgain) {
    auto quadBatch = [] {
        d3d11::TestHook_ClearRecords();
        SpriteQuad(static_cast<Vertex24*>(Graphics::AllocVerts(4, nullptr, 24, 6)), nullptr, 32, 32, 8, 0,
                   Rgba(255, 0, 0, 255));
        Graphics::Flush();
        return d3d11::TestHook_DrawCount() == 1 && d3d11::TestHook_Draw(0).indexed;
    };
    // The next buffer made is the shared index list.
    d3d11::TestHook_FailCall("CreateBuffer", d3d11::E_OUTOFMEMORY, 1);
    EXPECT_FALSE(quadBatch());
    EXPECT_EQ(d3d11::TestHook_DrawCount(), 1u) << "the quads still draw";
    EXPECT_FALSE(quadBatch());
    const std::string text = DebugText();
    const size_t first = text.find("GR_D3D_Device->CreateBuffer");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("GR_D3D_Device->CreateBuffer", first + 1), std::string::npos) << "reported once: " << text;
    Graphics::CreateBuiltinShaders();  // what a new device does
    EXPECT_TRUE(quadBatch());
}

TEST_F(BatcherTest, UnknownCustomFormatIsReportedAndTakenAsStrideOne) {
    uint32_t id = (1u << 24) | 7;
    void* p = Graphics::AllocVerts(1, nullptr, id, 4);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(g_Batch.stride, 1);
    EXPECT_NE(DebugText().find("Invalid vertex format: 0x1000007\n"), std::string::npos);
    Graphics::ReturnVerts(4);
}

TEST_F(BatcherTest, MissingLayoutSkipsTheDrawButConsumesTheBatch) {
    d3d11::TestHook_FailCall("CreateInputLayout", d3d11::E_INVALIDARG, -1);
    Graphics::CreateBuiltinShaders();
    EXPECT_EQ(g_Layout16, nullptr);
    EXPECT_NE(DebugText().find("Call: GR_D3D_Device->CreateInputLayout"), std::string::npos);
    Quad16(0, 0, 64, 64, 0, Rgba(255, 0, 0, 255));
    Graphics::Flush();
    EXPECT_NE(DebugText().find("Draw failed due to invalid input layout\n"), std::string::npos);
    EXPECT_EQ(d3d11::TestHook_DrawCount(), 0u);
    EXPECT_EQ(g_Batch.count, 0);
    ExpectNear(ReadPixel(32, 32), {0, 0, 0, 255}, 0, "nothing drawn");
}

TEST_F(BatcherTest, TopRowComesFirstAndCullingFollowsScreenWinding) {
    Quad16(0, 0, 64, 8, 0, Rgba(255, 0, 0, 255));
    ExpectNear(ReadPixel(10, 2), {255, 0, 0, 255}, 0, "top band");
    ExpectNear(ReadPixel(10, 60), {0, 0, 0, 255}, 0, "bottom stays clear");

    // Quad16 triangles are clockwise on screen; mode 1 culls them, mode 2
    // culls the other winding.
    struct CullCase {
        uint32_t mode;
        bool clockwiseDrawn, counterDrawn;
    };
    for (CullCase c : {CullCase{0, true, true}, CullCase{1, false, true}, CullCase{2, true, false}}) {
        ClearBackBuffer(0, 0, 0, 1);
        RenderStateManager::SetRenderState(8, c.mode);
        Quad16(0, 16, 32, 48, 0, Rgba(0, 0, 255, 255));
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 3));
        const uint32_t g = Rgba(0, 255, 0, 255);
        v[0] = {ClipX(40), ClipY(16), 0, g};  // counter-clockwise on screen
        v[1] = {ClipX(40), ClipY(48), 0, g};
        v[2] = {ClipX(64), ClipY(16), 0, g};
        Pixel cw = ReadPixel(8, 40), ccw = ReadPixel(44, 20);
        EXPECT_EQ(cw.b, c.clockwiseDrawn ? 255 : 0) << "cull mode " << c.mode;
        EXPECT_EQ(ccw.g, c.counterDrawn ? 255 : 0) << "cull mode " << c.mode;
    }
}

TEST_F(BatcherTest, VertexBuffersAreCreatedUpdatedAndSubmitted) {
    DeviceVertexBuffer record{};
    ASSERT_TRUE(Graphics::CreateVertexBuffer(&record, 16, 6, 0));
    EXPECT_EQ(record.size, 96);
    EXPECT_EQ(record.stride, 16u);
    ASSERT_NE(record.buffer, nullptr);
    EXPECT_EQ(record.buffer->desc.Usage, d3d11::USAGE_DEFAULT);
    const uint32_t c = Rgba(255, 255, 0, 255);
    const Vertex16 q[6] = {{-1, 1, 0, c}, {1, 1, 0, c}, {-1, -1, 0, c}, {1, 1, 0, c}, {1, -1, 0, c}, {-1, -1, 0, c}};
    // A count past the buffer's size is cut to it.
    Graphics::UpdateVertexBuffer(&record, q, 4096);
    Graphics::SubmitVertexBuffer(4, 6, 0, 16, nullptr, &record);
    EXPECT_EQ(d3d11::TestHook_DrawCount(), 1u);
    ExpectNear(ReadPixel(32, 32), {255, 255, 0, 255}, 0, "submitted buffer");
    Graphics::SubmitVertexBuffer(4, 6, 0, 16, nullptr, nullptr);
    EXPECT_EQ(d3d11::TestHook_DrawCount(), 1u);
    record.buffer->Release();

    DeviceVertexBuffer dynamic{};
    Graphics::CreateVertexBuffer(&dynamic, 24, 10, 2);
    ASSERT_NE(dynamic.buffer, nullptr);
    EXPECT_EQ(dynamic.buffer->desc.Usage, d3d11::USAGE_DYNAMIC);
    EXPECT_EQ(dynamic.buffer->desc.CPUAccessFlags, d3d11::CPU_ACCESS_WRITE);
    dynamic.buffer->Release();
}

TEST_F(BatcherTest, InputElementsOfACustomFormat) {
    // Position float3, colour, two texture coordinates float2.
    VertexFormat f{};
    f.id = (1u << 24) | 0xFFFFF;
    const uint32_t typeUsage[4][2] = {{3, 1}, {5, 2}, {2, 4}, {2, 4}};
    for (uint32_t i = 0; i < 4; ++i) VertexFormat_AddElement(&f, typeUsage[i][0], typeUsage[i][1], 1u << i);
    ASSERT_EQ(f.stride, 32u);
    Graphics::BuildInputElements(&f);
    ASSERT_NE(f.inputElements, nullptr);
    EXPECT_EQ(f.inputElements[0].Format, d3d11::FORMAT_R32G32B32_FLOAT);
    EXPECT_EQ(f.inputElements[1].Format, d3d11::FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(f.inputElements[1].AlignedByteOffset, 12u);
    EXPECT_EQ(f.inputElements[2].SemanticIndex, 0u);
    EXPECT_EQ(f.inputElements[3].SemanticIndex, 1u);
    // Against the textured program: position, colour and the first texture
    // coordinates are all there.
    d3d11::InputLayout* layout = BuiltinShader_CustomLayout(kProgramTextured, &f);
    EXPECT_NE(layout, nullptr);
    EXPECT_EQ(BuiltinShader_CustomLayout(kProgramTextured, &f), layout);
    // The 36-byte programs read normals, which the format lacks.
    EXPECT_EQ(BuiltinShader_CustomLayout(kProgramUnlit36, &f), nullptr);
    VertexFormat_FreeInputElements(&f);
    EXPECT_EQ(f.inputElements, nullptr);
    BuiltinShader_ReleaseCustomLayouts();
    MemoryManager::Free(f.elements);
}

}  // namespace
}  // namespace graphics_test
