// Shared fixture of the skeleton runtime tests: a counting allocator behind the
// runtime's hooks (every test ends with no live block) and small texts in the
// runtime's atlas and skeleton formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/spine/AnimationState.h"

namespace spine_test {

// Counts the blocks the runtime holds by standing in for its allocator, and supplies the texts and
// the loading step that the tests share. SetUp zeroes the counter and installs the three functions
// before a test allocates, and TearDown frees what Load built and then expects the counter to be
// back at 0. A test that creates objects outside Load must free them before it ends.
inline long g_liveBlocks = 0;
// A request for 0 bytes takes 1, because malloc(0) may return null: that would be counted here but
// not in CountFree, and the balance would be off by one.
inline void* CountAlloc(size_t n) {
    ++g_liveBlocks;
    return std::malloc(n ? n : 1);
}
// Freeing null is allowed and must not lower the count, since no block was ever counted for it.
inline void CountFree(void* p) {
    if (p != nullptr) --g_liveBlocks;
    std::free(p);
}
// With a null p this is a new allocation and counts as one; otherwise one block replaces another
// and the count stays. Size 0 becomes 1 because realloc to 0 may free the block without the count
// going down.
inline void* CountRealloc(void* p, size_t n) {
    if (p == nullptr) ++g_liveBlocks;
    return std::realloc(p, n ? n : 1);
}

// Region lines give x, y, width and height in pixels of the page above them. The reader tests work
// out their expected coordinates from these numbers, so the two have to change together.
inline const char kAtlas[] =
    "# two pages\n"
    "page hero.png 64 32\n"
    "region head 0 0 32 16\n"
    "region body 32 0 32 32\n"
    "page extra.png 16 16 pma\n"
    "region gem 0 0 16 16\n";

// root -> upper (x 10) -> lower (x 10); slots on upper (head), root (body), a
// bounding box and a clipping polygon.
inline const char kSkeleton[] = R"({
  "bones": [
    {"name": "root"},
    {"name": "upper", "parent": "root", "x": 10, "length": 10},
    {"name": "lower", "parent": "upper", "x": 10}
  ],
  "slots": [
    {"name": "s_body", "bone": "root", "attachment": "body"},
    {"name": "s_head", "bone": "upper", "attachment": "head", "color": "ff0000ff", "dark": "00000000", "blend": 1},
    {"name": "s_box", "bone": "root", "attachment": "box"},
    {"name": "s_clip", "bone": "root", "attachment": "clip"}
  ],
  "skins": [
    {"name": "default", "attachments": {
      "s_body": {"body": {"width": 32, "height": 32}},
      "s_head": {"head": {"x": 5, "width": 32, "height": 16},
                 "mesh": {"type": "mesh", "path": "gem", "vertices": [0,0, 10,0, 10,10], "uvs": [0,0, 1,0, 1,1], "triangles": [0,1,2]}},
      "s_box": {"box": {"type": "bbox", "vertices": [0,0, 10,0, 10,10, 0,10]}},
      "s_clip": {"clip": {"type": "clipping", "end": "s_box", "vertices": [0,0, 10,0, 0,10]}}
    }},
    {"name": "alt", "attachments": {
      "s_head": {"head": {"path": "gem", "width": 16, "height": 16}}
    }},
    {"name": "extra", "attachments": {
      "s_body": {"other": {"path": "gem"}}
    }}
  ],
  "events": [
    {"name": "hit", "int": 3, "float": 0.5},
    {"name": "step", "string": "left"}
  ],
  "animations": [
    {"name": "rot", "bones": {"upper": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]}}},
    {"name": "stepped", "bones": {"upper": {"rotate": [{"time": 0, "value": 0, "curve": "stepped"}, {"time": 1, "value": 90}]}}},
    {"name": "move", "bones": {"upper": {"translate": [{"time": 0, "x": 10, "y": 0}, {"time": 1, "x": 30, "y": 20}],
                                          "scale": [{"time": 0, "x": 1, "y": 1}, {"time": 1, "x": 3, "y": 2}]}}},
    {"name": "look", "slots": {"s_head": {"attachment": [{"time": 0, "name": "head"}, {"time": 0.5, "name": "mesh"}, {"time": 0.75, "name": ""}],
                                          "color": [{"time": 0, "color": "000000ff"}, {"time": 1, "color": "ffffff00"}]}},
              "drawOrder": [{"time": 0.5, "order": ["s_clip", "s_box", "s_head", "s_body"]}]},
    {"name": "hold0", "bones": {"upper": {"rotate": [{"time": 0, "value": 0}]}}},
    {"name": "hold90", "bones": {"upper": {"rotate": [{"time": 0, "value": 90}]}}},
    {"name": "far", "bones": {"upper": {"translate": [{"time": 0, "x": 20, "y": 0}]}}},
    {"name": "beat", "duration": 1, "events": [{"time": 0, "name": "step"}, {"time": 0.5, "name": "hit"}]}
  ]
})";

class SpineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_liveBlocks = 0;
        // Must come before anything is allocated by the runtime, or a block could be taken from
        // one allocator and returned to another.
        spine::SetAllocators(CountAlloc, CountFree, CountRealloc);
        spine::g_yDown = false;
    }
    // Everything is freed before the count is checked, and the counting functions are taken out
    // last, so that each block goes back through the function that matches its allocation.
    void TearDown() override {
        spine::Atlas_Dispose(atlas_);
        delete json_;
        spine::SkeletonData_Dispose(data_);
        // Cleared only after the atlas is disposed of, so a dispose hook set by the test still
        // runs for it, and no hook reaches the next test.
        spine::SetAtlasPageHooks(nullptr, nullptr);
        spine::g_yDown = false;
        EXPECT_EQ(g_liveBlocks, 0) << "blocks left allocated through the runtime's hooks";
        spine::SetAllocators(nullptr, nullptr, nullptr);
    }
    // Reads the fixture texts (or others); fails the test when they do not read.
    spine::SkeletonData* Load(const char* skeleton = kSkeleton, const char* atlas = kAtlas) {
        // Load is meant to be called once per test: a second call would overwrite these pointers,
        // and the first objects would be reported as leaks.
        atlas_ = spine::Atlas_Create(atlas, std::strlen(atlas), "dir", nullptr);
        // ASSERT_NE cannot be used in a function that returns a value, so a failure is recorded
        // and the code goes on; callers check the result for null before using it.
        EXPECT_NE(atlas_, nullptr);
        json_ = new spine::SkeletonJson(atlas_);
        data_ = json_->ReadSkeletonData(skeleton, std::strlen(skeleton));
        EXPECT_NE(data_, nullptr) << json_->error;
        return data_;
    }
    // These stay null in tests that never call Load, and TearDown runs on them all the same.
    spine::Atlas* atlas_ = nullptr;
    spine::SkeletonJson* json_ = nullptr;
    spine::SkeletonData* data_ = nullptr;
};

}  // namespace spine_test
