/*
 * Creates, fills, queues and deletes the sound buffers of the current context, and answers size
 * questions about sample formats. The API calls take ALContextLock first and do nothing without a
 * context. Data enters through Check and then ALbuffer::Init, which keeps the caller's pointer, so
 * the samples must stay alive as long as the buffer uses them. A buffer can sit in two lists at
 * once: the context's prev/next list with its name map, and one source's queuePrev/queueNext
 * queue. Deleting it has to take it out of both before its memory goes.
 */
#include <algorithm>

#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace al_buffer {

// bytes is the size of one channel's sample, so a frame takes channels * bytes: 0x1103 is 2
// channels of 2 bytes, 4 bytes a frame.
struct FormatInfo {
    ALenum format;
    int32_t channels;
    int32_t bytes;
};

// Wider than what Accepted lets in: rows with 4 to 8 channels answer size questions, but Check
// refuses buffer data in those formats.
constexpr FormatInfo kFormats[] = {
    {0x1100, 1, 1}, {0x1101, 1, 2}, {0x1102, 2, 1}, {0x1103, 2, 2},
    {0x1204, 4, 1}, {0x1205, 4, 2}, {0x1206, 4, 4},
    {0x120A, 6, 1}, {0x120B, 6, 2}, {0x120C, 6, 4},
    {0x120D, 7, 1}, {0x120E, 7, 2}, {0x120F, 7, 4},
    {0x1210, 8, 1}, {0x1211, 8, 2}, {0x1212, 8, 4},
    {0x10004, 4, 1}, {0x10005, 4, 2},
    {0x10010, 1, 4}, {0x10011, 2, 4}, {0x10012, 1, 8}, {0x10013, 2, 8},
};

const FormatInfo* Find(ALenum format) {
    for (const FormatInfo& info : kFormats)
        if (info.format == format) return &info;
    return nullptr;
}

// Only mono and stereo data can be mixed.
bool Accepted(ALenum format) {
    return (format >= AL_FORMAT_MONO8 && format <= AL_FORMAT_STEREO16) ||
           (format >= AL_FORMAT_MONO_FLOAT32 && format <= AL_FORMAT_STEREO_DOUBLE);
}

// Seconds to frames, clamped in double to [0, length] (NaN counts as 0)
// before the conversion.
uint32_t SecondsToFrames(const ALbuffer* buffer, double seconds) {
    // At 48000 Hz, 0.5 seconds gives frame 24000; if the buffer has just 20000 frames, the result
    // is 20000.
    const double frames = double(buffer->frequency) * seconds;
    if (!(frames > 0.0)) return 0;
    if (frames >= double(buffer->length)) return buffer->length;
    return uint32_t(frames);
}

// The checks shared by buffer data and chunks; 0 when the data may go in.
ALenum Check(ALCcontext_struct* context, ALuint name, ALenum format, const void* samples, int32_t size,
             int32_t frequency) {
    // The order decides which error wins: an unknown name together with a bad format reports
    // AL_INVALID_VALUE.
    if (!qxalFindBuffer(context, name) || size < 1 || !samples) return AL_INVALID_VALUE;
    if (!Accepted(format)) return AL_INVALID_ENUM;
    if (frequency < 1) return AL_INVALID_VALUE;  // rate 0 would never advance or end
    return AL_NO_ERROR;
}

// Takes the buffer out of the source's queue and keeps both counters in step. The buffer must be
// queued on this source, since its links are followed as they are.
void Unqueue(ALsource* source, ALbuffer* buffer) {
    uint32_t index = 0;
    // The position has to be counted before the links change, because it tells whether the buffer
    // belongs to the played part at the front of the queue.
    for (ALbuffer* b = source->queueHead; b && b != buffer; b = b->queueNext) ++index;
    if (buffer->queuePrev)
        buffer->queuePrev->queueNext = buffer->queueNext;
    else
        source->queueHead = buffer->queueNext;
    if (buffer->queueNext)
        buffer->queueNext->queuePrev = buffer->queuePrev;
    else
        source->queueTail = buffer->queuePrev;
    buffer->queueNext = buffer->queuePrev = nullptr;
    buffer->queuedOn = nullptr;
    if (source->queued) --source->queued;
    // processed counts the played buffers from the head. With A, B, C queued and processed at 1,
    // removing A (index 0) lowers it to 0, while removing C (index 2) leaves it at 1.
    if (index < source->processed) --source->processed;
}

}  // namespace al_buffer

// An unknown format gives 0, not an error. ALbuffer::Init relies on this: its frame size becomes 0
// and the data is refused before the modulo could divide by zero.
int32_t qxalFormatBytesPerSample(ALenum format) {
    const al_buffer::FormatInfo* info = al_buffer::Find(format);
    return info ? info->bytes : 0;
}

int32_t qxalFormatChannels(ALenum format) {
    const al_buffer::FormatInfo* info = al_buffer::Find(format);
    return info ? info->channels : 0;
}

// Refuses data before touching a field, so a failed call leaves the buffer with its earlier
// contents.
ALenum ALbuffer::Init(ALbuffer* buffer, const void* samples, int32_t size, int32_t frequency, ALenum format) {
    const int32_t frameBytes = qxalFormatChannels(format) * qxalFormatBytesPerSample(format);
    // Only whole frames are accepted: 1002 bytes of 16-bit stereo leave 2 bytes over at 4 a frame
    // and are refused.
    if (frameBytes <= 0 || size < 0 || size % frameBytes != 0) return AL_INVALID_VALUE;
    // New data resets the loop to the whole buffer, so loop points have to be set after the data.
    buffer->length = buffer->loopEnd = uint32_t(size / frameBytes);
    buffer->loopStart = 0;
    buffer->samples = samples;
    buffer->size = size;
    buffer->frequency = frequency;
    buffer->format = format;
    return AL_NO_ERROR;
}

// Clamps against the current loop end, so the order of the two setters matters. Moving a loop from
// 100..200 to 300..400 needs the end first; start first would stop at frame 199.
void ALbuffer::SetLoopStartSeconds(ALbuffer* buffer, double seconds) {
    const uint32_t frames = al_buffer::SecondsToFrames(buffer, seconds);
    const uint32_t end = buffer->loopEnd ? buffer->loopEnd : buffer->length;
    // loopEnd is exclusive, so the last possible start is one frame before it; an empty buffer
    // gives 0 instead of wrapping below zero.
    const uint32_t limit = end > 0 ? end - 1 : 0;
    buffer->loopStart = std::min(limit, frames);
}

// Keeps the end at least one frame past the start, as far as the data reaches. With length 1000
// and start 600, a request for frame 300 gives 601.
void ALbuffer::SetLoopEndSeconds(ALbuffer* buffer, double seconds) {
    const uint32_t frames = al_buffer::SecondsToFrames(buffer, seconds);
    // A time that comes to frame 0 means the end of the data.
    const uint32_t f = frames ? frames : buffer->length;
    // The sum is made in 64 bits so that a start at the top of the 32-bit range cannot wrap to 0.
    const uint64_t afterStart = std::min<uint64_t>(buffer->length, uint64_t(buffer->loopStart) + 1);
    buffer->loopEnd = uint32_t(std::min<uint64_t>(buffer->length, std::max<uint64_t>(f, afterStart)));
}

void qxalGenBuffers(int32_t n, ALuint* names) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    // A count of 0 is valid even with a null array.
    if (n < 0 || (n > 0 && !names)) return qxalSetError(context, AL_INVALID_VALUE);
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* buffer = new ALbuffer;
        buffer->name = context->nextBufferName++;
        buffer->prev = context->buffersTail;
        if (context->buffersTail)
            context->buffersTail->next = buffer;
        else
            context->buffersHead = buffer;
        context->buffersTail = buffer;
        // The list and the name map must hold the same buffers; qxalDeleteBuffers removes from
        // both.
        context->bufferByName[buffer->name] = buffer;
        names[i] = buffer->name;
    }
}

void qxalDeleteBuffers(int32_t n, const ALuint* names) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    if (n < 0 || (n > 0 && !names)) return qxalSetError(context, AL_INVALID_VALUE);
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* buffer = qxalFindBuffer(context, names[i]);
        // A name that finds no buffer is skipped without an error, and the remaining names are
        // still deleted.
        if (!buffer) continue;
        // No source may keep reading the samples: every source holding the
        // buffer, as its current buffer or in its queue, is stopped and lets
        // go of it.
        for (ALsource* source : context->sources) {
            if (source->currentBuffer != buffer && buffer->queuedOn != source) continue;
            if (source->state == AL_PLAYING || source->state == AL_PAUSED || source->state == AL_PENDING ||
                source->state == AL_STOPPING)
                ALsource::Stop(context, source);
            if (source->currentBuffer == buffer) {
                // The offset counted frames of this buffer and means nothing for the next one.
                source->currentBuffer = nullptr;
                source->sampleOffset = 0;
            }
            if (buffer->queuedOn == source) al_buffer::Unqueue(source, buffer);
        }
        // Unused sources may still point at the buffer from their last use. They need no stop, but
        // a pointer left here would dangle when the source is used again.
        for (ALsource* source : context->freeSources) {
            if (source->currentBuffer == buffer) source->currentBuffer = nullptr;
            if (buffer->queuedOn == source) al_buffer::Unqueue(source, buffer);
        }
        if (buffer->prev)
            buffer->prev->next = buffer->next;
        else
            context->buffersHead = buffer->next;
        if (buffer->next)
            buffer->next->prev = buffer->prev;
        else
            context->buffersTail = buffer->prev;
        context->bufferByName.erase(buffer->name);
        // Freed only after the sources above have let go of the samples. Without ownership the
        // caller's memory is left alone.
        if (buffer->ownsSamples) AudioFree(const_cast<void*>(buffer->samples));
        delete buffer;
    }
}

bool qxalIsBuffer(ALuint name) {
    ALContextLock hold;
    return hold.context() && qxalFindBuffer(hold.context(), name) != nullptr;
}

void qxalBufferData(ALuint name, ALenum format, const void* samples, int32_t size, int32_t frequency) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALenum error = al_buffer::Check(context, name, format, samples, size, frequency);
    if (!error) error = ALbuffer::Init(qxalFindBuffer(context, name), samples, size, frequency, format);
    if (error) qxalSetError(context, error);
}

void qxalBufferFromChunk(const DecodedChunk* chunk) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context || !chunk) return;
    ALenum error = al_buffer::Check(context, chunk->bufferName, chunk->format, chunk->samples, chunk->size,
                                    chunk->frequency);
    // Looked up again because Check reports only an error code; once it has passed, the pointer is
    // not null.
    ALbuffer* buffer = qxalFindBuffer(context, chunk->bufferName);
    if (!error) error = ALbuffer::Init(buffer, chunk->samples, chunk->size, chunk->frequency, chunk->format);
    if (error) return qxalSetError(context, error);
    buffer->positionMap = chunk->positionMap;
    // Without a map the count is forced to 0, so it never describes a map that is not there.
    buffer->positionCount = chunk->positionMap ? chunk->positionCount : 0;
}

void qxalBufferLabel(ALuint name, const char* text) {
    ALContextLock hold;
    if (!hold.context()) return;
    if (ALbuffer* buffer = qxalFindBuffer(hold.context(), name)) buffer->label = text ? text : "";
}

// From here on qxalDeleteBuffers hands the samples to AudioFree, so they must come from the
// allocator that matches it.
void qxalBufferTakeOwnership(ALuint name) {
    ALContextLock hold;
    if (!hold.context()) return;
    if (ALbuffer* buffer = qxalFindBuffer(hold.context(), name)) buffer->ownsSamples = 1;
}

void qxalSourceQueueBuffers(ALuint sourceName, int32_t n, const ALuint* names) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    ALsource* source = qxalFindSource(context, sourceName);
    if (!source) return;
    if (n < 0 || (n > 0 && !names)) return qxalSetError(context, AL_INVALID_VALUE);
    // A buffer lives in at most one queue (its links are its own): one that
    // is queued already, or named twice, refuses the whole call. A queue has
    // one format and rate: the mixer reads across a buffer boundary as one
    // stream of frames, so a different one refuses the call too.
    const ALbuffer* first = source->queueTail;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* buffer = qxalFindBuffer(context, names[i]);
        if (!buffer) continue;
        // For names 5, 7, 5 the search at i = 2 finds index 0, not 2, and the call is refused.
        if (buffer->queuedOn || std::find(names, names + i, names[i]) != names + i)
            return qxalSetError(context, AL_INVALID_OPERATION);
        if (!first)
            first = buffer;
        else if (buffer->format != first->format || buffer->frequency != first->frequency)
            return qxalSetError(context, AL_INVALID_OPERATION);
    }
    // Linking waits until the whole list has passed, so a refused call leaves the queue as it was.
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* buffer = qxalFindBuffer(context, names[i]);
        if (!buffer) continue;
        buffer->queuePrev = source->queueTail;
        buffer->queueNext = nullptr;
        if (source->queueTail)
            source->queueTail->queueNext = buffer;
        else
            source->queueHead = buffer;
        source->queueTail = buffer;
        buffer->queuedOn = source;
        ++source->queued;
    }
    // A source already on a buffer keeps its place; only one without a current buffer starts at
    // the head.
    if (!source->currentBuffer) source->currentBuffer = source->queueHead;
}
