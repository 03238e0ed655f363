/*
 * Keeps a tree of nodes through raw pointers that run both ways: a node in some parent's children
 * list points back to that parent. Inserting and freeing both go through Detach first, so the two
 * sides stay in step and a node sits in at most one list. The tree owns no memory: each node, its
 * context and its config have to be released by the caller.
 */
#include "runner/Flex/YogaNode.h"

#include <algorithm>
#include <new>
#include <vector>

struct YGConfig {
    int unused = 0;
};

struct YGNode {
    YGConfigRef config = nullptr;
    void* context = nullptr;
    YGNode* parent = nullptr;
    std::vector<YGNode*> children;
};

namespace yoga_node_cpp {

void Detach(YGNode* node) {
    YGNode* parent = node->parent;
    if (parent == nullptr) return;
    auto& c = parent->children;
    // std::remove keeps the remaining siblings in order.
    c.erase(std::remove(c.begin(), c.end(), node), c.end());
    node->parent = nullptr;
}

}  // namespace yoga_node_cpp

YGConfigRef YGConfigNew() { return new (std::nothrow) YGConfig(); }
void YGConfigFree(YGConfigRef config) { delete config; }

YGNodeRef YGNodeNewWithConfig(YGConfigRef config) {
    YGNode* node = new (std::nothrow) YGNode();
    if (node != nullptr) node->config = config;
    return node;
}

void YGNodeFree(YGNodeRef node) {
    if (node == nullptr) return;
    yoga_node_cpp::Detach(node);
    // Cleared before the delete, because a later Detach of a child would otherwise follow a
    // pointer to freed memory.
    for (YGNode* child : node->children) child->parent = nullptr;
    delete node;
}

void YGNodeSetContext(YGNodeRef node, void* context) {
    if (node != nullptr) node->context = context;
}
void* YGNodeGetContext(YGNodeRef node) { return node != nullptr ? node->context : nullptr; }

void YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index) {
    if (node == nullptr || child == nullptr || child == node) return;
    yoga_node_cpp::Detach(child);
    // Clamped after Detach, which may have shortened this same list: moving the first of three
    // children to index 3 leaves two, so it goes in at 2, the end.
    index = std::min(index, node->children.size());
    node->children.insert(node->children.begin() + std::ptrdiff_t(index), child);
    child->parent = node;
}

size_t YGNodeGetChildCount(YGNodeRef node) { return node != nullptr ? node->children.size() : 0; }
YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index) {
    return node != nullptr && index < node->children.size() ? node->children[index] : nullptr;
}
YGNodeRef YGNodeGetParent(YGNodeRef node) { return node != nullptr ? node->parent : nullptr; }
