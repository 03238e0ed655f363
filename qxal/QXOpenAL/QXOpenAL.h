// The OpenAL-style layer: one current context holding sources and buffers,
// the layer's error state, the source state machine (with the pending and
// stopping states the library adds for streams, sync groups and fades) and
// the buffer calls with their queues and streamed data.
//
// Every call acts on the current context and holds its lock; the mixer holds
// the same lock around its per-source steps.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qxal/QXOpenAL/AL.h"

struct ALbuffer;
struct ALsource;
struct ALCcontext_struct;
struct ALCdevice_struct;   // the output device (device layer)
class AudioMixerBus;       // the bus a source mixes into (bus graph)
struct SourceGains;        // a source's gains for one block (mixer)

// One entry of a stream buffer's position map: a frame offset in the buffer
// and the stream position it holds.
struct StreamPosition {
    int64_t frameOffset;
    int64_t streamPosition;
};

// A block of decoded samples a stream hands to its source, meant for one of
// the source's buffers.
struct DecodedChunk {
    const void* samples = nullptr;
    int32_t size = 0;  // bytes
    ALenum format = 0;
    int32_t frequency = 0;
    ALuint bufferName = 0;
    const StreamPosition* positionMap = nullptr;
    uint32_t positionCount = 0;
};

// The decoder stream feeding a streaming source (the voice's buffer queue).
class SourceStream {
public:
    static constexpr uint32_t kEnded = 1;         // the last data was delivered
    static constexpr uint32_t kFailed = 2;        // the decoding task finished
    static constexpr uint32_t kDetachRequest = 4; // the source let go of the stream

    virtual ~SourceStream() = default;
    // The next chunk waiting for the source, or false when none is ready.
    virtual bool PopChunk(DecodedChunk* out) = 0;
    virtual uint32_t GetFlags() = 0;
    virtual void Flush() = 0;                       // drops every waiting chunk
    virtual void ReturnBuffer(ALuint bufferName) = 0;  // a played buffer, for reuse
    virtual void Request(uint32_t kind) = 0;
};

struct ALbuffer {
    ALbuffer* next = nullptr;
    ALbuffer* prev = nullptr;
    ALbuffer* queueNext = nullptr;
    ALbuffer* queuePrev = nullptr;
    const void* samples = nullptr;  // not copied; freed with the buffer when owned
    int32_t size = 0;
    ALenum format = 0;
    int32_t frequency = 0;
    uint32_t loopStart = 0;  // frames
    uint32_t loopEnd = 0;
    uint32_t length = 0;
    uint8_t ownsSamples = 0;
    ALuint name = 0;
    std::string label;
    const StreamPosition* positionMap = nullptr;
    uint32_t positionCount = 0;
    ALsource* queuedOn = nullptr;  // the source whose queue holds the buffer

    static ALenum Init(ALbuffer* buffer, const void* samples, int32_t size, int32_t frequency, ALenum format);
    static void SetLoopStartSeconds(ALbuffer* buffer, double seconds);
    static void SetLoopEndSeconds(ALbuffer* buffer, double seconds);
    static uint32_t GetLoopLength(const ALbuffer* buffer) { return buffer->loopEnd - buffer->loopStart; }
};

struct ALsource {
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    SourceStream* stream = nullptr;
    uint32_t queued = 0;
    uint32_t processed = 0;
    uint8_t recordProcessed = 0;
    uint32_t listenerMask = 1;
    ALuint name = 0;
    ALenum state = AL_INITIAL;
    ALenum targetState = 0;
    uint8_t started = 0;  // first block after a play, read by the mixer
    uint8_t panningOff = 0;
    float mixState[10] = {};  // the mixer's gains of the previous block
    uint64_t playStamp = 0;   // the audio clock at the play (ns)
    int32_t mixCounter = 0;   // frames of a delayed start mixed in the last block
    float pitch = 1.0f;
    float gain = 1.0f;        // the fade gain: takes targetGain at each block
    float targetGain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.402823466e38f;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    uint8_t sourceRelative = 0;
    uint8_t looping = 0;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t sampleOffset = 0;  // frames into the current buffer
    uint32_t secondOffset = 0;  // fraction of a frame, mixer state
    float dopplerScale = 1.0f;
    ALbuffer* currentBuffer = nullptr;
    ALenum sourceType = AL_UNDETERMINED;
    float mixGain = 1.0f;      // the fade gain of the previous block
    float dopplerPitch = 1.0f;  // the doppler pitch factor of the last block
    uint8_t mixFlag = 1;
    uint8_t noKernelLogged = 0;  // "no mixing function" said for this play
    int32_t mixValue = 0;
    AudioMixerBus* bus = nullptr;
    ALsource* syncParent = nullptr;
    std::unordered_set<ALsource*> syncMembers;

    ALsource() { syncMembers.max_load_factor(1.0f); syncMembers.rehash(8); }

    // The stop routine: AL_STOPPED, target 0, offsets 0, type undetermined,
    // no bus, out of its sync group with its own members released, out of the
    // active set and its end reported to the end-of-playback queue at once,
    // on the stopping thread, under the context lock. A streaming
    // source unqueues every buffer and lets go of its stream; any other drops
    // its current buffer.
    static void Stop(ALCcontext_struct* context, ALsource* source);
    static void UnqueueProcessed(ALsource* source);
    static double GetSecOffset(const ALsource* source);
    static void DetachStream(ALsource* source);
    // The mixer's per-source step: takes decoded chunks into the queue and
    // settles pending sources and sync groups.
    static void BufferNewData(ALsource* source);
    static void LeavePending(ALsource* source);
    static void EnterPending(ALsource* source);
    static void StartSyncGroup(ALsource* leader);
    // The source's gain on each output channel of the device and its doppler
    // pitch factor for one block, from the listener of the context: distance
    // model, cone, minimum and listener gain, then panning by the device's
    // table when allowed. A source whose result would not be finite is silent.
    static void ComputeSpatialGains(ALsource* source, ALCcontext_struct* context, ALCdevice_struct* device,
                                    float gainFactor, SourceGains* out, bool panAllowed);
    static void RemoveSyncMember(ALsource* leader, ALsource* member);
};

struct ALCcontext_struct {
    ALenum error = AL_NO_ERROR;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;

    // Listener.
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerAt[3] = {0, 0, -1};
    float listenerUp[3] = {0, 1, 0};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;

    uint32_t pendingListenerMask = 1;  // taken by every play
    void* lock = nullptr;

    std::vector<ALsource*> sources;
    std::unordered_map<ALuint, ALsource*> sourceByName;
    ALuint nextSourceName = 1;
    std::vector<ALsource*> freeSources;  // deleted records, top at the back
    std::unordered_set<ALsource*> active;
    std::unordered_map<ALuint, std::deque<ALuint>> processedNames;

    ALbuffer* buffersHead = nullptr;
    ALbuffer* buffersTail = nullptr;
    std::unordered_map<ALuint, ALbuffer*> bufferByName;
    ALuint nextBufferName = 1;

    ALCdevice_struct* device = nullptr;
};

// Normalises v in place (a zero vector stays zero).
void Vec3_Normalize(float* v);
// The panning table row (0..511) of the direction (a, b): b = 0 with a > 0
// is 0, a = 0 with b > 0 is 128, a < 0 with b = 0 is 256, b < 0 with a = 0
// is 384.
int32_t Audio_PanAngleIndex(float a, float b);

// Context calls.
ALCcontext_struct* qxalcCreateContext(ALCdevice_struct* device);
void qxalcDestroyContext(ALCcontext_struct* context);  // with its sources and buffers, not the device
bool qxalcMakeContextCurrent(ALCcontext_struct* context);
ALCcontext_struct* qxalcGetCurrentContext();
ALCdevice_struct* qxalcGetContextsDevice(ALCcontext_struct* context);
void qxalcSetContextsDevice(ALCcontext_struct* context, ALCdevice_struct* device);
inline void SetContextDevice(ALCcontext_struct* context, ALCdevice_struct* device) {
    qxalcSetContextsDevice(context, device);
}
// The listener mask the next play gives its source.
void qxalSetPendingListenerMask(uint32_t mask);
inline void SetContextListenerMask(uint32_t mask) { qxalSetPendingListenerMask(mask); }

// Error state: one global last error and a copy in the context.
ALenum qxalGetError();  // returns the global error and clears it
const char* qxalGetErrorString(ALenum code);
void qxalSetError(ALCcontext_struct* context, ALenum code);

void qxalDistanceModel(ALenum model);

// Sources.
void qxalGenSources(int32_t n, ALuint* names);
void qxalDeleteSources(int32_t n, const ALuint* names);
void qxalSourcef(ALuint name, ALenum parameter, float value);
void qxalSource3f(ALuint name, ALenum parameter, float x, float y, float z);
void qxalSourcei(ALuint name, ALenum parameter, ALint value);
void qxalSourcePointer(ALuint name, ALenum parameter, void* pointer);
inline void qxalSourcep(ALuint name, ALenum parameter, void* pointer) { qxalSourcePointer(name, parameter, pointer); }
void qxalSourced(ALuint name, ALenum parameter, double value);
void qxalSourceSetListenerMask(ALuint name, uint32_t mask);
void qxalGetSourcef(ALuint name, ALenum parameter, float* out);
void qxalGetSourcei(ALuint name, ALenum parameter, ALint* out);
void qxalSourcePlay(ALuint name);
void qxalSourcePlayv(int32_t n, const ALuint* names);
void qxalSourcePause(ALuint name);
void qxalSourcePausev(int32_t n, const ALuint* names);
void qxalSourceStop(ALuint name);
void qxalSourceStopv(int32_t n, const ALuint* names);
void qxalSourceStopFade(ALuint name, int32_t* stoppedAtOnce);
void qxalSourceStopFadev(int32_t n, const ALuint* names, int32_t* stoppedAtOnce);
inline void qxalSourceFadev(int32_t n, const ALuint* names, int32_t* results) {
    qxalSourceStopFadev(n, names, results);
}
void qxalSourceRestart(ALuint name);

// Names under which the mixer reaches the source steps.
inline void SourcePreMix(ALsource* source) { ALsource::BufferNewData(source); }
inline void SourceWaitForData(ALsource* source) { ALsource::EnterPending(source); }
inline void FinishSource(ALCcontext_struct* context, ALsource* source) { ALsource::Stop(context, source); }
// The processed count changed: played buffers leave the queue (back to the
// stream, their names recorded when asked).
inline void NotifyBufferProcessed(ALsource* source) { ALsource::UnqueueProcessed(source); }
inline void RemoveFromSyncLeader(ALsource* leader, ALsource* source) { ALsource::RemoveSyncMember(leader, source); }

// Buffers.
void qxalGenBuffers(int32_t n, ALuint* names);
void qxalDeleteBuffers(int32_t n, const ALuint* names);
bool qxalIsBuffer(ALuint name);
void qxalBufferData(ALuint name, ALenum format, const void* samples, int32_t size, int32_t frequency);
void qxalBufferFromChunk(const DecodedChunk* chunk);
void qxalBufferLabel(ALuint name, const char* text);
void qxalBufferTakeOwnership(ALuint name);
void qxalSourceQueueBuffers(ALuint source, int32_t n, const ALuint* names);
int32_t qxalFormatBytesPerSample(ALenum format);
int32_t qxalFormatChannels(ALenum format);
inline int32_t BytesFromFormat(ALenum format) { return qxalFormatBytesPerSample(format); }
inline int32_t ChannelsFromFormat(ALenum format) { return qxalFormatChannels(format); }

// Lookups for the library and the mixer (the caller holds the context lock).
ALsource* qxalFindSource(ALCcontext_struct* context, ALuint name);
ALbuffer* qxalFindBuffer(ALCcontext_struct* context, ALuint name);

// Holds the current context's lock for a scope (nothing without a context).
class ALContextLock {
public:
    ALContextLock();
    ~ALContextLock();
    ALContextLock(const ALContextLock&) = delete;
    ALContextLock& operator=(const ALContextLock&) = delete;
    ALCcontext_struct* context() const { return context_; }

private:
    ALCcontext_struct* context_;
};
