// The interface's start-up and shut-down, its once-a-frame tick (the
// library's records become asynchronous events) and the play parameters
// read from a script struct.
#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "qxal/Audio_Api.h"
#include "qxal/Audio_AssetApi.h"
#include "qxal/Audio_Life.h"
#include "qxal/Audio_Result.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RValue.h"
#include "runner/CommandLine.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/QXObjectBase.h"

namespace audio_lifecycle {

// The guard of each tick step, with the step's own name.
bool Step(const char* name) {
    // State 1 is set by Audio_Init once the library has started, and Audio_Quit moves it on to 2,
    // so a step before the one or after the other stops here with a warning.
    if (g_AudioInterfaceState != 1) {
        Error_Warning("Warning: Prevented call into an uninitialised qxal from %s\n", name);
        return false;
    }
    return true;
}

void EndOfPlaybackEvents() {
    if (!Step("Audio_GenerateEndOfPlaybackEvents")) return;
    PlaybackEvent e{};
    // Drains the library's records until a pop no longer answers QXAL_OK, so several sounds ending
    // in one frame give one event each.
    while (QXAL_PopEndOfPlayback(&e) == QXAL_OK) {
        // Map entries come as key, number and text; a null text leaves the number as the value.
        const int32_t map = CreateDsMap(3, "sound_id", double(e.voiceId), nullptr, "asset_id", double(e.soundId),
                                        nullptr, "was_stopped", e.wasStopped ? 1.0 : 0.0, nullptr);
        Async_QueueEvent(map, kAudioEventPlaybackEnded);
    }
}

void TickGroups() {
    if (!Step("Audio_TickGroups")) return;
    // Runs before the pops, so a group file still pending is handed to the library first.
    Audio_ProcessGroupLoads();
    uint32_t group = 0;
    while (QXAL_GroupPopLoaded(&group) == QXAL_OK) {
        const int32_t map =
            CreateDsMap(2, "type", 0.0, "audiogroup_load", "group_id", double(group), nullptr);
        Async_QueueEvent(map, kAudioEventSaveLoad);
    }
    // Images the library has let go of. Audio_FreeGroupImage also takes them off the held list, or
    // Audio_FreeHeldGroupImages would free them a second time at shut-down.
    void* image = nullptr;
    while (QXAL_GroupPopReleasedData(&image) == QXAL_OK) Audio_FreeGroupImage(image);
}

void TickInputs() {
    if (!Step("Audio_TickInputs")) return;
    uint32_t n = 0;
    if (Audio_ReportResult(QXAL_InputGetActiveCount(&n)) != QXAL_OK) return;
    // Stopped captures free their handles, so the n active ones need not be
    // 0..n-1: handles that are not capturing are passed over quietly.
    for (uint32_t handle = 0, found = 0; found < n; ++handle) {
        uint32_t available = 0;
        if (QXAL_InputGetAvailable(handle, &available) != QXAL_OK) {
            // Without this stop the handle would wrap to 0 and the search would go round again
            // whenever fewer than n handles answer.
            if (handle == UINT32_MAX) break;
            continue;
        }
        // Counted before the test for data: a silent capture is still one of the n. With handles 0
        // and 2 active, n is 2, handle 1 is passed over and the loop ends after handle 2.
        ++found;
        if (available == 0) continue;
        // Sizes are signed 32-bit from here on, so a larger amount is cut to 0x7FFFFFFF instead of
        // turning negative.
        const int32_t bytes = int32_t(std::min<uint32_t>(available, 0x7FFFFFFF));
        const int32_t index = Buffer_Create(bytes, buffer_fast, 1);
        IBuffer* buffer = Buffer_Get(index);
        if (!buffer || buffer->m_Size < uint32_t(bytes) ||
            QXAL_InputRead(handle, buffer->m_pData, bytes) != QXAL_OK) {
            g_DebugConsole->Output("Error: Failed to fetch data for audio input handle %d\n", int32_t(handle));
            Buffer_Delete(index);
            return;  // later handles wait for the next frame
        }
        buffer->m_UsedSize = std::min<uint32_t>(uint32_t(bytes), buffer->m_Size);
        const int32_t map = CreateDsMap(3, "buffer_id", double(index), nullptr, "channel_index", double(handle),
                                        nullptr, "data_len", double(bytes), nullptr);
        // The buffer is not deleted on this path: its index travels with the event, and the script
        // finds it under buffer_id.
        Async_QueueEventWithBuffer(map, index, kAudioEventRecording);
    }
}

// The position struct of a play request, when the member holds one.
QXObjectBase* StructOf(const RValue* v) {
    return v && (v->kind & kRValueKindMask) == VALUE_OBJECT ? v->pObj : nullptr;
}

}  // namespace audio_lifecycle

// Returns early when already running, but a state of 2 passes, so audio can be started again after
// Audio_Quit.
void Audio_Init() {
    if (!g_AudioEnabled || g_AudioInterfaceState == 1) return;
    // "-captureaudio": the mix advances by the frames, on no device.
    qxalcSetSteppedOutput(g_CaptureAudioFolder != nullptr && g_CaptureAudioFolder[0] != 0);
    const bool hooked = Audio_InstallHooks();
    // The library is started only with its hooks in place; a failed hook installation counts as a
    // failed start without calling QXAL_Init.
    const uint32_t code = hooked ? Audio_ReportResult(QXAL_Init()) : QXAL_FAILED;
    if (!hooked || code != QXAL_OK) {
        // Audio stays off, as under "-noaudio": no call reaches the library.
        if (hooked) QXAL_Quit();
        g_ReleaseConsole->Output("Audio_Init: the audio library did not start; audio is off\n");
        g_AudioEnabled = false;
        return;
    }
    // Set only after a successful start, because Step and Pass let calls through on this value
    // alone.
    g_AudioInterfaceState = 1;
    AudioBus_CreateMain();
}

// A second call finds state 2 and returns without a warning; a call before any successful start
// warns.
void Audio_Quit() {
    if (!g_AudioEnabled || g_AudioInterfaceState == 2) return;
    if (g_AudioInterfaceState != 1) {
        Error_Warning("Warning: Prevented call into an uninitialised qxal from %s\n", "Audio_Quit");
        return;
    }
    // Handles the collector thread queued go before the library does.
    AudioStructs_ReleaseQueued();
    Audio_ReportResult(QXAL_Quit());
    // From here Audio_BusDestroy merely forgets handles, so bus structs deleted later make no
    // library call for their bus.
    g_AudioInterfaceState = 2;
    // The library let go of every group image it held.
    Audio_FreeHeldGroupImages();
    Audio_FreePendingGroupLoads();
}

// Order matters: structs collected since the last frame give up their handles first, then the
// library advances, then the records it has gathered become events in the same frame.
void Audio_Tick() {
    if (!g_AudioEnabled) return;
    AudioStructs_ReleaseQueued();
    if (audio_lifecycle::Step("Audio_Tick")) Audio_ReportResult(QXAL_Tick());
    audio_lifecycle::EndOfPlaybackEvents();
    Audio_GenerateQueueEvents();
    audio_lifecycle::TickGroups();
    audio_lifecycle::TickInputs();
}

void Audio_SubTick() {
    if (!g_AudioEnabled) return;
    if (audio_lifecycle::Step("Audio_SubTick")) Audio_ReportResult(QXAL_SubTick());
}

// The event is posted even when audio is off or not started; the status is then "unavailable".
void Audio_PostSystemStatus() {
    bool available = false;
    if (g_AudioEnabled && audio_lifecycle::Step("Audio_PostSystemStatus"))
        Audio_ReportResult(QXAL_EngineIsAvailable(&available));
    const int32_t map = CreateDsMap(2, "event_type", 0.0, "audio_system_status", "status", 0.0,
                                    available ? "available" : "unavailable");
    Async_QueueEvent(map, kAudioEventSystem);
}

// Starts from the defaults and overwrites just the members present, so a null struct gives plain
// defaults.
void SoundPlayParams_FromStruct(SoundPlayParams* p, QXObjectBase* o) {
    *p = SoundPlayParams_Default();
    if (!o) return;
    if (const RValue* v = o->FindVariable("sound")) p->soundId = RValue_ToInt32(v);
    if (const RValue* v = o->FindVariable("priority")) p->priority = RValue_ToReal(v);
    if (const RValue* v = o->FindVariable("loop")) p->loop = RValue_ToBool(v);
    if (const RValue* v = o->FindVariable("gain")) p->gain = std::max(0.0, RValue_ToReal(v));
    if (const RValue* v = o->FindVariable("offset")) {
        const double offset = RValue_ToReal(v);
        // Exactly -1 is kept as a special value, while other negatives become 0: -1 stays -1, but
        // -0.5 gives 0.
        p->offset = offset == -1.0 ? -1.0 : std::max(0.0, offset);
    }
    if (const RValue* v = o->FindVariable("pitch")) {
        const double pitch = RValue_ToReal(v);
        // Written so that zero, negatives and NaN all end at the smallest normal double, keeping
        // the pitch above zero.
        p->pitch = pitch > DBL_MIN ? pitch : DBL_MIN;
    }
    // An emitter wins over a position: when both members are present, the position is not read.
    if (const RValue* v = o->FindVariable("emitter")) {
        p->kind = 2;
        p->emitterId = RValue_ToInt32(v);
        if (Audio_EmitterExists(p->emitterId)) p->listenerMask = Audio_EmitterGetListenerMask(p->emitterId);
    } else if (const RValue* v = o->FindVariable("position")) {
        // The kind changes even if the member holds no struct; the coordinates and falloff then
        // keep their defaults, as does each member missing from the struct.
        p->kind = 1;
        if (QXObjectBase* at = audio_lifecycle::StructOf(v)) {
            const struct {
                const char* name;
                float* field;
            } members[] = {{"x", &p->x},
                           {"y", &p->y},
                           {"z", &p->z},
                           {"falloff_ref", &p->referenceDistance},
                           {"falloff_max", &p->maxDistance},
                           {"falloff_fac", &p->falloffFactor}};
            for (const auto& m : members)
                if (const RValue* f = at->FindVariable(m.name)) *m.field = float(RValue_ToReal(f));
        }
    }
    // Read last so that an explicit mask replaces the one taken from the emitter.
    if (const RValue* v = o->FindVariable("listener_mask")) p->listenerMask = uint32_t(RValue_ToInt32(v));
}
