// The bus stage: effect chains and gains of buses, their sum into the main
// bus and the output, routing of emitters and sources, and the effect
// registry. Sample by sample on the fixture's float stereo device.
#include <cmath>
#include <limits>

#include "MixerFixture.h"
#include "qxal/Audio_Effect.h"
#include "qxal/Audio_Emitter.h"

namespace {

using mixer_test::MixerTest;

constexpr float kTone = 0.8f;
// ExpectScaled requires exactly this many stereo frames, so a block handed to it must be mixed
// with this length.
constexpr uint32_t kFrames = 64;

class BusTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        // Unequal gains on the two sides make a swap of left and right show up as a mismatch.
        mixer_test::g_channelGains[0] = 0.6f;
        mixer_test::g_channelGains[1] = 0.3f;
    }
    // A looping constant tone on a source routed to the bus.
    ALuint Tone(AudioMixerBus* bus) {
        // The buffer loops and holds one constant value, so the expected sample does not depend on
        // how many blocks were mixed before.
        const ALuint source = PlayStatic(FloatBuffer(std::vector<float>(4096, kTone)), true);
        qxalSourcep(source, AL_SOURCE_BUS, bus);
        return source;
    }
    // Type 2 is the gain effect: parameter 0 is its bypass switch, here off, and parameter 1 the
    // factor.
    std::shared_ptr<AudioEffect> Gain(double gain) {
        const double values[2] = {0.0, gain};
        return AudioEffect_Create(2, values, Audio_GetDeviceFormat());
    }
    // Every frame of a block is tone x scale x the channel gains.
    void ExpectScaled(const std::vector<float>& out, float scale, const char* what) {
        SCOPED_TRACE(what);
        // The size is checked before the loop indexes the block. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_EQ(out.size(), size_t(kFrames) * 2);
        for (uint32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(out[f * 2 + c], kTone * scale * mixer_test::g_channelGains[c], 1e-6) << f << "," << c;
    }
};

TEST_F(BusTest, ABusRunsItsChainAndGainOnlyWhenNotBypassedAndFed) {
    AudioMixerBus* bus = graph->FindBus(graph->CreateBus());
    ASSERT_NE(bus, nullptr);
    AudioEmitter emitter;  // made on the main bus
    // The constructor enters the emitter in the main bus's list, so the move below has to take it
    // out of there.
    EXPECT_EQ(graph->MainBus()->Emitters(), std::vector<AudioEmitter*>{&emitter});
    graph->SetEmitterBus(&emitter, bus);
    Tone(bus);
    // Effect and bus gain multiply: 0.5 x 0.5 = 0.25, which puts 0.8 x 0.25 x 0.6 = 0.12 on the
    // left channel.
    bus->SetEffect(3, Gain(0.5));
    bus->SetGain(0.5);

    MixFloat(kFrames);  // the first block sets the gains without a ramp
    ExpectScaled(MixFloat(kFrames), 0.25f, "slot 3 and the bus gain");
    bus->SetBypass(true);
    // Bypass drops the bus gain as well as the chain; with the gain still applied the scale would
    // be 0.5.
    ExpectScaled(MixFloat(kFrames), 1.0f, "bypassed: passed on unchanged");
    bus->SetBypass(false);
    // A bus without emitters skips its effects, yet is summed.
    graph->SetEmitterBus(&emitter, graph->MainBus());
    EXPECT_TRUE(bus->Emitters().empty());
    // The tone is still routed here, but a source alone does not count as feeding the bus. The
    // scale of 1.0 shows that the bus gain is skipped together with the effects.
    ExpectScaled(MixFloat(kFrames), 1.0f, "no emitters");
    graph->SetEmitterBus(&emitter, bus);
    ExpectScaled(MixFloat(kFrames), 0.25f, "fed again");
    // Slot 8 does nothing; slot 3 emptied leaves the bus gain.
    bus->SetEffect(8, Gain(0.0));
    // Slot 7 is used further down, so 8 is the first index past the end. Had the zero gain been
    // stored and run, the check below would read silence.
    EXPECT_EQ(bus->GetEffect(8), nullptr);
    bus->SetEffect(3, nullptr);
    ExpectScaled(MixFloat(kFrames), 0.5f, "slot 3 empty, slot 8 ignored");
}

TEST_F(BusTest, TheMainBusRunsWithNothingRoutedAndItsBypassPassesThrough) {
    Tone(nullptr);  // the mixer gives it the main bus
    // The empty list is the precondition of this test: on any other bus it would switch the chain
    // off.
    ASSERT_TRUE(graph->MainBus()->Emitters().empty());
    graph->MainBus()->SetEffect(0, Gain(0.5));
    MixFloat(kFrames);
    ExpectScaled(MixFloat(kFrames), 0.5f, "main chain");
    graph->MainBus()->SetGain(0.5);
    ExpectScaled(MixFloat(kFrames), 0.25f, "main chain and gain");
    graph->MainBus()->SetBypass(true);
    // Both the effect and the gain of 0.5 stay set, yet neither is applied while the bypass is on.
    ExpectScaled(MixFloat(kFrames), 1.0f, "main bypassed");
}

TEST_F(BusTest, ARegistryReleaseLeavesTheEffectWorkingInItsSlot) {
    const double values[2] = {0.0, 0.5};
    const int64_t id = graph->CreateEffect(2, values);
    ASSERT_GE(id, 0);
    std::shared_ptr<AudioEffect> effect = graph->FindEffect(uint32_t(id));
    ASSERT_NE(effect, nullptr);
    Tone(graph->MainBus());
    graph->MainBus()->SetEffect(7, effect);
    // Once the local pointer is gone, the registry and slot 7 are the holders this test leaves, so
    // the release below shows whether the slot keeps the effect alive by itself.
    effect.reset();
    graph->ReleaseEffect(uint32_t(id));
    EXPECT_EQ(graph->FindEffect(uint32_t(id)), nullptr);
    EXPECT_EQ(graph->EffectCount(), 0u);
    MixFloat(kFrames);
    ExpectScaled(MixFloat(kFrames), 0.5f, "released, still in slot 7");
    ASSERT_NE(graph->MainBus()->GetEffect(7), nullptr);
    // The effect keeps its id after the registry has forgotten it.
    EXPECT_EQ(graph->MainBus()->GetEffect(7)->Id(), uint32_t(id));

    // Ids keep counting; an unknown type makes nothing.
    const int64_t next = graph->CreateEffect(5, nullptr);
    // The registry was empty at this point, so a larger id shows that the number is not derived
    // from the count of live effects.
    EXPECT_GT(next, id);
    // Valid types run from 0 to 11. The two failed calls register nothing, which is why the count
    // below is 1.
    EXPECT_EQ(graph->CreateEffect(12, nullptr), -1);
    EXPECT_EQ(graph->CreateEffect(-1, nullptr), -1);
    EXPECT_EQ(graph->EffectCount(), 1u);
    graph->ReleaseEffect(uint32_t(next));
}

TEST_F(BusTest, FreeingABusSendsItsEmittersAndSourcesToTheMainBus) {
    const uint32_t first = graph->CreateBus();
    const uint32_t second = graph->CreateBus();
    EXPECT_GT(first, graph->MainBus()->Id());
    EXPECT_EQ(second, first + 1);
    AudioMixerBus* bus = graph->FindBus(first);
    AudioEmitter emitter;
    graph->SetEmitterBus(&emitter, bus);
    graph->SetEmitterBus(&emitter, bus);  // once only
    EXPECT_EQ(bus->Emitters().size(), 1u);
    // This source is routed straight to the bus without an emitter, so the free has to find it by
    // another way than the emitter list.
    const ALuint direct = Tone(bus);

    // The main bus is refused, since it is where the emitters and sources of a freed bus go.
    EXPECT_FALSE(graph->FreeBus(graph->MainBus()));
    EXPECT_TRUE(graph->FreeBus(bus));
    // From here on the freed bus is only looked up by id and its old pointer is left alone.
    EXPECT_EQ(graph->FindBus(first), nullptr);
    EXPECT_NE(graph->FindBus(second), nullptr);
    EXPECT_EQ(graph->FindBus(graph->MainBus()->Id()), graph->MainBus());
    EXPECT_EQ(emitter.bus, graph->MainBus());
    EXPECT_EQ(Source(direct)->bus, graph->MainBus());
    EXPECT_EQ(graph->MainBus()->Emitters(), std::vector<AudioEmitter*>{&emitter});
    MixFloat(kFrames);
    // The main bus has no effect and no gain set, so the moved tone is heard unscaled.
    ExpectScaled(MixFloat(kFrames), 1.0f, "after the free");
    // A new bus never takes a freed id.
    EXPECT_EQ(graph->CreateBus(), second + 1);
}

TEST_F(BusTest, ADestroyedEmitterLeavesItsBusList) {
    AudioMixerBus* bus = graph->FindBus(graph->CreateBus());
    {
        // The emitter lives on the stack of this block. If its destructor did not take it off the
        // list, the bus would keep a pointer to a dead object.
        AudioEmitter emitter;
        graph->SetEmitterBus(&emitter, bus);
        ASSERT_EQ(bus->Emitters().size(), 1u);
    }
    EXPECT_TRUE(bus->Emitters().empty());
}

TEST(AudioBufferTest, ResizeFloorsAtOneByOneAndClearsAndOutOfRangeAccessIsInert) {
    AudioBuffer buffer;
    ASSERT_TRUE(buffer.Resize(2, 4));
    buffer.SetSample(1, 3, 5.0f);
    EXPECT_EQ(buffer.GetSample(1, 3), 5.0f);
    // Each pair is just outside one edge of the 2 x 4 buffer: channel 2 or -1, frame 4 or -1.
    // Writes there are dropped and reads give 0.
    for (auto [c, f] : {std::pair{2, 0}, {-1, 0}, {0, 4}, {0, -1}}) {
        buffer.SetSample(c, f, 9.0f);
        EXPECT_EQ(buffer.GetSample(c, f), 0.0f) << c << "," << f;
    }
    ASSERT_TRUE(buffer.Resize(0, 0));
    EXPECT_EQ(buffer.Channels(), 1);
    EXPECT_EQ(buffer.Frames(), 1);
    EXPECT_EQ(buffer.GetSample(0, 0), 0.0f);
    // Same size as at the start, so the 5.0 once stored at (1, 3) would show again if the memory
    // were reused uncleared.
    ASSERT_TRUE(buffer.Resize(2, 4));
    EXPECT_EQ(buffer.GetSample(1, 3), 0.0f);  // old samples cleared
}

TEST(AudioEffectTest, FactoryTypesBypassClampAndDeviceFormat) {
    const AudioDeviceFormat format{44100, 2};
    for (int32_t type = 0; type < 12; ++type) {
        std::shared_ptr<AudioEffect> effect = AudioEffect_Create(type, nullptr, format);
        ASSERT_NE(effect, nullptr) << type;
        EXPECT_FALSE(effect->Bypassed()) << type;
        // Types 0, 2 and 10 do not take over the device format, so their rate stays 0.
        EXPECT_EQ(effect->Format().sampleRate, type == 0 || type == 2 || type == 10 ? 0u : 44100u) << type;
    }
    EXPECT_EQ(AudioEffect_Create(12, nullptr, format), nullptr);
    EXPECT_EQ(AudioEffect_Create(-1, nullptr, format), nullptr);

    std::shared_ptr<AudioEffect> effect = AudioEffect_Create(6, nullptr, format);
    // Parameter 0 is a number used as a switch: 0.7 and anything above 1 turn the bypass on, while
    // zero, negatives and NaN leave it off.
    struct Case {
        double value;
        bool bypassed;
    } cases[] = {{0.7, true}, {1.0, true}, {5.0, true}, {0.0, false}, {-1.0, false},
                 {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        effect->SetParam(0, c.value);
        EXPECT_EQ(effect->Bypassed(), c.bypassed) << c.value;
    }

    // A bypassed gain leaves samples alone; a negative gain is 0.
    const double values[2] = {1.0, 0.5};
    std::shared_ptr<AudioEffect> gain = AudioEffect_Create(2, values, format);
    float samples[2] = {0.4f, -0.2f};
    gain->Process(samples, 2, 1);
    EXPECT_EQ(samples[0], 0.4f);
    gain->SetParam(0, 0.0);
    // Without the clamp the first sample would become 0.4 x -3 = -1.2 instead of 0.
    gain->SetParam(1, -3.0);
    gain->Process(samples, 2, 1);
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(samples[1], 0.0f);
}

TEST_F(BusTest, ApplyDeviceFormatReachesEveryRegisteredEffect) {
    const int64_t a = graph->CreateEffect(1, nullptr);
    const int64_t b = graph->CreateEffect(11, nullptr);
    // Neither value is the usual stereo format, so a match below can only come from this call.
    graph->ApplyDeviceFormat({22050, 6});
    for (int64_t id : {a, b}) {
        std::shared_ptr<AudioEffect> effect = graph->FindEffect(uint32_t(id));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->Format().sampleRate, 22050u);
        EXPECT_EQ(effect->Format().channels, 6u);
        graph->ReleaseEffect(uint32_t(id));
    }
}

}  // namespace
