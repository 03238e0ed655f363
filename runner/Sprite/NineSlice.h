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
// Draw draws the sprite as nine cells: corners keep their size, edges and
// centre stretch, repeat, mirror, show one tile or hide. All-stretch draws
// go straight to the batch; any other mode builds the cells once into a
// cache kept here and reused while size, frame and sprite stay the same.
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

    // width and height are the target size, negative to mirror that axis;
    // with ignoreOrigin the sprite's top-left lands on (x, y), otherwise its
    // origin does. angle in degrees.
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              const CSprite* sprite, bool ignoreOrigin);
    void BuildCache(float width, float height, int32_t frame, const CSprite* sprite);
    void DrawCached(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                    bool ignoreOrigin, void* texture);
    void AppendVertex(float x, float y, float u, float v);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileMode[5] = {0, 0, 0, 0, 0};
    // Set whenever an inset or a tile mode changes: the drawing cache is
    // rebuilt on the next draw.
    bool changed = true;
    // The drawing cache: what it was built for, and its vertices (positions
    // relative to the sprite's top-left with the mirror signs applied, and
    // texture coordinates), owned by the object.
    float cacheWidth = 0, cacheHeight = 0;
    int32_t cacheSprite = -1, cacheFrame = -1;
    float cacheXOrigin = 0, cacheYOrigin = 0;
    int32_t cacheCapacity = 0, cacheCount = 0;
    float* cachePositions = nullptr;
    float* cacheUVs = nullptr;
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
