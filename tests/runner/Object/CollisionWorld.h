// A room of boxed instances for the collision tree, the queries and the
// motion commands: a 10 x 10 box sprite at index 0, and objects made with
// the flags the collision code reads.
#pragma once

#include "InstanceFixture.h"
#include "runner/Object/CollisionTree.h"

class CollisionWorld : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        CollisionTree_Reset();
        CSprite s;
        s.width = 10;
        s.height = 10;
        s.frameCount = 1;
        s.bboxRight = 9;
        s.bboxBottom = 9;
        AddSprite(0, s);
    }
    void TearDown() override {
        CollisionTree_Reset();
        InstanceWorld::TearDown();
        CollisionTree_DeleteAll();
    }
    // An object whose instances carry the box sprite.
    CObject* BoxObject(int32_t index, const char* name, uint32_t flags = 0) {
        CObject* o = AddObject(index, name);
        o->spriteIndex = 0;
        o->flags |= flags;
        return o;
    }
    CInstance* Place(int32_t objectIndex, float x, float y) {
        CInstance* i = Make(objectIndex, x, y);
        i->xprevious = x;
        i->yprevious = y;
        return i;
    }
};
