/*
 * Draws a sequence element by walking its tracks in step with a parallel tree of evaluation nodes.
 * Element_DrawSequence updates the instance, sets the element's transform and enters
 * Sequence_DrawRoot, which hands each top-level track to DrawTrack. DrawTrack prepends the node's
 * matrix to the world, runs the drawer for the track's kind and then recurses into sub-tracks; a
 * nested sequence re-enters Sequence_DrawRoot. Every level shares the world matrix, the track path
 * and the clip-mask depth, so each must be put back before a sibling draws. The path is also the
 * lookup key for the instances and particle systems the sequence instance recorded.
 */
#include "runner/RoomDraw/SequenceDraw.h"

#include <cmath>
#include <cstring>

#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKindWork.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

// Both hooks must be set, since one resolves the id and the other draws the result. An id that
// resolves to null draws nothing.
void DrawParticleSystemDefault(int32_t systemId, uint32_t colour, float alpha) {
    if (g_LayerParticleHooks.get == nullptr || g_LayerParticleHooks.draw == nullptr) return;
    if (void* system = g_LayerParticleHooks.get(systemId)) g_LayerParticleHooks.draw(system, colour, alpha);
}

// The hook signature carries the font effect as void*, and this default casts it back, so a
// non-null pointer passed through here has to be a FontEffectParams.
void DrawFramedTextDefault(const char* text, int32_t font, uint32_t colour, float alpha, int32_t frameWidth,
                           int32_t frameHeight, uint32_t alignment, bool wrap, int32_t wrapMode, float charSpacing,
                           float lineSpacing, float paragraphSpacing, void* fontEffect, uint8_t flags) {
    Text_DrawFramed(text, font, colour, alpha, frameWidth, frameHeight, alignment, wrap, wrapMode, charSpacing,
                    lineSpacing, paragraphSpacing, static_cast<const FontEffectParams*>(fontEffect), flags);
}

// Reached from Track_DrawInstance for an instance whose object has no Draw event. The instance's
// flag chooses between the sprite's simple draw and its full one, and a sprite that does not exist
// draws nothing.
void DrawInstanceDefault(CInstance* i) {
    if (!Sprite_Exists(i->spriteIndex)) return;
    const CSprite* s = Sprite_Data(i->spriteIndex);
    if ((i->instanceFlags & kInstanceUntransformed) != 0)
        s->DrawInstanceSimple(i);
    else
        s->DrawInstance(i);
}

}  // namespace

const SequenceDrawHooks kSequenceDrawDefaults = {DrawParticleSystemDefault, DrawFramedTextDefault,
                                                 DrawInstanceDefault};
// Starts as a copy of the defaults, so one entry can be replaced on its own and the whole table
// put back from kSequenceDrawDefaults.
SequenceDrawHooks g_SequenceDrawHooks = kSequenceDrawDefaults;

namespace {

// The track path: grows by doubling from one entry.
const void** g_pathEntries = nullptr;
// Entries in use, from the outermost sequence down to the innermost key. Lookups pass this count
// with the array, so an unbalanced push or pop makes every later lookup miss or match the wrong
// entry.
int32_t g_pathCount = 0;
int32_t g_pathCapacity = 0;
// Number of masks around what is being drawn now. It doubles as the stencil reference of the next
// mask, so it has to return to its old value after each mask.
int32_t g_maskDepth = 0;

// Flag bits that decide whether an instance may be drawn: after masking, exactly kInstanceVisible
// must remain, so any other bit of this mask that is set suppresses the draw.
constexpr uint32_t kInstanceDrawableMask = 0x100013u;

// A NaN fails both comparisons and comes back unchanged, so callers that convert the result to an
// integer have to test for it themselves.
float ClampF(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The world matrix is saved on entry and put back when the scope ends.
struct SavedWorld {
    float m[16];
    SavedWorld() { Graphics::GetMatrix(Graphics::kMatrixWorld, m); }
    ~SavedWorld() { Graphics::SetMatrix(Graphics::kMatrixWorld, m); }
    // world = local x saved.
    void Prepend(const float* local) const {
        float out[16];
        // Multiplies with the matrix saved on entry, not the current one, so a second call in the
        // same scope replaces the first instead of adding to it.
        Matrix_Multiply(out, local, m);
        Graphics::SetMatrix(Graphics::kMatrixWorld, out);
    }
};

// A frame count's wrap of a truncated frame time: negative values count
// back from the end.
int32_t WrapFrame(float frameTime, int32_t count) {
    // Infinity and NaN have no remainder that could be converted to an integer, so they show frame
    // 0.
    if (!std::isfinite(frameTime)) return 0;
    // The count must not be 0; Track_GraphicFrame returns earlier for counts up to 1. With 4
    // frames, 9.7 truncates to 9 and gives 1, while -1 leaves -1 and becomes 3 once the count is
    // added.
    double f = std::fmod(std::trunc(static_cast<double>(frameTime)), static_cast<double>(count));
    if (f < 0) f += count;
    return static_cast<int32_t>(f);
}

void SetStates(std::initializer_list<std::pair<uint32_t, uint32_t>> states) {
    for (const auto& s : states) RenderStateManager::SetRenderState(s.first, s.second);
}

// Render states the clip mask changes: depth write, alpha test, alpha
// reference and function, colour write mask, stencil enable, pass
// operation, function and reference.
constexpr uint32_t kMaskStates[] = {4, 5, 10, 11, 24, 25, 28, 29, 30};

// The stencil counts how many masks cover a pixel: a mask at depth d raises
// the pixels at d to d + 1, its subject draws where the count is d + 1, and
// the mask drawn again lowers them back. The depth stays raised while the
// subject draws so that a mask inside it only marks pixels already inside
// this one; every state the drawer changes is put back when it ends.
template <class DrawMask, class DrawSubject>
void ClipMaskPasses(const DrawMask& drawMask, const DrawSubject& drawSubject) {
    uint32_t saved[sizeof kMaskStates / sizeof kMaskStates[0]];
    // Saves the states by position in kMaskStates, and the restore after the mask pass relies on
    // that order: saved[4] is state 24, saved[0] is state 4. Reordering the table means changing
    // those indices too. For a nested mask the values saved are the outer mask's subject states,
    // which it needs back.
    for (size_t i = 0; i < sizeof kMaskStates / sizeof kMaskStates[0]; ++i)
        saved[i] = RenderStateManager::GetRenderState(kMaskStates[i]);
    const int32_t depth = g_maskDepth;
    // Only the outermost mask pushes the render state. Nested ones rely on the saved array alone,
    // and the matching pop below tests the same local depth.
    if (depth == 0) RenderStateManager::PushState();

    // Mask pass.
    SetStates({{5, 1}, {10, 0}, {11, 5}, {25, 1}, {29, 3}, {24, 0}, {4, 0},
               {30, static_cast<uint32_t>(depth)}, {28, 7}});
    // At depth 0 the mask raises covered pixels from 0 to 1 and the subject tests for 1. A mask
    // inside that subject reads depth 1, raises pixels from 1 to 2 and so can only mark those the
    // outer mask already covers.
    g_maskDepth = depth + 1;
    drawMask();
    // Brings back colour writes, depth writes and the alpha test for the subject, which has to be
    // visible, unlike the mask. The stencil states stay under this function's control.
    SetStates({{24, saved[4]}, {4, saved[0]}, {5, saved[1]}, {10, saved[2]}, {11, saved[3]}});

    // Subject pass.
    SetStates({{30, static_cast<uint32_t>(depth + 1)}, {28, 1}, {25, 1}, {29, 3}});
    drawSubject();

    // Unmask pass.
    SetStates({{30, static_cast<uint32_t>(depth + 1)}, {28, 8}, {25, 1}, {29, 3}, {24, 0}, {4, 0}, {5, 1}, {10, 0},
               {11, 5}});
    // The mask must cover the same pixels as in the first pass, or some keep a raised count and a
    // later mask at this depth tests against a wrong value.
    drawMask();
    g_maskDepth = depth;

    for (size_t i = 0; i < sizeof kMaskStates / sizeof kMaskStates[0]; ++i)
        RenderStateManager::SetRenderState(kMaskStates[i], saved[i]);
    if (depth == 0) RenderStateManager::PopState(false);
}

}  // namespace

// The array grows 1, 2, 4, 8 and so on, copying the old entries before the old block is freed.
// Only the pointers are stored: the path does not own what they point to, so an entry has to
// outlive its stay on the path.
void SequencePath_Push(const void* entry) {
    if (g_pathCount == g_pathCapacity) {
        const int32_t capacity = g_pathCapacity == 0 ? 1 : g_pathCapacity * 2;
        const void** grown = new const void*[capacity];
        if (g_pathCount > 0) std::memcpy(grown, g_pathEntries, sizeof(void*) * g_pathCount);
        delete[] g_pathEntries;
        g_pathEntries = grown;
        g_pathCapacity = capacity;
    }
    g_pathEntries[g_pathCount++] = entry;
}
void SequencePath_Pop() {
    // An empty path stays empty instead of going negative. The capacity is kept, so later pushes
    // reuse the block.
    if (g_pathCount > 0) --g_pathCount;
}
int32_t SequencePath_Depth() { return g_pathCount; }
// The pointer is null until the first push and goes stale when a later push grows the array, so
// read it again after any push.
const void* const* SequencePath_Entries() { return g_pathEntries; }
int32_t Sequence_MaskDepth() { return g_maskDepth; }

void SequenceNode_Colour(const TrackEvalNode* node, const CLayerSequenceElement* element, uint32_t* colour,
                         float* alpha) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const float blend = static_cast<float>((element->blend >> (8 * c)) & 0xFF);
        // The two node colours are added before the blend scales them: a blend byte of 255 with
        // 0.5 and 0.25 gives 191.25, stored as 191. The NaN test on the next line is needed
        // because ClampF lets NaN through and converting it to an integer is undefined.
        const float v = ClampF(blend * (node->colourA[c] + node->colourB[c]), 0.0f, 255.0f);
        out |= static_cast<uint32_t>(std::isnan(v) ? 0.0f : v) << (8 * c);
    }
    *colour = out;
    // Only the upper end is limited here, so a negative alpha reaches the caller.
    // Track_DrawGraphic raises it to 0 itself.
    const float a = (node->colourA[3] + node->colourB[3]) * element->alpha;
    *alpha = a > 1.0f ? 1.0f : a;
}

void Element_DrawSequence(const float area[4], CLayer* layer, CLayerSequenceElement* element) {
    // The update comes before the instance is looked up, so that the tree and heads read below are
    // the ones it leaves behind.
    CSequenceManager::UpdateInstance(element, true);
    CSequenceInstance* instance = CSequenceManager::GetInstance(element->instanceId);
    if (instance == nullptr || instance->evalTree == nullptr) return;
    CSequence* sequence = CSequenceManager::GetSequence(instance->sequenceIndex);
    if (sequence == nullptr) return;
    {
        SavedWorld saved;
        // An element at the origin, unrotated and at scale 1, skips the matrix work because its
        // local matrix would be the identity.
        if (element->x != 0 || element->y != 0 || element->angle != 0 || element->xScale != 1 ||
            element->yScale != 1) {
            float scale[16], rotation[16], local[16];
            Matrix_Identity(scale);
            scale[0] = element->xScale;
            scale[5] = element->yScale;
            Matrix_BuildRotationZ(rotation, element->angle);
            // Scale is applied first, then rotation, and the translation is written in last so
            // neither affects it. At x 100 with xScale 2 and no rotation, a local x of 10 lands at
            // 120.
            Matrix_Multiply(local, scale, rotation);
            local[12] = element->x;
            local[13] = element->y;
            saved.Prepend(local);
        }
        // The sequence is the root of the path, and every recorded instance or particle lookup
        // below starts from it.
        SequencePath_Push(sequence);
        Sequence_DrawRoot(area, layer, element, instance->evalTree, instance->head, instance->previousHead,
                          instance->direction, sequence, false);
    }
    if (SequencePath_Depth() > 0) SequencePath_Pop();
}

namespace {

// The keyframe of the track's (linked) store whose span holds head, with
// its index; null when none.
template <class Key>
Keyframe<Key>* KeyframeAtHead(CSequenceBaseTrack* track, float head, float length, int32_t* indexOut = nullptr) {
    // The cast fails when the linked store holds another key type, and the track then counts as
    // having no keyframe.
    auto* store = dynamic_cast<CKeyFrameStore<Key>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    if (store == nullptr) return nullptr;
    const int32_t at = store->FindKeyframeAt(head, length);
    if (at < 0) return nullptr;
    if (indexOut != nullptr) *indexOut = at;
    return store->keyframes[static_cast<size_t>(at)];
}

// A keyframe's first key (the channel of the lowest slot), null when none.
template <class Key>
Key* FirstKey(const Keyframe<Key>* k) {
    if (k == nullptr || k->channels == nullptr) return nullptr;
    for (const auto& e : k->channels->entries)
        if (e.key != nullptr) return e.key;
    return nullptr;
}

// The head brought into a sequence by its playback mode.
float Wrapped(const CSequence* sequence, float head, int32_t direction) {
    // The direction is a local copy and the finished and wrapped flags are dropped, so drawing
    // cannot change the playback state of the sequence.
    float d = static_cast<float>(direction);
    bool finished = false, wrapped = false;
    WrapHeadPosition(sequence, head, d, finished, wrapped);
    return head;
}

// The walk's step for one track with the next node; answers the node of the
// next sibling (the same node for a track that takes none).
TrackEvalNode* DrawTrack(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* node,
                         float head, float previousHead, int32_t direction, CSequenceBaseTrack* track,
                         CSequence* sequence) {
    // Parameter and disabled tracks take no node, while a hidden track does. With a parameter, a
    // hidden track and a visible one in a row, the visible one gets the second node. ClipPart
    // repeats these rules, so change both together, or tracks draw with a neighbour's values.
    if (SequenceTrack_IsParameter(track->type) || !track->IsEnabled()) return node;
    TrackEvalNode* mine = node;
    TrackEvalNode* next = node != nullptr ? node->next : nullptr;
    if (!track->IsVisible()) return next;
    SequencePath_Push(track);
    // Mask and subject tracks are drawn by Track_DrawClipMask between its stencil passes. Drawing
    // them here as well would show them unclipped, since the recursion below also visits a clip
    // mask's children.
    if (track->type != eTrack_ClipMaskMask && track->type != eTrack_ClipMaskSubject && mine != nullptr) {
        SavedWorld saved;
        saved.Prepend(mine->matrix);
        switch (track->type) {
            case eTrack_Graphic:
                Track_DrawGraphic(area, layer, element, mine, head, previousHead, direction, track, sequence);
                break;
            case eTrack_Sequence:
                Track_DrawSequence(area, layer, element, mine, head, previousHead, direction, track, sequence);
                break;
            case eTrack_ClipMask:
                Track_DrawClipMask(area, layer, element, mine, head, previousHead, direction, track, sequence);
                break;
            case eTrack_Instance:
                Track_DrawInstance(area, layer, element, mine, head, previousHead, direction, track, sequence);
                break;
            case eTrack_Text:
                Track_DrawText(area, layer, element, mine, head, previousHead, direction, track, sequence);
                break;
            case eTrack_Particle:
                Track_DrawParticles(area, layer, element, mine, head, previousHead, direction, track, sequence);
                break;
            default:
                break;
        }
        // Children are drawn inside the scope of SavedWorld, so they inherit this track's matrix,
        // and after the track itself, so they land on top of it.
        if (track->firstChild != nullptr)
            Sequence_DrawTracks(area, layer, element, mine->children, head, previousHead, direction,
                                track->firstChild, sequence);
    }
    SequencePath_Pop();
    return next;
}

}  // namespace

void Sequence_DrawRoot(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* nodes,
                       float head, float previousHead, int32_t direction, CSequence* sequence, bool nested) {
    SavedWorld saved;
    // The outermost sequence is shifted so that its origin sits at the element's position. A
    // nested one skips this shift.
    if (!nested && (sequence->xOrigin != 0 || sequence->yOrigin != 0)) {
        float offset[16];
        Matrix_Identity(offset);
        offset[12] = -sequence->xOrigin;
        offset[13] = -sequence->yOrigin;
        saved.Prepend(offset);
    }
    // The top-level tracks are the sequence's list, first in front.
    TrackEvalNode* node = nodes;
    for (CSequenceBaseTrack* t : sequence->trackList)
        if (t != nullptr) node = DrawTrack(area, layer, element, node, head, previousHead, direction, t, sequence);
}

void Sequence_DrawTracks(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* nodes,
                         float head, float previousHead, int32_t direction, CSequenceBaseTrack* first,
                         CSequence* sequence) {
    TrackEvalNode* node = nodes;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next)
        node = DrawTrack(area, layer, element, node, head, previousHead, direction, t, sequence);
}

int32_t Track_GraphicFrame(const CSprite* sprite, float keyFrame, float keyLength, const TrackEvalNode* node,
                           float head, float previousHead, const CSequence* parent) {
    const int32_t count = sprite->frameCount;
    // A sprite with one frame or none returns before any override is read.
    if (count <= 1) return 0;
    // Time since the keyframe began, held within its span. For a key at frame 10 and a head at 20,
    // t is 10.
    const float t = ClampF(head, keyFrame, keyFrame + keyLength) - keyFrame;
    const CSequence* frames = sprite->sequence;
    float rate;
    if (frames != nullptr) {
        // The rate converts parent frames to sprite frames. At speed type 0, a sprite sequence at
        // 30 inside a parent at 60 gives 0.5, so t of 10 becomes frame time 5. A parent speed of 0
        // is tested first because it is a divisor in the other branches.
        if (parent->playbackSpeed == 0)
            rate = frames->playbackSpeed;
        else if (frames->playbackSpeedType == 0)
            rate = frames->playbackSpeed / parent->playbackSpeed;
        else
            rate = frames->playbackSpeed *
                   (static_cast<float>(GameSpeed_GetFPS(&g_GameSpeed)) / parent->playbackSpeed);
    } else if (sprite->playbackSpeedType == 0 && parent->playbackSpeed != 0) {
        rate = sprite->playbackSpeed / parent->playbackSpeed;
    } else {
        rate = sprite->playbackSpeed;
    }
    float frameTime = rate * t;
    // An image speed override swaps the time since the keyframe for the node's own frame position,
    // still scaled by the rate. A negative position leaves the keyframe time in use.
    if (node != nullptr && (node->overrideFlags & kNodeOverrideImageSpeed) != 0 && node->framePosition >= 0)
        frameTime = node->framePosition * rate;
    if (node != nullptr && (node->overrideFlags & kNodeOverrideImageIndex) != 0) {
        const float f = std::trunc(node->imageIndex);
        // An image index override wins over any timing. The negated test also sends NaN to frame
        // 0, and comparing with the count before the cast keeps a huge value from overflowing:
        // index 9 of 4 frames gives 3.
        if (!(f > 0)) return 0;
        return f >= static_cast<float>(count) ? count - 1 : static_cast<int32_t>(f);
    }
    if (frames != nullptr) {
        // The frame time is wrapped by the sprite's own sequence, running backwards when the
        // parent's head has moved back.
        frameTime = Wrapped(frames, frameTime, previousHead > head ? -1 : 1);
        // The image index of the sprite-frames key at the frame time.
        CSequenceBaseTrack* track = Sequence_SpriteFramesTrack(frames);
        if (track == nullptr) return 0;
        const CSpriteFramesTrackKey* key =
            FirstKey(KeyframeAtHead<CSpriteFramesTrackKey>(track, frameTime, frames->length));
        // -1 means no key covers this time, and Track_DrawGraphic then draws nothing.
        return key != nullptr ? key->imageIndex : -1;
    }
    return WrapFrame(frameTime, count);
}

void Track_DrawGraphic(const float[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* node, float head,
                       float previousHead, int32_t, CSequenceBaseTrack* track, CSequence* sequence) {
    Keyframe<CGraphicTrackKey>* k = KeyframeAtHead<CGraphicTrackKey>(track, head, sequence->length);
    const CGraphicTrackKey* key = FirstKey(k);
    if (key == nullptr || !Sprite_Exists(key->spriteIndex)) return;
    const CSprite* sprite = Sprite_Data(key->spriteIndex);
    const int32_t frame = Track_GraphicFrame(sprite, k->frame, k->length, node, head, previousHead, sequence);
    if (frame < 0) return;
    uint32_t colour;
    float alpha;
    SequenceNode_Colour(node, element, &colour, &alpha);
    if (alpha < 0) alpha = 0;
    float sx = 1, sy = 1;
    float world[16];
    bool changed = false;
    // A nine-slice sprite has to receive its scale as draw arguments, because a scale left in the
    // world matrix would stretch its corners along with the rest.
    if (sprite->NineSliceEnabled()) {
        // The lengths of the node matrix's first two rows are its x and y scale whatever the
        // rotation. They are never negative, so a flip stays in the matrix. Scales within 0.001 of
        // 1 are left alone, and zero is excluded because it becomes a divisor.
        const float lx = std::hypot(node->matrix[0], node->matrix[1]);
        const float ly = std::hypot(node->matrix[4], node->matrix[5]);
        if ((lx < 0.999f || lx > 1.001f || ly < 0.999f || ly > 1.001f) && lx > 0 && ly > 0) {
            Graphics::GetMatrix(Graphics::kMatrixWorld, world);
            float unscaled[16];
            std::memcpy(unscaled, world, sizeof unscaled);
            // The world is the node matrix times its parent, so dividing a world row by the length
            // of the node's row removes just the node's scale and keeps the parent's.
            unscaled[0] /= lx;
            unscaled[1] /= lx;
            unscaled[4] /= ly;
            unscaled[5] /= ly;
            Graphics::SetMatrix(Graphics::kMatrixWorld, unscaled);
            sx = lx;
            sy = ly;
            changed = true;
        }
    }
    const float ox = layer != nullptr ? layer->xOffset : 0.0f;
    const float oy = layer != nullptr ? layer->yOffset : 0.0f;
    // The origin is multiplied by the scale taken out of the matrix: an origin of 16 at scale 2 is
    // passed as 32, which the unscaled matrix maps to the point 16 had before.
    sprite->Draw(static_cast<float>(frame), static_cast<float>(sprite->xOrigin) * sx + ox,
                 static_cast<float>(sprite->yOrigin) * sy + oy, sx, sy, 0.0f, colour, alpha);
    // The track's children are drawn after this with the same world matrix, so the scale has to be
    // back in it by then.
    if (changed) Graphics::SetMatrix(Graphics::kMatrixWorld, world);
}

void Track_DrawSequence(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* node,
                        float head, float previousHead, int32_t, CSequenceBaseTrack* track, CSequence* sequence) {
    int32_t index = -1;
    Keyframe<CSequenceTrackKey>* k = KeyframeAtHead<CSequenceTrackKey>(track, head, sequence->length, &index);
    CSequenceTrackKey* key = FirstKey(k);
    CSequence* nested = key != nullptr ? CSequenceManager::GetSequence(key->sequence) : nullptr;
    if (nested == nullptr) return;
    // The path names the keyframe, its key and the nested sequence, as the
    // evaluation's does.
    SequencePath_Push(k);
    SequencePath_Push(key);
    SequencePath_Push(nested);
    auto* store = static_cast<CKeyFrameStore<CSequenceTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    // A stretched key lasts until the next keyframe, or to the end of the sequence if it is the
    // last. A key at 10 of length 1 followed by one at 40 ends at 40.
    float end = k->frame + k->length;
    if (k->stretch)
        end = static_cast<size_t>(index) + 1 < store->keyframes.size()
                  ? store->keyframes[static_cast<size_t>(index) + 1]->frame
                  : sequence->length;
    const float whole = std::trunc(head);
    if (whole >= k->frame && whole < end) {
        float rate = 1.0f;
        // With both speeds in the same unit, a nested 30 under a parent 60 advances half a frame
        // for each parent frame. A parent speed of 0 cannot be divided by and leaves the rate at
        // 1.
        if (sequence->playbackSpeed != 0)
            rate = sequence->playbackSpeedType == 0 ? nested->playbackSpeed / sequence->playbackSpeed
                                                    : nested->playbackSpeed;
        if ((node->overrideFlags & kNodeOverrideImageSpeed) != 0) rate *= node->imageSpeed;
        // Both heads are mapped the same way so their comparison gives the nested direction; equal
        // heads count as forward. At rate 0.5, a head of 20 in a key starting at 10 becomes 5.
        const float nestedHead = (ClampF(head, k->frame, end - 1) - k->frame) * rate;
        const float nestedPrevious = (ClampF(previousHead, k->frame, end - 1) - k->frame) * rate;
        const int32_t dir = nestedHead < nestedPrevious ? -1 : 1;
        Sequence_DrawRoot(area, layer, element, node->children, Wrapped(nested, nestedHead, dir), nestedPrevious, dir,
                          nested, true);
    }
    SequencePath_Pop();
    SequencePath_Pop();
    SequencePath_Pop();
}

namespace {

// The first enabled, visible sub-track of the kind and its node, found by
// the walk's node order (a hidden track still consumes one).
CSequenceBaseTrack* ClipPart(CSequenceBaseTrack* track, TrackEvalNode* nodes, int32_t kind, TrackEvalNode** nodeOut) {
    // Steps the nodes exactly as DrawTrack does, so the part found is paired with the node it was
    // evaluated into.
    TrackEvalNode* node = nodes;
    for (CSequenceBaseTrack* t = track->firstChild; t != nullptr; t = t->next) {
        if (SequenceTrack_IsParameter(t->type) || !t->IsEnabled()) continue;
        TrackEvalNode* mine = node;
        if (node != nullptr) node = node->next;
        if (t->type == kind && t->IsVisible()) {
            *nodeOut = mine;
            return t;
        }
    }
    *nodeOut = nullptr;
    return nullptr;
}

// Draws a mask or subject track's children under its node's matrix, with
// the track on the path.
void DrawMaskPart(const float area[4], CLayer* layer, CLayerSequenceElement* element, CSequenceBaseTrack* part,
                  TrackEvalNode* node, float head, float previousHead, int32_t direction, CSequence* sequence) {
    // A missing mask raises no stencil count, so the subject's test for the raised value finds no
    // pixel that this mask marked.
    if (part == nullptr || node == nullptr) return;
    SequencePath_Push(part);
    {
        SavedWorld saved;
        saved.Prepend(node->matrix);
        Sequence_DrawTracks(area, layer, element, node->children, head, previousHead, direction, part->firstChild,
                            sequence);
    }
    SequencePath_Pop();
}

}  // namespace

void Track_DrawClipMask(const float area[4], CLayer* layer, CLayerSequenceElement* element, TrackEvalNode* node,
                        float head, float previousHead, int32_t direction, CSequenceBaseTrack* track,
                        CSequence* sequence) {
    TrackEvalNode *maskNode, *subjectNode;
    // Both parts are found before the passes start because the mask is drawn twice, and the two
    // draws must use the same track and node.
    CSequenceBaseTrack* mask = ClipPart(track, node->children, eTrack_ClipMaskMask, &maskNode);
    CSequenceBaseTrack* subject = ClipPart(track, node->children, eTrack_ClipMaskSubject, &subjectNode);
    ClipMaskPasses(
        [&] { DrawMaskPart(area, layer, element, mask, maskNode, head, previousHead, direction, sequence); },
        [&] { DrawMaskPart(area, layer, element, subject, subjectNode, head, previousHead, direction, sequence); });
}

void Track_DrawInstance(const float[4], CLayer*, CLayerSequenceElement* element, TrackEvalNode*, float head, float,
                        int32_t, CSequenceBaseTrack* track, CSequence* sequence) {
    Keyframe<CInstanceTrackKey>* k = KeyframeAtHead<CInstanceTrackKey>(track, head, sequence->length);
    if (k == nullptr || k->channels == nullptr) return;
    CSequenceInstance* owner = CSequenceManager::GetInstance(element->instanceId);
    SequencePath_Push(k);
    {
        SavedWorld saved;
        float identity[16];
        Matrix_Identity(identity);
        // Instances are drawn without the element's or the track's matrix. SavedWorld puts the
        // track's matrix back afterwards for its children.
        Graphics::SetMatrix(Graphics::kMatrixWorld, identity);
        for (const auto& channel : k->channels->entries) {
            if (channel.key == nullptr) continue;
            SequencePath_Push(channel.key);
            // The whole path, ending in this keyframe and key, identifies the instance recorded
            // for the channel. Unlike the other drawers, this one visits each channel and not just
            // the first key.
            const CSequenceInstance::InstanceEntry* entry = owner != nullptr ? owner->instances.Find(g_pathEntries, size_t(g_pathCount)) : nullptr;
            CInstance* instance = entry != nullptr && entry->id >= 0 ? Instance_FindById(entry->id) : nullptr;
            // The instance must be marked as drawn by a sequence and pass the drawable mask. Its
            // own Draw event takes precedence over the default draw.
            if (instance != nullptr && (instance->instanceFlags & kInstanceDrawnBySequence) != 0 &&
                (instance->instanceFlags & kInstanceDrawableMask) == kInstanceVisible && instance->object != nullptr) {
                if (instance->object->HasEvent(kEventDraw, 0))
                    Instance_PerformEvent(instance, instance, kEventDraw, 0);
                else if (g_SequenceDrawHooks.drawInstanceDefault != nullptr)
                    g_SequenceDrawHooks.drawInstanceDefault(instance);
            }
            SequencePath_Pop();
        }
    }
    SequencePath_Pop();
}

void Track_DrawParticles(const float[4], CLayer*, CLayerSequenceElement* element, TrackEvalNode* node, float, float,
                         int32_t, CSequenceBaseTrack* track, CSequence*) {
    CSequenceInstance* owner = CSequenceManager::GetInstance(element->instanceId);
    if (owner == nullptr) return;
    SequencePath_Push(track);
    const CSequenceInstance::ParticleEntry* entry = owner->particles.Find(g_pathEntries, size_t(g_pathCount));
    // A system of -1 marks an entry with nothing to draw. The head is not used, as the drawer
    // picks the system by path alone.
    if (entry != nullptr && entry->system != -1 && g_SequenceDrawHooks.drawParticleSystem != nullptr) {
        uint32_t colour;
        float alpha;
        SequenceNode_Colour(node, element, &colour, &alpha);
        g_SequenceDrawHooks.drawParticleSystem(entry->system, colour, alpha);
    }
    SequencePath_Pop();
}

void Track_DrawText(const float[4], CLayer*, CLayerSequenceElement* element, TrackEvalNode* node, float head, float,
                    int32_t, CSequenceBaseTrack* track, CSequence* sequence) {
    const CTextTrackKey* key = FirstKey(KeyframeAtHead<CTextTrackKey>(track, head, sequence->length));
    if (key == nullptr || key->text == nullptr || g_SequenceDrawHooks.drawFramedText == nullptr) return;
    // -1 for both stands for no frame size. One unusable value discards the pair, so width and
    // height are always set together.
    int32_t w = -1, h = -1;
    if ((node->textOverrideFlags & kNodeTextFrameSize) != 0 && std::isfinite(node->frameWidth) &&
        std::isfinite(node->frameHeight) && std::fabs(node->frameWidth) < 2147483520.0f &&
        std::fabs(node->frameHeight) < 2147483520.0f) {
        w = static_cast<int32_t>(node->frameWidth);
        h = static_cast<int32_t>(node->frameHeight);
    }
    // Each spacing applies only when its override flag is set; otherwise 0 is passed, whatever the
    // node holds.
    const float cs = (node->textOverrideFlags & kNodeTextCharSpacing) != 0 ? node->charSpacing : 0.0f;
    const float ls = (node->textOverrideFlags & kNodeTextLineSpacing) != 0 ? node->lineSpacing : 0.0f;
    const float ps = (node->textOverrideFlags & kNodeTextParagraphSpacing) != 0 ? node->paragraphSpacing : 0.0f;
    uint32_t colour;
    float alpha;
    SequenceNode_Colour(node, element, &colour, &alpha);
    g_SequenceDrawHooks.drawFramedText(key->text, key->fontIndex, colour, alpha, w, h, key->alignment, key->wrap,
                                       key->wrapMode, cs, ls, ps, node->fontEffect, 0);
}
