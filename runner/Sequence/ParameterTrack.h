// Parameter tracks (real, colour and audio effect): per channel, a curve of (frame, value)
// points built from the track's keyframes (constant segments for keys
// without a curve, the curve's cached samples stretched over the keyframe
// for keys with one), rebuilt only when the store the track uses changed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/Sequence/Tracks.h"

struct ChannelPoint {
    float frame, value;
};

class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    // Checks the curves (rebuilding when the store moved) and writes the
    // channel's value at head; false when the channel has no points.
    virtual bool EvaluateChannel(int32_t channel, float head, float sequenceLength, float* out);
    virtual bool GetChannelValue(float head, float sequenceLength, void* out) = 0;
    virtual void BuildChannelCurve(int32_t channel, float sequenceLength) = 0;
    virtual bool CurveChangedSince(int32_t stamp);
    virtual int32_t GetCurveChangeStamp();

    // Adds a point to a channel's curve.
    void AddChannelPoint(int32_t channel, float frame, float value);
    // Appends the curve channel's cached samples, x scaled and offset, y scaled.
    void AppendCurvePoints(CAnimCurve* curve, int32_t curveChannel, int32_t channel, float xOffset, float xScale,
                           float yScale);
    // The area under a channel from `from` to `to`; false without points.
    bool IntegrateChannel(int32_t channel, float from, float to, float* out);

    int32_t interpolation = 1;  // 0 steps, otherwise linear
    // Per channel; an absent channel has no curve.
    std::vector<std::vector<ChannelPoint>> channels;
    std::vector<bool> channelBuilt;

protected:
    void EnsureChannel(int32_t channel);
    // Rebuilds when needed (the first part of EvaluateChannel).
    void CheckCurves(int32_t channel, float sequenceLength);
};

class CSequenceRealTrack : public CSequenceParameterTrack {
public:
    CSequenceRealTrack();
    IKeyframeStore** GetKeyframeStoreRef() override { return &store; }
    IKeyframeStore* GetKeyframeStore() override { return store; }
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // out: a float.
    bool GetChannelValue(float head, float sequenceLength, void* out) override;
    void BuildChannelCurve(int32_t channel, float sequenceLength) override;
    CKeyFrameStore<CRealTrackKey>* Store() { return static_cast<CKeyFrameStore<CRealTrackKey>*>(store); }
    IKeyframeStore* store;
};

class CSequenceColorTrack : public CSequenceParameterTrack {
public:
    CSequenceColorTrack();
    IKeyframeStore** GetKeyframeStoreRef() override { return &store; }
    IKeyframeStore* GetKeyframeStore() override { return store; }
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // out: a uint32_t colour, channel 0 in bits 24-31, 1 in 0-7, 2 in 8-15, 3 in 16-23.
    bool GetChannelValue(float head, float sequenceLength, void* out) override;
    void BuildChannelCurve(int32_t channel, float sequenceLength) override;
    CKeyFrameStore<CColorTrackKey>* Store() { return static_cast<CKeyFrameStore<CColorTrackKey>*>(store); }
    IKeyframeStore* store;
};

class AudioEffectStruct;
struct AudioParamInfo;

// An audio-effect track (kind 19) under an audio track: subType 34 drives the
// audio track's bus, 35-45 own one effect placed in that bus. Channel i
// drives parameter i of the bus or effect.
class CSequenceAudioEffectTrack : public CSequenceParameterTrack {
public:
    CSequenceAudioEffectTrack();
    IKeyframeStore** GetKeyframeStoreRef() override { return &store; }
    IKeyframeStore* GetKeyframeStore() override { return store; }
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Like the real track's, but reads the parameter's default before the
    // first point and its integer flag; channel 0 (bypass) never blends.
    bool EvaluateChannel(int32_t channel, float head, float sequenceLength, float* out) override;
    // out: a float (channel 0).
    bool GetChannelValue(float head, float sequenceLength, void* out) override;
    void BuildChannelCurve(int32_t channel, float sequenceLength) override;
    // The descriptor channel c drives: the bus table for subType 34, else the
    // effect's; null before the effect exists or past the table.
    const AudioParamInfo* Descriptor(int32_t channel) const;
    CKeyFrameStore<CAudioEffectTrackKey>* Store() { return static_cast<CKeyFrameStore<CAudioEffectTrackKey>*>(store); }
    IKeyframeStore* store;
    AudioEffectStruct* effect = nullptr;  // made at the first evaluation (held)
};

// The effect type code of an effect-driving subType (35-45); -1 for others.
int32_t AudioEffectTrack_EffectType(int32_t subType);

// A channel value in [0, 1] as a colour byte: below 0 packs as 0, above 1 as 255.
uint32_t ColourChannel_ToByte(float value);
// The component of a packed colour that channel c drives, as a byte.
uint32_t ColourChannel_Component(uint32_t colour, int32_t channel);
