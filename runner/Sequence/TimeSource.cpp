/*
 * Keeps three trees of time sources and calls script callbacks when their periods run out. Each
 * frame first pushes time down all the trees into the elapsed counters and only then walks them to
 * fire, so a callback finds the other trees already advanced too. The id-based functions reach
 * nodes through a shared registry; sources under the third root stay out of it and are found by
 * searching that tree. A source whose callback is running is not deleted but marked, and the walk
 * removes it later. TimeSource_Init has to run first, because without roots and registry there is
 * nothing to create a source under.
 */
#include "runner/Sequence/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Code/HandleTables.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"

// Keeps what a source's callback needs alive for the collector: the object
// a callback names (a method or struct) and the copy of the callback's
// arguments, as members of a proxy held in the keep-alive container. A
// reconfigured source lets its old proxy go; the collector frees it once
// nothing reaches it, so a callback still running on the old values keeps
// them while it pins the proxy.
class TSCallback_GCProxy : public QXObjectBase {
public:
    TSCallback_GCProxy() : QXObjectBase(2, kDefaultMemberKindUnset) {
        EnterObjectTable(OBJECT_KIND_CONTAINER);
        AddGlobalObject(this);
    }
    // Both ways of freeing end in delete this, so the members have to be let go first and nothing
    // may touch the proxy afterwards.
    void Free(bool keepTable) override {
        ReleaseMembers(keepTable);
        delete this;
    }
    void ThreadFree(bool keepTable, GCThreadContext* context) override {
        FreeMembersDeferred(this, keepTable, context);
        delete this;
    }
    // DropProxy calls this before it forgets its pointer; without it the proxy would stay
    // registered with no source left to take it out.
    void Detach() { RemoveGlobalObject(this); }
};

namespace time_source {

// The index is also the root's id. Roots 0 and 2 get their time from TimeSource_AdvanceRealRoots,
// root 1 from the delta given to TimeSource_HandleFrame; root 2 holds the self-destructing
// sources.
CTimeSource* g_roots[3] = {nullptr, nullptr, nullptr};
uint32_t g_nextId = 3;
std::unordered_map<int32_t, CTimeSource*>* g_registry = nullptr;

// Both constants are 2^63 - 1024, the largest double below 2^63. Configure compares against the
// first and stores the second, since casting a double of 2^63 or more to int64_t is undefined.
constexpr double kMaxPeriod = 9.223372036854775e18;
constexpr int64_t kMaxPeriodValue = 9223372036854774784LL;

void Missing(int32_t id) {
    g_DebugConsole->Output("Error: Index %d does not correspond to an existing time source\n", id);
}

// Silent on a miss, and null for every id before TimeSource_Init and after TimeSource_Shutdown.
CTimeSource* Lookup(int32_t id) {
    if (g_registry == nullptr) return nullptr;
    const auto it = g_registry->find(id);
    return it != g_registry->end() ? it->second : nullptr;
}

// A registered node, or null after the missing message.
CTimeSource* Registered(int32_t id) {
    CTimeSource* node = Lookup(id);
    if (node == nullptr) Missing(id);
    return node;
}

// Takes null as well, so the getters can pass it the result of Registered directly.
CConfigurableTimeSource* AsConfigurable(CTimeSource* node) {
    return node != nullptr && node->IsConfigurable() ? static_cast<CConfigurableTimeSource*>(node) : nullptr;
}

bool Exists(int32_t index) { return Lookup(index) != nullptr; }

// Removes node now, or marks it when its callback is running.
void RemoveOrMark(CTimeSource* node) {
    CConfigurableTimeSource* c = AsConfigurable(node);
    // Fire still uses the node after its callback returns, so deleting it here would pull the
    // object from under a running method. The Update walk deletes it once Fire is done.
    if (c != nullptr && c->callbackRunning) {
        c->MarkForRemoval(false);
        return;
    }
    node->GetParent()->RemoveChild(node);
}

}  // namespace time_source

namespace ts = time_source;

// --- nodes --------------------------------------------------------------------------

CTimeSource::CTimeSource(uint32_t rootId, uint32_t k) : kind(k), id(rootId) { ts::g_nextId = rootId + 1; }

// Failed creations use up an id too, as the node is built before it is configured; nothing hands
// an id back.
CTimeSource::CTimeSource(uint32_t k) : kind(k), id(ts::g_nextId++) {}

// A node owns its children, so deleting it deletes the whole subtree. It does not take itself out
// of its parent's list; DeleteChild does that.
CTimeSource::~CTimeSource() {
    for (CTimeSource* c : children) delete c;
}

void CTimeSource::RemoveChild(CTimeSource* child) {
    // A node passed to itself means "drop all children" and the node stays. The list is swapped
    // out first, so it is already empty while the children are destroyed.
    if (child == this) {
        std::vector<CTimeSource*> gone;
        gone.swap(children);
        for (CTimeSource* c : gone) delete c;
        return;
    }
    DeleteChild(child);
}

void CTimeSource::DeleteChild(CTimeSource* child) {
    const auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    children.erase(it);
    delete child;
}

// Compares addresses only and never looks inside child, which lets Update ask about an entry that
// a callback may have deleted.
bool CTimeSource::HasChild(const CTimeSource* child) const {
    return std::find(children.begin(), children.end(), child) != children.end();
}

CTimeSource* CTimeSource::FindRunningCallback() {
    for (CTimeSource* c : children)
        if (CTimeSource* found = c->FindRunningCallback()) return found;
    return nullptr;
}

// A plain node has no mark of its own: with recursive false this does nothing, otherwise it only
// passes the request down.
void CTimeSource::MarkForRemoval(bool recursive) {
    if (!recursive) return;
    for (CTimeSource* c : children) c->MarkForRemoval(true);
}

CConfigurableTimeSource* CTimeSource::CreateChild(double period, uint32_t units, const RValue* callback,
                                                  const RValue* arguments, int64_t repetitions,
                                                  uint32_t expiryType) {
    auto* node = new CConfigurableTimeSource(this, kTimeSourceConfigurable);
    bool ok = false;
    try {
        ok = node->Configure(period, units, callback, arguments, repetitions, expiryType);
    } catch (...) {
        // Configure can leave by an exception as well as by false. The node is not in the child
        // list yet, so it has to be deleted here on both paths, and the tree stays as it was.
        delete node;
        throw;
    }
    if (!ok) {
        delete node;
        return nullptr;
    }
    children.push_back(node);
    return node;
}

CConfigurableTimeSource* CTimeSource::CreateSelfDestructingChild(double period, uint32_t units, const RValue* callback,
                                                                 bool loop) {
    auto* node = new CSelfDestructingTimeSource(this);
    bool ok = false;
    try {
        // Looping becomes -1 repetitions, a single shot 1. Expiry type 1 keeps these sources out
        // of the half-frame early firing in Update.
        ok = node->Configure(period, units, callback, nullptr, loop ? -1 : 1, 1);
    } catch (...) {
        delete node;
        throw;
    }
    if (!ok) {
        delete node;
        return nullptr;
    }
    node->kind = kTimeSourceSelfDestructing;
    // Set after Configure, which puts the state back to initial; the source therefore runs at
    // once, without a Start.
    node->state = kTimeSourceActive;
    children.push_back(node);
    return node;
}

// Depth first, starting with the node itself, so searching from a root can return that root.
CTimeSource* CTimeSource::FindById(uint32_t wanted) {
    if (id == wanted) return this;
    for (CTimeSource* c : children)
        if (CTimeSource* found = c->FindById(wanted)) return found;
    return nullptr;
}

void CTimeSource::PropagateAdvance() {
    const int64_t t = pendingTime;
    // Runs even when t is 0, because frame-based sources count one per call and not the time
    // passed.
    for (size_t k = 0; k < children.size(); ++k) children[k]->Advance(t);
    pendingTime = 0;
}

void CTimeSource::Update() {
    // Callbacks may add, remove or reconfigure any source: walk a copy and
    // skip what is no longer a child.
    const std::vector<CTimeSource*> walk = children;
    for (CTimeSource* entry : walk) {
        // Must come before entry is used, as a callback earlier in this walk may have removed it.
        // A source added to this list during the walk is not in the copy and waits for the next
        // frame.
        if (!HasChild(entry)) continue;
        CConfigurableTimeSource* c = ts::AsConfigurable(entry);
        if (c != nullptr && c->markedForRemoval) {
            DeleteChild(entry);
            continue;
        }
        if (c != nullptr && c->state == kTimeSourceActive) {
            // A source fires at most once per walk, however many periods have gone by.
            if (c->elapsed >= c->period) {
                c->Fire();
            } else if (c->expiryType == 0 && c->units == kTimeSourceSeconds) {
                // Fire a frame early when the expiry is less than half a
                // frame (the frame just advanced) away.
                const int64_t r = c->period - c->elapsed;
                // With a frame of 16667 microseconds, 8000 left fires now (8000 < 8667) and 9000
                // left waits (9000 > 7667). Subtracting r instead of doubling it avoids overflow
                // for very long periods.
                if (r <= c->pendingTime && r < c->pendingTime - r) c->Fire();
            }
        }
        if (!HasChild(entry)) continue;
        entry->Update();
        // Carries out a mark set by the entry's own callback or by one further down, now that
        // those calls have returned. HasChild is tested first because c is the same pointer as
        // entry.
        if (HasChild(entry) && c != nullptr && c->markedForRemoval) DeleteChild(entry);
    }
}

// Only an active node becomes paused; initial and stopped ones keep their state. The children are
// visited whatever this node's state is.
void CStatefulTimeSource::Pause() {
    if (state == kTimeSourceActive) state = kTimeSourcePaused;
    for (CTimeSource* c : children)
        if (c->IsStateful()) static_cast<CStatefulTimeSource*>(c)->Pause();
}

// Also wakes descendants that were paused on their own, since nothing records who paused them.
void CStatefulTimeSource::Resume() {
    if (state == kTimeSourcePaused) state = kTimeSourceActive;
    for (CTimeSource* c : children)
        if (c->IsStateful()) static_cast<CStatefulTimeSource*>(c)->Resume();
}

void CStatefulTimeSource::Start() { SetStateRecursive(kTimeSourceActive); }

// Unlike Pause and Resume this overwrites any state, so starting a node also activates stopped and
// initial descendants.
void CStatefulTimeSource::SetStateRecursive(uint32_t s) {
    state = s;
    SetDescendantsState(s);
}

void CStatefulTimeSource::SetDescendantsState(uint32_t s) {
    for (CTimeSource* c : children)
        if (c->IsStateful()) static_cast<CStatefulTimeSource*>(c)->SetStateRecursive(s);
}

CConfigurableTimeSource::CConfigurableTimeSource(CTimeSource* p, uint32_t k) : CStatefulTimeSource(k), parent(p) {
    state = kTimeSourceInitial;
    RValue_InitUnset(&callback);
}

CConfigurableTimeSource::~CConfigurableTimeSource() { DropProxy(); }

// Detaches the proxy without freeing it, as a running callback may still have it pinned. The
// argument pointers lead into the array the proxy holds, so they have to go with it.
void CConfigurableTimeSource::DropProxy() {
    if (m_proxy != nullptr) m_proxy->Detach();
    m_proxy = nullptr;
    argumentPointers.clear();
    argumentCount = 0;
    RValue_InitUnset(&callback);
}

// The "drop all children" case of the base does not exist here: a node passed to itself is not in
// its own list and is ignored.
void CConfigurableTimeSource::RemoveChild(CTimeSource* child) { DeleteChild(child); }

void CConfigurableTimeSource::Advance(int64_t delta) {
    pendingTime = delta;
    // Seconds-based sources count microseconds and frame-based ones count calls: a delta of 16667
    // adds 16667 or 1. The children are advanced even when this node is paused or stopped.
    if (state == kTimeSourceActive) elapsed += units == kTimeSourceSeconds ? delta : 1;
    for (size_t k = 0; k < children.size(); ++k) children[k]->Advance(delta);
}

CTimeSource* CConfigurableTimeSource::FindRunningCallback() {
    if (callbackRunning) return this;
    return CTimeSource::FindRunningCallback();
}

// Only sets the flag; the node lives on until an Update walk of its parent reaches it.
void CConfigurableTimeSource::MarkForRemoval(bool recursive) {
    markedForRemoval = true;
    CTimeSource::MarkForRemoval(recursive);
}

// Every check comes before the first write, so a refused configuration leaves the old one running
// unchanged. A period that is too low is raised with a warning, not refused.
bool CConfigurableTimeSource::Configure(double p, uint32_t u, const RValue* cb, const RValue* arguments, int64_t reps,
                                        uint32_t expiry) {
    if (u != kTimeSourceSeconds && u != kTimeSourceFrames) {
        Error_Raise("Illegal time source unit type: %d", int32_t(u));
        return false;
    }
    // A period that is no number counts as too low.
    if (u == kTimeSourceSeconds) {
        if (!(p >= 1e-6))
            g_DebugConsole->Output(
                "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    } else {
        if (!(p >= 1))
            g_DebugConsole->Output(
                "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        // NaN differs from its own trunc, so without isfinite it would get this warning on top of
        // the one above.
        if (std::isfinite(p) && p != std::trunc(p))
            g_DebugConsole->Output(
                "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    }
    if (cb == nullptr || !RValue_IsCallable(cb)) {
        Error_Raise("Time source callback must be a method or function");
        return false;
    }
    if (arguments != nullptr && RValue_Kind(arguments) != VALUE_ARRAY) {
        Error_Raise("Time source callback arguments must be an array");
        return false;
    }
    // -1 repeats without end. Zero is refused because Fire and Start read zero remaining
    // repetitions as finished.
    if (reps == 0 || reps < -1) {
        Error_Raise("Illegal time source repetition value: %d", int32_t(reps));
        return false;
    }
    if (expiry != 0 && expiry != 1) {
        Error_Raise("Illegal time source expiry type: %d", int32_t(expiry));
        return false;
    }
    // 0.5 seconds become 500000 microseconds, 2.7 frames become 2, and NaN takes the minimum. The
    // result is at least 1, which Fire needs when it takes elapsed modulo period.
    double value = u == kTimeSourceSeconds ? (p >= 1e-6 ? p : 1e-6) * 1000000.0 : (p >= 1 ? p : 1.0);
    value = std::trunc(value);
    period = value > ts::kMaxPeriod ? ts::kMaxPeriodValue : int64_t(value);
    units = u;
    repetitions = reps;
    expiryType = expiry;
    SetCallbackAndArguments(cb, arguments);
    // Resets the state of all descendants too, though not their counters; none of them counts
    // again until started.
    SetStateRecursive(kTimeSourceInitial);
    elapsed = 0;
    repetitionsCompleted = 0;
    repetitionsRemaining = repetitions;
    return true;
}

void CConfigurableTimeSource::SetCallbackAndArguments(const RValue* cb, const RValue* arguments) {
    // Comes first so that the early return below leaves no proxy, argument count or pointers from
    // the previous configuration.
    DropProxy();
    const bool objectCallback = (cb->kind & kRValueKindMask) == VALUE_OBJECT && cb->pObj != nullptr;
    const bool hasArguments =
        arguments != nullptr && arguments->pRefArray != nullptr && arguments->pRefArray->length > 0;
    // Non-object callbacks (function indices, script refs) hold nothing the
    // collector sees: they are copied as they are.
    callback = *cb;
    callback.kind &= kRValueKindMask;
    if (!objectCallback && !hasArguments) return;
    m_proxy = new TSCallback_GCProxy();
    GCRootScope pin(m_proxy);
    if (objectCallback) m_proxy->Add("callback", &callback, 0);
    if (hasArguments) {
        // A copy, so that later writes to the script's array change nothing.
        RValue copy;
        copy.pRefArray = Array_Create();
        copy.pRefArray->ownerStamp = g_ArrayOwnerStamp;
        copy.flags = 0;
        copy.kind = VALUE_ARRAY;
        GCRootScope pinCopy(copy.pRefArray->holder);
        const RefCountedArray* src = arguments->pRefArray;
        for (int32_t k = 0; k < src->length; ++k) {
            RValue item = src->items[k];
            item.kind &= kRValueKindMask;
            Array_SetElement(&copy, &item, nullptr, k);
        }
        // The proxy is the container the store's barrier sees.
        GCRootScope pinProxy(m_proxy);
        RValue* held = m_proxy->Add("arguments", &copy, 0);
        // The proxy now holds the array, so the local reference can go; from here on the code
        // works through held and no longer through copy.
        RValue_FreeIfCounted(&copy);
        RefCountedArray* a = held->pRefArray;
        argumentCount = a->length;
        argumentPointers.resize(size_t(argumentCount));
        // These addresses go to Method_Call as they are. They hold only while the array keeps its
        // storage and the proxy stays alive.
        for (int32_t k = 0; k < argumentCount; ++k) argumentPointers[size_t(k)] = &a->items[k];
    }
}

void CConfigurableTimeSource::Fire() {
    // All counters and the state are settled before the callback runs, so a stop, reset or
    // reconfigure made inside it has the last word.
    ++repetitionsCompleted;
    // An endless source stays at -1 and so never reaches the stopped case below.
    if (repetitionsRemaining > 0) --repetitionsRemaining;
    if (repetitionsRemaining == 0) {
        state = kTimeSourceStopped;
        // Makes a finished source report no time remaining.
        elapsed = period;
    } else if (elapsed < period) {
        // After an early firing the shortfall is carried over as a negative value: period 1000000
        // and elapsed 992000 give -8000, so the next expiry keeps to the original schedule.
        elapsed -= period;
    } else {
        // Keeps the overshoot but not the missed periods: period 10 and elapsed 25 leave 5 after
        // one call.
        elapsed %= period;
    }
    // The callback may reconfigure this source: the values it runs on (the
    // callback, the argument copy and its pointers) are kept until it returns.
    const RValue fn = callback;
    const std::vector<RValue*> pointers = argumentPointers;
    std::optional<GCRootScope> pin;
    if (m_proxy != nullptr) pin.emplace(m_proxy);
    // The destructor clears the flag even when the callback throws; otherwise the source would
    // count as running for good and could only be marked.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(callbackRunning);
    RValue result;
    RValue_InitUndefined(&result);
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    Method_Call(global, global, result, int32_t(pointers.size()), &fn,
                pointers.empty() ? nullptr : const_cast<RValue**>(pointers.data()));
    RValue_FreeIfCounted(&result);
}

void CSelfDestructingTimeSource::Fire() {
    // As its base, except that the last repetition marks it for removal.
    const uint32_t before = state;
    CConfigurableTimeSource::Fire();
    // Endless sources never get here. The mark is acted on in the same walk, right after Fire
    // returns to Update.
    if (repetitionsRemaining == 0 && state == kTimeSourceStopped) {
        state = before;
        markedForRemoval = true;
    }
}

void CConfigurableTimeSource::Start() {
    // A finished source begins again with its full count; any other goes on from its present
    // elapsed time and remaining repetitions.
    if (repetitionsRemaining == 0) {
        repetitionsRemaining = repetitions;
        elapsed = 0;
    }
    SetStateRecursive(kTimeSourceActive);
}

void CConfigurableTimeSource::Stop() {
    // A source that is initial or finished is left as it is. Otherwise elapsed is cleared but the
    // remaining repetitions are kept, so a later Start goes on with those.
    if (state != kTimeSourceInitial && repetitionsRemaining != 0) {
        state = kTimeSourceStopped;
        elapsed = 0;
    }
    for (CTimeSource* c : children)
        if (c->IsConfigurable()) static_cast<CConfigurableTimeSource*>(c)->Stop();
}

void CConfigurableTimeSource::Reset() {
    // Descendants go back to the initial state as well, but only this source's counters are
    // cleared.
    SetStateRecursive(kTimeSourceInitial);
    repetitionsRemaining = repetitions;
    elapsed = 0;
    repetitionsCompleted = 0;
}

double CConfigurableTimeSource::TimeRemaining() const {
    // Elapsed can be past the period between the advance and the walk, hence the floor of 0. After
    // an early firing it is negative, and the result is then slightly longer than the period.
    const int64_t left = std::max<int64_t>(period - elapsed, 0);
    return units == kTimeSourceSeconds ? double(left) / 1e6 : double(left);
}

double CConfigurableTimeSource::PeriodValue() const {
    return units == kTimeSourceSeconds ? double(period) / 1e6 : double(period);
}

// --- the manager ------------------------------------------------------------------

void TimeSource_Init() {
    // The roots are created in the order of their ids, because each constructor sets the next id
    // to its own plus one; after root 2 that is 3. Existing roots are kept when this is called
    // again.
    if (ts::g_roots[0] == nullptr) ts::g_roots[0] = new CTimeSource(0, kTimeSourceRoot);
    if (ts::g_roots[1] == nullptr) ts::g_roots[1] = new CStatefulTimeSource(1, kTimeSourceStateful);
    if (ts::g_roots[2] == nullptr) ts::g_roots[2] = new CTimeSource(2, kTimeSourceRoot);
    if (ts::g_registry == nullptr) ts::g_registry = new std::unordered_map<int32_t, CTimeSource*>();
    (*ts::g_registry)[0] = ts::g_roots[0];
    (*ts::g_registry)[1] = ts::g_roots[1];
    Handle_SetTableHook(kRefTypeTimeSource, ts::Exists);
}

void TimeSource_Shutdown() {
    for (CTimeSource*& r : ts::g_roots) {
        // Deleting a root takes its whole tree along. The registry only points at those nodes and
        // does not own them, so it is simply dropped afterwards.
        delete r;
        r = nullptr;
    }
    delete ts::g_registry;
    ts::g_registry = nullptr;
    Handle_SetTableHook(kRefTypeTimeSource, nullptr);
}

CTimeSource* TimeSource_Root(int32_t index) { return index >= 0 && index < 3 ? ts::g_roots[index] : nullptr; }

CTimeSource* TimeSource_Find(int32_t id) { return ts::Lookup(id); }

// False for a self-destructing source even while it is running, as those are not registered.
bool TimeSource_Exists(int32_t id) { return ts::Lookup(id) != nullptr; }

int32_t TimeSource_Create(int32_t parentId, double period, uint32_t units, const RValue* callback,
                          const RValue* arguments, int64_t repetitions, uint32_t expiryType) {
    CTimeSource* parent = ts::Registered(parentId);
    if (parent == nullptr) return -1;
    CConfigurableTimeSource* node = parent->CreateChild(period, units, callback, arguments, repetitions, expiryType);
    // The id is registered only after creation has succeeded, so a failed call leaves no entry
    // behind.
    if (node == nullptr) {
        g_DebugConsole->Output("Error: Failed to create the time source\n");
        return -1;
    }
    (*ts::g_registry)[int32_t(node->id)] = node;
    return int32_t(node->id);
}

// The returned id works with TimeSource_Cancel only; the other id-based functions do not find it.
int32_t TimeSource_CreateSelfDestructing(double period, uint32_t units, const RValue* callback, bool loop) {
    CTimeSource* root = ts::g_roots[2];
    if (root == nullptr) {
        g_DebugConsole->Output("Error: Failed to find the self-destructing time source parent\n");
        return -1;
    }
    CConfigurableTimeSource* node = root->CreateSelfDestructingChild(period, units, callback, loop);
    if (node == nullptr) {
        g_DebugConsole->Output("Error: Failed to create the time source\n");
        return -1;
    }
    return int32_t(node->id);
}

void TimeSource_Cancel(int32_t id) {
    CTimeSource* root = ts::g_roots[2];
    if (root == nullptr) {
        g_DebugConsole->Output("Error: Failed to find the self-destructing time source parent\n");
        return;
    }
    // Negative ids are turned away before the cast, which would make -1 into 4294967295.
    CTimeSource* node = id >= 0 ? root->FindById(uint32_t(id)) : nullptr;
    if (node == nullptr) {
        ts::Missing(id);
        return;
    }
    // Reached with id 2, for which the search returns the root itself.
    if (!node->IsConfigurable()) {
        g_DebugConsole->Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    ts::RemoveOrMark(node);
}

void TimeSource_Destroy(int32_t id) {
    CTimeSource* node = ts::Registered(id);
    if (node == nullptr) return;
    if (!node->IsConfigurable()) {
        g_DebugConsole->Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    if (!node->Children().empty()) {
        g_DebugConsole->Output("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
                               id);
        return;
    }
    // The id stops existing at once, even when the deletion is put off. It also has to come before
    // the removal, since it reads the node.
    TimeSource_Unregister(id);
    ts::RemoveOrMark(node);
}

void TimeSource_DestroyTree(int32_t id) {
    CTimeSource* node = ts::Registered(id);
    if (node == nullptr) return;
    TimeSource_Unregister(id);
    // One running callback anywhere in the subtree puts off the whole removal, as deleting any
    // node above it would delete it too.
    if (node->FindRunningCallback() != nullptr) {
        node->MarkForRemoval(true);
        return;
    }
    node->GetParent()->RemoveChild(node);
}

void TimeSource_Unregister(int32_t id) {
    CTimeSource* node = ts::Lookup(id);
    if (node == nullptr) return;
    for (CTimeSource* c : node->Children()) TimeSource_Unregister(int32_t(c->id));
    // The two registered roots keep their ids, so only what hangs below them is forgotten.
    if (id != 0 && id != 1) ts::g_registry->erase(id);
}

// Points at the node's live list, which changes with every child added or removed and is gone once
// the node is deleted.
const std::vector<CTimeSource*>* TimeSource_GetChildren(int32_t id) {
    CTimeSource* node = ts::Registered(id);
    return node != nullptr ? &node->Children() : nullptr;
}

int32_t TimeSource_GetParent(int32_t id) {
    CConfigurableTimeSource* c = ts::AsConfigurable(ts::Registered(id));
    return c != nullptr ? int32_t(c->parent->id) : -1;
}

double TimeSource_GetPeriod(int32_t id) {
    CConfigurableTimeSource* c = ts::AsConfigurable(ts::Registered(id));
    return c != nullptr ? c->PeriodValue() : -1.0;
}

int64_t TimeSource_GetRepsCompleted(int32_t id) {
    CConfigurableTimeSource* c = ts::AsConfigurable(ts::Registered(id));
    return c != nullptr ? c->repetitionsCompleted : -1;
}

// -1 has two meanings here: an endless source, or an id that names no configurable source.
int64_t TimeSource_GetRepsRemaining(int32_t id) {
    CConfigurableTimeSource* c = ts::AsConfigurable(ts::Registered(id));
    return c != nullptr ? c->repetitionsRemaining : -1;
}

double TimeSource_GetTimeRemaining(int32_t id) {
    CConfigurableTimeSource* c = ts::AsConfigurable(ts::Registered(id));
    return c != nullptr ? c->TimeRemaining() : -1.0;
}

int32_t TimeSource_GetUnits(int32_t id) {
    CConfigurableTimeSource* c = ts::AsConfigurable(ts::Registered(id));
    return c != nullptr ? int32_t(c->units) : -1;
}

int32_t TimeSource_GetState(int32_t id) {
    CTimeSource* node = ts::Registered(id);
    if (node == nullptr || (node->kind != kTimeSourceStateful && node->kind != kTimeSourceConfigurable)) return -1;
    return int32_t(static_cast<CStatefulTimeSource*>(node)->state);
}

namespace time_source {
// A stateful node (root 1 or a time_source_create source) for the state
// operations, or null after the message.
CStatefulTimeSource* ForStateChange(int32_t id) {
    CTimeSource* node = Registered(id);
    if (node == nullptr) return nullptr;
    if (node->kind != kTimeSourceStateful && node->kind != kTimeSourceConfigurable) {
        g_DebugConsole->Output("Error: Cannot change the state of a stateless built-in time source\n");
        return nullptr;
    }
    return static_cast<CStatefulTimeSource*>(node);
}
// Returns null after printing either message, and the callers then do nothing. The refusal text
// goes through "%s" so that it is never read as a format.
CConfigurableTimeSource* ForControl(int32_t id, const char* refusal) {
    CTimeSource* node = Registered(id);
    if (node == nullptr) return nullptr;
    if (!node->IsConfigurable()) {
        g_DebugConsole->Output("%s", refusal);
        return nullptr;
    }
    return static_cast<CConfigurableTimeSource*>(node);
}
}  // namespace time_source

void TimeSource_Pause(int32_t id) {
    if (CStatefulTimeSource* s = ts::ForStateChange(id)) s->Pause();
}

void TimeSource_Resume(int32_t id) {
    if (CStatefulTimeSource* s = ts::ForStateChange(id)) s->Resume();
}

void TimeSource_Start(int32_t id) {
    if (CStatefulTimeSource* s = ts::ForStateChange(id)) s->Start();
}

// Refused for root 1 as well, which can be paused, resumed and started but has no period or
// repetitions to stop.
void TimeSource_Stop(int32_t id) {
    if (CConfigurableTimeSource* c = ts::ForControl(id, "Error: Cannot stop a built-in time source\n")) c->Stop();
}

void TimeSource_Reset(int32_t id) {
    if (CConfigurableTimeSource* c = ts::ForControl(id, "Error: Cannot reset a built-in time source\n")) c->Reset();
}

void TimeSource_Reconfigure(int32_t id, double period, uint32_t units, const RValue* callback, const RValue* arguments,
                            int64_t repetitions, uint32_t expiryType) {
    if (CConfigurableTimeSource* c = ts::ForControl(id, "Error: Cannot reset a built-in time source\n"))
        c->Configure(period, units, callback, arguments, repetitions, expiryType);
}

int32_t TimeSource_Count() {
    // Two entries are the built-in roots. With 5 registered ids and 2 self-destructing sources the
    // count is 3 + 2 = 5.
    int32_t n = ts::g_registry != nullptr ? int32_t(ts::g_registry->size()) - 2 : 0;
    if (ts::g_roots[2] != nullptr) n += int32_t(ts::g_roots[2]->Children().size());
    return std::max(n, 0);
}

// The formula is its own inverse, hence the same body twice: 120 gives 0.5 and 0.5 gives 120.
// Zero, negative values and NaN give infinity.
double Time_BpmToSeconds(double x) { return x > 0 ? 60.0 / x : std::numeric_limits<double>::infinity(); }

double Time_SecondsToBpm(double x) { return x > 0 ? 60.0 / x : std::numeric_limits<double>::infinity(); }

// Only hands the time to the two roots; their sources see it when TimeSource_HandleFrame
// propagates it.
void TimeSource_AdvanceRealRoots(int64_t microseconds) {
    if (ts::g_roots[0] != nullptr) ts::g_roots[0]->Advance(microseconds);
    if (ts::g_roots[2] != nullptr) ts::g_roots[2]->Advance(microseconds);
}

// The delta is in microseconds, since seconds-based sources add it unchanged. All three trees are
// advanced before any callback runs, and callbacks then fire under root 0, root 2 and root 1, in
// that order.
void TimeSource_HandleFrame(int64_t deltaTime) {
    if (ts::g_roots[0] != nullptr) ts::g_roots[0]->PropagateAdvance();
    if (ts::g_roots[2] != nullptr) ts::g_roots[2]->PropagateAdvance();
    if (ts::g_roots[1] != nullptr) {
        ts::g_roots[1]->Advance(deltaTime);
        ts::g_roots[1]->PropagateAdvance();
    }
    if (ts::g_roots[0] != nullptr) ts::g_roots[0]->Update();
    if (ts::g_roots[2] != nullptr) ts::g_roots[2]->Update();
    if (ts::g_roots[1] != nullptr) ts::g_roots[1]->Update();
}
