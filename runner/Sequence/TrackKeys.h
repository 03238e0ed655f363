// Track keys: what a keyframe holds per channel. Each key class stores the
// fields its track kind reads; texts are copies owned by the key; curves of
// colour, real and audio-effect keys are named by table index or embedded.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Sequence/SequenceBase.h"

class CAnimCurve;

class CTrackKeyBase : public CSequenceBaseClass {
public:
    CTrackKeyBase();
    // Gives the key its script class (the prototypes stay empty until the
    // key properties are built).
    virtual void RegisterScriptProperties();
    int32_t channel = -1;
};

class CGraphicTrackKey : public CTrackKeyBase {
public:
    CGraphicTrackKey();
    void RegisterScriptProperties() override;
    int32_t spriteIndex = -1;
};

class CInstanceTrackKey : public CTrackKeyBase {
public:
    CInstanceTrackKey();
    void RegisterScriptProperties() override;
    int32_t objectIndex = -1;
};

class CParticleTrackKey : public CTrackKeyBase {
public:
    CParticleTrackKey();
    void RegisterScriptProperties() override;
    int32_t particleSystemIndex = -1;
};

class CTextTrackKey : public CTrackKeyBase {
public:
    CTextTrackKey();
    ~CTextTrackKey() override;
    void RegisterScriptProperties() override;
    void SetText(const char* value);
    char* text = nullptr;
    bool wrap = false;
    int32_t wrapMode = 0;
    uint32_t alignment = 0;  // bits 0-7 horizontal, 8-15 vertical
    int32_t origin = 0;
    int32_t fontIndex = -1;
};

class CSequenceTrackKey : public CTrackKeyBase {
public:
    CSequenceTrackKey();
    void RegisterScriptProperties() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    int32_t sequence = -1;
};

class CAudioTrackKey : public CTrackKeyBase {
public:
    CAudioTrackKey();
    void RegisterScriptProperties() override;
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
};

class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    CSpriteFramesTrackKey();
    void RegisterScriptProperties() override;
    int32_t imageIndex = 0;
};

class CBoolTrackKey : public CTrackKeyBase {
public:
    CBoolTrackKey();
    void RegisterScriptProperties() override;
    bool value = false;
};

class CStringTrackKey : public CTrackKeyBase {
public:
    CStringTrackKey();
    ~CStringTrackKey() override;
    void RegisterScriptProperties() override;
    void SetValue(const char* text);
    char* value = nullptr;
};

// The curve fields shared by colour, real and audio-effect keys.
struct TrackKeyCurve {
    uint32_t curveEmbedded = 0;
    int32_t curve = -1;
    CAnimCurve* embeddedCurve = nullptr;
};
// Queues the table curve the key names (when listed) and the embedded curve.
void TrackKeyCurve_Mark(const TrackKeyCurve& c);

class CColorTrackKey : public CTrackKeyBase {
public:
    CColorTrackKey();
    void RegisterScriptProperties() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    uint32_t colour = 0xFFFFFFFFu;
    TrackKeyCurve curve;
};

class CRealTrackKey : public CTrackKeyBase {
public:
    CRealTrackKey();
    void RegisterScriptProperties() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    float value = 0;
    TrackKeyCurve curve;
};

class CAudioEffectTrackKey : public CTrackKeyBase {
public:
    CAudioEffectTrackKey();
    void RegisterScriptProperties() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    float value = 0;
    TrackKeyCurve curve;
};

class CMessageEventKey : public CTrackKeyBase {
public:
    CMessageEventKey();
    ~CMessageEventKey() override;
    void RegisterScriptProperties() override;
    // Appends a copy of text.
    void AddMessage(const char* text);
    int32_t count = 0;
    char** messages = nullptr;
};

class CMomentEventKey : public CTrackKeyBase {
public:
    // Adds the member "event" with the value -1.
    CMomentEventKey();
    ~CMomentEventKey() override;
    void SetName(const char* text);
    char* name = nullptr;
};
