/*
 * Runs the life of a source, from creation through play, pause, fade and stop, along with the
 * calls that set and read its properties. The public calls take the context lock and find their
 * source by name. A play from rest only makes the source pending; BufferNewData later queues the
 * stream's decoded chunks and moves the source to its targetState once it has a buffer, with
 * synchronised sources starting together. Sources enter the context's active set when they begin
 * to play, and Stop takes them out, clears their playback state and reports the end.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace al_source {

// Waiting and fading sources count as running too, so stopping or deleting one goes through
// ALsource::Stop and its end is reported.
bool IsRunning(ALenum state) {
    return state == AL_PLAYING || state == AL_PAUSED || state == AL_PENDING || state == AL_STOPPING;
}

// A frame count from a double: NaN and negatives give 0, values beyond the
// buffer its length, so no conversion can overflow.
uint32_t ClampFrames(double frames, uint32_t length) {
    // The test is negated because NaN fails every comparison and so takes this exit as well.
    if (!(frames > 0.0)) return 0;
    if (frames >= double(length)) return length;
    return uint32_t(frames);
}

// Float to integer for the integer getters, saturating instead of overflowing.
ALint SaturateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return ALint(value);
}

// NaN fails these checks too, so qxalSourcef refuses it with AL_INVALID_VALUE.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }
bool AtLeastZero(float value) { return value >= 0.0f; }

// Runs for a fresh play and for a resume from pause, but not when a play reaches a source that is
// already pending, which keeps its first stamp and mask.
void MarkPlayed(ALCcontext_struct* context, ALsource* source) {
    source->listenerMask = context->pendingListenerMask;
    source->playStamp = uint64_t(Audio_ClockNow());
    source->started = 1;
    source->mixCounter = 0;
}

// A paused source resumes at once, while one at rest has to wait as pending until BufferNewData
// finds a buffer for it. A source that is playing or fading out is left alone, so a play during a
// fade does not cancel the fade.
void Play(ALCcontext_struct* context, ALsource* source) {
    switch (source->state) {
        case AL_PAUSED:
            source->state = AL_PLAYING;
            MarkPlayed(context, source);
            context->active.insert(source);
            break;
        // The source may have been paused while it waited; only the state it will enter has to
        // change.
        case AL_PENDING: source->targetState = AL_PLAYING; break;
        case AL_INITIAL:
        case AL_STOPPED:
            source->state = AL_PENDING;
            source->targetState = AL_PLAYING;
            MarkPlayed(context, source);
            break;
        default: break;
    }
}

void Pause(ALCcontext_struct* context, ALsource* source) {
    context->active.erase(source);
    // A pending source stays pending and comes out of the wait paused, since LeavePending copies
    // targetState.
    if (source->state == AL_PLAYING)
        source->state = AL_PAUSED;
    else if (source->state == AL_PENDING)
        source->targetState = AL_PAUSED;
}

// A source at rest is kept away from Stop, which would report an end for a sound that was not
// running.
void StopNamed(ALCcontext_struct* context, ALsource* source) {
    context->active.erase(source);
    if (IsRunning(source->state)) ALsource::Stop(context, source);
}

// Writes 0 to out when a fade begins and 1 when the source stopped at once. For a source at rest
// or already fading out is not written, so the caller has to preset it.
void StopFade(ALCcontext_struct* context, ALsource* source, int32_t* out) {
    const ALenum state = source->state;
    // Only an audible playing source can fade. It keeps its place in the active set and its
    // buffer; the state and a target gain of 0 are all that change here.
    if (state == AL_PLAYING && source->gain != 0.0f) {  // NaN counts as not 0
        source->state = AL_STOPPING;
        source->targetGain = 0.0f;
        if (out) *out = 0;
    } else if (state == AL_PLAYING || state == AL_PAUSED || state == AL_PENDING) {
        ALsource::Stop(context, source);
        if (out) *out = 1;
    }
}

// A null list is allowed as long as n is 0.
bool NamesValid(int32_t n, const void* names) { return n >= 0 && (n == 0 || names); }

// The shared body of the calls on a list of source names: under the context
// lock, refuse the whole list when a name is bad, else apply act to every
// source the names find, with the name's position in the list.
template <typename Act>
void ForEachNamed(int32_t n, const ALuint* names, Act act) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    // Only a negative count or a null list refuses the whole call. A name that finds no source is
    // passed over and the others are still handled.
    if (!NamesValid(n, names)) return qxalSetError(context, AL_INVALID_VALUE);
    for (int32_t i = 0; i < n; ++i)
        if (ALsource* source = qxalFindSource(context, names[i])) act(context, source, i);
}

}  // namespace al_source

// Changes the leader's set only; the caller has to reset or replace the member's syncParent, or
// the two sides disagree.
void ALsource::RemoveSyncMember(ALsource* leader, ALsource* member) {
    if (leader) leader->syncMembers.erase(member);
}

// The stream is told to detach but is not deleted here; the source just gives up its pointer.
void ALsource::DetachStream(ALsource* source) {
    if (source->stream) source->stream->Request(SourceStream::kDetachRequest);
    source->stream = nullptr;
}

// Takes processed buffers off the head of the queue, oldest first, and hands each back to the
// stream. With queued = 3 and processed = 2, two buffers leave and the counts end at 1 and 0.
// Callers that want the whole queue emptied set processed to queued first.
void ALsource::UnqueueProcessed(ALsource* source) {
    ALCcontext_struct* context = qxalcGetCurrentContext();
    while (source->processed >= 1) {
        ALbuffer* head = source->queueHead;
        if (!head) {  // more processed than queued: nothing left to unqueue
            source->processed = 0;
            source->queued = 0;
            break;
        }
        source->queueHead = head->queueNext;
        if (source->queueHead)
            source->queueHead->queuePrev = nullptr;
        else
            source->queueTail = nullptr;
        // The current buffer must not point at one that has left the queue and may be refilled.
        if (source->currentBuffer == head) source->currentBuffer = nullptr;
        // The links live in the buffer itself, so it can be in one queue at a time and has to
        // leave with them cleared.
        head->queueNext = head->queuePrev = nullptr;
        head->queuedOn = nullptr;
        if (source->queued) --source->queued;
        --source->processed;
        if (source->stream) source->stream->ReturnBuffer(head->name);
        // Sources that asked for it through AL_SOURCE_RECORD_PROCESSED get the names collected per
        // source, in the order the buffers left.
        if (source->recordProcessed && context) context->processedNames[source->name].push_back(head->name);
    }
}

// Brings a source to rest from whatever state it is in. Callers that must not report an end for an
// idle source check IsRunning first.
void ALsource::Stop(ALCcontext_struct* context, ALsource* source) {
    if (source->sourceType == AL_STREAMING) {
        // Counting the whole queue as processed lets UnqueueProcessed empty it. This has to come
        // before DetachStream, which clears the pointer through which the buffers are returned.
        source->processed = source->queued;
        UnqueueProcessed(source);
        DetachStream(source);
    } else {
        source->currentBuffer = nullptr;
    }
    source->state = AL_STOPPED;
    source->targetState = 0;
    source->noKernelLogged = 0;
    source->sampleOffset = 0;
    source->secondOffset = 0;
    // Reset only after the branch above has used it to choose between a queue and a single buffer.
    source->sourceType = AL_UNDETERMINED;
    source->bus = nullptr;
    // The source leaves its own leader first and then frees the sources that followed it. Those
    // keep their state; one that is pending now starts by itself in BufferNewData instead of
    // waiting for the group.
    if (source->syncParent) {
        RemoveSyncMember(source->syncParent, source);
        source->syncParent = nullptr;
    }
    for (ALsource* member : source->syncMembers)
        if (member->syncParent == source) member->syncParent = nullptr;
    source->syncMembers.clear();
    if (context) {
        context->active.erase(source);
        // Reported now, under the context lock, on the thread that stopped
        // it: a play registered on this source after the stop must not take
        // this end as its own.
        PlaybackEventQueue::Get().SourceFinished(source->name);
    }
}

// The playback position in seconds, or 0 without a buffer, at rest and during a fade. A pending
// source that has a buffer still reports its position.
double ALsource::GetSecOffset(const ALsource* source) {
    const ALbuffer* buffer = source->currentBuffer;
    if (!buffer || source->state == AL_INITIAL || source->state == AL_STOPPED || source->state == AL_STOPPING)
        return 0.0;
    // Also keeps the divisions below from dividing by 0.
    if (buffer->frequency < 1) return 0.0;
    // A streamed buffer may hold pieces from different places in the sound, so the map ties frames
    // in the buffer to positions in the stream. The last entry at or before sampleOffset wins,
    // which relies on ascending entries. With entries 0 -> 48000 and 1000 -> 0, frame 1500 gives
    // 1500 - 1000 + 0 = 500 frames, or about 0.0104 s at 48000 Hz.
    if (source->sourceType != AL_STATIC && buffer->positionMap && buffer->positionCount > 0) {
        const StreamPosition* entry = &buffer->positionMap[0];
        for (uint32_t i = 0; i < buffer->positionCount; ++i)
            if (buffer->positionMap[i].frameOffset <= int64_t(source->sampleOffset)) entry = &buffer->positionMap[i];
        return double(int64_t(source->sampleOffset) - entry->frameOffset + entry->streamPosition) /
               double(buffer->frequency);
    }
    return double(source->sampleOffset) / double(buffer->frequency);
}

// Call this only on a pending source, as targetState is meaningful only then. The target may also
// be paused or a state of rest, and only a playing source joins the active set.
void ALsource::LeavePending(ALsource* source) {
    source->state = source->targetState;
    source->targetState = 0;
    if (source->state == AL_PLAYING) {
        ALCcontext_struct* context = qxalcGetCurrentContext();
        if (context) context->active.insert(source);
    }
}

// The reverse of LeavePending: the present state is saved as the target, so a paused source is
// paused again after the wait. Sources in other states are not touched.
void ALsource::EnterPending(ALsource* source) {
    if (source->state != AL_PLAYING && source->state != AL_PAUSED) return;
    if (source->state == AL_PLAYING) {
        ALCcontext_struct* context = qxalcGetCurrentContext();
        if (context) context->active.erase(source);
    }
    source->targetState = source->state;
    source->state = AL_PENDING;
}

// All or nothing: a single source of the group without a buffer holds everyone back. If the leader
// has data and one member runs dry, the ones playing go back to pending too, so that the group
// stays in step, and they go on together once every one has a buffer again.
void ALsource::StartSyncGroup(ALsource* leader) {
    bool ready = leader->currentBuffer != nullptr;
    for (ALsource* member : leader->syncMembers)
        if (!member->currentBuffer) ready = false;
    if (ready) {
        if (leader->state == AL_PENDING) LeavePending(leader);
        for (ALsource* member : leader->syncMembers)
            if (member->state == AL_PENDING) LeavePending(member);
    } else {
        EnterPending(leader);
        for (ALsource* member : leader->syncMembers) EnterPending(member);
    }
}

void ALsource::BufferNewData(ALsource* source) {
    ALCcontext_struct* context = qxalcGetCurrentContext();
    if (!context) return;
    if (source->stream) {
        DecodedChunk chunk;
        // Drains all the chunks that are ready, so one call can queue several buffers. The stream
        // pointer is tested again on each round because the calls in the body work on this same
        // source.
        while (source->stream && source->stream->PopChunk(&chunk)) {
            qxalBufferFromChunk(&chunk);  // "Buffering data"
            qxalSourceQueueBuffers(source->name, 1, &chunk.bufferName);  // "Queueing buffer"
        }
    }
    // Whichever source of a group gets data, the decision is made for the whole group through its
    // leader; only a source outside a group decides for itself.
    if (source->syncParent) {
        StartSyncGroup(source->syncParent);
    } else if (!source->syncMembers.empty()) {
        StartSyncGroup(source);
    } else if (source->state == AL_PENDING) {
        // A lone source enters its target state with its first buffer. If its stream ended or
        // failed without giving one, it is stopped, since it would otherwise stay pending with
        // nothing left to wait for.
        if (source->currentBuffer)
            LeavePending(source);
        else if (source->stream && (source->stream->GetFlags() & (SourceStream::kEnded | SourceStream::kFailed)))
            Stop(context, source);
    }
}

void qxalGenSources(int32_t n, ALuint* names) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    if (!al_source::NamesValid(n, names)) return qxalSetError(context, AL_INVALID_VALUE);
    for (int32_t i = 0; i < n; ++i) {
        ALsource* source;
        // Deleted sources are reused first, the latest one before the others, and keep their old
        // name: after deleting 5, the next call hands out 5 again. The name counter moves only for
        // a newly made source.
        if (!context->freeSources.empty()) {
            source = context->freeSources.back();
            context->freeSources.pop_back();
        } else {
            source = new ALsource;
            source->name = context->nextSourceName++;
        }
        context->sources.push_back(source);
        context->sourceByName[source->name] = source;
        names[i] = source->name;
    }
}

void qxalDeleteSources(int32_t n, const ALuint* names) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    if (!al_source::NamesValid(n, names)) return qxalSetError(context, AL_INVALID_VALUE);
    int32_t moved = 0;
    // The index stays put after an erase, because the next source has slid into that slot. The
    // search ends early once n sources have been removed; names that match nothing are ignored.
    for (size_t i = 0; i < context->sources.size() && moved < n;) {
        ALsource* source = context->sources[i];
        if (std::find(names, names + n, source->name) == names + n) {
            ++i;
            continue;
        }
        // A source still playing, paused, waiting or fading is stopped first:
        // it must not stay in the active set or come back running.
        if (al_source::IsRunning(source->state)) ALsource::Stop(context, source);
        context->active.erase(source);
        context->sources.erase(context->sources.begin() + ptrdiff_t(i));
        context->sourceByName.erase(source->name);
        // The object is not destroyed but waits here for qxalGenSources.
        context->freeSources.push_back(source);
        ++moved;
    }
}

// Each case stores the value only if its check passes, so a refused value leaves the property as
// it was and ends in AL_INVALID_VALUE. An unknown name returns without setting an error here.
void qxalSourcef(ALuint name, ALenum parameter, float value) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALsource* source = qxalFindSource(context, name);
    if (!source) return;
    using al_source::AtLeastZero;
    using al_source::InRange;
    bool ok = true;
    switch (parameter) {
        case AL_CONE_INNER_ANGLE:
            if ((ok = InRange(value, 0, 360))) source->coneInnerAngle = value;
            break;
        case AL_CONE_OUTER_ANGLE:
            if ((ok = InRange(value, 0, 360))) source->coneOuterAngle = value;
            break;
        case AL_PITCH:
            if ((ok = AtLeastZero(value))) source->pitch = value;
            break;
        case AL_GAIN:
            // The value goes to targetGain, while the getters read gain. During a fade it is
            // dropped without an error, because it would replace the target of 0 and bring the
            // sound back.
            if ((ok = AtLeastZero(value)) && source->state != AL_STOPPING) source->targetGain = value;
            break;
        case AL_MIN_GAIN:
            if ((ok = InRange(value, 0, 1))) source->minGain = value;
            break;
        case AL_MAX_GAIN:
            if ((ok = InRange(value, 0, 1))) source->maxGain = value;
            break;
        case AL_REFERENCE_DISTANCE:
            if ((ok = AtLeastZero(value))) source->referenceDistance = value;
            break;
        case AL_ROLLOFF_FACTOR:
            if ((ok = AtLeastZero(value))) source->rolloffFactor = value;
            break;
        case AL_CONE_OUTER_GAIN:
            if ((ok = InRange(value, 0, 1))) source->coneOuterGain = value;
            break;
        case AL_MAX_DISTANCE:
            if ((ok = AtLeastZero(value))) source->maxDistance = value;
            break;
        case AL_SEC_OFFSET:
            // Without a current buffer a valid offset is accepted but has no effect. At 48000 Hz,
            // 0.5 s becomes frame 24000, or the buffer's length if that is shorter.
            if ((ok = AtLeastZero(value)) && source->currentBuffer) {
                const ALbuffer* buffer = source->currentBuffer;
                source->sampleOffset =
                    al_source::ClampFrames(double(buffer->frequency) * double(value), buffer->length);
            }
            break;
        case AL_SAMPLE_OFFSET:
            if ((ok = AtLeastZero(value)) && source->currentBuffer)
                source->sampleOffset = al_source::ClampFrames(double(value), source->currentBuffer->length);
            break;
        // The value is checked but not stored, and the getters answer 0 for it.
        case AL_BYTE_OFFSET: ok = AtLeastZero(value); break;
        case AL_SOURCE_DOPPLER_SCALE:
            if ((ok = InRange(value, 0, 1))) source->dopplerScale = value;
            break;
        default: return qxalSetError(context, AL_INVALID_ENUM);
    }
    if (!ok) qxalSetError(context, AL_INVALID_VALUE);
}

void qxalSource3f(ALuint name, ALenum parameter, float x, float y, float z) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALsource* source = qxalFindSource(context, name);
    if (!source) return;
    // The switch only picks the vector, so an unknown parameter returns before anything is
    // written.
    float* target;
    switch (parameter) {
        case AL_POSITION: target = source->position; break;
        case AL_DIRECTION: target = source->direction; break;
        case AL_VELOCITY: target = source->velocity; break;
        default: return qxalSetError(context, AL_INVALID_ENUM);
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void qxalSourcei(ALuint name, ALenum parameter, ALint value) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALsource* source = qxalFindSource(context, name);
    if (!source) return;
    // Flags take exactly 0 or 1; other values are refused, not read as true. AL_SOURCE_PANNING_OFF
    // below is looser and takes any non-zero value.
    const bool isFlag = value == 0 || value == 1;
    switch (parameter) {
        case AL_SOURCE_RELATIVE:
            if (!isFlag) return qxalSetError(context, AL_INVALID_VALUE);
            source->sourceRelative = uint8_t(value);
            break;
        case AL_LOOPING:
            if (!isFlag) return qxalSetError(context, AL_INVALID_VALUE);
            source->looping = uint8_t(value);
            break;
        case AL_BUFFER:
            // The buffer can be changed only at rest, as a source in any other state may be
            // reading from it or waiting for it.
            if (source->state != AL_STOPPED && source->state != AL_INITIAL)
                return qxalSetError(context, AL_INVALID_VALUE);
            if (value == 0) {
                source->currentBuffer = nullptr;
                source->sampleOffset = 0;
                source->processed = 0;
            } else {
                // A name that finds no buffer leaves the source without one, much as value 0 does.
                source->currentBuffer = qxalFindBuffer(context, ALuint(value));
                source->sampleOffset = 0;
                if (!source->currentBuffer) source->processed = 0;
            }
            break;
        case AL_SOURCE_TYPE:
            if (value != AL_STATIC && value != AL_STREAMING && value != AL_UNDETERMINED)
                return qxalSetError(context, AL_INVALID_VALUE);
            source->sourceType = value;
            break;
        case AL_SOURCE_SYNC_PARENT: {
            // The leader is looked up before the old group is left, so a bad name changes nothing.
            // Naming the source itself takes it out of its group.
            ALsource* leader = qxalFindSource(context, ALuint(value));
            if (!leader) return qxalSetError(context, AL_INVALID_VALUE);
            // Leaving the old leader first keeps a source in at most one leader's set.
            if (source->syncParent) ALsource::RemoveSyncMember(source->syncParent, source);
            if (leader != source) {
                source->syncParent = leader;
                leader->syncMembers.insert(source);
            } else {
                source->syncParent = nullptr;
            }
            break;
        }
        case AL_SOURCE_RECORD_PROCESSED:
            if (!isFlag) return qxalSetError(context, AL_INVALID_VALUE);
            source->recordProcessed = uint8_t(value);
            break;
        case AL_DISTANCE_MODEL: source->distanceModel = value; break;
        case AL_SOURCE_PANNING_OFF: source->panningOff = value != 0; break;
        default: return qxalSetError(context, AL_INVALID_ENUM);
    }
}

// The pointers are stored as given. BufferNewData reads the stream from then on, until Stop
// detaches a streaming source from it.
void qxalSourcePointer(ALuint name, ALenum parameter, void* pointer) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALsource* source = qxalFindSource(context, name);
    if (!source) return qxalSetError(context, AL_INVALID_NAME);
    switch (parameter) {
        case AL_SOURCE_BUS: source->bus = static_cast<AudioMixerBus*>(pointer); break;
        case AL_SOURCE_STREAM: source->stream = static_cast<SourceStream*>(pointer); break;
        default: qxalSetError(context, AL_INVALID_ENUM); break;
    }
}

void qxalSourced(ALuint name, ALenum parameter, double value) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALsource* source = qxalFindSource(context, name);
    if (!source) return;
    switch (parameter) {
        // Loop points are set on the buffer, not on the source, so the buffer has to be attached
        // first; without one the call does nothing.
        case AL_LOOP_START_SECONDS:
            if (source->currentBuffer) ALbuffer::SetLoopStartSeconds(source->currentBuffer, value);
            break;
        case AL_LOOP_END_SECONDS:
            if (source->currentBuffer) ALbuffer::SetLoopEndSeconds(source->currentBuffer, value);
            break;
        default: qxalSetError(context, AL_INVALID_ENUM); break;
    }
}

// Call this after the play: MarkPlayed overwrites the mask with the context's pending one on a
// fresh play and on a resume.
void qxalSourceSetListenerMask(ALuint name, uint32_t mask) {
    ALContextLock hold;
    if (!hold.context()) return;
    if (ALsource* source = qxalFindSource(hold.context(), name)) source->listenerMask = mask;
}

// On an error out keeps its old value. Unlike the setters, an unknown name gives AL_INVALID_NAME
// here.
void qxalGetSourcef(ALuint name, ALenum parameter, float* out) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    if (!out) return qxalSetError(context, AL_INVALID_VALUE);
    ALsource* source = qxalFindSource(context, name);
    if (!source) return qxalSetError(context, AL_INVALID_NAME);
    // Sample offsets read 0 unless the source is playing or paused, whereas GetSecOffset also
    // answers for a pending one.
    const bool positioned = source->state == AL_PLAYING || source->state == AL_PAUSED;
    switch (parameter) {
        case AL_CONE_INNER_ANGLE: *out = source->coneInnerAngle; break;
        case AL_CONE_OUTER_ANGLE: *out = source->coneOuterAngle; break;
        case AL_PITCH: *out = source->pitch; break;
        // This is the present gain, which can differ from the value last set, as that went to
        // targetGain.
        case AL_GAIN: *out = source->gain; break;
        case AL_MIN_GAIN: *out = source->minGain; break;
        case AL_MAX_GAIN: *out = source->maxGain; break;
        case AL_REFERENCE_DISTANCE: *out = source->referenceDistance; break;
        case AL_ROLLOFF_FACTOR: *out = source->rolloffFactor; break;
        case AL_CONE_OUTER_GAIN: *out = source->coneOuterGain; break;
        case AL_MAX_DISTANCE: *out = source->maxDistance; break;
        case AL_SOURCE_DOPPLER_SCALE: *out = source->dopplerScale; break;
        case AL_SEC_OFFSET: *out = float(ALsource::GetSecOffset(source)); break;
        case AL_SAMPLE_OFFSET: *out = positioned ? float(source->sampleOffset) : 0.0f; break;
        case AL_BYTE_OFFSET: *out = 0.0f; break;
        default: qxalSetError(context, AL_INVALID_ENUM); break;
    }
}

// Float properties are cut to whole numbers, so a doppler scale of 0.75 reads as 0.
void qxalGetSourcei(ALuint name, ALenum parameter, ALint* out) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    if (!out) return qxalSetError(context, AL_INVALID_VALUE);
    ALsource* source = qxalFindSource(context, name);
    if (!source) return qxalSetError(context, AL_INVALID_NAME);
    using al_source::SaturateToInt;
    const bool positioned = source->state == AL_PLAYING || source->state == AL_PAUSED;
    switch (parameter) {
        case AL_SOURCE_RELATIVE: *out = source->sourceRelative; break;
        case AL_LOOPING: *out = source->looping; break;
        case AL_CONE_INNER_ANGLE: *out = SaturateToInt(source->coneInnerAngle); break;
        case AL_CONE_OUTER_ANGLE: *out = SaturateToInt(source->coneOuterAngle); break;
        case AL_REFERENCE_DISTANCE: *out = SaturateToInt(source->referenceDistance); break;
        case AL_ROLLOFF_FACTOR: *out = SaturateToInt(source->rolloffFactor); break;
        case AL_MAX_DISTANCE: *out = SaturateToInt(source->maxDistance); break;
        // Tells only whether a buffer is attached, as 1 or 0, not which one.
        case AL_BUFFER: *out = source->currentBuffer ? 1 : 0; break;
        case AL_SOURCE_STATE: *out = source->state; break;
        case AL_BUFFERS_QUEUED: *out = ALint(source->queued); break;
        case AL_BUFFERS_PROCESSED: *out = ALint(source->processed); break;
        case AL_PENDING_TARGET_STATE: *out = source->targetState; break;
        case AL_SEC_OFFSET: *out = SaturateToInt(ALsource::GetSecOffset(source)); break;
        case AL_SAMPLE_OFFSET: *out = positioned ? SaturateToInt(source->sampleOffset) : 0; break;
        case AL_BYTE_OFFSET: *out = 0; break;
        case AL_SOURCE_TYPE: *out = source->sourceType; break;
        // -1 means that the source follows no leader, which is also the answer for the leader of a
        // group.
        case AL_SOURCE_SYNC_PARENT: *out = source->syncParent ? ALint(source->syncParent->name) : -1; break;
        case AL_SOURCE_RECORD_PROCESSED: *out = source->recordProcessed; break;
        case AL_SOURCE_DOPPLER_SCALE: *out = SaturateToInt(source->dopplerScale); break;
        case AL_DISTANCE_MODEL: *out = source->distanceModel; break;
        default: qxalSetError(context, AL_INVALID_ENUM); break;
    }
}

void qxalSourcePlay(ALuint name) { qxalSourcePlayv(1, &name); }

// One hold of the context lock covers the whole list, so no other holder of the lock sees only
// some of the sources started.
void qxalSourcePlayv(int32_t n, const ALuint* names) {
    al_source::ForEachNamed(n, names, [](ALCcontext_struct* context, ALsource* source, int32_t) {
        al_source::Play(context, source);
    });
}

void qxalSourcePause(ALuint name) { qxalSourcePausev(1, &name); }

void qxalSourcePausev(int32_t n, const ALuint* names) {
    al_source::ForEachNamed(n, names, [](ALCcontext_struct* context, ALsource* source, int32_t) {
        al_source::Pause(context, source);
    });
}

void qxalSourceStop(ALuint name) { qxalSourceStopv(1, &name); }

void qxalSourceStopv(int32_t n, const ALuint* names) {
    al_source::ForEachNamed(n, names, [](ALCcontext_struct* context, ALsource* source, int32_t) {
        al_source::StopNamed(context, source);
    });
}

void qxalSourceStopFade(ALuint name, int32_t* stoppedAtOnce) { qxalSourceStopFadev(1, &name, stoppedAtOnce); }

// stoppedAtOnce may be null; otherwise it needs n entries, matched to names by position. Entries
// of names that were not found stay as they were.
void qxalSourceStopFadev(int32_t n, const ALuint* names, int32_t* stoppedAtOnce) {
    al_source::ForEachNamed(n, names, [stoppedAtOnce](ALCcontext_struct* context, ALsource* source, int32_t i) {
        al_source::StopFade(context, source, stoppedAtOnce ? &stoppedAtOnce[i] : nullptr);
    });
}

// Throws away what is queued and sends the source back to waiting for data, without reporting an
// end as Stop would.
void qxalSourceRestart(ALuint name) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALsource* source = qxalFindSource(context, name);
    if (!source) return qxalSetError(context, AL_INVALID_NAME);
    if (source->stream) source->stream->Flush();
    // As in Stop, the whole queue counts as processed and goes back, but the stream stays attached
    // so that it can deliver new buffers.
    source->processed = source->queued;
    ALsource::UnqueueProcessed(source);
    source->sampleOffset = 0;
    source->secondOffset = 0;
    // The present state becomes the target, so a playing source plays again once BufferNewData
    // finds a buffer. A source already pending keeps the target it has; overwriting it with
    // AL_PENDING would leave it waiting for good.
    if (source->state != AL_PENDING) {
        context->active.erase(source);
        source->targetState = source->state;
        source->state = AL_PENDING;
    }
}
