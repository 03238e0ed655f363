// The collision trees: R-trees of the bounding boxes of the instances that
// can take part in a collision, one per collision space (0 the room's own
// layers, 1 and 2 the two kinds of UI layer), and the collision phase of the
// frame that runs the collision events.
//
// Two intrusive instance lists feed the trees: the dirty list (boxes to
// recompute) and the candidate list (instances whose collision events are
// looked for in the next pass). The hooks of InstanceQueues.h lead here.
//
// Main thread only. A tree is busy while the collision phase walks it;
// insertions into a busy tree are skipped and the instance stays dirty.
#pragma once

#include <cstdint>

class CInstance;
struct RoomContents;
class CObject;

// A rectangle, min <= max on both axes; touching edges overlap.
struct RTreeRect {
    float min[2];
    float max[2];
};

struct RTreeNode;

struct RTreeBranch {
    RTreeRect rect;
    RTreeNode* child;  // internal nodes
    CInstance* data;   // leaves
};

struct RTreeNode {
    static constexpr int32_t kMaxEntries = 6;
    static constexpr int32_t kMinEntries = 2;
    int32_t count;
    int32_t level;  // 0 a leaf, -1 freshly allocated
    RTreeBranch branch[kMaxEntries];
};

// A query segment from (x, y) to (x + w, y + h); the line query makes w >= 0.
struct RTreeSegment {
    float x, y, w, h;
};

// Answers true to go on, false to stop the search.
using RTreeCallback = bool (*)(CInstance* data, void* context);

class RTree {
public:
    explicit RTree(int32_t nodesPerBlock);
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const float min[2], const float max[2], CInstance* data);
    // Inserts a branch at a level below *root; true when the root split.
    bool InsertRect(const RTreeBranch& branch, RTreeNode** root, int32_t level);
    // Removes the entry holding data found under rect; true when it was not
    // found (nothing changes then).
    bool RemoveRect(const RTreeRect& rect, CInstance* data, RTreeNode** root);
    // Counts the leaf entries overlapping the rectangle, calling callback
    // (when given) for each; a false answer ends the search.
    int32_t Search(const float min[2], const float max[2], RTreeCallback callback, void* context);

    static bool SegmentOverlaps(const RTreeSegment& segment, const RTreeRect& rect);
    // Walks the nodes the segment can touch; false when the callback ended
    // the search. Every leaf entry reached adds 1 to *hits.
    bool SearchSegment(RTreeNode* node, const RTreeSegment& segment, int32_t* hits, RTreeCallback callback,
                       void* context);

    // The cover of every entry (a zero rectangle for an empty tree).
    RTreeRect Cover() const;
    int32_t Count() const;
    // Nodes handed out and not returned (statistics and tests).
    int32_t NodesInUse() const { return m_nodesInUse; }

    bool busy = false;
    RTreeNode* root = nullptr;

private:
    RTreeNode* AllocNode();
    void FreeNode(RTreeNode* node);
    bool InsertRecursive(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode, int32_t level);
    bool AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode);
    void SplitNode(RTreeNode* node, const RTreeBranch& branch, RTreeNode** newNode);
    bool RemoveRecursive(const RTreeRect& rect, CInstance* data, RTreeNode* node, RTreeNode** reinsert,
                         int32_t* reinsertCount, int32_t reinsertCapacity);
    bool SearchNode(RTreeNode* node, const RTreeRect& rect, int32_t* hits, RTreeCallback callback, void* context);

    int32_t m_nodesPerBlock;
    RTreeNode** m_blocks = nullptr;
    int32_t m_blockCount = 0;
    int32_t m_blockCapacity = 0;
    int32_t m_usedInLastBlock = 0;
    RTreeNode* m_freeList = nullptr;
    int32_t m_nodesInUse = 0;
};

// The tree of a collision space (0, 1 or 2), made when missing.
RTree* CollisionTree_Get(int32_t space);
// After an instance was made: its box (with the tree update), then the
// candidate list.
void CollisionTree_AddInstance(CInstance* instance);
void CollisionCandidates_Add(CInstance* instance);
// Recomputes the boxes of the dirty list and empties it.
void CollisionTree_RefreshBoxes();
// Three new empty trees; both lists emptied.
void CollisionTree_Reset();
void CollisionTree_DeleteAll();
// Three new empty trees, then the room's instances entered again; with
// clearQueryFlags every object's flag 5 is cleared first.
void CollisionTree_Rebuild(RoomContents* room, bool clearQueryFlags);
// Makes sure the instances a query targets are in the trees: 1 search the
// tree, 2 walk the target's instances one by one, -1 nothing to find. *out
// receives the target's type (null unless it exists).
int32_t CollisionTree_PrepareQuery(int32_t target, CObject** out);
// The collision phase of the frame.
void HandleCollision();
// Managed instances (instance flag 21) out of the trees or back in; each
// rebuilds the current room's trees with the query flags cleared. While they
// are out, queries naming a managed type walk its instances, and the
// collision phase tests every registered type pair with a managed side
// instance by instance.
void CollisionTree_ExcludeManaged();
void CollisionTree_IncludeManaged();
bool CollisionTree_ManagedExcluded();

// The collision space of an instance (0 for none); kind 3 matches all.
int32_t Instance_GetLayerKind(const CInstance* instance);
bool Instance_IsOnLayerKind(const CInstance* instance, int32_t kind);
// Asked by the query callbacks before each entry; always false.
bool CollisionQuery_Abort();

// The hooks the instance code calls through InstanceQueues.h.
void CollisionTree_DoMarkDirty(CInstance* instance);
void CollisionTree_DoRemove(CInstance* instance);
void CollisionTree_DoUpdate(CInstance* instance, const float oldBox[4]);

// Statistics and test access.
int32_t CollisionTree_PassStamp();
bool CollisionTree_OnDirtyList(const CInstance* instance);
bool CollisionTree_OnCandidateList(const CInstance* instance);
// Tree hits and collisions counted since the last reset of the counters.
extern int64_t g_CollisionTreeHits;
extern int64_t g_CollisionCount;
