// Animation curves: a curve holds named channels, a channel holds points and
// a cache of (x, y) samples built from them by its interpolation type
// (linear, smooth Catmull-Rom, cubic bezier); evaluation searches the cache.
// The curve table lists the curves scripts and tracks address by index.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/Sequence/SequenceBase.h"

enum AnimCurveType : int32_t {
    eAnimCurve_Linear = 0,
    eAnimCurve_Smooth = 1,
    eAnimCurve_Bezier = 2,
};

class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float posx = 0, value = 0;
    float inHandleX = 0, inHandleY = 0;
    float outHandleX = 0, outHandleY = 0;
};

struct CurveCachePoint {
    float x, y;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void UpdateChangeStamp() override;

    // Whether the cache is empty or a point changed since the last build.
    bool NeedsRebuild();
    // Refills the cache from the points; the channel's stamp rises to the
    // largest point stamp.
    void Rebuild();
    // The value at position (clamped to [0, 1]).
    float Evaluate(float position);

    // Owned text (malloc), may be null.
    void SetName(const char* text);
    // Appends a point (the channel refers to it; points are collected).
    void AddPoint(CCurvePoint* point);

    char* name = nullptr;
    int32_t type = eAnimCurve_Linear;
    int32_t iterations = 16;
    std::vector<CCurvePoint*> points;  // ascending posx expected, never sorted
    std::vector<CurveCachePoint> cache;

private:
    void RebuildSmooth();
    void RebuildBezier();
};

class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    ~CAnimCurve() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void PreFree() override;
    void UpdateChangeStamp() override;

    void SetName(const char* text);
    void AddChannel(CAnimCurveChannel* channel);

    int32_t index = -1;  // slot in the curve table, -1 while unlisted
    char* name = nullptr;
    std::vector<CAnimCurveChannel*> channels;
    uint8_t editorFlag = 0;  // 1 for curves of the game data
};

namespace CAnimCurveManager {
CAnimCurve* GetCurve(int32_t index);
// An empty curve listed in the lowest free slot (the table doubles when full,
// from 0 to 1) and kept alive.
CAnimCurve* NewCurve();
// Unlists the curve and lets the collector have it; unlisted curves are ignored.
void DestroyCurve(CAnimCurve* curve);
int32_t GetCount();
int32_t GetCapacity();
// Makes the table exactly the given slots (count = capacity = slots.size(),
// empty slots counted): each curve gets its slot as index, the editor flag
// and a place in the keep-alive container; what the table held is cleared first.
void SetLoaded(const std::vector<CAnimCurve*>& slots);
// Unlists every curve and frees the table.
void Clear();
}  // namespace CAnimCurveManager

// Asset hooks (asset kind 10).
bool AnimCurve_Exists(int32_t index);
int32_t AnimCurve_Find(const char* name);
void AnimCurve_GetIds(std::vector<int32_t>& out);
const char* AnimCurve_GetName(int32_t index);
