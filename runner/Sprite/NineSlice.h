// The nine-slice settings object a sprite holds, and the collector proxy
// through which a sprite keeps its settings object alive.
//
// Both are script-visible objects in the object table. With the collector
// on, a sprite never deletes its settings object: the sprite's proxy sits in
// the keep-alive container and marks whatever object the sprite holds now,
// so an object no sprite holds any more is collected like any other. With
// the collector off, the sprite deletes the object it lets go of.
//
// Main thread only (the collector thread only frees them).
#pragma once

#include <cstdint>

#include "runner/Variable/QXObjectBase.h"

struct CSprite;

// Tile modes of the nine parts.
constexpr int32_t kNineSliceStretch = 0;
constexpr int32_t kNineSliceRepeat = 1;
constexpr int32_t kNineSliceMirror = 2;
constexpr int32_t kNineSliceBlank = 3;
constexpr int32_t kNineSliceHide = 4;

// The four insets, the enabled flag and the tile modes of the left, top,
// right, bottom and centre parts (object kind 20, class "NineSlice"). Scripts
// reach them through the accessor properties of "NineSlicePrototype": "left",
// "top", "right", "bottom", "enabled" and "tilemode".
// Drawing by nine slices is not built yet: Draw draws nothing.
class CNineSliceData : public QXObjectBase {
public:
    // Everything 0, changed; entered in the object table (with the collector
    // on, in the current generation).
    CNineSliceData();
    // Leaves the object table when it is still entered (an object deleted
    // outside a collection).
    ~CNineSliceData() override;

    // The member release of the base, then the object is deleted.
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    // Deletes an object outside a collection (collector off): its weak
    // references are cleared first.
    static void Delete(CNineSliceData* object);

    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              const CSprite* sprite, bool ignoreOrigin) const;

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileMode[5] = {0, 0, 0, 0, 0};
    // Set whenever an inset or a tile mode changes (the drawing cache is
    // rebuilt from it once nine-slice drawing exists).
    bool changed = true;
    // The sprites that hold the object (CSprite::SetNineSlice counts them):
    // with the collector off a sprite deletes the object only when it was
    // the last holder.
    int32_t holders = 0;
};

// Stands for one sprite before the collector (kind 7): kept in the
// keep-alive container while attached, it marks the sprite's current
// nine-slice object at every collection.
class Sprite_GCProxy : public QXObjectBase {
public:
    // Entered in the object table and put into the keep-alive container.
    explicit Sprite_GCProxy(CSprite* sprite);
    ~Sprite_GCProxy() override;

    // The base marking; when that marked the proxy now, the sprite's
    // nine-slice object is queued.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    // Stops standing for the sprite and leaves the keep-alive container; the
    // collector frees the proxy once nothing reaches it.
    void Detach();

    CSprite* sprite;  // null once detached
};
