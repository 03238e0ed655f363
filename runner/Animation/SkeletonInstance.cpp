/*
 * Keeps one skeleton's playing state: it turns frame numbers into steps of the animation state,
 * poses the skeleton, and refreshes the world transforms and bounds that drawing and queries read.
 * Build sets up the skeleton, the state and the bounds; the animation and skin setters then change
 * that state and, where a new pose is due, mark it dirty. Update does the posing and can raise
 * script events on the way, through the hooks and the listener. As a handler may ask for the
 * record's destruction, an update counter delays the deletion until the outermost Update ends.
 */
#include "runner/Animation/SkeletonInstance.h"

#include <cmath>
#include <cstring>

#include "runner/Animation/SkeletonSkin.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Console.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"

// Written by UpdateBody and read by the listener: when the current instance is posed again at the
// same frame, its events are not raised a second time.
bool SkeletonFrameUnchanged = false;

namespace {

constexpr int32_t kOtherAnimationUpdate = 58;
constexpr int32_t kOtherAnimationEvent = 59;

// All hooks start out null; the frame rate then reads as 0 and no event is performed.
SkeletonFrameHooks s_frame{};

double GameFpsExact() { return s_frame.gameFps != nullptr ? s_frame.gameFps() : 0; }
// Cuts off the fraction, so 59.94 becomes 59. SkeletonFrameDuration works with the exact rate
// instead.
int GameFps() { return int(GameFpsExact()); }

void PerformOtherEvent(CInstance* instance, int32_t number) {
    if (s_frame.performOtherEvent != nullptr) s_frame.performOtherEvent(instance, number);
}

}  // namespace

void Skeleton_SetFrameHooks(const SkeletonFrameHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call; null clears them
    // all.
    s_frame = hooks != nullptr ? *hooks : SkeletonFrameHooks{};
}

// Seconds per frame. A sprite with speed type 0 and a positive speed sets its own rate, so 30
// gives 1/30; any other case uses the game's rate. Zero means that no rate is known, and callers
// must check for it before dividing.
double SkeletonFrameDuration(const CSprite* sprite) {
    if (sprite != nullptr && sprite->playbackSpeedType == 0 && sprite->playbackSpeed > 0)
        return 1.0 / double(sprite->playbackSpeed);
    const double fps = GameFpsExact();
    return fps > 0 ? 1.0 / fps : 0;
}

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite) {
    // Without sprite data the record stays empty, which is the state CloneFrom needs.
    if (sprite != nullptr && sprite->skeletonData != nullptr) Build(sprite->skeletonData);
}

// The order matters: the skin is detached and the listener cleared first, the state goes before
// the mix data it was built on, and the custom attachments go last because slots may point at them
// until the skeleton is gone.
CSkeletonInstance::~CSkeletonInstance() {
    ReleaseHeldSkin();
    if (skeleton != nullptr) skeleton->SetSkin(nullptr);
    if (state != nullptr) {
        state->listener = nullptr;  // no script event while tearing down
        delete state;
        delete stateData;
    }
    // The bounds are made only after a skeleton was created, so they are freed under the same
    // test.
    if (skeleton != nullptr) {
        delete rotatedBounds;
        delete unrotatedBounds;
        spine::Skeleton_Dispose(skeleton);
    }
    // The two lists run in parallel: entry i of one belongs to entry i of the other.
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        SkeletonCustomAtlas_Dispose(customAtlases[i]);
        spine::Attachment_Release(customAttachments[i]);
    }
}

// Fills an empty record; it frees nothing, so it must not be called on one already built. If no
// skeleton can be made, the state and bounds are left unset, and the other methods test for that.
void CSkeletonInstance::Build(spine::SkeletonData* data) {
    skeletonData = data;
    skeleton = spine::Skeleton_Create(data);
    if (skeleton == nullptr) return;
    stateData = new spine::AnimationStateData(data);
    state = new spine::AnimationState(stateData);
    // The state points back at this record, so the record must keep its address while the state
    // lives.
    state->rendererObject = this;
    state->listener = SkeletonAnimationListener;
    if (!data->animations.empty()) SetAnimation(nullptr, true, nullptr);
    SetSkinByName(nullptr);
    rotatedBounds = new spine::SkeletonBounds();
    unrotatedBounds = new spine::SkeletonBounds();
    dirty = 1;  // the first update poses, whatever frame, scale and angle it has
}

// Makes this empty record look like the source: skin, custom attachments, shown attachments, mix
// times and pose. The skeleton data is shared, not copied.
void CSkeletonInstance::CloneFrom(const CSkeletonInstance& src) {
    Build(src.skeletonData);
    if (skeleton == nullptr) return;
    if (src.state != nullptr) {
        const spine::TrackEntry* e0 = src.state->GetCurrent(0);
        for (int t = 0; t < src.state->TrackCount() && e0 != nullptr && e0->animation != nullptr; ++t)
            PutAnimation(e0->animation->name.c_str(), 0, true, nullptr);
    }
    // The skin: the same script-made skin object (held once more), else the
    // source's skin by name.
    if (src.heldSkin != nullptr && src.heldSkin->skin != nullptr) {
        SetSkin(src.heldSkin);
    } else {
        const spine::Skin* theirs = src.skeleton != nullptr ? src.skeleton->skin : nullptr;
        std::string skinName = theirs != nullptr ? theirs->name.c_str() : "";
        // A skin without a name can't be found by name, so the default skin's name stands in for
        // it.
        if (theirs != nullptr && skinName.empty() && skeletonData->defaultSkin != nullptr)
            skinName = skeletonData->defaultSkin->name.c_str();
        const char* mine = skeleton->skin != nullptr ? skeleton->skin->name.c_str() : "";
        if (skinName != mine && skeleton->SetSkinByName(skinName.c_str())) ResetSlotsToSetupPose(skeleton);
    }
    // Custom attachments: each made again from its region, page and placement.
    for (size_t i = 0; i < src.customAttachments.size() && i < src.customAtlases.size(); ++i) {
        const spine::RegionAttachment* a = src.customAttachments[i];
        const spine::Atlas* atlas = src.customAtlases[i];
        const spine::AtlasPage* page = atlas != nullptr ? atlas->pages : nullptr;
        const spine::AtlasRegion* region = atlas != nullptr ? atlas->regions : nullptr;
        if (a == nullptr || page == nullptr || region == nullptr) continue;
        const auto* pageTexture = static_cast<const AtlasPageTexture*>(page->rendererObject);
        const float colour[4] = {a->color.r, a->color.g, a->color.b, a->color.a};
        AddCustomAttachment(a->name.c_str(), page->name.c_str(), pageTexture != nullptr ? pageTexture->texture : -1,
                            region->width, region->height, region->u, region->v, region->u2, region->v2, a->x, a->y,
                            a->scaleX, a->scaleY, a->rotation, colour, false);
    }
    // Shown attachments by name: the skins first, then the custom ones.
    if (src.skeleton != nullptr)
        for (size_t i = 0; i < skeleton->slots.size() && i < src.skeleton->slots.size(); ++i) {
            // Runs after the custom attachments were added, because their names have to be known
            // by then. Empty source slots are passed over here.
            const spine::Attachment* a = src.skeleton->slots[i]->attachment;
            if (a != nullptr) SetAttachment(skeleton->slots[i]->data->name.c_str(), a->name.c_str(), false);
        }
    // The mixes refer to animations by pointer, which holds for both records as they share the
    // same data.
    if (src.stateData != nullptr)
        for (const auto& m : src.stateData->mixes) stateData->SetMix(m.from, m.to, m.duration);
    drawCollision = src.drawCollision;
    const spine::Bone* root = src.skeleton != nullptr ? src.skeleton->RootBone() : nullptr;
    // Poses at the source's frame, scale and angle; without a root bone the scale is taken as 1.
    Update(src.frame, root != nullptr ? src.skeleton->scaleX : 1, root != nullptr ? src.skeleton->scaleY : 1, src.angle,
           nullptr, nullptr);
    // The jump to the source's frame may have set a direction. With 60 frames and a jump from 0 to
    // 3 it would be 1, and a following frame 1 would then count as a wrap, 58 frames ahead.
    direction = 0;
    dirty = 0;
}

// Puts on a skin by name, or the default one for null. Any script-made skin held until now is
// released first, even if the name turns out to be unknown.
bool CSkeletonInstance::SetSkinByName(const char* name) {
    if (skeleton == nullptr) return false;
    ReleaseHeldSkin();
    if (name == nullptr) {
        if (skeletonData->defaultSkin == nullptr) return false;
        name = skeletonData->defaultSkin->name.c_str();
    }
    // Already worn: the slots are not reset, so attachments set since then survive.
    if (skeleton->skin != nullptr && skeleton->skin->name == name) return true;
    if (!skeleton->SetSkinByName(name)) return false;
    ResetSlotsToSetupPose(skeleton);
    return true;
}

// Checked access used by the track queries: a missing state, a negative track or one past the end
// gives null, and so can an unused track.
spine::TrackEntry* CSkeletonInstance::Entry(int track) const {
    if (state == nullptr || track < 0 || track >= state->TrackCount()) return nullptr;
    return state->GetCurrent(track);
}

// Shared by both setters. True means that a mix has begun on track 0; false covers failure, an
// unmixed change and any other track, so it can't be read as an error.
bool CSkeletonInstance::PutAnimation(const char* name, int track, bool loop, CInstance* instance) {
    if (skeletonData == nullptr || state == nullptr) return false;
    const spine::Animation* anim = name == nullptr
                                       ? (skeletonData->animations.empty() ? nullptr : skeletonData->animations[0])
                                       : skeletonData->FindAnimation(name);
    if (anim == nullptr) return false;
    spine::TrackEntry* current = state->GetCurrent(track);
    // With no mix time between the two animations, an empty one goes in first, so the old one is
    // not blended into the new.
    if (current != nullptr && current->animation != nullptr && stateData->GetMix(current->animation, anim) == 0) {
        state->SetEmptyAnimation(track, 0);
        if (instance != nullptr && instance->imageSpeed == 0) state->Update(0.001f);
    }
    spine::TrackEntry* e = state->SetAnimation(track, anim, loop);
    if (e == nullptr) return false;
    // Frame, dirty and currentAnimation describe track 0 alone, so other tracks stop here.
    if (track != 0) return false;
    // An unmixed change starts over at frame 0 and needs a new pose. A mixed one keeps the frame
    // count running.
    if (e->mixDuration == 0) {
        frame = 0;
        dirty = 1;
    }
    currentAnimation = anim;
    return e->mixDuration != 0;
}

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* instance) {
    return PutAnimation(name, 0, loop, instance);
}

bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int track, bool loop, CInstance* instance) {
    if (track < 0) return false;
    return PutAnimation(name, track, loop, instance);
}

// Ignores tracks out of range. The duration counts only for a mixed clear, which fades to an empty
// animation.
void CSkeletonInstance::ClearTrack(int track, bool mix, float duration) {
    if (Entry(track) == nullptr && (state == nullptr || track < 0 || track >= state->TrackCount())) return;
    if (mix)
        state->SetEmptyAnimation(track, duration);
    else
        state->ClearTrack(track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    if (stateData != nullptr && from != nullptr && to != nullptr) stateData->SetMixByName(from, to, duration);
}

std::string CSkeletonInstance::GetAnimationName(int track) const {
    const spine::TrackEntry* e = Entry(track);
    return e != nullptr && e->animation != nullptr ? std::string(e->animation->name.c_str()) : std::string();
}

// Length in frames, not rounded: 1.5 seconds at 30 frames per second gives 45. It is 0 without an
// animation or a frame rate.
float CSkeletonInstance::GetAnimationFrames(const CSprite* sprite, int track) const {
    const spine::TrackEntry* e = Entry(track);
    if (e == nullptr || e->animation == nullptr) return 0;
    const double d = SkeletonFrameDuration(sprite);
    return d > 0 ? float(double(e->animation->duration) / d) : 0;
}

float CSkeletonInstance::GetFrame(int track) const {
    const spine::TrackEntry* e = Entry(track);
    const int fps = GameFps();
    if (e == nullptr || e->animation == nullptr || fps < 1) return 0;
    // The track time may have run past the animation's length, so it is wrapped by it: at 60
    // frames per second, 2.5 seconds into a 1 second animation hands 150 and 60 to WrapFloat.
    return WrapFloat(float(fps) * e->trackTime, float(fps) * e->animation->duration);
}

void CSkeletonInstance::SetFrame(int track, float f) {
    spine::TrackEntry* e = Entry(track);
    const int fps = GameFps();
    if (e == nullptr || e->animation == nullptr || fps <= 0 || !std::isfinite(f)) return;
    // The reverse of GetFrame, using the same whole frame rate. Only the track time is set, and
    // dirty makes the next Update pose it even when its own frame argument is unchanged.
    e->trackTime = WrapFloat(f, float(fps) * e->animation->duration) / float(fps);
    dirty = 1;
}

bool CSkeletonInstance::IsTrackFinished(int track) const {
    const spine::TrackEntry* e = Entry(track);
    // A looping track never counts as finished, however long it has played.
    return e != nullptr && !e->loop && e->animation != nullptr && e->trackTime >= e->animation->duration;
}

bool CSkeletonInstance::IsTrackLooping(int track) const {
    const spine::TrackEntry* e = Entry(track);
    return e != nullptr && e->loop;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const spine::Animation* a = skeletonData != nullptr && name != nullptr ? skeletonData->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrameCount(const char* name) const {
    const spine::Animation* a = skeletonData != nullptr && name != nullptr ? skeletonData->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    // Rounds to the nearest whole frame: 60 frames per second and 1.01 seconds give 60.6, so 61.
    return int32_t(float(GameFps()) * a->duration + 0.5f);
}

// Lists the frames at which a named event fires in an animation. Each way of finding nothing
// writes its own warning and returns an empty list.
std::vector<float> CSkeletonInstance::GetEventFrames(const char* animation, const char* event) const {
    const char* an = animation != nullptr ? animation : "";
    const char* ev = event != nullptr ? event : "";
    const spine::Animation* a = skeletonData != nullptr ? skeletonData->FindAnimation(an) : nullptr;
    if (a == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", an);
        return {};
    }
    if (a->timelines.empty()) {
        g_DebugConsole->Output("WARNING: Animation \"%s\" has no timelines\n", an);
        return {};
    }
    const spine::Timeline* events = nullptr;
    for (const spine::Timeline* t : a->timelines)
        if (t->kind == spine::TimelineKind::Event) events = t;
    if (events == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find any events in animation \"%s\"\n", an);
        return {};
    }
    std::vector<float> out;
    const double fps = GameFpsExact();
    // Times become frames at the exact game rate without rounding: 0.5 seconds at 60 gives 30.
    for (const spine::Event& e : events->events)
        if (e.data->name == ev) out.push_back(float(fps * double(e.time)));
    if (out.empty()) g_DebugConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", ev, an);
    return out;
}

namespace {
// Moves the entries an entry mixes from back by delta too.
void RewindMixingEntries(spine::TrackEntry* e, float delta) {
    spine::TrackEntry* from = e->mixingFrom;
    if (from == nullptr) return;
    // Goes down the chain first, so every entry still being mixed out is moved, not just the
    // nearest.
    RewindMixingEntries(from, delta);
    from->trackTime = std::fmax(0.0f, from->trackTime + delta * from->timeScale);
    // Playing backward still moves the mix forward in time, hence the absolute value.
    e->mixTime += std::fabs(delta);
}
}  // namespace

// Deletes the record, or only marks it while one of its updates is running, because a handler can
// call this from inside that update.
void SkeletonInstance_Destroy(CSkeletonInstance* k) {
    if (k == nullptr) return;
    if (k->updating != 0)
        k->destroyPending = 1;
    else
        delete k;
}

bool CSkeletonInstance::Update(float f, float xscale, float yscale, float newAngle, CInstance* instance,
                               const CSprite* sprite) {
    ++updating;
    const bool result = UpdateBody(f, xscale, yscale, newAngle, instance, sprite);
    // Updates can nest through handlers, so only the outermost one deletes. The result is in a
    // local because the members may be gone. Records on the stack must never be passed to
    // SkeletonInstance_Destroy, as this would delete them.
    if (--updating == 0 && destroyPending) delete this;  // nothing of this record is touched after
    return result;
}

bool CSkeletonInstance::UpdateBody(float f, float xscale, float yscale, float newAngle, CInstance* instance,
                                   const CSprite* sprite) {
    if (skeleton == nullptr) return false;
    // Non-finite input leaves the state as it was.
    if (!std::isfinite(f) || !std::isfinite(xscale) || !std::isfinite(yscale) || !std::isfinite(newAngle)) return false;
    // Compared with a small tolerance, so float noise does not count as a new frame.
    const bool changed = std::fabs(double(frame) - double(f)) > 0.00001;
    bool result = false;
    if (!dirty && !changed && skeleton->scaleX == xscale && skeleton->scaleY == yscale && angle == newAngle) {
        // Nothing to pose and nobody to notify. With an instance, the update event and the world
        // refresh below still take place.
        if (instance == nullptr) return false;
    } else {
        if (sprite == nullptr && instance != nullptr) sprite = Sprite_Data(instance->spriteIndex);
        const double D = SkeletonFrameDuration(sprite);
        const spine::TrackEntry* t0 = Entry(0);
        // Length of track 0 in frames, used for the wrap; 0 when there is no animation, no length
        // or no rate.
        const float N = t0 != nullptr && t0->animation != nullptr && D > 0 ? float(double(t0->animation->duration) / D) : 0;
        if (CurrentSkeletonInstance != nullptr) {
            if (!dirty && lastFrame == f) {
                SkeletonFrameUnchanged = true;
            } else {
                lastFrame = f;
                SkeletonFrameUnchanged = false;
            }
        }
        if (dirty && N == 0) {
            state->Update(1.0f);
        } else if (changed) {
            float old = frame;
            // The direction is noted only for steps shorter than half the animation; a longer one
            // may be a wrap and gives 0.
            const int newDirection = N * 0.5f > std::fabs(f - old) ? (f > old ? 1 : old > f ? -1 : 0) : 0;
            float target = f;
            // Undoes the wrap so that the step stays short. With N at 60, going forward from 58 to
            // 2 makes the target 62, 4 frames on; going backward from 2 to 58 makes old 62, 4
            // frames back.
            if (direction > 0 && old > f) target = f + N;
            if (direction < 0 && f > old) old = old + N;
            const float delta = float(double(target - old) * D);
            if (delta >= 0) {
                state->Update(delta);
            } else {
                // A step back is applied to the track times by hand, and the state is then updated
                // by 0.
                for (spine::TrackEntry* e : state->tracks) {
                    if (e == nullptr) continue;
                    e->trackTime += delta;
                    RewindMixingEntries(e, delta);
                    if (e->trackTime < 0) {
                        const float d = e->animation != nullptr ? e->animation->duration : 0;
                        // A looping track re-enters from the end: -0.5 in a 2 second animation
                        // becomes 1.5. Others stop at 0.
                        e->trackTime = e->loop && d > 0 ? d - std::fmod(-e->trackTime, d) : 0;
                    }
                }
                state->Update(0);
            }
            frame = WrapFloat(f, N);
            direction = newDirection;
        } else if (dirty && f == frame) {
            // The track time was set directly or the animation is new, so the state is refreshed
            // without moving on.
            state->Update(0);
        }
        state->Apply(*skeleton);
        // Position and angle are kept out of the bones: drawing adds both later, and UpdateWorld
        // turns the bounds.
        skeleton->x = skeleton->y = 0;
        skeleton->scaleX = xscale;
        skeleton->scaleY = yscale;
        dirty = 0;
        angle = newAngle;
        result = true;
    }
    // Comes after the pose and before UpdateWorld, so bone changes made by the handler reach the
    // transforms and bounds.
    if (instance != nullptr && instance->kind == OBJECT_KIND_INSTANCE)
        PerformOtherEvent(instance, kOtherAnimationUpdate);
    UpdateWorld();
    return result;
}

// Recomputes world transforms and both sets of bounds from the current pose. Both sets are
// refilled first because the rotation below works in place and would add up over repeated calls.
void CSkeletonInstance::UpdateWorld() {
    if (skeleton == nullptr) return;
    spine::g_yDown = true;
    skeleton->UpdateWorldTransform();
    rotatedBounds->Update(*skeleton, true);
    unrotatedBounds->Update(*skeleton, true);
    const double r = -double(angle) * 3.1415927410125732 / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    bool first = true;
    for (auto& poly : rotatedBounds->polygons)
        for (size_t i = 0; i + 1 < poly.size(); i += 2) {
            const double x = poly[i], y = poly[i + 1];
            poly[i] = float(c * x - s * y);
            poly[i + 1] = float(s * x + c * y);
            // The first point replaces the unrotated extents; keeping them would leave the box too
            // large after a turn.
            if (first) {
                rotatedBounds->minX = rotatedBounds->maxX = poly[i];
                rotatedBounds->minY = rotatedBounds->maxY = poly[i + 1];
                first = false;
            }
            rotatedBounds->minX = std::fmin(rotatedBounds->minX, poly[i]);
            rotatedBounds->maxX = std::fmax(rotatedBounds->maxX, poly[i]);
            rotatedBounds->minY = std::fmin(rotatedBounds->minY, poly[i + 1]);
            rotatedBounds->maxY = std::fmax(rotatedBounds->maxY, poly[i + 1]);
        }
}

// Passes an animation event on to the current instance's script, with its data in a map that
// exists only while the handler runs.
void SkeletonAnimationListener(spine::AnimationState*, int type, spine::TrackEntry* entry, const spine::Event* event) {
    if (type != spine::EventEvent || event == nullptr || event->data == nullptr) return;
    if (CurrentSkeletonInstance == nullptr || SkeletonFrameUnchanged) return;
    // The event's own string wins over the default in its data.
    const char* text = event->stringValue != nullptr ? event->stringValue : event->data->stringValue.c_str();
    // An event raised while another's handler runs keeps the outer map.
    const int32_t outer = s_frame.eventDataMap != nullptr ? s_frame.eventDataMap() : -1;
    const int32_t map = CreateDsMap(5, "name", 0.0, event->data->name.c_str(), "track", double(entry->trackIndex),
                                    nullptr, "integer", double(event->intValue), nullptr, "float",
                                    double(event->floatValue), nullptr, "string", 0.0, text);
    if (s_frame.setEventDataMap != nullptr) s_frame.setEventDataMap(map);
    CInstance* self = CurrentSkeletonInstance;
    PerformOtherEvent(self, kOtherAnimationEvent);
    if (map >= 0) DestroyDsMap(map, true);  // takes the containers' lock
    // Puts back the map that was current before, so an outer handler goes on reading its own
    // event.
    if (s_frame.setEventDataMap != nullptr) s_frame.setEventDataMap(outer);
}
