// Time sources: a tree of clocks under three built-in roots. Roots 0 and 2
// count real time (the frame tick hands them the microseconds between
// ticks), root 1 counts game time (the frame's delta_time). Script-made
// sources hang under root 0, root 1 or another script-made source
// (time_source_create) or under root 2 (call_later); each counts seconds or
// frames and calls its callback whenever its period runs out, a set number
// of times or for ever. Once a frame HandleTimeSources hands the time down
// every tree, then walks it, firing what is due and deleting what was
// marked for removal.
//
// Ids: the roots are 0, 1 and 2; every made source takes the next value of
// one counter, never reused. The registry maps the ids of roots 0 and 1 and
// of time_source_create's sources to their nodes; root 2 and the call_later
// sources are not in it, so only TimeSource_Cancel reaches them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/Code/RValue.h"

class TSCallback_GCProxy;

enum TimeSourceKind : uint32_t {
    kTimeSourceRoot = 0,             // roots 0 and 2: no state
    kTimeSourceStateful = 1,         // root 1
    kTimeSourceConfigurable = 2,     // time_source_create
    kTimeSourceSelfDestructing = 3,  // call_later
};

enum TimeSourceState : uint32_t {
    kTimeSourceInitial = 0,
    kTimeSourceActive = 1,
    kTimeSourcePaused = 2,
    kTimeSourceStopped = 3,
};

enum TimeSourceUnits : uint32_t { kTimeSourceSeconds = 0, kTimeSourceFrames = 1 };

class CConfigurableTimeSource;

class CTimeSource {
public:
    // A root of the given id and kind; the id counter continues after it.
    CTimeSource(uint32_t rootId, uint32_t kind);
    // Deletes the whole subtree.
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // child == this: deletes every child; otherwise DeleteChild (child).
    virtual void RemoveChild(CTimeSource* child);
    // The parent; a root answers itself.
    virtual CTimeSource* GetParent() { return this; }
    // A root gathers the time until PropagateAdvance hands it on.
    virtual void Advance(int64_t delta) { pendingTime += delta; }
    // The first node of this subtree (depth first) whose callback is running.
    virtual CTimeSource* FindRunningCallback();
    // Marks the subtree's configurable nodes when recursive.
    virtual void MarkForRemoval(bool recursive);

    // A configured source appended to the children; null when the
    // configuration was refused (the error has been raised).
    CConfigurableTimeSource* CreateChild(double period, uint32_t units, const RValue* callback, const RValue* arguments,
                                         int64_t repetitions, uint32_t expiryType);
    CConfigurableTimeSource* CreateSelfDestructingChild(double period, uint32_t units, const RValue* callback,
                                                        bool loop);
    CTimeSource* FindById(uint32_t id);
    // Every child's Advance with the gathered time, which is then cleared.
    void PropagateAdvance();
    // Fires the due children and deletes the marked ones, then recurses.
    void Update();
    // Deletes child (with its subtree) if it is one of the children.
    void DeleteChild(CTimeSource* child);
    bool HasChild(const CTimeSource* child) const;
    const std::vector<CTimeSource*>& Children() const { return children; }
    bool IsConfigurable() const { return kind == kTimeSourceConfigurable || kind == kTimeSourceSelfDestructing; }
    bool IsStateful() const { return kind != kTimeSourceRoot; }

    int64_t pendingTime = 0;
    uint32_t kind;
    uint32_t id;

protected:
    // A made source: the next id of the counter.
    explicit CTimeSource(uint32_t kind);
    std::vector<CTimeSource*> children;
};

class CStatefulTimeSource : public CTimeSource {
public:
    CStatefulTimeSource(uint32_t rootId, uint32_t kind) : CTimeSource(rootId, kind) {}
    // Active nodes of the subtree become paused; paused ones active.
    void Pause();
    void Resume();
    // The node and every descendant become active.
    virtual void Start();
    // state = s on the node and every stateful descendant.
    void SetStateRecursive(uint32_t s);
    // The descendants only.
    void SetDescendantsState(uint32_t s);

    uint32_t state = kTimeSourceActive;

protected:
    explicit CStatefulTimeSource(uint32_t kind) : CTimeSource(kind) {}
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    CConfigurableTimeSource(CTimeSource* parent, uint32_t kind);
    ~CConfigurableTimeSource() override;

    void RemoveChild(CTimeSource* child) override;
    CTimeSource* GetParent() override { return parent; }
    void Advance(int64_t delta) override;
    CTimeSource* FindRunningCallback() override;
    void MarkForRemoval(bool recursive) override;
    void Start() override;

    // Checks and stores a configuration, raising the errors and printing the
    // warnings of its checks; false (nothing changed) when one refused it.
    // arguments is null when none is given.
    bool Configure(double period, uint32_t units, const RValue* callback, const RValue* arguments,
                   int64_t repetitions, uint32_t expiryType);
    virtual void Fire();
    void Stop();
    void Reset();
    // The time left of the period: seconds or frames, never negative.
    double TimeRemaining() const;
    double PeriodValue() const;

    int64_t elapsed = 0;
    int64_t period = 1;
    bool markedForRemoval = false;
    CTimeSource* parent;
    RValue callback;  // unset when none; an object callback is held by the proxy
    std::vector<RValue*> argumentPointers;
    int32_t argumentCount = 0;
    uint32_t units = kTimeSourceSeconds;
    int64_t repetitions = 1;
    int64_t repetitionsRemaining = 1;
    int64_t repetitionsCompleted = 0;
    uint32_t expiryType = 1;
    bool callbackRunning = false;

private:
    void SetCallbackAndArguments(const RValue* cb, const RValue* arguments);
    void DropProxy();
    // Keeps an object callback and the argument copy alive for the collector.
    TSCallback_GCProxy* m_proxy = nullptr;
};

class CSelfDestructingTimeSource : public CConfigurableTimeSource {
public:
    explicit CSelfDestructingTimeSource(CTimeSource* parent) : CConfigurableTimeSource(parent, kTimeSourceSelfDestructing) {}
    void Fire() override;
};

// --- the manager ------------------------------------------------------------------

constexpr uint32_t kRefTypeTimeSource = 0x08000005;

// Makes the missing roots and the registry {0, 1}; installs the handle hook.
void TimeSource_Init();
// Deletes the roots with their trees and the registry.
void TimeSource_Shutdown();
// Root 0, 1 or 2; null when it does not exist.
CTimeSource* TimeSource_Root(int32_t index);

CTimeSource* TimeSource_Find(int32_t id);
bool TimeSource_Exists(int32_t id);
int32_t TimeSource_Create(int32_t parentId, double period, uint32_t units, const RValue* callback,
                          const RValue* arguments, int64_t repetitions, uint32_t expiryType);
int32_t TimeSource_CreateSelfDestructing(double period, uint32_t units, const RValue* callback, bool loop);
void TimeSource_Cancel(int32_t id);
void TimeSource_Destroy(int32_t id);
void TimeSource_DestroyTree(int32_t id);
void TimeSource_Unregister(int32_t id);
// The children of a registered source; null (after the message) otherwise.
const std::vector<CTimeSource*>* TimeSource_GetChildren(int32_t id);
int32_t TimeSource_GetParent(int32_t id);
double TimeSource_GetPeriod(int32_t id);
int64_t TimeSource_GetRepsCompleted(int32_t id);
int64_t TimeSource_GetRepsRemaining(int32_t id);
double TimeSource_GetTimeRemaining(int32_t id);
int32_t TimeSource_GetUnits(int32_t id);
int32_t TimeSource_GetState(int32_t id);
void TimeSource_Pause(int32_t id);
void TimeSource_Resume(int32_t id);
void TimeSource_Start(int32_t id);
void TimeSource_Stop(int32_t id);
void TimeSource_Reset(int32_t id);
void TimeSource_Reconfigure(int32_t id, double period, uint32_t units, const RValue* callback, const RValue* arguments,
                            int64_t repetitions, uint32_t expiryType);
// Registered sources other than the two roots, plus the call_later ones.
int32_t TimeSource_Count();
// 60 / x for x > 0, else positive infinity (both ways).
double Time_BpmToSeconds(double x);
double Time_SecondsToBpm(double x);

// The frame tick's real time into roots 0 and 2.
void TimeSource_AdvanceRealRoots(int64_t microseconds);
// The frame's pass: propagate roots 0 and 2, advance root 1 by deltaTime and
// propagate it, then update roots 0, 2 and 1.
void TimeSource_HandleFrame(int64_t deltaTime);
