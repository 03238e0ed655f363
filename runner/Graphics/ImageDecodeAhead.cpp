// PNG pages decoded ahead on threads of their own: started when a game file's
// texture page is made (its bytes lie in the game image), taken where its
// pixels are first needed (the page's first upload). A decode that fails
// keeps nothing: the taker decodes again on its own thread as it always did,
// so its messages and results are those of the ordinary path.
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "runner/Graphics/Image.h"
#include "runner/Platform/MemoryManager.h"

namespace image_ahead_cpp {

// Pixel bytes held by decodes not yet taken, at most: a page the game never
// draws would otherwise keep its pixels until it is freed.
constexpr uint64_t kHeldBytesMost = uint64_t(96) << 20;
// Decodes (threads) at once, at most: a file of many tiny pages must not
// start a thread for each.
constexpr size_t kDecodesMost = 16;

struct Decode {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint64_t cost = 0;
    PNGDecodeContext context;
    bool ok = false;
    std::thread thread;
};

struct Table {
    std::mutex lock;
    std::vector<Decode*> decodes;
    uint64_t held = 0;
    bool allowed = true;
};

// Never destroyed: a decode still running at exit must not meet a destroyed
// lock or vector.
Table& Decodes() {
    static Table* table = new Table;
    return *table;
}

void Run(Decode* d) { d->ok = ReadPNG(&d->context); }

// Joins, frees what the decode made and the record.
void Finish(Decode* d, bool keepPixels) {
    if (d->thread.joinable()) d->thread.join();
    if (!keepPixels || !d->ok) Image_Free(d->context.pixels);
    delete d;
}

// The decodes of the bytes (all of them for null) taken out of the table.
std::vector<Decode*> Extract(const void* bytes, size_t size, bool anySize) {
    Table& t = Decodes();
    std::vector<Decode*> out;
    std::lock_guard<std::mutex> hold(t.lock);
    for (size_t i = 0; i < t.decodes.size();) {
        Decode* d = t.decodes[i];
        if (bytes == nullptr || (d->bytes == bytes && (anySize || d->size == size))) {
            out.push_back(d);
            t.held -= d->cost;
            t.decodes.erase(t.decodes.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace image_ahead_cpp

using namespace image_ahead_cpp;

bool ImageAhead_Start(const void* bytes, size_t size) {
    if (bytes == nullptr || Image_GetForm(bytes, size) != IMAGE_FORM_PNG) return false;
    PNGDecodeContext header;
    header.bytes = static_cast<const uint8_t*>(bytes);
    header.size = size;
    header.quiet = true;
    if (!ReadPNGHeader(&header)) return false;
    const uint64_t cost = uint64_t(header.width) * uint64_t(header.height) * 4;
    Table& t = Decodes();
    std::lock_guard<std::mutex> hold(t.lock);
    if (!t.allowed) return false;
    for (Decode* d : t.decodes)
        if (d->bytes == bytes && d->size == size) return true;
    if (t.held + cost > kHeldBytesMost || t.decodes.size() >= kDecodesMost) return false;
    auto* d = new Decode;
    d->bytes = static_cast<const uint8_t*>(bytes);
    d->size = size;
    d->cost = cost;
    d->context.bytes = d->bytes;
    d->context.size = size;
    d->context.quiet = true;
    // The block comes from this thread's heap, as the decode at the first
    // upload would take it.
    d->context.pixels = static_cast<uint8_t*>(VN_ALLOC(size_t(cost), false));
    d->context.preallocatedSize = size_t(cost);
    if (d->context.pixels == nullptr) {
        delete d;
        return false;
    }
    try {
        d->thread = std::thread(Run, d);
    } catch (const std::system_error&) {
        VN_FREE(d->context.pixels);
        delete d;
        return false;
    }
    t.decodes.push_back(d);
    t.held += cost;
    return true;
}

uint8_t* ImageAhead_Take(const void* bytes, size_t size, int* width, int* height) {
    if (bytes == nullptr) return nullptr;
    std::vector<Decode*> found = Extract(bytes, size, false);
    if (found.empty()) return nullptr;
    Decode* d = found.front();
    if (d->thread.joinable()) d->thread.join();
    uint8_t* pixels = nullptr;
    if (d->ok) {
        pixels = d->context.pixels;
        *width = d->context.width;
        *height = d->context.height;
    }
    Finish(d, true);
    return pixels;
}

void ImageAhead_Drop(const void* bytes) {
    for (Decode* d : Extract(bytes, 0, true)) Finish(d, false);
}

void ImageAhead_DropAll() { ImageAhead_Drop(nullptr); }

void ImageAhead_Allow(bool on) {
    Table& t = Decodes();
    std::lock_guard<std::mutex> hold(t.lock);
    t.allowed = on;
}

int ImageAhead_Pending() {
    Table& t = Decodes();
    std::lock_guard<std::mutex> hold(t.lock);
    return int(t.decodes.size());
}

bool ImageAhead_Holds(const void* bytes, size_t size) {
    Table& t = Decodes();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const Decode* d : t.decodes)
        if (d->bytes == bytes && d->size == size) return true;
    return false;
}
