// The base of every object of the sequence family (sequences, instances,
// tracks, keyframe stores, keyframes, keys, animation curves, channels and
// points): collected script objects that carry change stamps, through which
// cached results (curve caches, channel curves) learn that something below
// them changed. Also the global change counter and the evaluation stack.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Variable/QXObjectBase.h"

// The global change counter: 1 at start.
uint32_t SequenceChangeCounter_Get();
// Answers the counter's value, then advances it by 1.
uint32_t SequenceChangeCounter_Take();

class CSequenceBaseClass : public QXObjectBase {
public:
    // Enters the object table (kind 0 until the subclass sets its own) and
    // takes both stamps from the counter, which then advances.
    CSequenceBaseClass();
    // Gives the object table slot back.
    ~CSequenceBaseClass() override;

    // PreFree, then releases the members and deletes the object.
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    // Refreshes the change stamp from the children; the base has none.
    virtual void UpdateChangeStamp() {}
    // Whether the object (or something below it) changed after stamp. Asks
    // UpdateChangeStamp at most once per counter value.
    virtual bool HasChangedSince(int32_t stamp);
    // A new change stamp from the counter.
    virtual void MarkChanged();

    int32_t changeStamp;
    int32_t checkStamp;

protected:
    // Sets the object kind of the derived class.
    void SetKind(int32_t objectKind) { kind = objectKind; }
};

// The stack of the objects being evaluated (sequence, then tracks, keyframes
// and keys on the way down); empty between evaluations.
struct SequenceEvalStackData {
    QXObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
SequenceEvalStackData& SequenceEvalStack();
void SequenceEvalStack_Push(QXObjectBase* object);
// Lowers the count by one, never below 0.
void SequenceEvalStack_Pop();
// Whether the object is on the stack.
bool SequenceEvalStack_Contains(const QXObjectBase* object);
// Frees the stack's storage (shut-down, tests).
void SequenceEvalStack_Reset();

// Makes a family member script-visible under its class name with the class's
// shared prototype (empty until the script properties are built). The
// prototypes are forgotten with the other shared prototypes.
void SequenceFamily_InitClass(QXObjectBase* object, QXObjectBase** sharedPrototype, const char* className,
                              const char* prototypeName, const NativeClassProperty* properties = nullptr,
                              int32_t rowCount = 0);
