// The atlas and skeleton text readers: what they build, and hostile texts
// refused with an error and no data.
#include <cstring>
#include <vector>

#include "SpineFixture.h"

namespace spine_test {
namespace {

// Feeds texts to the atlas and skeleton readers and compares the objects they build with values
// worked out from kAtlas and kSkeleton. The atlas tests own the atlases they create and dispose of
// them themselves, while the skeleton tests go through Load, whose objects the fixture frees. The
// page hooks are plain functions without a context argument, so they report through the two
// globals here, which a test must reset before it relies on them. Refused texts must give null and
// an error message, and the fixture's block count then shows whether a half-built object was left
// behind.
std::vector<std::string> g_created;
// Neither the fixture nor the hook sets this back, so a test that compares it with an exact count
// must zero it first.
int g_disposed = 0;
// Copies the path into a std::string, so the record stays valid after the atlas is gone. Storing
// the page in its own rendererObject lets a test see that what the hook writes is kept.
void OnCreatePage(spine::AtlasPage* page, const char* path) {
    g_created.push_back(path);
    page->rendererObject = page;
}
void OnDisposePage(spine::AtlasPage*) { ++g_disposed; }

using AtlasReader = SpineTest;

// The hooks must be set before Atlas_Create, because the pages are announced during that call.
TEST_F(AtlasReader, ReadsPagesAndRegionsAndCallsThePageHooksInFileOrder) {
    g_created.clear();
    g_disposed = 0;
    spine::SetAtlasPageHooks(OnCreatePage, OnDisposePage);
    int tag = 0;
    // The length leaves out the terminating NUL. The directory has no trailing separator, so the
    // reader has to add one, and &tag is only an opaque pointer that must come back unchanged.
    spine::Atlas* a = spine::Atlas_Create(kAtlas, std::strlen(kAtlas), "C:/games", &tag);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_created, (std::vector<std::string>{"C:/games/hero.png", "C:/games/extra.png"}));
    EXPECT_EQ(a->rendererObject, &tag);
    ASSERT_EQ(a->PageCount(), 2);
    // The name stays as written in the text; only the path given to the hook has the directory in
    // front.
    EXPECT_EQ(a->pages->name, "hero.png");
    EXPECT_EQ(a->pages->width, 64);
    // Only the second page line carries the pma flag, so this pair shows that the flag is off by
    // default and does not spread between pages.
    EXPECT_FALSE(a->pages->premultiplied);
    EXPECT_TRUE(a->pages->next->premultiplied);
    EXPECT_EQ(a->pages->rendererObject, a->pages);

    const spine::AtlasRegion* body = a->FindRegion("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->page, a->pages);
    // The text puts body at x 32, y 0 with size 32 by 32 on a page of 64 by 32. So u = 32/64 =
    // 0.5, u2 = (32+32)/64 = 1, v = 0/32 = 0 and v2 = 32/32 = 1.
    EXPECT_EQ(body->x, 32);
    EXPECT_FLOAT_EQ(body->u, 0.5f);
    EXPECT_FLOAT_EQ(body->v, 0.0f);
    EXPECT_FLOAT_EQ(body->u2, 1.0f);
    EXPECT_FLOAT_EQ(body->v2, 1.0f);
    // A region line names no page; it belongs to the nearest page line above it, which for gem is
    // extra.png.
    EXPECT_EQ(a->FindRegion("gem")->page, a->pages->next);
    EXPECT_EQ(a->FindRegion("missing"), nullptr);
    EXPECT_EQ(std::string(a->regions->name.c_str()), "head");  // file order

    // The dispose hook runs once per page, so two pages give 2. This atlas is not the fixture's
    // atlas_, so without this call its blocks would fail the count in TearDown.
    spine::Atlas_Dispose(a);
    EXPECT_EQ(g_disposed, 2);
}

// Both kinds of slash count as a separator and get no second one. An empty directory adds nothing,
// since a slash there would turn p.png into a path from the root.
TEST_F(AtlasReader, DirectoryJoinKeepsAnExistingSeparatorAndAnEmptyDirectory) {
    g_created.clear();
    spine::SetAtlasPageHooks(OnCreatePage, nullptr);
    const char text[] = "page p.png 4 4\n";
    // sizeof counts the terminating NUL, hence the minus one: a NUL within the given length makes
    // the reader refuse the text. The null dispose hook shows that a hook may be left out.
    for (const char* dir : {"a/", "b\\", ""}) spine::Atlas_Dispose(spine::Atlas_Create(text, sizeof text - 1, dir, nullptr));
    EXPECT_EQ(g_created, (std::vector<std::string>{"a/p.png", "b\\p.png", "p.png"}));
}

TEST_F(AtlasReader, BuiltFromCode) {
    spine::Atlas* a = new spine::Atlas();
    spine::AtlasPage* p = a->AddPage("sprite");
    // The page size must be set before AddRegion, which divides by it: the region starts at y 10
    // on a page 20 high, so v = 10/20 = 0.5.
    p->width = 10;
    p->height = 20;
    spine::AtlasRegion* r = a->AddRegion(p, "r", 0, 10, 10, 10);
    EXPECT_FLOAT_EQ(r->v, 0.5f);
    EXPECT_EQ(a->FindRegion("r"), r);
    spine::Atlas_Dispose(a);
}

// Several cases begin with a good page line and fail on a later one, so this also requires that no
// page is announced until the whole text has been accepted.
TEST_F(AtlasReader, HostileTextsGiveAnErrorAndNoPageHookCall) {
    g_created.clear();
    spine::SetAtlasPageHooks(OnCreatePage, OnDisposePage);
    using namespace std::string_literals;
    // These are std::string and not char pointers because of the last case: the s suffix keeps the
    // bytes after the NUL. Cut at the NUL, that text would be one plain page, which reads without
    // error. In the right edge case the region ends at 2 + 3 = 5 on a page 4 wide.
    const std::string cases[] = {
        ""s,                                        // no page
        "region r 0 0 1 1\n",                      // region before a page
        "page p 0 4\n",                            // zero size
        "page p 70000 4\n",                        // too large
        "page p 4 4 fancy\n",                      // unknown flag
        "page p 4 4\nregion r 2 0 3 1\n",          // past the right edge
        "page p 4 4\nregion r 0 0 -1 1\n",         // negative size
        "page p 4 4\nregion r 0 0 2147483647 1\n", // overflowing extent
        "page p 4 4\nregion r 0 0 1\n",            // missing field
        "page p 4 4x\n",                           // not a number
        "page p 4 4\nframe r\n",                   // unknown keyword
        "page p 4 4\n\0region r 0 0 1 1\n"s,       // NUL inside
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // A new string for each case, so a message left by the case before cannot satisfy the
        // check.
        spine::String error;
        spine::Atlas* a = spine::Atlas_Create(text.data(), text.size(), "", nullptr, &error);
        EXPECT_EQ(a, nullptr);
        EXPECT_FALSE(error.empty());
        // The pointer is null when the case passes. If a text is wrongly accepted, this frees the
        // atlas so the failure is not reported a second time as a leak.
        spine::Atlas_Dispose(a);
    }
    EXPECT_TRUE(g_created.empty());
}

using SkeletonReader = SpineTest;

TEST_F(SkeletonReader, ReadsBonesSlotsSkinsEventsAndAnimations) {
    // The fixture keeps the result and frees it in TearDown, so the test must not dispose of d.
    spine::SkeletonData* d = Load();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->bones.size(), 3u);
    // Bones keep their file order, so index 2 is lower and index 1 is upper, its parent.
    EXPECT_EQ(d->bones[2]->parent, d->bones[1]);
    EXPECT_FLOAT_EQ(d->bones[1]->length, 10);
    const spine::SlotData* head = d->FindSlot("s_head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->boneData, d->bones[1]);
    EXPECT_EQ(head->attachmentName, "head");
    // The slot's colour is ff0000ff, two hex digits per channel with red first, so green is 0.
    EXPECT_FLOAT_EQ(head->color.g, 0);
    // The dark colour in the text is 00000000. The flag follows the presence of the key and not
    // its value, which is why s_body, without the key, has it off.
    EXPECT_TRUE(head->hasDarkColor);
    EXPECT_EQ(head->blendMode, spine::BlendMode::Additive);
    EXPECT_FALSE(d->FindSlot("s_body")->hasDarkColor);
    ASSERT_NE(d->defaultSkin, nullptr);
    EXPECT_EQ(d->defaultSkin->name, "default");
    // The default skin is counted in the list as well as being reachable through defaultSkin:
    // default, alt and extra make 3.
    EXPECT_EQ(d->skins.size(), 3u);

    // Attachments are looked up by slot index and name together. The cast itself checks nothing,
    // so the type test below has to pass before the mesh fields are read.
    auto* mesh = static_cast<spine::MeshAttachment*>(d->defaultSkin->GetAttachment(head->index, "mesh"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->type, spine::AttachmentType::Mesh);
    EXPECT_EQ(mesh->triangles.size(), 3u);
    // The region comes from the attachment's path, gem, and not from its name, mesh, which the
    // atlas does not have.
    EXPECT_EQ(mesh->rendererObject, atlas_->FindRegion("gem"));
    auto* clip = static_cast<spine::ClippingAttachment*>(d->defaultSkin->GetAttachment(d->FindSlot("s_clip")->index, "clip"));
    ASSERT_NE(clip, nullptr);
    // The end slot is given by name in the text and must be resolved to the slot's own data
    // object.
    EXPECT_EQ(clip->endSlot, d->FindSlot("s_box"));

    ASSERT_EQ(d->events.size(), 2u);
    EXPECT_EQ(d->events[0]->intValue, 3);
    EXPECT_EQ(d->events[1]->stringValue, "left");
    ASSERT_EQ(d->animations.size(), 8u);
    EXPECT_EQ(d->animations[0]->name, "rot");
    // No duration is written for these two animations, so it comes from the last key: 1 for rot,
    // and 0 for hold0, whose single key is at time 0.
    EXPECT_FLOAT_EQ(d->FindAnimation("rot")->duration, 1);
    EXPECT_FLOAT_EQ(d->FindAnimation("hold0")->duration, 0);
    // An unknown name is an ordinary result for the lookups: they return null.
    EXPECT_EQ(d->FindAnimation("nope"), nullptr);
    EXPECT_EQ(d->FindSkin("nope"), nullptr);
    EXPECT_EQ(d->FindBone("nope"), nullptr);
    EXPECT_EQ(d->FindSlot("nope"), nullptr);
}

TEST_F(SkeletonReader, HostileTextsGiveAnErrorTextAndNoData) {
    // Builds json_ on an atlas that contains gem, so the mesh cases get past the region lookup and
    // fail for the reason they are meant to. The data read here stays with the fixture.
    Load();
    struct Case {
        // Each text should be wrong in one way only, and errorPart is a piece of the message for
        // that fault, so a refusal for some other reason fails the test.
        const char* text;
        const char* errorPart;
    };
    // A mesh is weighted when its value count differs from its uv count. Each vertex is then a
    // bone count followed by bone index, x, y and weight per bone, so three vertices with one bone
    // each take 3 * 5 = 15 values; the cut text has 14 and the one with a value left over has 16.
    // With one bone, index 1 is already out of range. Three vertices allow triangle indices 0 to
    // 2, so 3 is refused. 1e39 fits a double but not a float, whose largest value is about 3.4e38.
    const Case cases[] = {
        {"", "JSON"},
        {"[]", "not an object"},
        {"{\"bones\": []}", "no bones"},
        {"{\"bones\": [{\"name\": \"a\", \"parent\": \"b\"}, {\"name\": \"b\"}]}", "not defined before"},
        {"{\"bones\": [{\"name\": \"a\"}, {\"name\": \"a\", \"parent\": \"a\"}]}", "twice"},
        {"{\"bones\": [{\"name\": \"a\"}, {\"name\": \"b\", \"parent\": \"b\"}]}", "not defined before"},
        {"{\"bones\": [{\"name\": \"a\"}, {\"name\": \"b\"}]}", "only the first bone"},
        {"{\"bones\": [{\"name\": \"a\", \"x\": 1e39}]}", "finite"},
        {"{\"bones\": [{\"name\": \"a\", \"x\": \"1\"}]}", "wrong type"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"x\"}]}", "bone 'x' not found"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\", \"blend\": 4}]}", "blend"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\", \"color\": \"red\"}]}", "colour"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": [{\"name\": \"default\", \"attachments\": {\"x\": {}}}]}", "slot 'x' not found"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"m\": "
         "{\"type\": \"mesh\", \"path\": \"gem\", \"vertices\": [0,0,1,0,1,1], \"uvs\": [0,0,1,0,1,1], \"triangles\": [0,1,3]}}}}]}", "triangle index"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"m\": "
         "{\"type\": \"mesh\", \"path\": \"gem\", \"vertices\": [0,0,1,0,1,1], \"uvs\": [0,0,1,0], \"triangles\": [0,1,2]}}}}]}", "uv count"},
        // Weighted vertices: a cut vertex, values left over, more bones than
        // the skeleton has, bone indices that are out of range or not whole.
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"m\": "
         "{\"type\": \"mesh\", \"path\": \"gem\", \"vertices\": [1,0,0,0,1, 1,0,1,0,1, 1,0,1,1], \"uvs\": [0,0,1,0,1,1], \"triangles\": [0,1,2]}}}}]}", "uv count"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"m\": "
         "{\"type\": \"mesh\", \"path\": \"gem\", \"vertices\": [1,0,0,0,1, 1,0,1,0,1, 1,0,1,1,1, 9], \"uvs\": [0,0,1,0,1,1], \"triangles\": [0,1,2]}}}}]}", "uv count"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"m\": "
         "{\"type\": \"mesh\", \"path\": \"gem\", \"vertices\": [1,0,0,0,1, 2,0,1,0,1, 1,0,1,1,1], \"uvs\": [0,0,1,0,1,1], \"triangles\": [0,1,2]}}}}]}", "uv count"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"m\": "
         "{\"type\": \"mesh\", \"path\": \"gem\", \"vertices\": [1,0,0,0,1, 1,1,1,0,1, 1,0,1,1,1], \"uvs\": [0,0,1,0,1,1], \"triangles\": [0,1,2]}}}}]}", "names no bone"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"m\": "
         "{\"type\": \"mesh\", \"path\": \"gem\", \"vertices\": [1,0,0,0,1, 1,0.5,1,0,1, 1,0,1,1,1], \"uvs\": [0,0,1,0,1,1], \"triangles\": [0,1,2]}}}}]}", "names no bone"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"r\": {\"path\": \"none\"}}}}]}", "Region not found: none"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"r\": {\"path\": \"gem\", \"x\": []}}}}]}", "wrong type"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": [{\"name\": \"d\", \"attachments\": {\"s\": {\"c\": {\"type\": \"clipping\", \"end\": \"zz\", \"vertices\": [0,0,1,0,1,1]}}}}]}", "end slot"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": [{\"name\": \"x\", \"bones\": {\"b\": {}}}]}", "bone 'b' not found"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": [{\"name\": \"x\", \"slots\": {\"s\": {}}}]}", "slot 's' not found"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": [{\"name\": \"x\", \"bones\": {\"a\": {\"rotate\": [{\"time\": 1}, {\"time\": 0.5}]}}}]}", "in order"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": [{\"name\": \"x\", \"bones\": {\"a\": {\"spin\": [{\"time\": 1}]}}}]}", "unknown bone timeline"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": [{\"name\": \"x\", \"events\": [{\"time\": 0, \"name\": \"e\"}]}]}", "event 'e' not found"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}, {\"name\": \"t\", \"bone\": \"a\"}], \"animations\": [{\"name\": \"x\", \"drawOrder\": [{\"order\": [\"s\", \"s\"]}]}]}", "every slot once"},
        {"{\"bones\": [{\"name\": \"a\"}], \"x\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}", "nesting"},
        {"{\"bones\": [{\"name\": \"a\"}]} x", "after the value"},
        {"{\"bones\": [{\"name\": \"a\\ud800\"}]}", "surrogate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One reader serves every case, so each failed call must replace the error text and leave
        // the reader usable for the next.
        spine::SkeletonData* d = json_->ReadSkeletonData(c.text, std::strlen(c.text));
        EXPECT_EQ(d, nullptr);
        EXPECT_NE(std::string(json_->error.c_str()).find(c.errorPart), std::string::npos) << json_->error;
        spine::SkeletonData_Dispose(d);
    }
    // A text cut anywhere never reads and never leaks.
    const size_t n = std::strlen(kSkeleton);
    // The cuts are at 0, 7, 14 and so on, below the full length. The text ends with its closing
    // brace, so every cut loses at least that brace; white space after it would let a cut text be
    // complete. Leaks show up in the fixture's block count.
    for (size_t cut = 0; cut < n; cut += 7) EXPECT_EQ(json_->ReadSkeletonData(kSkeleton, cut), nullptr) << cut;
}

}  // namespace
}  // namespace spine_test
