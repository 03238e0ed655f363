// The GIF writer, read back with giflib's DGifSlurp: handles, palettes,
// frame blocks, NeuQuant and the surface checks (over stand-in surfaces).
#include <gif_lib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Gif.h"
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// Drives the gif_ builtins by name, the way a script call would reach them, and decodes what they
// save to compare pixels, palettes and extension blocks. Surfaces live in the global g_surfaces
// map, which the hooks installed by the fixture read, so a test fills the map before it adds a
// frame. Call finds and runs a builtin, SaveBytes turns a writer into bytes, and Slurped decodes
// them. Saving ends a writer's life, so a test adds its frames first and saves last. The final
// test skips the builtins and checks the NeuQuant lookup directly against a full search.
struct FakeSurface {
    int32_t width, height;
    uint32_t format;
    std::vector<uint32_t> pixels;
    bool readFails = false;
};
std::map<int32_t, FakeSurface> g_surfaces;

const char* FormatName(uint32_t f) {
    // Format 6 is the one the writer accepts; 10 serves as a known format that it must refuse by
    // name.
    return f == 6 ? "surface_rgba8unorm" : f == 10 ? "surface_r32float" : "surface_other";
}
GifSurfaceHooks FakeHooks() {
    GifSurfaceHooks h;
    // The one hook that may be asked about an unknown id. Those below use at(), which throws for a
    // missing key, so the writer has to check existence first.
    h.exists = [](int32_t s) { return g_surfaces.count(s) != 0; };
    h.format = [](int32_t s) { return g_surfaces.at(s).format; };
    h.width = [](int32_t s) { return g_surfaces.at(s).width; };
    h.height = [](int32_t s) { return g_surfaces.at(s).height; };
    h.formatName = FormatName;
    h.read = [](int32_t s, uint32_t* out, int32_t w, int32_t hh) {
        const FakeSurface& f = g_surfaces.at(s);
        // The caller must ask for the surface's exact size: the copy below writes all its pixels,
        // so a smaller output array would be overrun.
        if (f.readFails || w != f.width || hh != f.height) return false;
        std::copy(f.pixels.begin(), f.pixels.end(), out);
        return true;
    };
    return h;
}

// Packs red into the lowest byte and sets alpha to 255: Rgb(1, 2, 3) gives 0xFF030201.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16) | 0xFF000000u; }

struct GifReadCursor {
    const uint8_t* data;
    size_t size, at;
};
// Feeds giflib from memory. Near the end it hands over only what is left and returns that smaller
// count, which giflib takes as a failed read, so truncated data ends in an error and the cursor
// never passes the size.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int n) {
    auto* c = static_cast<GifReadCursor*>(gif->UserData);
    const size_t take = std::min(size_t(n), c->size - c->at);
    std::memcpy(out, c->data + c->at, take);
    c->at += take;
    return int(take);
}

// A slurped GIF; null when giflib cannot read it.
struct Slurped {
    GifFileType* gif = nullptr;  // the screen descriptor is read even without frames
    bool slurped = false;       // giflib reads no file without a frame
    std::string bytes;
    explicit Slurped(std::string b) : bytes(std::move(b)) {
        // giflib keeps a pointer to this local cursor, so all reading has to finish inside the
        // constructor; afterwards only the decoded data may be used.
        GifReadCursor cursor{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
        int error = 0;
        gif = DGifOpen(&cursor, ReadGifBytes, &error);
        slurped = gif != nullptr && DGifSlurp(gif) == GIF_OK;
    }
    ~Slurped() {
        int error = 0;
        // Needed even when the slurp failed, since an opened file still holds its screen
        // descriptor and colour map.
        if (gif != nullptr) DGifCloseFile(gif, &error);
    }
};

IBuffer* g_adopted = nullptr;
// Stands in for the buffer table: it takes ownership of the buffer, which TearDown deletes, and
// returns a fixed 7 that gif_save_buffer should pass on as its result.
int32_t AdoptBuffer(IBuffer* b) {
    g_adopted = b;
    return 7;
}

class GifWriter : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        Function_FreeTable();
        // Registered after the table is emptied, so the names are new to it and Call can find
        // them.
        Builtins_RegisterGif();
        g_GifSurfaceHooks = FakeHooks();
        savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
    }
    void TearDown() override {
        Gif_FreeAll();
        g_surfaces.clear();
        g_GifSurfaceHooks = GifSurfaceHooks();
        g_BufferTableAdd = nullptr;
        delete g_adopted;
        g_adopted = nullptr;
        // The debug console is a member of the fixture, so the global pointer must be put back
        // before the fixture is destroyed.
        g_DebugConsole = savedDebug;
        g_ErrorsSuppressed = 0;
        Function_FreeTable();
        FileAreaTest::TearDown();
    }
    // Takes over the arguments: strings made by Str are released here after the call, so callers
    // pass fresh values each time. A result that is not a number fails the test.
    double Call(const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        RValue result = Undefined();
        fn(result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        EXPECT_EQ(RValue_Kind(&result), VALUE_NUMBER) << name;
        const double d = result.val;
        RValue_FreeIfCounted(&result);
        return d;
    }
    // Saves the writer to a file and reads it back.
    std::string SaveBytes(double handle) {
        // A save frees the handle, so this works once per writer. A missing file comes back as an
        // empty string.
        EXPECT_EQ(Call("gif_save", {Num(handle), Str("out.gif")}), 0.0);
        return ReadFile(save + "out.gif").value_or("");
    }
    void AddSurface(int32_t id, int32_t w, int32_t h, uint32_t format, uint32_t fill) {
        g_surfaces[id] = FakeSurface{w, h, format, std::vector<uint32_t>(size_t(w) * h, fill)};
    }
    struct Capture : tagIConsole {
        std::string text;
        // The format is argument 2 for the attribute because the implicit this counts as argument
        // 1. Text beyond 1023 characters of a single message is cut off.
        void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
            char b[1024];
            va_list a;
            va_start(a, format);
            std::vsnprintf(b, sizeof b, format, a);
            va_end(a);
            text += b;
        }
    } debug;
    tagIConsole* savedDebug = nullptr;
};

TEST_F(GifWriter, HandlesAreReusedAndCheckedAndTheTableGrows) {
    EXPECT_EQ(Call("gif_open", {Num(320), Num(240)}), 0.0);
    EXPECT_EQ(Call("gif_open", {Num(320), Num(240)}), 1.0);
    EXPECT_FALSE(SaveBytes(0).empty());
    // The save above freed handle 0, so the lowest free slot is handed out again before a new one
    // is used.
    EXPECT_EQ(Call("gif_open", {Num(16), Num(16)}), 0.0);
    EXPECT_EQ(Call("gif_open", {Num(16), Num(16)}), 2.0);
    // Three writers are open but the count is 4: it counts slots, including the empty one at index
    // 3.
    EXPECT_EQ(Gif_WriterCount(), 4);
    AddSurface(1, 4, 4, 6, Rgb(1, 2, 3));
    // Covers a negative handle, the empty slot 3, the first index past the table, and one far
    // beyond it.
    for (const double bad : {-1.0, 3.0, 4.0, 99.0}) {
        EXPECT_EQ(Call("gif_add_surface", {Num(bad), Num(1), Num(5)}), -1.0) << bad;
        EXPECT_EQ(Call("gif_save", {Num(bad), Str("x.gif")}), -1.0) << bad;
        EXPECT_EQ(Call("gif_save_buffer", {Num(bad)}), -1.0) << bad;
    }
    EXPECT_FALSE(Exists(save + "x.gif"));
}

TEST_F(GifWriter, OpenChecksItsArguments) {
    g_ErrorsSuppressed = 1;
    Errors errors;
    EXPECT_EQ(Call("gif_open", {Num(10)}), -1.0);
    EXPECT_EQ(errors.Last(), "gif_open: must specify dimensions for gif");
    // GIF stores the screen size in 16-bit fields, so each side must lie between 1 and 65535.
    for (const auto& [w, h] : std::vector<std::pair<double, double>>{{0, 5}, {5, -1}, {65536, 2}, {2, 70000}})
        EXPECT_EQ(Call("gif_open", {Num(w), Num(h)}), -1.0) << w << "x" << h;
    EXPECT_EQ(Gif_WriterCount(), 0);
    // The background colour's low byte is red: pure blue is entry 3.
    const double h = Call("gif_open", {Num(8), Num(8), Num(0xFF0000)});
    Slurped blue(SaveBytes(h));
    ASSERT_NE(blue.gif, nullptr);
    EXPECT_FALSE(blue.slurped);  // no frames
    EXPECT_EQ(blue.gif->SBackGroundColor, 3);
    EXPECT_EQ(blue.gif->SWidth, 8);
    ASSERT_NE(blue.gif->SColorMap, nullptr);
    EXPECT_EQ(blue.gif->SColorMap->ColorCount, 256);
    // Entry 118 packs red 3 and green 5 in three bits each and blue 2 in two bits. Each channel
    // holds the middle of its cell, hence the halves in the sums below.
    const GifColorType c = blue.gif->SColorMap->Colors[3 * 32 + 5 * 4 + 2];
    EXPECT_EQ(c.Red, 111);   // floor(3.5 * 255 / 8)
    EXPECT_EQ(c.Green, 175); // floor(5.5 * 255 / 8)
    EXPECT_EQ(c.Blue, 159);  // floor(2.5 * 255 / 4)
}

TEST_F(GifWriter, FixedPaletteFramesKeepTheBackgroundOutsideTheSurface) {
    const double h = Call("gif_open", {Num(6), Num(5), Num(0x00FF00)});  // green background
    std::vector<uint32_t> px(4 * 3);
    // Red climbs from 0 to 220 while green falls from 255 to 35, so neighbouring pixels differ and
    // a shifted row or column would show.
    for (size_t i = 0; i < px.size(); ++i) px[i] = Rgb(uint32_t(i) * 20, 255 - uint32_t(i) * 20, 200);
    g_surfaces[2] = FakeSurface{4, 3, 6, px};
    // The fourth and fifth arguments are the x and y offsets into the surface; a final 0 selects
    // the fixed palette.
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(2), Num(7), Num(1), Num(0), Num(0)}), 0.0);
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(2), Num(250), Num(0), Num(0), Num(0)}), 0.0);
    Slurped g(SaveBytes(h));
    ASSERT_TRUE(g.slurped);
    ASSERT_EQ(g.gif->ImageCount, 2);
    const int bg = g.gif->SBackGroundColor;
    // Full green is 7 in its three bits, which sit above the two blue bits: 7 * 4 = 28.
    EXPECT_EQ(bg, 7 * 4);
    const SavedImage& first = g.gif->SavedImages[0];
    EXPECT_EQ(first.ImageDesc.ColorMap, nullptr);  // the global map applies
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 6; ++i) {
            int want = bg;
            // The x offset of 1 moves the surface left: output pixel (0, 0) shows px[1], and
            // columns 3 to 5 and rows 3 and 4 fall outside it and stay background.
            if (i + 1 < 4 && j < 3) {
                const uint32_t p = px[size_t(j * 4 + i + 1)];
                want = Gif_FixedPaletteIndex(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
            }
            EXPECT_EQ(first.RasterBits[j * 6 + i], want) << i << "," << j;
        }
    }
    for (int n = 0; n < 2; ++n) {
        const SavedImage& frame = g.gif->SavedImages[n];
        // The blocks are the NETSCAPE2.0 marker, its loop data and the graphics control block that
        // carries the delay. The loop count is stored low byte first, and 0 means endless.
        ASSERT_EQ(frame.ExtensionBlockCount, 3);
        EXPECT_EQ(frame.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
        EXPECT_EQ(frame.ExtensionBlocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        ASSERT_EQ(frame.ExtensionBlocks[1].ByteCount, 3);
        EXPECT_EQ(frame.ExtensionBlocks[1].Bytes[0], 1);
        EXPECT_EQ(frame.ExtensionBlocks[1].Bytes[1] | (frame.ExtensionBlocks[1].Bytes[2] << 8), 0);  // loop forever
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(g.gif, n, &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, n == 0 ? 7 : 250);
        EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    }
}

TEST_F(GifWriter, NeuQuantFramesCarryTheirOwnMap) {
    const double h = Call("gif_open", {Num(32), Num(32)});
    std::vector<uint32_t> px(32 * 32);
    // Red and green each step by 8 from 0 to 248, giving 1024 different colours, four times what a
    // map can hold, so some loss is certain.
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) px[size_t(j * 32 + i)] = Rgb(uint32_t(i * 8), uint32_t(j * 8), 128);
    g_surfaces[3] = FakeSurface{32, 32, 6, px};
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(3), Num(4), Num(0), Num(0), Num(3)}), 0.0);
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(3), Num(4)}), 0.0);  // the default factor, 10
    Slurped g(SaveBytes(h));
    ASSERT_TRUE(g.slurped);
    ASSERT_EQ(g.gif->ImageCount, 2);
    for (int n = 0; n < 2; ++n) {
        const SavedImage& frame = g.gif->SavedImages[n];
        ASSERT_NE(frame.ImageDesc.ColorMap, nullptr);
        ASSERT_EQ(frame.ImageDesc.ColorMap->ColorCount, 256);
        double error = 0;
        for (size_t k = 0; k < px.size(); ++k) {
            const GifColorType c = frame.ImageDesc.ColorMap->Colors[frame.RasterBits[k]];
            // Adds the distance over all three channels. Index k matches in both arrays because
            // the surface covers the whole frame; the sum is then averaged per pixel.
            error += std::abs(int(c.Red) - int(px[k] & 0xFF)) + std::abs(int(c.Green) - int((px[k] >> 8) & 0xFF)) +
                     std::abs(int(c.Blue) - int((px[k] >> 16) & 0xFF));
        }
        // A smooth ramp of 1024 colours in 256 entries; the sparser sampling
        // of the second frame learns less.
        EXPECT_LT(error / double(px.size()), n == 0 ? 20.0 : 40.0) << n;
    }
}

TEST_F(GifWriter, NeuQuantNeedsEnoughPixelsAndCopesWithFewSamples) {
    g_ErrorsSuppressed = 1;
    // The surface has 1600 pixels, yet the first call below is refused: the limit looks at the
    // size of the GIF, not of the surface.
    AddSurface(4, 40, 40, 6, Rgb(9, 9, 9));
    const double small = Call("gif_open", {Num(2), Num(251)});  // 502 pixels
    Errors errors;
    EXPECT_EQ(Call("gif_add_surface", {Num(small), Num(4), Num(1), Num(0), Num(0), Num(2)}), -1.0);
    EXPECT_EQ(errors.Last(), "Gif too small");
    // The fixed palette has no such limit.
    EXPECT_EQ(Call("gif_add_surface", {Num(small), Num(4), Num(1), Num(0), Num(0), Num(0)}), 0.0);
    // 503 pixels at factor 30: 16 samples, fewer than the 100 cycles.
    const double enough = Call("gif_open", {Num(1), Num(503)});
    EXPECT_EQ(Call("gif_add_surface", {Num(enough), Num(4), Num(1), Num(0), Num(0), Num(1)}), 0.0);
    // Still the one error from the refused frame; the small sample count raised none.
    EXPECT_EQ(errors.Count(), 1);
    Slurped g(SaveBytes(enough));
    ASSERT_TRUE(g.slurped);
    EXPECT_EQ(g.gif->ImageCount, 1);
}

TEST_F(GifWriter, SurfacesThatCannotBeAdded) {
    const double h = Call("gif_open", {Num(8), Num(8)});
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(55), Num(1)}), -1.0);  // no such surface
    AddSurface(5, 8, 8, 10, 0);
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(5), Num(1)}), -1.0);
    EXPECT_EQ(debug.text, "gif_add_surface - can't add surface with format surface_r32float, must be surface_rgba8unorm\n");
    AddSurface(6, 8, 8, 6, 0);
    // A failed read still returns 0 but adds no frame. The delay of 9 checked at the end proves
    // that the single saved frame came from the second call.
    g_surfaces[6].readFails = true;
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(6), Num(1)}), 0.0);  // dropped
    g_surfaces[6].readFails = false;
    EXPECT_EQ(Call("gif_add_surface", {Num(h), Num(6), Num(9), Num(0), Num(0), Num(0)}), 0.0);
    Slurped g(SaveBytes(h));
    ASSERT_TRUE(g.slurped);
    ASSERT_EQ(g.gif->ImageCount, 1);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(g.gif, 0, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, 9);
}

TEST_F(GifWriter, SavingToAFileAndToABuffer) {
    AddSurface(1, 4, 4, 6, Rgb(255, 0, 0));
    const double h = Call("gif_open", {Num(4), Num(4)});
    Call("gif_add_surface", {Num(h), Num(1), Num(3), Num(0), Num(0), Num(0)});
    // Without the buffer table the writer stays open.
    EXPECT_EQ(Call("gif_save_buffer", {Num(h)}), -1.0);
    g_BufferTableAdd = AdoptBuffer;
    EXPECT_EQ(Call("gif_save_buffer", {Num(h)}), 7.0);
    ASSERT_NE(g_adopted, nullptr);
    // The length is passed explicitly because GIF data contains zero bytes, at which a plain C
    // string would end.
    Slurped fromBuffer(std::string(reinterpret_cast<char*>(g_adopted->m_pData), g_adopted->m_UsedSize));
    ASSERT_TRUE(fromBuffer.slurped);
    EXPECT_EQ(fromBuffer.gif->ImageCount, 1);
    EXPECT_EQ(fromBuffer.gif->SavedImages[0].RasterBits[0], Gif_FixedPaletteIndex(255, 0, 0));
    EXPECT_EQ(Call("gif_save", {Num(h), Str("gone.gif")}), -1.0);  // the handle is free again

    // A file that cannot be written gives -1 and frees the writer.
    const double second = Call("gif_open", {Num(4), Num(4)});
    // The fault covers just this one save. It is cleared before the second attempt, so that
    // attempt's -1 can only come from the handle having been freed.
    win32::SetFileFault(win32::FileFault::Write);
    EXPECT_EQ(Call("gif_save", {Num(second), Str("fail.gif")}), -1.0);
    win32::SetFileFault(win32::FileFault::None);
    EXPECT_FALSE(Exists(save + "fail.gif"));
    EXPECT_EQ(Call("gif_save", {Num(second), Str("fail.gif")}), -1.0);
}

TEST_F(GifWriter, UnsavedWritersAreFreedAtGameEnd) {
    Call("gif_open", {Num(4), Num(4)});
    Call("gif_open", {Num(4), Num(4)});
    Gif_FreeAll();
    EXPECT_EQ(Gif_WriterCount(), 0);
    // Handles start from 0 again, so the table itself was reset.
    EXPECT_EQ(Call("gif_open", {Num(4), Num(4)}), 0.0);
}

TEST(NeuQuantLookup, FindsTheNearestEntryByL1) {
    // A fixed seed gives the same pixels and queries on each run.
    std::mt19937 rng(114);
    std::vector<uint32_t> pixels(4000);
    for (uint32_t& p : pixels) p = rng() & 0xFFFFFF;
    auto* nq = new NeuQuant;
    // The order matters: learning needs the pixels set by Init, and Lookup needs the sorted map
    // that BuildIndex leaves. The pixel array stays alive throughout.
    NeuQuant_Init(nq, pixels.data(), int32_t(pixels.size()), 1);
    NeuQuant_Learn(nq);
    NeuQuant_BuildIndex(nq);
    for (int n = 0; n < 3000; ++n) {
        const int b = int(rng() % 256), g = int(rng() % 256), r = int(rng() % 256);
        const int found = NeuQuant_Lookup(nq, b, g, r);
        ASSERT_GE(found, 0);
        ASSERT_LT(found, 256);
        // Map entries are stored as blue, green, red and then the neuron's number, so the channels
        // are compared in that order.
        auto distance = [&](int k) {
            return std::abs(nq->colourMap[k][0] - b) + std::abs(nq->colourMap[k][1] - g) +
                   std::abs(nq->colourMap[k][2] - r);
        };
        int best = distance(0);
        for (int k = 1; k < 256; ++k) best = std::min(best, distance(k));
        // Compares distances rather than indices, since several entries can be equally near and
        // either one is a correct answer.
        EXPECT_EQ(distance(found), best) << b << "," << g << "," << r;
    }
    // The map is sorted by green and every neuron is in it once.
    std::vector<int> seen(256, 0);
    for (int k = 0; k < 256; ++k) {
        if (k > 0) {
            EXPECT_LE(nq->colourMap[k - 1][1], nq->colourMap[k][1]);
        }
        ++seen[size_t(nq->colourMap[k][3])];
    }
    // With 256 entries and 256 counters, each counter being exactly 1 means that no neuron is
    // missing or repeated.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
    delete nq;
}

}  // namespace
