// Skeleton drawing: a posed skeleton turned into textured triangles in the
// vertex batch (per-slot blend modes, premultiplied pages, clipping, the dark
// tint colour), the bounding polygons as lines, and the bounds queries.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Shader/Shader.h"
#include "runner/Sprite/Sprite_Class.h"

namespace skeleton_draw {

// One vertex as the batch takes it: six four-byte fields in this order, 24 bytes in all. The
// literal 24 in the AllocVerts calls below is this size, so a new field must change both the
// assert and those calls.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24, "sprite vertex format");

constexpr uint32_t kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;

// The dark-colour cache: the shader last looked up, its uniform handle and the
// values last uploaded.
struct DarkCache {
    // Compared by pointer with Shader_Current() on each skeleton draw; a difference causes a new
    // handle lookup.
    const ShaderAsset* shader = nullptr;
    // Stays -1 when there is no shader or the name is not found, and then no dark colour is
    // uploaded.
    int32_t handle = -1;
    float last[4] = {0, 0, 0, 0};
    // Makes the next upload happen even if the values equal the last ones, since another shader's
    // uniform has not received them.
    bool force = true;
};
DarkCache g_dark;
SkeletonDrawStats g_stats;

// The shared scratch buffer of float pairs.
float* g_scratch = nullptr;
// Capacity in pairs, not floats: the buffer holds twice this many floats.
uint32_t g_scratchPairs = 0;

// Picks the source and destination factors for a slot's blend mode. The premultiplied flag changes
// only the source factor, and only for modes 0 and 1; there the colour has already been multiplied
// by alpha, so the factor must not do it again.
void BlendFor(int mode, bool pma, uint32_t* src, uint32_t* dst) {
    switch (mode) {
        case 0: *src = pma ? 2 : 5; *dst = 6; return;
        case 1: *src = pma ? 2 : 5; *dst = 2; return;
        case 2: *src = 9; *dst = 6; return;
        case 3: *src = 2; *dst = 4; return;
        default: *src = 5; *dst = 6; return;
    }
}

// Sets the four blend states; what the batch holds is drawn first with the
// states it was made under.
void SetStates(uint32_t src, uint32_t dst, uint32_t srcAlpha, uint32_t dstAlpha) {
    // Flushing only on a real difference lets consecutive slots with the same blending share one
    // batch.
    if (RenderStateManager::GetRenderState(kSrcBlend) != src || RenderStateManager::GetRenderState(kDestBlend) != dst ||
        RenderStateManager::GetRenderState(kSrcBlendAlpha) != srcAlpha ||
        RenderStateManager::GetRenderState(kDestBlendAlpha) != dstAlpha)
        Graphics::Flush();
    RenderStateManager::SetRenderState(kSrcBlend, src);
    RenderStateManager::SetRenderState(kDestBlend, dst);
    RenderStateManager::SetRenderState(kSrcBlendAlpha, srcAlpha);
    RenderStateManager::SetRenderState(kDestBlendAlpha, dstAlpha);
}

// Uses the same pair of factors for colour and for alpha.
void SetBlend(uint32_t src, uint32_t dst) { SetStates(src, dst, src, dst); }


// Turns a colour part into a byte by cutting off the fraction: 1.0 gives 255 and 0.5 gives 127.5,
// so 127.
uint32_t Channel(float v) {
    const float s = v * 255.0f;
    // Written as a negated comparison because a NaN fails every comparison and so ends up here
    // too.
    if (!(s > 0)) return 0;  // NaN and negatives
    // A float beyond the uint32_t range must not reach the cast below, where the conversion would
    // be undefined.
    if (s >= 4294967295.0f) return 255;
    return uint32_t(s) & 255u;
}

// Follows region, page and page record to the device texture. Any missing link gives null, and
// DrawSkeleton then emits no triangles for that slot.
DeviceTexture* PageTexture(void* regionObject) {
    const auto* region = static_cast<const spine::AtlasRegion*>(regionObject);
    if (region == nullptr || region->page == nullptr) return nullptr;
    const auto* rec = static_cast<const AtlasPageTexture*>(region->page->rendererObject);
    if (rec == nullptr) return nullptr;
    // A record with a texture entry takes its id from the entry at each call, so a change of page
    // there is picked up; otherwise the id kept in the record is used.
    const int32_t id = rec->entry != nullptr ? rec->entry->page : rec->texture;
    if (id < 0) return nullptr;
    CTexture* t = GR_Texture_Get(id, false, false, false, true);
    return t != nullptr ? t->texture : nullptr;
}

// A missing region or page counts as not premultiplied.
bool PagePremultiplied(void* regionObject) {
    const auto* region = static_cast<const spine::AtlasRegion*>(regionObject);
    return region != nullptr && region->page != nullptr && region->page->premultiplied;
}

}  // namespace skeleton_draw

using namespace skeleton_draw;

const SkeletonDrawStats& SkeletonDraw_Stats() { return g_stats; }
void SkeletonDraw_ResetStats() { g_stats = SkeletonDrawStats(); }

// Empties the cache so that the next draw with a shader looks up the uniform again and uploads.
// The cache knows a shader by its address alone, so it can't notice a change behind the same
// pointer.
void SkeletonDraw_ForgetShader() {
    g_dark.shader = nullptr;
    g_dark.handle = -1;
    g_dark.force = true;
}

// Returns the shared buffer with room for at least this many pairs, growing it when needed. The
// old contents are not kept on growth and earlier pointers become invalid, so a caller must finish
// with its vertices before the next request. Null means the request was too large or memory ran
// out.
float* GetSkeletonVertexScratch(uint32_t pairs) {
    if (pairs > g_scratchPairs || g_scratch == nullptr) {
        if (pairs > 0x80000000u) return nullptr;  // past the 32-bit range
        // Rounds up to a power of two so that slowly rising requests don't reallocate each time: 5
        // pairs become 8, which is 64 bytes. The limit above is the largest power of two that fits
        // the type, and bit_ceil is undefined past it.
        uint32_t cap = std::bit_ceil(pairs < 1 ? 1u : pairs);
        void* p = ::operator new(size_t(cap) * 2 * sizeof(float), std::align_val_t(128), std::nothrow);
        if (p == nullptr) return nullptr;
        // The old buffer goes only after the new one exists, so a failed growth leaves buffer and
        // capacity as they were. The delete must name the same 128-byte alignment as the new.
        if (g_scratch != nullptr) ::operator delete(g_scratch, std::align_val_t(128));
        g_scratch = static_cast<float*>(p);
        g_scratchPairs = cap;
    }
    return g_scratch;
}

uint32_t SkeletonVertexScratchCapacity() { return g_scratchPairs; }

// Walks the slots in draw order and appends each region or mesh to the batch, turned by angle
// about the skeleton's origin and then moved to X, Y. It expects a skeleton whose world transforms
// are up to date, which the callers in this document get from Update. Slot state, blend state and
// dark colour must all be settled before a slot's vertices are allocated.
void CSkeletonSprite::DrawSkeleton(spine::Skeleton* skeleton, float X, float Y, uint32_t colour, float alpha,
                                   float angle) {
    if (skeleton == nullptr) return;
    // 1. The blend states as found.
    uint32_t saved[4] = {0, 0, 0, 0};
    // True when this draw may change the blend states. The override alone takes effect only if the
    // states found are 5, 6, 5, 6; with any other blending set by the caller, the states and the
    // colours are left alone.
    bool modified = false;
    if (g_SkeletonBlendModes || g_SkeletonBlendOverride) {
        saved[0] = RenderStateManager::GetRenderState(kSrcBlend);
        saved[1] = RenderStateManager::GetRenderState(kDestBlend);
        saved[2] = RenderStateManager::GetRenderState(kSrcBlendAlpha);
        saved[3] = RenderStateManager::GetRenderState(kDestBlendAlpha);
        modified = g_SkeletonBlendModes ||
                   (g_SkeletonBlendOverride && saved[0] == 5 && saved[1] == 6 && saved[2] == 5 && saved[3] == 6);
    }
    // 2. The draw colour.
    const float red = float(colour & 255) / 255.0f, green = float(colour >> 8 & 255) / 255.0f,
                blue = float(colour >> 16 & 255) / 255.0f;
    const spine::Color noDark{0, 0, 0, 0};
    // False matches the 5, 6 states the override requires at the start, so the first switch comes
    // with the first premultiplied page.
    bool lastPma = false;
    // 3. The dark-colour uniform of the current shader.
    const ShaderAsset* shader = Shader_Current();
    // Looking up a uniform by name is done once per shader change, not once per slot or draw.
    if (shader != g_dark.shader) {
        g_dark.shader = shader;
        g_dark.force = true;
        g_dark.handle = shader != nullptr ? Shader_GetUniform(shader, "vn_SpineTintBlackColour") : -1;
    }
    // 4. The rotation.
    const double theta = -double(angle) * 3.1415927410125732 / 180.0;
    const float c = float(std::cos(theta)), s = float(std::sin(theta));
    const float z = g_GR_Depth;

    // The four region corners as two triangles that share the edge from corner 0 to corner 2.
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    for (spine::Slot* slot : skeleton->drawOrder) {
        spine::Attachment* a = slot->attachment;
        if (a == nullptr) {
            // An empty slot can be the one where a clip ends, so the clipper has to hear of it
            // before the slot is skipped.
            if (clipper != nullptr) clipper->ClipEnd(*slot);
            continue;
        }
        spine::Color ac;
        bool pma = false;
        void* regionObject = nullptr;
        if (a->type == spine::AttachmentType::Region) {
            const auto* r = static_cast<const spine::RegionAttachment*>(a);
            ac = r->color;
            regionObject = r->rendererObject;
            pma = PagePremultiplied(regionObject);
        } else if (a->type == spine::AttachmentType::Mesh) {
            const auto* m = static_cast<const spine::MeshAttachment*>(a);
            ac = m->color;
            regionObject = m->rendererObject;
            pma = PagePremultiplied(regionObject);
        }
        // Skeleton, slot, attachment and draw colour multiply together: 1, 0.5, 1 and 0.5 give
        // 0.25.
        float R = skeleton->color.r * slot->color.r * ac.r * red;
        float G = skeleton->color.g * slot->color.g * ac.g * green;
        float B = skeleton->color.b * slot->color.b * ac.b * blue;
        const float A = skeleton->color.a * slot->color.a * ac.a * alpha;
        // Per-slot blend modes take precedence over the override when both are on.
        if (g_SkeletonBlendModes) {
            uint32_t src, dst;
            BlendFor(int(slot->data->blendMode), pma, &src, &dst);
            SetBlend(src, dst);
            // A premultiplied page needs a premultiplied tint: R of 1 with A of 0.5 becomes 0.5,
            // while A itself stays 0.5.
            if (pma) R *= A, G *= A, B *= A;
        } else if (modified && g_SkeletonBlendOverride) {
            // The states change only where premultiplied and other slots meet, so a run of one
            // kind stays in one batch.
            if (pma != lastPma) {
                SetBlend(pma ? 2 : 5, 6);
                lastPma = pma;
            }
            if (pma) R *= A, G *= A, B *= A;
        }
        // Red sits in the low byte and alpha in the high one, the same order in which the colour
        // argument was taken apart above.
        const uint32_t vc = Channel(A) << 24 | Channel(B) << 16 | Channel(G) << 8 | Channel(R);
        // The dark tint colour.
        if (g_dark.shader != nullptr && g_dark.handle != -1) {
            // A slot without a dark colour sends black rather than nothing, as the uniform would
            // otherwise keep the previous slot's value.
            const spine::Color& d = slot->hasDarkColor ? slot->darkColor : noDark;
            const float v[4] = {red * d.r, green * d.g, blue * d.b, alpha};
            if (g_dark.force || std::memcmp(v, g_dark.last, sizeof v) != 0) {
                // Vertices already batched belong to the old dark colour, so they must be drawn
                // before the uniform changes.
                Graphics::Flush();
                std::memcpy(g_dark.last, v, sizeof v);
                Shader_SetUniformFArray(g_dark.handle, 4, v);
                ++g_stats.darkUploads;
                std::memcpy(g_stats.lastDark, v, sizeof v);
                g_dark.force = false;
            }
        }
        // Geometry.
        const float* verts = nullptr;
        const float* uvs = nullptr;
        const uint16_t* indices = nullptr;
        int indexCount = 0, vertexCount = 0;
        if (a->type == spine::AttachmentType::Region) {
            const auto* r = static_cast<const spine::RegionAttachment*>(a);
            // Each slot overwrites the shared scratch buffer. That works because the vertices are
            // copied into the batch before the loop moves on.
            float* out = GetSkeletonVertexScratch(4);
            if (out == nullptr) continue;
            r->ComputeWorldVertices(*slot->bone, out, 0, 2);
            verts = out;
            uvs = r->uvs;
            indices = kQuad;
            indexCount = 6;
            vertexCount = 4;
        } else if (a->type == spine::AttachmentType::Mesh) {
            const auto* m = static_cast<const spine::MeshAttachment*>(a);
            // Length in floats, two per vertex: 10 floats are 5 vertices.
            const int len = m->WorldVerticesLength();
            float* out = GetSkeletonVertexScratch(uint32_t(len / 2));
            if (out == nullptr) continue;
            m->ComputeWorldVertices(*slot, 0, len, out, 0, 2);
            verts = out;
            uvs = m->uvs.data();
            indices = m->triangles.data();
            indexCount = int(m->triangles.size());
            vertexCount = len / 2;
        } else if (a->type == spine::AttachmentType::Clipping) {
            // The clipper is made at the first clipping attachment met and kept in the sprite for
            // later draws.
            if (clipper == nullptr) clipper = new spine::SkeletonClipping();
            clipper->ClipStart(*slot, static_cast<spine::ClippingAttachment*>(a));
            // A clipping attachment has no triangles of its own; it only affects the slots that
            // follow.
            continue;
        }
        DeviceTexture* texture = regionObject != nullptr ? PageTexture(regionObject) : nullptr;
        // From here on the arrays may be the clipper's own instead of the scratch buffer and the
        // attachment. If nothing of the slot is left, the index count is 0 and the test below
        // skips it.
        if (vertexCount > 0 && clipper != nullptr && clipper->IsClipping()) {
            clipper->ClipTriangles(verts, 2 * vertexCount, indices, indexCount, uvs, 2);
            verts = clipper->clippedVertices.data();
            uvs = clipper->clippedUVs.data();
            indices = clipper->clippedTriangles.data();
            indexCount = int(clipper->clippedTriangles.size());
            vertexCount = int(clipper->clippedVertices.size() / 2);
        }
        if (vertexCount >= 1 && indexCount > 0 && texture != nullptr) {
            // The batch takes no index buffer, so one vertex is written per index: a region with 4
            // corners takes 6 vertices. A null result drops this slot and the loop carries on.
            auto* v = static_cast<Vertex*>(Graphics::AllocVerts(4, texture, 24, indexCount));
            if (v != nullptr) {
                for (int i = 0; i < indexCount; ++i) {
                    const int k = indices[i];
                    const float px = verts[2 * k], py = verts[2 * k + 1];
                    v[i].u = uvs[2 * k];
                    v[i].v = uvs[2 * k + 1];
                    v[i].colour = vc;
                    // Rotation first, then the offset; the other way round the skeleton would
                    // circle the room's origin instead of its own.
                    v[i].x = c * px - s * py + X;
                    v[i].y = s * px + c * py + Y;
                    v[i].z = z;
                }
                g_stats.vertices += uint64_t(indexCount);
                g_stats.lastColour = vc;
                g_stats.lastStates[0] = RenderStateManager::GetRenderState(kSrcBlend);
                g_stats.lastStates[1] = RenderStateManager::GetRenderState(kDestBlend);
                g_stats.lastStates[2] = RenderStateManager::GetRenderState(kSrcBlendAlpha);
                g_stats.lastStates[3] = RenderStateManager::GetRenderState(kDestBlendAlpha);
            }
        }
        // Told after drawing, so the slot that ends a clip is still clipped itself.
        if (clipper != nullptr) clipper->ClipEnd(*slot);
    }
    // Ends a clip whose end slot never came up, so that it can't reach into the next skeleton
    // drawn with this clipper.
    if (clipper != nullptr) clipper->ClipEnd();
    // 7. Restore what step 1 read.
    if (modified && (g_SkeletonBlendModes || (lastPma && g_SkeletonBlendOverride))) {
        SetStates(saved[0], saved[1], saved[2], saved[3]);
    }
}

// Draws the current instance's own skeleton when it has one, so that its animation state carries
// on from draw to draw. Otherwise it goes through DrawAnimation with no instance, which poses a
// temporary one with the first animation and the default skin.
void CSkeletonSprite::Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                           float alpha, const CSprite* sprite) {
    CInstance* inst = CurrentSkeletonInstance;
    CSkeletonInstance* k = inst != nullptr ? inst->GetSkeletonInstance() : nullptr;
    if (k != nullptr) {
        spine::g_yDown = true;
        if (k->skeleton != nullptr) {
            // Update can run handlers and may free k before it returns. The test that follows
            // therefore compares the pointer first and reads k only if the instance still holds
            // it.
            k->Update(frame, xscale, yscale, angle, inst, sprite);
            // The update may have run script events that replaced the sprite.
            if (inst->GetSkeletonInstance() != k || k->skeleton == nullptr) return;
            DrawSkeleton(k->skeleton, x, y, colour, alpha, angle);
            if (k->drawCollision) DrawBounds(k->rotatedBounds, x, y);
        }
        // Also reached when the record has no skeleton: nothing is drawn, and the temporary path
        // is not tried.
        return;
    }
    DrawAnimation(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr, sprite);
}

// Draws a named animation and skin. With an instance that has a skeleton, the choice stays on that
// instance afterwards; without one, a temporary record is built and deleted within the call.
void CSkeletonSprite::DrawAnimation(const char* animation, const char* skin, float frame, float x, float y,
                                    float xscale, float yscale, float angle, uint32_t colour, float alpha,
                                    CInstance* instance, const CSprite* sprite) {
    spine::g_yDown = true;
    CSkeletonInstance* k = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    CSkeletonInstance* temp = nullptr;
    if (k == nullptr) {
        if (skeletonData == nullptr) return;
        k = temp = new CSkeletonInstance(this);
    }
    const spine::Animation* before = k->currentAnimation;
    if (animation != nullptr) {
        // Setting the animation that already plays would restart it, so an equal name is left
        // alone. A null name does set the first animation again.
        if (k->GetAnimationName(0) != animation) k->SetAnimation(animation, true, nullptr);
    } else {
        k->SetAnimation(nullptr, true, nullptr);
    }
    if (skin != nullptr) {
        const char* cur = k->skeleton != nullptr && k->skeleton->skin != nullptr ? k->skeleton->skin->name.c_str() : "";
        if (std::strcmp(cur, skin) != 0) k->SetSkinByName(skin);
    } else {
        k->SetSkinByName(nullptr);
    }
    // SetAnimation leaves dirty alone when the change is mixed, so a change of animation is marked
    // here to make Update pose even at the same frame.
    if (k->currentAnimation != before) k->dirty = 1;
    k->Update(frame, xscale, yscale, angle, nullptr, sprite);
    if (k->skeleton != nullptr) DrawSkeleton(k->skeleton, x, y, colour, alpha, angle);
    delete temp;
}

namespace skeleton_draw {
// The animation steps shared by the timed and collision draws: the named (or
// first) animation when found, looping, no instance.
void PutAnimation(CSkeletonInstance& k, const char* animation) {
    const spine::SkeletonData* d = k.skeletonData;
    if (d == nullptr) return;
    // An unknown name gives null, and the record keeps the animation its constructor put on.
    const spine::Animation* a =
        animation != nullptr ? d->FindAnimation(animation) : (d->animations.empty() ? nullptr : d->animations[0]);
    if (a != nullptr) k.SetAnimation(a->name.c_str(), true, nullptr);
}

// A skin by name (null: the default skin's) when it differs from the current one.
void PutSkin(CSkeletonInstance& k, const char* skin) {
    if (k.skeleton == nullptr || k.skeletonData == nullptr) return;
    const char* name = skin;
    if (name == nullptr) {
        // With no default skin to fall back on, the current skin stays.
        if (k.skeletonData->defaultSkin == nullptr) return;
        name = k.skeletonData->defaultSkin->name.c_str();
    }
    const char* cur = k.skeleton->skin != nullptr ? k.skeleton->skin->name.c_str() : "";
    // The slots go back to their setup pose only after the skin really changed, so that they show
    // the new skin's attachments.
    if (std::strcmp(cur, name) != 0 && k.SetSkinByName(name)) k.skeleton->SetSlotsToSetupPose();
}
}  // namespace skeleton_draw

// Draws the animation at a time in seconds, using a record that lives for this call only. The time
// is turned into a frame number because Update works in frames.
void CSkeletonSprite::DrawAtTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha) {
    spine::g_yDown = true;
    if (skeletonData == nullptr) return;
    CSkeletonInstance k(this);
    skeleton_draw::PutAnimation(k, animation);
    PutSkin(k, skin);
    // Without an animation there is no duration to map the time by: frame 0.
    float frame = 0;
    const spine::TrackEntry* e0 = k.state != nullptr ? k.state->GetCurrent(0) : nullptr;
    if (e0 != nullptr && e0->animation != nullptr && e0->animation->duration > 0) {
        const float N = k.GetAnimationFrames(nullptr, 0);
        // Rounds to the nearest frame: for a 2 second animation at 30 frames per second N is 60,
        // so time 0.51 gives 15.3 and frame 15. Both this count and Update use a null sprite,
        // hence the same frame rate.
        const double f = std::floor(double(time) / double(e0->animation->duration) * double(N) + 0.5);
        frame = std::isfinite(f) ? float(f) : 0;
    }
    k.Update(frame, xscale, yscale, angle, nullptr, nullptr);
    DrawSkeleton(k.skeleton, x, y, colour, alpha, angle);
}

// Draws a copy of the source with another animation, skin and frame, so the source's own state is
// not touched.
void CSkeletonSprite::DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin,
                                   float frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha) {
    spine::g_yDown = true;
    if (source == nullptr) return;
    // Built empty on purpose, as CloneFrom does the building itself.
    CSkeletonInstance k(nullptr);
    k.CloneFrom(*source);
    k.SetAnimation(animation, true, nullptr);
    PutSkin(k, skin);
    k.Update(frame, xscale, yscale, angle, nullptr, nullptr);
    // Runs after the pose, since the animation may have put attachments back. Slots that are empty
    // in the source are emptied in the copy; slots with an attachment keep what the copy's pose
    // gave them.
    if (source->skeleton != nullptr)
        for (size_t i = 0; i < source->skeleton->slots.size(); ++i) {
            const spine::Slot* from = source->skeleton->slots[i];
            const char* slotName = from->data->name.c_str();
            const char* name = from->attachment != nullptr ? from->attachment->name.c_str() : nullptr;
            if (k.skeleton == nullptr) {
                g_DebugConsole->Output(
                    "Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                    name != nullptr ? name : "", slotName);
                continue;
            }
            if (k.skeleton->skin == nullptr) {
                g_DebugConsole->Output(
                    "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                    name != nullptr ? name : "", slotName);
                continue;
            }
            spine::Slot* to = k.skeleton->FindSlot(slotName);
            if (to != nullptr && name == nullptr) to->attachment = nullptr;
        }
    DrawSkeleton(k.skeleton, x, y, colour, alpha, angle);
}

// Poses a temporary record and draws its bounds instead of its picture. The colour argument is
// unnamed because the lines take the global draw colour.
void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale,
                                    float angle, uint32_t, const CSprite* sprite) {
    spine::g_yDown = true;
    if (skeletonData == nullptr) return;
    CSkeletonInstance k(this);
    skeleton_draw::PutAnimation(k, animation);
    k.Update(frame, xscale, yscale, angle, nullptr, sprite);
    DrawBounds(k.rotatedBounds, x, y);
}

// Draws the enclosing box and then each polygon. The points were already turned by UpdateWorld, so
// only the position is added.
void CSkeletonSprite::DrawBounds(const spine::SkeletonBounds* b, float X, float Y) {
    if (b == nullptr) return;
    DrawBoundsLine(X + b->minX, Y + b->minY, X + b->minX, Y + b->maxY);
    DrawBoundsLine(X + b->minX, Y + b->maxY, X + b->maxX, Y + b->maxY);
    DrawBoundsLine(X + b->maxX, Y + b->maxY, X + b->maxX, Y + b->minY);
    DrawBoundsLine(X + b->maxX, Y + b->minY, X + b->minX, Y + b->minY);
    for (const auto& poly : b->polygons) {
        const size_t n = poly.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // Wraps to close the outline: with 4 points, the last line runs from point 3 to point
            // 0. An empty polygon never reaches this division.
            const size_t j = (i + 1) % n;
            DrawBoundsLine(X + poly[2 * i], Y + poly[2 * i + 1], X + poly[2 * j], Y + poly[2 * j + 1]);
        }
    }
}

// Without a shader the ordinary line call does the work. With one, two untextured vertices go into
// the batch in the same layout as the skeleton's triangles.
void CSkeletonSprite::DrawBoundsLine(float x1, float y1, float x2, float y2) {
    if (Shader_Current() == nullptr) {
        GR_Draw_Line(x1, y1, x2, y2);
        return;
    }
    auto* v = static_cast<Vertex*>(Graphics::AllocVerts(2, nullptr, 24, 2));
    if (v == nullptr) return;
    v[0] = Vertex{0, 0, g_DrawColour, x1, y1, g_GR_Depth};
    v[1] = Vertex{0, 0, g_DrawColour, x2, y2, g_GR_Depth};
}

// --- bounds queries ---

bool CSkeletonInstance::GetBoundingBox(float* box, float f, float x, float y, float xscale, float yscale,
                                       float newAngle) {
    const CSprite* sprite =
        CurrentSkeletonInstance != nullptr ? Sprite_Data(CurrentSkeletonInstance->spriteIndex) : nullptr;
    // This is a full update, not a plain read: it moves the record to the given frame, scale and
    // angle. The current instance's sprite is passed for its playback speed.
    Update(f, xscale, yscale, newAngle, nullptr, sprite);
    if (rotatedBounds == nullptr || rotatedBounds->polygons.empty()) return false;
    // Order is left, top, right, bottom, shifted to the given position. When the function returns
    // false the array is left as it was.
    box[0] = x + rotatedBounds->minX;
    box[1] = y + rotatedBounds->minY;
    box[2] = x + rotatedBounds->maxX;
    box[3] = y + rotatedBounds->maxY;
    return true;
}

bool CSkeletonInstance::GetBoundsMinMax(float* minX, float* minY, float* maxX, float* maxY) {
    // Refreshes transforms and bounds without advancing the animation. The values are relative to
    // the skeleton's origin, and on false the outputs are untouched.
    UpdateWorld();
    if (rotatedBounds == nullptr || rotatedBounds->polygons.empty()) return false;
    *minX = rotatedBounds->minX;
    *minY = rotatedBounds->minY;
    *maxX = rotatedBounds->maxX;
    *maxY = rotatedBounds->maxY;
    return true;
}

int32_t CSkeletonInstance::GetBoundsCount() {
    UpdateWorld();
    // A record that was never built has no bounds and counts as 0.
    return rotatedBounds != nullptr ? int32_t(rotatedBounds->polygons.size()) : 0;
}

// Copies out polygon n, counted from 0, with the name of its box. An index out of range returns
// false and leaves the outputs alone.
bool CSkeletonInstance::GetBoundsPolygon(int32_t n, std::string* name, int32_t* count, std::vector<float>* points) {
    UpdateWorld();
    if (rotatedBounds == nullptr || n < 0 || size_t(n) >= rotatedBounds->polygons.size()) return false;
    const auto& poly = rotatedBounds->polygons[size_t(n)];
    *name = size_t(n) < rotatedBounds->boxes.size() ? rotatedBounds->boxes[size_t(n)]->name.c_str() : "";
    *count = int32_t(poly.size() / 2);
    // Points are x, y pairs, so a count of 4 goes with 8 floats here.
    points->assign(poly.begin(), poly.end());
    return true;
}
