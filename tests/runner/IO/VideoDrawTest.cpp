// video_open and video_draw on a real video (written by the media layer's
// fixture writer) through the offscreen device: the frame surface read back,
// the cache kept for one size, the sound reaching the audio queue's buffers,
// and the builtins without a player.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Array.h"
#include "runner/Function/Function.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/IO/Video.h"
#include "runner/Run/AsyncEvents.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace video_draw_test {

namespace fs = std::filesystem;

std::vector<std::vector<uint8_t>> g_filled;  // bytes put in audio buffers
int32_t g_queueChannels = -1;

class VideoDraw : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        if (!mf::LibrariesAvailable()) GTEST_SKIP() << "built without FFmpeg";
        RendererTest::SetUp();
        dir = fs::temp_directory_path() / ("vn_video_draw_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Function_FreeTable();
        Builtins_RegisterQuor();
        Quor_ForgetVideoCache();
        g_filled.clear();
        g_queueChannels = -1;
        VideoAudioOps o = Video_DefaultAudioOps();
        o.createBuffer = [] { return 1; };
        o.deleteBuffer = [](int32_t) {};
        o.fillBuffer = [](int32_t, const uint8_t* b, int32_t n) {
            g_filled.emplace_back(b, b + n);
            return true;
        };
        o.queueCreate = [](int32_t, int32_t channels) {
            g_queueChannels = channels;
            return 3;
        };
        o.queueBuffer = [](int32_t, int32_t, int32_t) { return 0; };
        o.queueFree = [](int32_t) { return true; };
        o.queueNumBuffers = [](int32_t) { return 0; };
        o.play = [](int32_t, double) { return 1; };
        o.isPlaying = [](int32_t) { return true; };
        o.setGain = [](int32_t, float) {};
        o.stop = [](int32_t) {};
        g_VideoAudioOps = o;
    }
    void TearDown() override {
        if (!mf::LibrariesAvailable()) return;
        calls.Clear();
        Video_Shutdown();
        Async_FreeAll();
        g_VideoAudioOps = Video_DefaultAudioOps();
        Quor_ForgetVideoCache();
        GR_Surface_FreeAll();
        GR_Surface_SetDepthEnabled(true);
        Buffer_DeleteAll();
        Function_FreeTable();
        fs::remove_all(dir);
        RendererTest::TearDown();
    }
    std::string Fixture(int channels) {
        mf::FixtureOptions o;
        o.audioChannels = channels;
        const std::string path = (dir / ("v" + std::to_string(channels) + ".mkv")).string();
        EXPECT_TRUE(mf::WriteFixture(path.c_str(), o));
        return path;
    }
    // video_draw's three values.
    void Draw(double* code, int32_t* surface) {
        const RValue& r = calls.Call("video_draw", {});
        ASSERT_EQ(RValue_Kind(&r), uint32_t(VALUE_ARRAY));
        ASSERT_EQ(r.pRefArray->length, 3);
        *code = r.pRefArray->items[0].val;
        *surface = RValue_RefIndex(&r.pRefArray->items[1]);
        EXPECT_EQ(RValue_RefIndex(&r.pRefArray->items[2]), -1);
    }
    // The surface's pixels as R, G, B, A.
    static std::vector<uint8_t> ReadBack(int32_t surface, int32_t w, int32_t h) {
        const int32_t b = Buffer_Create(w * h * 4, buffer_fixed, 1);
        IBuffer* buffer = Buffer_Get(b);
        buffer->GetSurface(surface);
        std::vector<uint8_t> out(buffer->m_pData, buffer->m_pData + w * h * 4);
        Buffer_Delete(b);
        return out;
    }
    static void ExpectFrame(const std::vector<uint8_t>& px, int32_t frame) {
        int bad = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 50; ++x) {
                uint8_t rgb[3];
                mf::FixturePixel(frame, x, y, rgb);
                const uint8_t* p = px.data() + (y * 50 + x) * 4;
                if (p[0] != rgb[0] || p[1] != rgb[1] || p[2] != rgb[2] || p[3] != 255) ++bad;
            }
        EXPECT_EQ(bad, 0) << "frame " << frame;
    }
    // What reached the audio buffers is a stereo 1 kHz tone at 48 kHz: both
    // sides alike, 48 frames a period, a clear amplitude.
    static void ExpectTone() {
        std::vector<int16_t> pcm;
        for (const auto& b : g_filled) {
            ASSERT_EQ(b.size() % 4, 0u);
            ASSERT_LE(b.size(), size_t(kVideoAudioBufferBytes));
            const auto* q = reinterpret_cast<const int16_t*>(b.data());
            pcm.insert(pcm.end(), q, q + b.size() / 2);
        }
        ASSERT_GE(pcm.size(), 3200u);  // at least one 1/30 s block
        int16_t peak = 0;
        for (size_t n = 0; n + 96 < pcm.size(); n += 2) {
            peak = std::max(peak, pcm[n]);
            EXPECT_EQ(pcm[n], pcm[n + 1]);
            ASSERT_NEAR(pcm[n], pcm[n + 96], 2) << n;
        }
        EXPECT_GT(peak, 4000);
    }
    BuiltinCalls calls;
    fs::path dir;
};

TEST_F(VideoDraw, TheFrameSurfaceHoldsTheFrameAndIsReusedForOneSize) {
    calls.Call("video_open", {Str(Fixture(2).c_str())});
    EXPECT_EQ(calls.Call("video_get_status", {}).val, 2);
    EXPECT_EQ(calls.Call("video_get_duration", {}).val, 1000);
    EXPECT_EQ(Async_RequestCount(), 1);  // "video_start"

    double code;
    int32_t surface;
    Draw(&code, &surface);
    EXPECT_EQ(code, 0);
    ASSERT_GE(surface, 0);
    EXPECT_EQ(GR_Surface_GetWidth(surface), 50);
    EXPECT_EQ(GR_Surface_GetHeight(surface), 30);
    EXPECT_FALSE(GR_Surface_HasDepth(surface));
    ExpectFrame(ReadBack(surface, 50, 30), 0);

    // Seek to 500 ms with the clock there: the next frame drawn is frame 15.
    calls.Call("video_seek_to", {Num(500)});
    Video_Player()->clock = 5000000;
    int32_t again;
    Draw(&code, &again);
    EXPECT_EQ(again, surface);  // the same surface for the same size
    ExpectFrame(ReadBack(surface, 50, 30), 15);

    // Paused: the cached surface, nothing decoded.
    calls.Call("video_pause", {});
    EXPECT_EQ(calls.Call("video_get_status", {}).val, 3);
    Draw(&code, &again);
    EXPECT_EQ(again, surface);

    // The sound track reached the queue as 16-bit stereo: the 1 kHz tone.
    EXPECT_EQ(g_queueChannels, 1);
    ExpectTone();

    // Closed: the error code -1 resets the cache; no surface is given.
    calls.Call("video_close", {});
    Video_Update();
    Draw(&code, &again);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(again, -1);
    EXPECT_FALSE(GR_Surface_Exists(surface));
}

TEST_F(VideoDraw, SixChannelsArriveMixedDownAndUnknownNamesPassOn) {
    calls.Call("video_open", {Str(Fixture(6).c_str())});
    ASSERT_NE(Video_Player(), nullptr) << DebugText();
    double code;
    int32_t surface;
    Draw(&code, &surface);
    EXPECT_EQ(code, 0);
    // Sound is fed while later frames are fetched.
    Video_Player()->clock = 2000000;
    Draw(&code, &surface);
    EXPECT_EQ(g_queueChannels, 1);
    ExpectTone();
    calls.Call("video_close", {});
    Video_Update();

    // A name found nowhere is passed on as it is, and a URL is refused.
    const int32_t events = Async_RequestCount();
    calls.Call("video_open", {Str("http://127.0.0.1:1/x")});
    EXPECT_EQ(Video_Player(), nullptr);
    EXPECT_EQ(Async_RequestCount(), events);  // a failed open queues nothing
    EXPECT_NE(DebugText().find("Unable to find file in bundle or save area, passing to video open as-is "
                               "(http://127.0.0.1:1/x)\n"),
              std::string::npos);
    EXPECT_NE(DebugText().find("Video player being freed\n"), std::string::npos);
    EXPECT_EQ(calls.Call("video_get_status", {}).val, 0);
    EXPECT_EQ(calls.Call("video_get_volume", {}).val, 1);
    Draw(&code, &surface);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(surface, -1);
}

}  // namespace video_draw_test
