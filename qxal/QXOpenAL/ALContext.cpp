/*
 * Keeps the current context, its lock scopes, its error state and the lookup of sources and
 * buffers by name. Functions that change the current context's settings take an ALContextLock and
 * do nothing when no context is current. A context owns its sources and buffers, while its device
 * is merely pointed to and must be destroyed separately.
 */
#include <atomic>

#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace al_context {
std::atomic<ALCcontext_struct*> g_current{nullptr};
std::atomic<ALenum> g_lastError{AL_NO_ERROR};
thread_local int32_t t_lockDepth = 0;  // context lock scopes the thread holds
}  // namespace al_context

// The current context is read once and remembered, so the destructor unlocks the same mutex even
// if another context became current meanwhile. With none current, nothing is locked and the depth
// stays unchanged.
ALContextLock::ALContextLock() : context_(al_context::g_current.load()) {
    if (!context_) return;
    Audio_MutexLock(context_->lock);
    ++al_context::t_lockDepth;
}

ALContextLock::~ALContextLock() {
    if (!context_) return;
    --al_context::t_lockDepth;
    Audio_MutexUnlock(context_->lock);
}

int32_t qxalContextLockDepth() { return al_context::t_lockDepth; }

ALCcontext_struct* qxalcCreateContext(ALCdevice_struct* device) {
    ALCcontext_struct* context = new ALCcontext_struct;
    Audio_MutexCreate(&context->lock);
    context->device = device;
    return context;
}

// The context stops being current before its contents go. No thread may still hold its lock, as
// the mutex is destroyed here. Sample memory is freed only for buffers that own it.
void qxalcDestroyContext(ALCcontext_struct* context) {
    if (!context) return;
    if (al_context::g_current.load() == context) al_context::g_current.store(nullptr);
    for (ALsource* source : context->sources) delete source;
    for (ALsource* source : context->freeSources) delete source;
    for (ALbuffer* buffer = context->buffersHead; buffer;) {
        ALbuffer* next = buffer->next;
        if (buffer->ownsSamples) AudioFree(const_cast<void*>(buffer->samples));
        delete buffer;
        buffer = next;
    }
    Audio_MutexDestroy(context->lock);
    delete context;
}

bool qxalcMakeContextCurrent(ALCcontext_struct* context) {
    al_context::g_current.store(context);
    return true;
}

ALCcontext_struct* qxalcGetCurrentContext() { return al_context::g_current.load(); }

ALCdevice_struct* qxalcGetContextsDevice(ALCcontext_struct* context) { return context ? context->device : nullptr; }

void qxalcSetContextsDevice(ALCcontext_struct* context, ALCdevice_struct* device) {
    if (context) context->device = device;
}

void qxalSetPendingListenerMask(uint32_t mask) {
    ALContextLock hold;
    if (hold.context()) hold.context()->pendingListenerMask = mask;
}

// Reading and clearing are one atomic step, so an error stored by another thread in between cannot
// be lost.
ALenum qxalGetError() { return al_context::g_lastError.exchange(AL_NO_ERROR); }

const char* qxalGetErrorString(ALenum code) {
    switch (code) {
        case AL_NO_ERROR: return "No error";
        case AL_INVALID_NAME: return "Invalid name";
        case AL_INVALID_ENUM: return "Invalid enum";
        case AL_INVALID_VALUE: return "Invalid value";
        case AL_INVALID_OPERATION: return "Invalid operation";
        case AL_OUT_OF_MEMORY: return "Out of memory";
        default: return "Unknown error";
    }
}

// The global copy is what qxalGetError returns, so errors are reported even without a context. A
// later error replaces an unread one.
void qxalSetError(ALCcontext_struct* context, ALenum code) {
    if (context) context->error = code;
    al_context::g_lastError.store(code);
}

void qxalDistanceModel(ALenum model) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    // AL_NONE lies outside the range of models, so it is tested separately.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_LAST_DISTANCE_MODEL))
        context->distanceModel = model;
    else
        qxalSetError(context, AL_INVALID_VALUE);
}

// Takes no lock and does not test the context, which must not be null.
ALsource* qxalFindSource(ALCcontext_struct* context, ALuint name) {
    auto it = context->sourceByName.find(name);
    return it == context->sourceByName.end() ? nullptr : it->second;
}

ALbuffer* qxalFindBuffer(ALCcontext_struct* context, ALuint name) {
    // Name 0 stands for no buffer and is not looked up.
    if (name == 0) return nullptr;
    auto it = context->bufferByName.find(name);
    return it == context->bufferByName.end() ? nullptr : it->second;
}
