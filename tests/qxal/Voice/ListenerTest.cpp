// The listener: its gain reaches the layer at once, its place and
// orientation at the tick; the falloff model a source takes.
#include <limits>

#include "PoolFixture.h"
#include "qxal/Audio_Listener.h"

namespace {

using pool_test::PoolTest;

TEST_F(PoolTest, ListenerGainAtOncePlaceAtTheTick) {
    AudioListener listener;
    EXPECT_EQ(listener.at[2], -1.0f);
    EXPECT_EQ(listener.up[2], 1.0f);
    EXPECT_EQ(listener.dirty, 1);
    AudioListener::SetGain(&listener, 0.25f);
    EXPECT_EQ(context->listenerGain, 0.25f);
    // A NaN gain is turned into 0 before it is stored, so the listener and the context agree on 0
    // and no layer error is left behind.
    AudioListener::SetGain(&listener, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(AudioListener::GetGain(&listener), 0.0f);
    EXPECT_EQ(context->listenerGain, 0.0f);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);

    // A new listener starts dirty, so this first update clears the flag; the 1 checked below can
    // then come only from the setters.
    AudioListener::Update(&listener);
    EXPECT_EQ(listener.dirty, 0);
    AudioListener::SetPosition(&listener, 1, 2, 3);
    AudioListener::SetVelocity(&listener, 4, 5, 6);
    AudioListener::SetOrientation(&listener, 0, 0, 1, 0, 1, 0);
    EXPECT_EQ(listener.dirty, 1);
    EXPECT_EQ(context->listenerPosition[0], 0.0f);  // not before the tick
    AudioListener::Update(&listener);
    EXPECT_EQ(listener.dirty, 0);
    const float expected[] = {1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 1, 0};
    // i / 3 picks the vector and i % 3 its component: i = 8 reads listenerAt[2], expected to be 1.
    const float* actual[] = {context->listenerPosition, context->listenerVelocity, context->listenerAt,
                             context->listenerUp};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(actual[i / 3][i % 3], expected[i]) << i;

    // The flag stays 1 without a context, so the move is kept for a later update, and the context
    // still holds x = 1, not 9.
    qxalcMakeContextCurrent(nullptr);  // no context: nothing is handed over
    AudioListener::SetPosition(&listener, 9, 9, 9);
    AudioListener::Update(&listener);
    EXPECT_EQ(listener.dirty, 1);
    qxalcMakeContextCurrent(context);
    EXPECT_EQ(context->listenerPosition[0], 1.0f);
}

TEST_F(PoolTest, FalloffModelsMapToTheLayersDistanceModels) {
    // This holds only while each test that changes the model puts it back to 0, since neither
    // SetUp nor TearDown touches it.
    EXPECT_EQ(Audio_GetFalloffModelNumber(), 0);  // the start value
    const ALenum expected[] = {AL_NONE, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006, 0xD007, 0xD008};
    for (int32_t model = 0; model <= 8; ++model) {
        Audio_SetFalloffModel(model);
        EXPECT_EQ(Audio_GetFalloffModel(), expected[model]) << model;
    }
    // None of the nine valid models logs, so the two lines counted below come from 9 and -1, the
    // numbers just outside the range.
    EXPECT_EQ(pool_test::CountLogged(2, "Audio falloff is an unknown model\n"), 0u);
    for (int32_t model : {9, -1}) {
        Audio_SetFalloffModel(model);
        EXPECT_EQ(Audio_GetFalloffModel(), -1);
    }
    EXPECT_EQ(pool_test::CountLogged(2, "Audio falloff is an unknown model\n"), 2u);

    // Every source set up takes it.
    Audio_SetFalloffModel(4);
    SoundPlayParams params;
    params.kind = 1;
    params.soundId = kStatic;
    params.x = 10;
    Voice* voice = Audio_GetVoiceById(Audio_PlayFromParams(params));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(SourceOf(voice)->distanceModel, AL_LINEAR_DISTANCE_CLAMPED);
    Audio_SetFalloffModel(0);
}

}  // namespace
