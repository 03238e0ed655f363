/*
 * Keeps the bounding boxes of instances in three R-trees, one per collision space, and uses them
 * to find and run the collisions of a frame. Instances whose box is out of date wait on the dirty
 * list; a refresh drains it through Compute_BoundingBox, which passes new boxes to the trees.
 * HandleCollision refreshes first, then searches the tree of each instance on the candidate list,
 * collects the pairs, and only then runs their events. Trees, lists, pair buffer and pass stamp
 * are file-wide state. An instance's in-tree flag has to agree with its tree entry, since inserts
 * and removals are decided by it.
 */
#include "runner/Object/CollisionTree.h"
#include "runner/Debug/ProfileScope.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Object/Collision.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/FrameCalls.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Object/RoomContents.h"
#include "runner/Sprite/Sprite_Class.h"

// Grows by one for each box the candidate searches meet, including the searching instance's own
// box and pairs that are then skipped.
int64_t g_CollisionTreeHits = 0;
// Counts pairs that passed Collision_Instance, from the tree pass and the managed walk alike.
int64_t g_CollisionCount = 0;

namespace collision_tree_cpp {

constexpr int32_t kMax = RTreeNode::kMaxEntries;
constexpr int32_t kMin = RTreeNode::kMinEntries;

inline float Area(const RTreeRect& r) { return (r.max[0] - r.min[0]) * (r.max[1] - r.min[1]); }

inline RTreeRect Combine(const RTreeRect& a, const RTreeRect& b) {
    RTreeRect r;
    for (int k = 0; k < 2; ++k) {
        r.min[k] = std::min(a.min[k], b.min[k]);
        r.max[k] = std::max(a.max[k], b.max[k]);
    }
    return r;
}

// Closed intervals: boxes that merely touch overlap, so 0..10 and 10..20 meet at 10.
inline bool Overlap(const RTreeRect& a, const RTreeRect& b) {
    for (int k = 0; k < 2; ++k)
        if (a.min[k] > b.max[k] || b.min[k] > a.max[k]) return false;
    return true;
}

RTreeRect NodeCover(const RTreeNode* node) {
    // An empty node, such as the root of a fresh tree, has no branch 0 to start from and yields
    // the point (0, 0).
    if (node->count <= 0) return RTreeRect{{0, 0}, {0, 0}};
    RTreeRect r = node->branch[0].rect;
    for (int32_t i = 1; i < node->count; ++i) r = Combine(r, node->branch[i].rect);
    return r;
}

// The branch whose rectangle grows least to take rect; ties to the smaller
// area, then to the first.
int32_t PickBranch(const RTreeRect& rect, const RTreeNode* node) {
    int32_t best = 0;
    float bestGrowth = 0, bestArea = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const float area = Area(node->branch[i].rect);
        const float growth = Area(Combine(rect, node->branch[i].rect)) - area;
        // Tie example: taking x 10..12, y 0..2, a branch of x 0..10 grows from area 20 to 24 and
        // one of x 12..14 from 4 to 8. Both grow by 4, so the second wins with its smaller area.
        if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = i;
            bestGrowth = growth;
            bestArea = area;
        }
    }
    return best;
}

// Replaces branch i by the node's last branch.
inline void DisconnectBranch(RTreeNode* node, int32_t i) {
    // This changes the order of the branches, so a loop over them cannot carry on with its index
    // afterwards; both removal loops return right after it.
    node->branch[i] = node->branch[node->count - 1];
    --node->count;
}

// Orders the edges, because Area and Overlap rely on min not exceeding max. Left 5 and right 2
// become the span 2..5.
inline RTreeRect Normalised(float l, float t, float r, float b) {
    return RTreeRect{{std::min(l, r), std::min(t, b)}, {std::max(l, r), std::max(t, b)}};
}

}  // namespace collision_tree_cpp

// --- the R-tree ------------------------------------------------------------------------

RTree::RTree(int32_t nodesPerBlock) : m_nodesPerBlock(nodesPerBlock > 0 ? nodesPerBlock : 1) {
    // The tree has a root from the start, an empty leaf, so insert and search need no null check.
    root = AllocNode();
    root->level = 0;
}

// Nodes live inside the blocks, whether in use or on the free list, so freeing the blocks frees
// them all. Instances are not owned, and their in-tree flags stay as they were.
RTree::~RTree() {
    for (int32_t i = 0; i < m_blockCount; ++i) std::free(m_blocks[i]);
    std::free(m_blocks);
}

// Reuses a freed node if there is one, else takes the next slot of the last block. Blocks never
// move once allocated, so node pointers stay valid while the table of blocks is reallocated.
RTreeNode* RTree::AllocNode() {
    RTreeNode* node;
    if (m_freeList != nullptr) {
        node = m_freeList;
        // A free node stores the pointer to the next free node in its own first bytes.
        std::memcpy(&m_freeList, static_cast<const void*>(node), sizeof m_freeList);
    } else {
        if (m_blockCount == 0 || m_usedInLastBlock == m_nodesPerBlock) {
            if (m_blockCount == m_blockCapacity) {
                // The table holds 4 block pointers, then 8, then 16. With 1024 nodes per block it
                // first grows when node 4097 is needed.
                m_blockCapacity = m_blockCapacity == 0 ? 4 : m_blockCapacity * 2;
                auto* grown = static_cast<RTreeNode**>(std::realloc(m_blocks, sizeof(RTreeNode*) * size_t(m_blockCapacity)));
                if (grown == nullptr) std::abort();
                m_blocks = grown;
            }
            auto* block = static_cast<RTreeNode*>(std::malloc(sizeof(RTreeNode) * size_t(m_nodesPerBlock)));
            if (block == nullptr) std::abort();
            m_blocks[m_blockCount++] = block;
            m_usedInLastBlock = 0;
        }
        node = &m_blocks[m_blockCount - 1][m_usedInLastBlock++];
    }
    // Only these two fields are set; the branches hold whatever the memory held before. The caller
    // must replace the level of -1 before the node joins the tree.
    node->count = 0;
    node->level = -1;
    ++m_nodesInUse;
    return node;
}

// Overwrites the start of the node with the free-list link, so anything still needed from the node
// must be read before the call. The memory goes back to the system only with the tree.
void RTree::FreeNode(RTreeNode* node) {
    std::memcpy(static_cast<void*>(node), &m_freeList, sizeof m_freeList);
    m_freeList = node;
    --m_nodesInUse;
}

// Does not look for an existing entry: inserting an instance twice leaves two. Callers rule that
// out through kInstanceInCollisionTree.
void RTree::Insert(const float min[2], const float max[2], CInstance* data) {
    RTreeBranch b;
    b.rect = RTreeRect{{min[0], min[1]}, {max[0], max[1]}};
    b.child = nullptr;
    b.data = data;
    InsertRect(b, &root, 0);
}

// Puts the branch into a node of the given level: 0 for instances, higher when a whole subtree is
// put back. Returns true when the root was split and the tree grew by one level, which keeps all
// leaves at the same depth.
bool RTree::InsertRect(const RTreeBranch& branch, RTreeNode** rootNode, int32_t level) {
    RTreeNode* newNode = nullptr;
    if (!InsertRecursive(branch, *rootNode, &newNode, level)) return false;
    RTreeNode* newRoot = AllocNode();
    newRoot->level = (*rootNode)->level + 1;
    RTreeBranch b;
    b.data = nullptr;
    b.rect = collision_tree_cpp::NodeCover(*rootNode);
    b.child = *rootNode;
    // The new root is empty and takes just two branches, so it cannot split and needs no place for
    // a sibling.
    AddBranch(b, newRoot, nullptr);
    b.rect = collision_tree_cpp::NodeCover(newNode);
    b.child = newNode;
    AddBranch(b, newRoot, nullptr);
    *rootNode = newRoot;
    return true;
}

// Returns true when node itself was split; *newNode is then a sibling on the same level that the
// caller must link in. It is written in that case only.
bool RTree::InsertRecursive(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode, int32_t level) {
    using namespace collision_tree_cpp;
    if (node->level > level) {
        const int32_t i = PickBranch(branch.rect, node);
        RTreeNode* other = nullptr;
        if (!InsertRecursive(branch, node->branch[i].child, &other, level)) {
            // Without a split the child only gained the new rectangle, so widening its box is
            // enough.
            node->branch[i].rect = Combine(branch.rect, node->branch[i].rect);
            return false;
        }
        // After a split the child has lost branches to its sibling, so its box is computed afresh;
        // widening the old one would leave it too large.
        node->branch[i].rect = NodeCover(node->branch[i].child);
        RTreeBranch b;
        b.rect = NodeCover(other);
        b.child = other;
        b.data = nullptr;
        return AddBranch(b, node, newNode);
    }
    return AddBranch(branch, node, newNode);
}

bool RTree::AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode) {
    if (node->count < collision_tree_cpp::kMax) {
        node->branch[node->count++] = branch;
        return false;
    }
    SplitNode(node, branch, newNode);
    return true;
}

// Spreads the full node's branches and the extra one over node and a new sibling. Two seeds start
// the groups, then the branch with the clearest preference goes next, until one group is so large
// that the other needs all the rest.
void RTree::SplitNode(RTreeNode* node, const RTreeBranch& extra, RTreeNode** newNode) {
    using namespace collision_tree_cpp;
    constexpr int32_t total = kMax + 1;
    RTreeBranch all[total];
    for (int32_t i = 0; i < kMax; ++i) all[i] = node->branch[i];
    all[kMax] = extra;
    float areas[total];
    for (int32_t i = 0; i < total; ++i) areas[i] = Area(all[i].rect);

    // Seeds: the pair that wastes most area together.
    int32_t seed0 = 0, seed1 = 1;
    // Waste can be negative, so the search cannot start from 0: two identical boxes of area 4 give
    // 4 - 4 - 4 = -4.
    float worst = -FLT_MAX;
    for (int32_t i = 0; i < total - 1; ++i) {
        for (int32_t j = i + 1; j < total; ++j) {
            // Unit squares at x 0 and x 3 share a cover of area 4, so pairing them wastes 4 - 1 -
            // 1 = 2.
            const float waste = Area(Combine(all[i].rect, all[j].rect)) - areas[i] - areas[j];
            if (waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
            }
        }
    }
    int32_t group[total];
    for (int32_t& g : group) g = -1;
    int32_t counts[2] = {0, 0};
    RTreeRect cover[2];
    float coverArea[2];
    // The first member sets the group's cover, which is uninitialised until then; this is why the
    // count is raised last.
    auto assign = [&](int32_t i, int32_t g) {
        group[i] = g;
        cover[g] = counts[g] == 0 ? all[i].rect : Combine(cover[g], all[i].rect);
        coverArea[g] = Area(cover[g]);
        ++counts[g];
    };
    assign(seed0, 0);
    assign(seed1, 1);
    // A group of this size leaves exactly kMin branches for the other. With a kMax of 8 and a kMin
    // of 4, total would be 9 and the limit 5.
    constexpr int32_t limit = total - kMin;
    while (counts[0] + counts[1] < total && counts[0] < limit && counts[1] < limit) {
        // Differences are made non-negative below, so starting at -1 lets the first free branch be
        // chosen even when it has no preference.
        float biggest = -1;
        int32_t chosen = -1, chosenGroup = 0;
        for (int32_t i = 0; i < total; ++i) {
            if (group[i] >= 0) continue;
            const float g0 = Area(Combine(all[i].rect, cover[0])) - coverArea[0];
            const float g1 = Area(Combine(all[i].rect, cover[1])) - coverArea[1];
            // Growth of 2 in group 0 and 7 in group 1 gives 5 in favour of group 0; the reverse
            // gives -5, which becomes 5 in favour of group 1. Equal differences go to the smaller
            // group.
            float diff = g1 - g0;
            int32_t preferred = 0;
            if (diff < 0) {
                preferred = 1;
                diff = -diff;
            }
            if (diff > biggest || (diff == biggest && counts[preferred] < counts[chosenGroup])) {
                biggest = diff;
                chosen = i;
                chosenGroup = preferred;
            }
        }
        assign(chosen, chosenGroup);
    }
    if (counts[0] + counts[1] < total) {
        // The loop stopped because one group reached the limit; the other takes every branch left
        // and so gets its minimum.
        const int32_t rest = counts[0] >= limit ? 1 : 0;
        for (int32_t i = 0; i < total; ++i)
            if (group[i] < 0) assign(i, rest);
    }
    RTreeNode* other = AllocNode();
    other->level = node->level;
    // The node is refilled in place, which works because all its branches were copied out at the
    // top.
    node->count = 0;
    for (int32_t i = 0; i < total; ++i) {
        RTreeNode* to = group[i] == 0 ? node : other;
        to->branch[to->count++] = all[i];
    }
    *newNode = other;
}

// Returns true when the entry was NOT found, in which case the tree is unchanged, and false after
// a removal. Nodes that fell below the minimum are cut out whole and their branches inserted
// again.
bool RTree::RemoveRect(const RTreeRect& rect, CInstance* data, RTreeNode** rootNode) {
    // One node at most is cut per level; 64 levels hold more entries than
    // memory can.
    constexpr int32_t kCapacity = 64;
    RTreeNode* reinsert[kCapacity];
    int32_t reinsertCount = 0;
    if (RemoveRecursive(rect, data, *rootNode, reinsert, &reinsertCount, kCapacity)) return true;
    for (int32_t k = 0; k < reinsertCount; ++k) {
        RTreeNode* cut = reinsert[k];
        // Each branch returns to the level it came from: instances to leaves, subtrees to inner
        // nodes. Inserting a subtree at level 0 would mix nodes with instances.
        for (int32_t i = 0; i < cut->count; ++i) InsertRect(cut->branch[i], rootNode, cut->level);
        FreeNode(cut);
    }
    // A root with a single child is a useless level and is dropped. This comes after the inserts,
    // which may have given the root more branches and need its height to reach the levels of the
    // cut nodes.
    if ((*rootNode)->count == 1 && (*rootNode)->level > 0) {
        // Read before FreeNode, which overwrites the start of the node.
        RTreeNode* child = (*rootNode)->branch[0].child;
        FreeNode(*rootNode);
        *rootNode = child;
    }
    return false;
}

// Descends only into branches that overlap rect, so a rectangle far from the one the entry was
// made with can miss it. Returns true when nothing was found.
bool RTree::RemoveRecursive(const RTreeRect& rect, CInstance* data, RTreeNode* node, RTreeNode** reinsert,
                            int32_t* reinsertCount, int32_t reinsertCapacity) {
    using namespace collision_tree_cpp;
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (!Overlap(rect, node->branch[i].rect)) continue;
            RTreeNode* child = node->branch[i].child;
            if (RemoveRecursive(rect, data, child, reinsert, reinsertCount, reinsertCapacity)) continue;
            // An underfull child is detached for reinsertion; if the list of cut nodes is full it
            // stays, short of branches, with its box shrunk to fit.
            if (child->count >= kMin || *reinsertCount >= reinsertCapacity) {
                node->branch[i].rect = NodeCover(child);
            } else {
                reinsert[(*reinsertCount)++] = child;
                DisconnectBranch(node, i);
            }
            return false;
        }
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        // Identity alone decides in a leaf; the entry's rectangle is not compared, and only the
        // first match is removed.
        if (node->branch[i].data == data) {
            DisconnectBranch(node, i);
            return false;
        }
    }
    return true;
}

// Returns the number of boxes met, including the one at which the callback stopped the walk. A
// null callback just counts.
int32_t RTree::Search(const float min[2], const float max[2], RTreeCallback callback, void* context) {
    const RTreeRect rect{{min[0], min[1]}, {max[0], max[1]}};
    int32_t hits = 0;
    // Busy tells the update code not to restructure the tree under the walk. The old value is
    // restored rather than cleared, so a search started inside a callback does not release the
    // outer one.
    const bool wasBusy = busy;
    busy = true;
    SearchNode(root, rect, &hits, callback, context);
    busy = wasBusy;
    return hits;
}

// False means that the callback asked to stop, and it is handed up through every level so that no
// further branch is visited.
bool RTree::SearchNode(RTreeNode* node, const RTreeRect& rect, int32_t* hits, RTreeCallback callback, void* context) {
    using collision_tree_cpp::Overlap;
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i)
            if (Overlap(rect, node->branch[i].rect) && !SearchNode(node->branch[i].child, rect, hits, callback, context))
                return false;
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (!Overlap(rect, node->branch[i].rect)) continue;
        ++*hits;
        if (callback != nullptr && !callback(node->branch[i].data, context)) return false;
    }
    return true;
}

// The segment is given as start and extent, and x has to be its left end; h may have either sign.
// Right and bottom edges reach one further, exclusive: for a box ending at 10, a vertical segment
// at x 10.5 can hit, one at 11 cannot.
bool RTree::SegmentOverlaps(const RTreeSegment& s, const RTreeRect& r) {
    float x1 = s.x, y1 = s.y;
    const float x2 = s.x + s.w;
    float y2 = s.y + s.h;
    if (x1 >= r.max[0] + 1 || r.min[0] > x2 || std::min(y1, y2) >= r.max[1] + 1 || r.min[1] > std::max(y1, y2))
        return false;
    // Clip to the rectangle's x range. A span of zero width (a vertical
    // segment, or one cut down to a point) keeps its ends as they are: there
    // is no slope to follow.
    float left = x1;
    if (r.min[0] > x1 && x2 != x1) {
        y1 = y1 + (r.min[0] - x1) * (y2 - y1) / (x2 - x1);
        left = r.min[0];
    }
    // Segment (0, 0) to (10, 10) against x 4..6, y 0..2: the left cut gives y1 = 4, this one y2 =
    // 10 - 4 * 6 / 6 = 6. Both are at least 3, so the segment misses although its bounding box
    // overlaps.
    if (x2 > r.max[0] && x2 != left) y2 = y2 + (r.max[0] - x2) * (y2 - y1) / (x2 - left);
    if (r.min[1] > y1 && r.min[1] > y2) return false;
    if (y1 >= r.max[1] + 1 && y2 >= r.max[1] + 1) return false;
    return true;
}

// The walk of SearchNode with the segment test. Like that one it does not touch busy itself;
// marking the tree is up to the caller.
bool RTree::SearchSegment(RTreeNode* node, const RTreeSegment& segment, int32_t* hits, RTreeCallback callback,
                          void* context) {
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i)
            if (SegmentOverlaps(segment, node->branch[i].rect) &&
                !SearchSegment(node->branch[i].child, segment, hits, callback, context))
                return false;
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (!SegmentOverlaps(segment, node->branch[i].rect)) continue;
        ++*hits;
        if (callback != nullptr && !callback(node->branch[i].data, context)) return false;
    }
    return true;
}

RTreeRect RTree::Cover() const { return collision_tree_cpp::NodeCover(root); }

// Visits every node on each call, as no total is kept. An explicit stack replaces recursion.
int32_t RTree::Count() const {
    std::vector<const RTreeNode*> stack{root};
    int32_t n = 0;
    while (!stack.empty()) {
        const RTreeNode* node = stack.back();
        stack.pop_back();
        if (node->level == 0) {
            n += node->count;
        } else {
            for (int32_t i = 0; i < node->count; ++i) stack.push_back(node->branch[i].child);
        }
    }
    return n;
}

// --- the collision trees and their lists ------------------------------------------------

namespace collision_tree_cpp {

// Indexed by Instance_GetLayerKind. An entry may be null until NewTrees or CollisionTree_Get
// creates the tree.
RTree* s_trees[3] = {nullptr, nullptr, nullptr};
// Circular lists with a head; an instance's candidate link and dirty link.
InstanceLink s_dirtyHead = {&s_dirtyHead, &s_dirtyHead, nullptr};
InstanceLink s_candidateHead = {&s_candidateHead, &s_candidateHead, nullptr};
// Where the two links sit in an instance, taken from the first instance
// linked (the same for every instance).
ptrdiff_t s_dirtyOffset = 0;
ptrdiff_t s_candidateOffset = 0;
// Number of the current pass. An instance carrying it has finished its own search in this pass.
int32_t s_passStamp = 0;

struct CollisionPair {
    CInstance* a;
    CInstance* b;
};
// The buffer is kept between frames and only grows; each pass resets the count.
CollisionPair* s_pairs = nullptr;
int32_t s_pairCount = 0;
int32_t s_pairCapacity = 0;

constexpr uint32_t kGoneMask = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;
constexpr uint32_t kQualifyingObjectFlags = kObjectFlagCollisionEvents | kObjectFlagCollisionQueried;
// Instances the trees never take in; the rollback layer adds the managed bit
// while it handles managed collisions itself.
uint32_t s_skipMask = kGoneMask | kInstanceInCollisionTree;

// The managed bit in the skip mask doubles as the switch for this mode.
inline bool ManagedExcluded() { return (s_skipMask & kInstanceManaged) != 0; }
inline bool KeptOut(const CInstance* i) { return ManagedExcluded() && (i->instanceFlags & kInstanceManaged) != 0; }

// A link pointing to itself is in no list; for a head this means the list is empty.
inline bool Linked(const InstanceLink* l) { return l->next != l; }

// Does nothing for a link in no list, and leaves the link pointing to itself, so a repeated call
// cannot disturb former neighbours.
inline void Unlink(InstanceLink* l) {
    if (!Linked(l)) return;
    l->prev->next = l->next;
    l->next->prev = l->prev;
    l->SelfLink();
}

// Takes the link out of its old place first, so an instance is never in a list twice; adding it
// again just moves it to the front.
inline void PushFront(InstanceLink* head, InstanceLink* l) {
    Unlink(l);
    l->next = head->next;
    l->prev = head;
    head->next->prev = l;
    head->next = l;
    l->owner = head;
}

inline void PushBack(InstanceLink* head, InstanceLink* l) {
    Unlink(l);
    l->prev = head->prev;
    l->next = head;
    head->prev->next = l;
    head->prev = l;
    l->owner = head;
}

// Valid only once NoteOffsets has run, which is why each place that queues an instance calls it
// first.
inline CInstance* FromDirty(InstanceLink* l) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(l) - s_dirtyOffset);
}
inline CInstance* FromCandidate(InstanceLink* l) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(l) - s_candidateOffset);
}
inline void NoteOffsets(CInstance* i) {
    s_dirtyOffset = reinterpret_cast<char*>(&i->collisionDirtyLink) - reinterpret_cast<char*>(i);
    s_candidateOffset = reinterpret_cast<char*>(&i->collisionCandidateLink) - reinterpret_cast<char*>(i);
}

// Unlinks one by one instead of resetting the head. Otherwise the instances would still count as
// linked, and a later Unlink would write through outdated neighbours.
void EmptyList(InstanceLink* head) {
    while (Linked(head)) Unlink(head->next);
}

inline bool Qualifies(const CInstance* i) {
    if (i->object == nullptr || KeptOut(i)) return false;
    return (i->object->flags & kQualifyingObjectFlags) != 0 || (i->instanceFlags & kInstanceSolid) != 0 ||
           g_CollisionTreeHoldsAll;
}

// Takes the stored box as it is, without recomputing it.
inline RTreeRect BoxOf(const CInstance* i) { return Normalised(i->bboxLeft, i->bboxTop, i->bboxRight, i->bboxBottom); }

// Takes the instance out of a tree: under rect, else under the whole cover.
// True when it was there.
bool RemoveFromTree(RTree* tree, CInstance* i, const RTreeRect& rect) {
    if (!tree->RemoveRect(rect, i, &tree->root)) return true;
    // RemoveRect reports true for a miss, hence the negation. The second try covers the whole tree
    // and so finds an entry made with a box the instance no longer has.
    return !tree->RemoveRect(tree->Cover(), i, &tree->root);
}

// Out of the tree of its collision space; an instance whose space changed
// while it was entered is looked for in the other trees, so that no tree
// keeps a pointer to it.
void RemoveAnywhere(CInstance* i, const RTreeRect& rect) {
    const int32_t space = Instance_GetLayerKind(i);
    if (s_trees[space] != nullptr && RemoveFromTree(s_trees[space], i, rect)) return;
    for (int32_t k = 0; k < 3; ++k)
        if (k != space && s_trees[k] != nullptr && RemoveFromTree(s_trees[k], i, rect)) return;
}

void NewTrees() {
    for (RTree*& t : s_trees) {
        delete t;
        t = new RTree(1024);
    }
}

// Enters an instance with its current box (recomputed first when out of
// date) into the tree of its collision space.
void EnterWithBox(CInstance* i) {
    // Passing false keeps this call from entering the instance itself, which would make a second
    // entry with the insert below.
    if ((i->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(i, false);
    RTree* tree = CollisionTree_Get(Instance_GetLayerKind(i));
    // A tree that is being walked takes no entry, and the in-tree flag stays clear to match.
    if (tree->busy) return;
    const RTreeRect r = BoxOf(i);
    tree->Insert(r.min, r.max, i);
    i->instanceFlags |= kInstanceInCollisionTree;
}

void AppendPair(CInstance* a, CInstance* b) {
    if (s_pairCount == s_pairCapacity) {
        // Capacity goes from 0 to 64, then 128, 256 and so on.
        const int32_t grown = 2 * std::max(s_pairCapacity, 32);
        auto* p = static_cast<CollisionPair*>(std::realloc(s_pairs, sizeof(CollisionPair) * size_t(grown)));
        if (p == nullptr) std::abort();
        s_pairs = p;
        s_pairCapacity = grown;
    }
    s_pairs[s_pairCount++] = CollisionPair{a, b};
}

struct PairSearch {
    CInstance* self;
    int32_t stamp;
};

// Always returns true, so the search goes through every overlapping box.
bool CollectPair(CInstance* other, void* context) {
    auto* s = static_cast<PairSearch*>(context);
    ++g_CollisionTreeHits;
    // An instance with the current stamp has already searched and met this one. If A and B overlap
    // and A goes first, (A, B) is recorded; B's search then skips A, so the pair is not handled
    // twice.
    if (other == s->self || other->collisionPassStamp == s->stamp || other->object == nullptr) return true;
    const CObject* mine = s->self->object;
    // One side with a matching event is enough to record the pair.
    if (mine->HasEvent(kEventCollision, other->object->objectIndex) ||
        other->object->HasEvent(kEventCollision, mine->objectIndex))
        AppendPair(s->self, other);
    return true;
}

void MoveBack(CInstance* i) {
    i->SetPosition(i->xprevious, i->yprevious);
    // The place on the path goes back with the position, so that the two still agree.
    if (i->path != nullptr) i->path->pathPosition = i->path->pathPositionPrevious;
}

void RunCollisionPair(CInstance* a, CInstance* b);
void HandleManagedCollisions();

}  // namespace collision_tree_cpp

// The hooks of InstanceQueues.h.
void CollisionTree_DoMarkDirty(CInstance* i) {
    using namespace collision_tree_cpp;
    if (i->object == nullptr) return;
    if ((i->object->flags & kQualifyingObjectFlags) == 0 && (i->instanceFlags & kInstanceSolid) == 0) return;
    NoteOffsets(i);
    PushFront(&s_dirtyHead, &i->collisionDirtyLink);
    // A changed box may touch something new, so the instance must search again in the next pass.
    CollisionCandidates_Add(i);
}

// Has to run before an instance's memory is released: the tree holds a plain pointer to it, and
// both lists run through links inside it.
void CollisionTree_DoRemove(CInstance* i) {
    using namespace collision_tree_cpp;
    if ((i->instanceFlags & kInstanceInCollisionTree) != 0) {
        RemoveAnywhere(i, BoxOf(i));
        i->instanceFlags &= ~kInstanceInCollisionTree;
    }
    Unlink(&i->collisionDirtyLink);
    Unlink(&i->collisionCandidateLink);
}

void CollisionTree_DoUpdate(CInstance* i, const float old[4]) {
    using namespace collision_tree_cpp;
    if (i->object == nullptr) return;
    const bool inTree = (i->instanceFlags & kInstanceInCollisionTree) != 0;
    // An instance that is gone is not entered anew, but one still in a tree goes on so that its
    // entry follows its box.
    if ((i->instanceFlags & kGoneMask) != 0 && !inTree) return;
    if (!Qualifies(i)) return;
    RTree* tree = CollisionTree_Get(Instance_GetLayerKind(i));
    if (tree->busy) {
        // The walk holds the tree: the box goes in on the next refresh.
        i->instanceFlags |= kInstanceBBoxDirty;
        // By the next refresh the box this entry was made with may be lost; RemoveFromTree then
        // finds it through its second, tree-wide try.
        NoteOffsets(i);
        PushFront(&s_dirtyHead, &i->collisionDirtyLink);
        return;
    }
    // The old entry goes before the new one is made, and under the old box, because that is where
    // the tree has it.
    if (inTree) RemoveAnywhere(i, Normalised(old[0], old[1], old[2], old[3]));
    const RTreeRect r = BoxOf(i);
    tree->Insert(r.min, r.max, i);
    i->instanceFlags |= kInstanceInCollisionTree;
}

// Never returns null: a missing tree is created on demand, and a space outside 0..2 falls back to
// 0.
RTree* CollisionTree_Get(int32_t space) {
    using collision_tree_cpp::s_trees;
    if (space < 0 || space > 2) space = 0;
    if (s_trees[space] == nullptr) s_trees[space] = new RTree(1024);
    return s_trees[space];
}

// Only types with collision events start searches. Solid or merely queried instances can still be
// found by the searches of others.
void CollisionCandidates_Add(CInstance* i) {
    using namespace collision_tree_cpp;
    if (i->object == nullptr || (i->object->flags & kObjectFlagCollisionEvents) == 0) return;
    NoteOffsets(i);
    PushFront(&s_candidateHead, &i->collisionCandidateLink);
}

void CollisionTree_AddInstance(CInstance* i) {
    Compute_BoundingBox(i, true);
    CollisionCandidates_Add(i);
}

void CollisionTree_RefreshBoxes() {
    using namespace collision_tree_cpp;
    while (Linked(&s_dirtyHead)) {
        InstanceLink* l = s_dirtyHead.next;
        CInstance* i = FromDirty(l);
        // Unlinked before the recompute, so that a request to queue the instance again during it
        // is not undone.
        Unlink(l);
        if ((i->instanceFlags & kGoneMask) == 0) Compute_BoundingBox(i, true);
    }
}

void CollisionTree_Reset() {
    using namespace collision_tree_cpp;
    NewTrees();
    EmptyList(&s_dirtyHead);
    EmptyList(&s_candidateHead);
}

void CollisionTree_DeleteAll() {
    for (RTree*& t : collision_tree_cpp::s_trees) {
        delete t;
        t = nullptr;
    }
}

void CollisionTree_Rebuild(RoomContents* room, bool clearQueryFlags) {
    using namespace collision_tree_cpp;
    NewTrees();
    if (room == nullptr) return;
    if (clearQueryFlags) {
        Object_Map().ForEach([](int32_t, CObject* o) { o->flags &= ~kObjectFlagCollisionQueried; });
    }
    for (CInstance* i = room->active.first; i != nullptr; i = i->roomNext) {
        // The old trees are gone, so the flag must go as well: the skip mask below contains it and
        // would otherwise keep the instance out of the new tree.
        i->instanceFlags = (i->instanceFlags & ~kInstanceInCollisionTree) | kInstanceBBoxDirty;
        if (i->object != nullptr &&
            ((i->object->flags & kQualifyingObjectFlags) != 0 || (i->instanceFlags & kInstanceSolid) != 0)) {
            NoteOffsets(i);
            PushFront(&s_dirtyHead, &i->collisionDirtyLink);
            CollisionCandidates_Add(i);
        }
        if ((i->instanceFlags & s_skipMask) == 0) Compute_BoundingBox(i, true);
    }
    // Deactivated instances are not entered, yet their flags are cleared too, or a later update
    // would search for entries that no longer exist.
    for (CInstance* i = room->deactivated.first; i != nullptr; i = i->roomNext)
        i->instanceFlags &= ~kInstanceInCollisionTree;
}

// Returns 1 when the trees can answer for target, 2 when they are not to be used for it, and -1
// when the type is unknown or has no instances. *out is set only when a single type was looked up
// and found.
int32_t CollisionTree_PrepareQuery(int32_t target, CObject** out) {
    using namespace collision_tree_cpp;
    if (out != nullptr) *out = nullptr;
    if (ManagedExcluded() && target >= 0 && target < 100000) {
        const CObject* managed = Object_FindByIndex(target);
        if (managed != nullptr && (managed->flags & kObjectFlagManaged) != 0) return 2;
    }
    if (target >= 100000) return 2;
    if (target == -3) {
        // The work for all types is done once; the flag then makes Qualifies accept instances of
        // any type.
        if (g_CollisionTreeHoldsAll) return 1;
        g_CollisionTreeHoldsAll = true;
        Object_Map().ForEach([](int32_t, CObject* o) {
            if ((o->flags & kQualifyingObjectFlags) != 0) return;
            o->flags |= kObjectFlagCollisionQueried;
            if (o->instances.count <= 0 || o->instancesRecursive.count <= 0) return;
            // Only the type's own list is walked, since the outer loop reaches every type anyway.
            for (ObjectInstanceNode* n = o->instances.head; n != nullptr; n = n->next) {
                CInstance* i = n->instance;
                if ((i->instanceFlags & s_skipMask) == 0 && i->CollisionSprite() != nullptr) EnterWithBox(i);
            }
        });
        return 1;
    }
    CObject* o = Object_FindByIndex(target);
    if (o == nullptr) return -1;
    if (out != nullptr) *out = o;
    const int32_t n = o->instancesRecursive.count;
    if (n <= 0) return -1;
    // With fewer instances than the root's level, testing them one by one is cheap compared with
    // descending: 2 instances against a root at level 3 return 2.
    if (n < CollisionTree_Get(0)->root->level || n < CollisionTree_Get(1)->root->level) return 2;
    if ((o->flags & kQualifyingObjectFlags) != 0 || g_CollisionTreeHoldsAll) return 1;
    o->MarkCollisionQueried();
    for (ObjectInstanceNode* node = o->instancesRecursive.head; node != nullptr; node = node->next) {
        CInstance* i = node->instance;
        // The mask includes the in-tree flag, so an instance entered earlier, for example because
        // it is solid, does not get a second entry.
        if ((i->instanceFlags & s_skipMask) == 0) EnterWithBox(i);
    }
    return 1;
}

void HandleCollision() {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileHandleCollision);
    using namespace collision_tree_cpp;
    s_pairCount = 0;
    // Boxes and trees must be current before the searches, which read the stored boxes.
    CollisionTree_RefreshBoxes();

    std::vector<CInstance*> kept;
    const int32_t stamp = s_passStamp;
    while (Linked(&s_candidateHead)) {
        InstanceLink* l = s_candidateHead.next;
        CInstance* i = FromCandidate(l);
        Unlink(l);
        if ((i->instanceFlags & kGoneMask) != 0 || i->object == nullptr) continue;
        // Pairs with a managed instance come from the managed walk below.
        if (KeptOut(i)) continue;
        const RTreeRect box = BoxOf(i);
        // Only the instance's own space is searched, so instances of different spaces do not pair
        // up here.
        RTree* tree = CollisionTree_Get(Instance_GetLayerKind(i));
        PairSearch search{i, stamp};
        // Search marks the tree busy while it walks it.
        tree->Search(box.min, box.max, CollectPair, &search);
        const CSprite* s = i->CollisionSprite();
        // With a precise, animated sprite the shape can change with the frame while the box stands
        // still, so such an instance remains a candidate without having moved.
        if ((i->instanceFlags & kInstancePrecise) != 0 && s != nullptr && s->frameCount > 1) kept.push_back(i);
        // Set after the instance's own search, so that later searches in this pass leave out pairs
        // it has already met.
        i->collisionPassStamp = stamp;
    }
    ++s_passStamp;
    EmptyList(&s_candidateHead);
    // Put back only now; doing so inside the loop above would keep the list from ever running
    // empty. Adding at the back preserves their order.
    for (CInstance* i : kept) PushBack(&s_candidateHead, &i->collisionCandidateLink);

    // Events start only after all pairs are collected, so what they move, create or destroy cannot
    // disturb a search.
    const int32_t pairCount = s_pairCount;
    for (int32_t k = 0; k < pairCount; ++k) {
        CInstance* a = s_pairs[k].a;
        CInstance* b = s_pairs[k].b;
        if ((a->instanceFlags & kInstanceDeactivated) != 0 || (b->instanceFlags & kInstanceDeactivated) != 0) continue;
        // The trees compared only boxes, and the event of an earlier pair may have moved either
        // instance, so the pair is tested again in full.
        if (!Collision_Instance(a, b, true)) continue;
        ++g_CollisionCount;
        // If its type has collision events, b searches again next pass, so two instances resting
        // against each other keep colliding: (a, b) now, (b, a) next time.
        CollisionCandidates_Add(b);
        RunCollisionPair(a, b);
    }
    if (ManagedExcluded()) HandleManagedCollisions();
}

namespace collision_tree_cpp {

// The events of a colliding pair: both moved back when either is solid, a's
// Collision event with b, then b's with a, and the compatibility re-step.
void RunCollisionPair(CInstance* a, CInstance* b) {
    // Moving back comes before the events, so that they see the positions from before the overlap.
    if (((a->instanceFlags | b->instanceFlags) & kInstanceSolid) != 0) {
        MoveBack(a);
        MoveBack(b);
    }
    if (b->object != nullptr) FrameCalls_PerformEvent(a, b, kEventCollision, b->object->objectIndex);
    if (a->object != nullptr) FrameCalls_PerformEvent(b, a, kEventCollision, a->object->objectIndex);
    // The flags are read again because the events may have changed them.
    if (Collision_CompatibilitySwitch() && ((a->instanceFlags | b->instanceFlags) & kInstanceSolid) != 0) {
        a->StepPath();
        b->StepPath();
        // Repeats the step with the speeds the events left. Moved back to x 10 with hspeed turned
        // from 4 to -4, the instance ends at 6; if the two still overlap, both return to their
        // previous positions.
        a->SetPosition(a->x + a->hspeed, a->y + a->vspeed);
        b->SetPosition(b->x + b->hspeed, b->y + b->vspeed);
        if (Collision_Instance(a, b, true)) {
            a->SetPosition(a->xprevious, a->yprevious);
            b->SetPosition(b->xprevious, b->yprevious);
        }
    }
}

// The live instances of a type, taken before any event runs (events may
// create or destroy instances; destroyed ones stay allocated until the room
// removes its dead, and are skipped by their flags).
void LiveInstancesOf(const CObject* o, std::vector<CInstance*>* out) {
    out->clear();
    for (ObjectInstanceNode* n = o->instances.head; n != nullptr; n = n->next)
        if ((n->instance->instanceFlags & kGoneMask) == 0) out->push_back(n->instance);
}

// While managed instances stay out of the trees, every registered pair of
// types with a managed side is tested instance by instance, in key order so
// that a replayed frame meets its pairs in the same order.
void HandleManagedCollisions() {
    std::vector<uint64_t> keys;
    ObjectLists_ColPairKeys(&keys);
    std::sort(keys.begin(), keys.end());
    std::vector<CInstance*> first, second;
    for (uint64_t key : keys) {
        // The low half of a key is one type index, the high half the other: 0x0000000700000003
        // pairs type 3 with type 7.
        CObject* lo = Object_FindByIndex(int32_t(uint32_t(key)));
        CObject* hi = Object_FindByIndex(int32_t(uint32_t(key >> 32)));
        if (lo == nullptr || hi == nullptr) continue;
        // Pairs without a managed side are left to the trees; handling them here too would run
        // their events twice.
        if (((lo->flags | hi->flags) & kObjectFlagManaged) == 0) continue;
        LiveInstancesOf(lo, &first);
        if (hi != lo) LiveInstancesOf(hi, &second);
        const std::vector<CInstance*>& others = hi != lo ? second : first;
        // Without a tree every combination is tested. Three instances of a type paired with itself
        // give (0, 1), (0, 2) and (1, 2).
        for (size_t x = 0; x < first.size(); ++x) {
            // A type paired with itself meets each pair of instances once.
            for (size_t y = hi != lo ? 0 : x + 1; y < others.size(); ++y) {
                CInstance* a = first[x];
                CInstance* b = others[y];
                // The flags are checked again here, since the events of an earlier pair may have
                // destroyed or deactivated either instance after the lists were taken.
                if (a == b || ((a->instanceFlags | b->instanceFlags) & kGoneMask) != 0) continue;
                if (!Collision_Instance(a, b, true)) continue;
                ++g_CollisionCount;
                RunCollisionPair(a, b);
            }
        }
    }
}

}  // namespace collision_tree_cpp

// The mask changes before the rebuild, which consults it to decide who is entered. Query flags are
// cleared as well, so types that were only queried enter again at their next query.
void CollisionTree_ExcludeManaged() {
    collision_tree_cpp::s_skipMask |= kInstanceManaged;
    CollisionTree_Rebuild(g_RunRoom.Contents(), true);
}

void CollisionTree_IncludeManaged() {
    collision_tree_cpp::s_skipMask &= ~kInstanceManaged;
    CollisionTree_Rebuild(g_RunRoom.Contents(), true);
}

bool CollisionTree_ManagedExcluded() { return collision_tree_cpp::ManagedExcluded(); }

// Yields 0, 1 or 2, so the result can index the trees directly. The flag for space 2 wins if both
// are set, and null counts as space 0.
int32_t Instance_GetLayerKind(const CInstance* i) {
    if (i == nullptr) return 0;
    if ((i->instanceFlags & kInstanceCollisionSpace2) != 0) return 2;
    if ((i->instanceFlags & kInstanceCollisionSpace1) != 0) return 1;
    return 0;
}

// Kind 3 matches every space.
bool Instance_IsOnLayerKind(const CInstance* i, int32_t kind) { return kind == 3 || Instance_GetLayerKind(i) == kind; }

bool CollisionQuery_Abort() { return false; }

// Advances once the searches of a pass are done, so events already see the number of the next
// pass.
int32_t CollisionTree_PassStamp() { return collision_tree_cpp::s_passStamp; }
bool CollisionTree_OnDirtyList(const CInstance* i) { return collision_tree_cpp::Linked(&i->collisionDirtyLink); }
bool CollisionTree_OnCandidateList(const CInstance* i) {
    return collision_tree_cpp::Linked(&i->collisionCandidateLink);
}
