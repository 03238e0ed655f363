// Texture atlas of the skeleton runtime: pages (one texture each) and regions
// (named rectangles on a page). Read from the atlas text described in
// platform/spine/FORMATS.md, or built from code.
#pragma once

#include "platform/spine/SpineTypes.h"

namespace spine {

struct Atlas;

struct AtlasPage : HookObject {
    Atlas* atlas = nullptr;  // the atlas holding the page
    String name;
    int width = 0, height = 0;
    bool premultiplied = false;
    void* rendererObject = nullptr;  // set by the create-page hook
    AtlasPage* next = nullptr;
};

struct AtlasRegion : HookObject {
    String name;
    AtlasPage* page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    AtlasRegion* next = nullptr;
};

// Host hooks: called once per page in file order while an atlas is read (with
// the directory joined to the page name), and once per page when it is disposed.
using CreatePageFn = void (*)(AtlasPage* page, const char* path);
using DisposePageFn = void (*)(AtlasPage* page);
void SetAtlasPageHooks(CreatePageFn create, DisposePageFn dispose);

struct Atlas : HookObject {
    AtlasPage* pages = nullptr;
    AtlasRegion* regions = nullptr;
    void* rendererObject = nullptr;
    String error;

    ~Atlas();
    AtlasRegion* FindRegion(std::string_view name) const;
    int PageCount() const;
    // Appends a page or a region built from code (the atlas owns it).
    AtlasPage* AddPage(std::string_view name);
    AtlasRegion* AddRegion(AtlasPage* page, std::string_view name, int x, int y, int w, int h);
};

// Reads an atlas text. Returns null (and sets *error when given) on any fault;
// no page hook is called for a text that fails.
Atlas* Atlas_Create(const char* text, size_t length, const char* dir, void* rendererObject, String* error = nullptr);
void Atlas_Dispose(Atlas* atlas);

}  // namespace spine
