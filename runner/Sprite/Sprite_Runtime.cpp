// Sprites made and changed while the game runs: loading image bytes (files,
// "data:" texts, URLs) into frames, frames from surfaces, duplicating,
// assigning, merging and recolouring sprites.
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Support/Digest.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/Http.h"
#include "runner/IO/LoadSave.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/SpriteRuntime.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorData.h"
#include "runner/Support/DsContainers.h"

namespace sprite_runtime {

// Compared with the first four bytes copied as they lie in memory, so on a little-endian machine a
// matching file begins with 13 AB A1 5C.
constexpr uint32_t kRawContainerMagic = 0x5CA1AB13u;

bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }
bool IsData(const char* name) { return std::strncmp(name, "data:", 5) == 0; }
// Ignores case, so "HERO.JSON" ends with ".json". The length test comes first because name + n - e
// would point before the start of a shorter name.
bool EndsWith(const char* name, const char* ext) {
    const size_t n = std::strlen(name), e = std::strlen(ext);
    return n >= e && strcasecmp(name + n - e, ext) == 0;
}

// Reads a local file: the save area first, then the bundle. Null when it is
// in neither.
uint8_t* ReadLocal(const char* name, int32_t* size) {
    *size = 0;
    // Either way the caller gets a block it must release with VN_FREE; size stays 0 when null is
    // returned.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
    return nullptr;
}

// Asked before a load touches the target sprite, so that a missing file can be refused while the
// old content is still there.
bool LocalExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

// A bitmap whose pixel words are bytes it does not own; Forget lets go of
// them before the bitmap is deleted.
CBitmap32* BorrowBytes(const uint8_t* bytes, int32_t w, int32_t h, int32_t length) {
    // The constructor allocates a 1 x 1 block of its own, which has to go before the pointer is
    // replaced or it would leak.
    auto* b = new CBitmap32(1, 1, 0);
    VN_FREE(b->m_pixels);
    b->m_pixels = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bytes));
    // The length counts bytes, not pixels; the callers pass the size of the data they hold.
    b->m_width = w, b->m_height = h, b->m_length = length;
    return b;
}
// Must run before the borrowed block is freed or handed back to its owner. The bitmap object stays
// in the sprite's array, but with no pixels to read or free.
void Forget(CBitmap32* b) {
    b->m_pixels = nullptr;
    b->m_valid = 0;
    b->m_length = 0;
}

// Lets a load empty a sprite that already sits in the table without losing its place there. Just
// the name pointer is saved, not the text, so the text must outlive the clear.
void KeepNameAndIndex(CSprite* s, void (CSprite::*clear)()) {
    const char* name = s->name;
    const int32_t index = s->index;
    (s->*clear)();
    s->name = name;
    s->index = index;
}

// Reads a texture back into a new texture of the same size and format; -1
// when it cannot be read.
int32_t CopyTexture(int32_t id) {
    // A negative id stands for "no texture" in the arrays here and gives -1 again, so copying a
    // list of ids keeps its gaps.
    CTexture* t = id >= 0 ? GR_Texture_Get(id, false, false, true, false) : nullptr;
    if (t == nullptr || t->borrowed || t->texture == nullptr) return -1;
    DeviceTexture* d = t->texture;
    // Drawing still queued for this texture has to be carried out before its pixels are read, or
    // the copy would miss it.
    Graphics::Flush();
    uint8_t* px = Graphics::ReadSurfaceRect(d, 0, 0, int32_t(d->width), int32_t(d->height));
    if (px == nullptr) return -1;
    const int32_t copy = GR_Texture_Create(int32_t(d->width), int32_t(d->height), px,
                                           size_t(d->width) * size_t(d->height) * 4, d->format, 0x80);
    // The read-back block belongs to this function and is freed whether or not the new texture was
    // made.
    VN_FREE(px);
    return copy;
}

// The texture of old page id among src's textures, copied into news.
int32_t MapPage(const CSprite* src, const std::vector<int32_t>& news, int32_t page) {
    for (int32_t i = 0; i < src->textureCount && size_t(i) < news.size(); ++i)
        if (src->textures[i] == page) return news[size_t(i)];
    return -1;
}

// The sprite takes ownership of b, which may be null for a frame without a bitmap. Just the bitmap
// array and its count change; the caller must bring frameCount, textures and entries into step.
void AppendBitmap(CSprite* s, CBitmap32* b) {
    auto** grown = new CBitmap32*[size_t(s->bitmapCount) + 1];
    for (int32_t i = 0; i < s->bitmapCount; ++i) grown[i] = s->bitmaps[i];
    grown[s->bitmapCount] = b;
    delete[] s->bitmaps;
    s->bitmaps = grown;
    s->bitmapCount += 1;
}

// Builds the map a script receives when an image request ends. A status of 0 means the image was
// decoded and -1 that it was not; a null url becomes an empty text.
int32_t ImageLoadedMap(const char* url, int32_t id, int32_t httpStatus, int32_t status) {
    const int32_t map = CreateDsMap(0);
    DsMap_AddString(map, "filename", url != nullptr ? url : "");
    DsMap_AddReal(map, "id", double(id));
    DsMap_AddReal(map, "http_status", double(httpStatus));
    DsMap_AddReal(map, "status", double(status));
    return map;
}

}  // namespace sprite_runtime

using namespace sprite_runtime;

// --- loading ---------------------------------------------------------------------

bool CSprite::LoadStrip(IBitmapLoader* loader, bool removeBack, bool smooth, int32_t frames, bool keepAlpha) {
    // The old content is cleared even when no image comes, so a failed strip load leaves an
    // emptied sprite rather than the previous one.
    IBitmap* image = loader != nullptr ? loader->GetFrame(0) : nullptr;
    KeepNameAndIndex(this, &CSprite::Clear);
    transparent = removeBack;
    this->smooth = smooth;
    if (image == nullptr) {
        g_DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    // The count is clamped before it is kept: frames narrower than a pixel
    // fail the load.
    if (frames < 1) frames = 1;
    // Whole-number division: a 100 pixel wide image in 3 frames gives frames of 33, and the last
    // column is dropped. With more frames than pixels the width becomes 0 and the test below
    // refuses it.
    const int32_t w = image->GetWidth() / frames, h = image->GetHeight();
    if (w < 1 || h < 1) {
        g_DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        image->Release();
        return false;
    }
    frameCount = frames;
    width = w, height = h;
    // With keepAlpha the image's own alpha is used and neither background removal nor smoothing
    // touches the pixels, although both settings are still remembered in the sprite's fields.
    CBitmap32 whole = keepAlpha ? CBitmap32(image, false, false, true) : CBitmap32(image, removeBack, smooth, false);
    image->Release();
    if (!whole.IsValid()) {
        // Back to zero frames, since no bitmaps were made. A later AddFrameFromBitmap then takes
        // its size from the new image and not from this one.
        frameCount = 0;
        return false;
    }
    bitmaps = new CBitmap32*[size_t(frames)];
    bitmapCount = frames;
    // Frame f is cut at x = f * w: three frames of 32 pixels start at 0, 32 and 64.
    for (int32_t f = 0; f < frames; ++f) bitmaps[f] = new CBitmap32(whole, f * w, 0, w, h);
    return true;
}

// The pixels stay the caller's, and the callers free them right after this returns. Every decoded
// PNG, GIF and JPEG comes through here once it is plain pixels.
bool CSprite::LoadFromPixels(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, int32_t collision,
                             bool removeBack, bool smooth, int32_t xo, int32_t yo, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader_FromPixels(pixels, w, h);
    const bool ok = LoadStrip(loader, removeBack, smooth, frames, keepAlpha);
    // Deleted before the result is looked at, so the failing path does not leak the loader.
    delete loader;
    if (!ok) return false;
    bboxMode = 0;
    preload = 1;
    collisionKind = collision;
    xOrigin = xo, yOrigin = yo;
    // The order matters: textures are made from the bitmaps, the entries describe those textures,
    // and the box and masks come last, once the frames are complete.
    CreateTextures(false);
    BuildRuntimeEntries();
    ComputeBoundingBox();
    CreateMasks();
    return true;
}

// Gives one frame whatever strip count the caller asked for; the background and smoothing settings
// do not reach this path either.
bool CSprite::LoadDDS(const uint8_t* bytes, uint32_t size, int32_t collision, int32_t xo, int32_t yo) {
    int w = 0, h = 0, mips = 0, format = 0;
    // The header reader checks that every level lies inside the file.
    if (!DDS_ReadHeader(bytes, size, &w, &h, &mips, &format) || w < 1 || h < 1) return false;
    size_t dataSize = 0;
    // Read before the clear, so a file that cannot be unpacked leaves the sprite as it was.
    uint8_t* block = ReadDDS(bytes, size, &dataSize);
    if (block == nullptr) return false;
    KeepNameAndIndex(this, &CSprite::Clear);
    frameCount = 1;
    textureFormat = format;
    width = w, height = h;
    // A DDS file starts with 128 bytes of signature and header, and the BC7 form adds a 20 byte
    // extension. A BC7 file of 65684 bytes thus holds 65536 bytes of texels. The next lines keep
    // the result between 0 and the size of the block actually read.
    const int64_t length = int64_t(size) - 128 - (format == kDDSFormatBC7 ? 20 : 0);
    bitmaps = new CBitmap32*[1];
    bitmaps[0] = BorrowBytes(block, w, h, int32_t(std::min<int64_t>(std::max<int64_t>(length, 0), int64_t(dataSize))));
    bitmapCount = 1;
    collisionKind = collision;
    xOrigin = xo, yOrigin = yo;
    bboxMode = 0;
    preload = 1;
    // The argument is true on the two paths whose bitmap holds borrowed file bytes, and false
    // wherever the bitmaps hold ordinary decoded pixels.
    CreateTextures(true);
    BuildRuntimeEntries();
    // Block-compressed texels are not pixel words: the box is the whole
    // image and no mask is read from them.
    ComputeBoundingRadius();
    // The right and bottom edges are inclusive: an image 64 pixels wide gets a box from 0 to 63.
    bboxLeft = 0, bboxTop = 0, bboxRight = float(w - 1), bboxBottom = float(h - 1);
    FreeMasks();
    // The bitmap must let go first: once the block is freed, a pointer left in it would be read or
    // freed a second time.
    Forget(bitmaps[0]);
    VN_FREE(block);
    return true;
}

// Picks the decoder from the bytes themselves, never from a file name. The caller keeps ownership
// of bytes and may free them as soon as this returns, so nothing in the sprite may still point
// into them.
bool CSprite::LoadFromImageData(const uint8_t* bytes, uint32_t size, int32_t frames, int32_t collision,
                                bool removeBack, bool smooth, int32_t xo, int32_t yo, bool keepAlpha) {
    if (bytes == nullptr || size < 4) return false;
    uint32_t magic = 0;
    // Copied rather than read through a cast pointer, because the buffer need not be aligned for a
    // 32-bit read.
    std::memcpy(&magic, bytes, 4);
    if (magic == kRawContainerMagic) {
        // The last size byte read below is bytes[12], so 13 bytes are the least that can be looked
        // at.
        if (size < 13) return false;
        // Width and height are 24-bit numbers with the lowest byte first: 00 01 00 is 256. The
        // product is taken in 64 bits, since two such numbers can overflow 32; a 64 x 64 image
        // needs at least 16384 bytes.
        const int32_t w = int32_t(bytes[7] | bytes[8] << 8 | bytes[9] << 16);
        const int32_t h = int32_t(bytes[10] | bytes[11] << 8 | bytes[12] << 16);
        // The container's bytes are read as w x h pixel words: they must
        // hold that many.
        if (w < 1 || h < 1 || uint64_t(w) * uint64_t(h) * 4 > size) return false;
        KeepNameAndIndex(this, &CSprite::Clear);
        frameCount = 1;
        width = w, height = h;
        bitmaps = new CBitmap32*[1];
        // The bitmap covers the container from its first byte, header included. The length is
        // capped because the field is a signed 32-bit number.
        bitmaps[0] = BorrowBytes(bytes, w, h, int32_t(std::min<uint64_t>(size, 0x7FFFFFFF)));
        bitmapCount = 1;
        collisionKind = collision;
        xOrigin = xo, yOrigin = yo;
        bboxMode = 0;
        preload = 1;
        textureFormat = 17;
        CreateTextures(true);
        BuildRuntimeEntries();
        ComputeBoundingBox();
        CreateMasks();
        // The bytes are the caller's, so the sprite lets go of them once textures, box and masks
        // have been made.
        Forget(bitmaps[0]);
        return true;
    }
    switch (Image_GetForm(bytes, size)) {
        case IMAGE_FORM_PNG: {
            // A block of its own (the PNG working image is the texture
            // loader's).
            PNGDecodeContext c;
            c.bytes = bytes;
            c.size = size;
            if (!ReadPNG(&c)) return false;
            const bool ok =
                LoadFromPixels(c.pixels, c.width, c.height, frames, collision, removeBack, smooth, xo, yo, keepAlpha);
            // The result is held in ok so that the decoded pixels are freed on success and on
            // failure alike.
            Image_Free(c.pixels);
            return ok;
        }
        case IMAGE_FORM_GIF:
        case IMAGE_FORM_JPEG: {
            int w = 0, h = 0;
            // The two formats share this body, so the form is asked for again to choose the
            // reader. Both readers give a block that Image_Free releases.
            uint8_t* px = Image_GetForm(bytes, size) == IMAGE_FORM_GIF ? ReadGIF(bytes, size, &w, &h, true)
                                                                        : ReadJPEG(bytes, size, &w, &h);
            if (px == nullptr) return false;
            const bool ok = LoadFromPixels(px, w, h, frames, collision, removeBack, smooth, xo, yo, keepAlpha);
            Image_Free(px);
            return ok;
        }
        case IMAGE_FORM_DDS: return LoadDDS(bytes, size, collision, xo, yo);
        default: return false;
    }
}

bool CSprite::LoadFromFile(const char* path, int32_t frames, int32_t collision, bool removeBack, bool smooth,
                           int32_t xo, int32_t yo, bool keepAlpha) {
    // "name.json" with "name.atlas" beside it: a skeleton sprite. The sprite
    // changes only when both texts read; otherwise the file is tried as an
    // image like any other.
    if (!IsData(path) && std::strlen(path) >= 5 && EndsWith(path, ".json")) {
        // Without a loadFiles hook, skeleton loading is simply absent and the file goes on to the
        // image path.
        const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
        if (CSkeletonSprite* loaded = hooks.loadFiles != nullptr ? hooks.loadFiles(path) : nullptr) {
            KeepNameAndIndex(this, &CSprite::Clear);
            fromGameFile = 0;
            skeleton = loaded;
            // A skeleton has no fixed list of frames; with this count every frame number up to
            // 0x7FFFFFFE lies below the limit. Loops over frameCount must therefore be bounded by
            // something else, such as bitmapCount, for this kind.
            frameCount = 0x7FFFFFFF;
            kind = kSpriteKindSkeleton;
            int32_t w = 0, h = 0;
            // The size is optional: without the hook, or when it reports none, width and height
            // stay as the clear left them.
            if (hooks.setupSize != nullptr && hooks.setupSize(loaded, &w, &h)) {
                width = w;
                height = h;
            }
            bboxMode = 1;
            collisionKind = 0;
            ComputeBoundingBox();
            return true;
        }
    }
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    if (IsData(path)) {
        // All that stands before the comma is skipped, the stated media type included; the format
        // is decided later from the decoded bytes.
        const char* comma = std::strchr(path, ',');
        if (comma == nullptr) return false;
        // An empty or unusable payload stops here, before anything is allocated. The buffer gets
        // one byte more than the computed length.
        const int32_t n = base64_decode_len(comma + 1);
        if (n <= 0) return false;
        bytes = static_cast<uint8_t*>(VN_ALLOC(size_t(n) + 1, false));
        size = int32_t(base64_decode(comma + 1, bytes, size_t(n) + 1, false));
    } else {
        bytes = ReadLocal(path, &size);
        if (bytes == nullptr) return false;
    }
    const bool ok = size > 0 && LoadFromImageData(bytes, uint32_t(size), frames, collision, removeBack, smooth, xo,
                                                  yo, keepAlpha);
    // Freed on success too, which is why the loaders above must copy the bytes or forget them
    // before they return.
    VN_FREE(bytes);
    return ok;
}

// The caller must already have chosen the vector path by file ending. Unlike an unreadable image,
// a file that is found but does not parse leaves the sprite empty.
bool CSprite::LoadVectorFile(const char* path, int32_t xo, int32_t yo) {
    int32_t size = 0;
    uint8_t* bytes = ReadLocal(path, &size);
    if (bytes == nullptr) return false;
    KeepNameAndIndex(this, &CSprite::Clear);
    fromGameFile = 0;
    // The records copy what they keep, so the bytes go once read.
    const bool ok = size >= 4 && LoadSWF(bytes, size_t(size) / 4, xo, yo);
    VN_FREE(bytes);
    if (!ok) {
        g_ErrorConsole->Output("sprite_add: %s: %s\n", path, size >= 4 ? Vector_LastError() : "no SWF data");
        // A load that stopped halfway may have filled some fields, so the sprite is cleared a
        // second time.
        KeepNameAndIndex(this, &CSprite::Clear);
        return false;
    }
    // Set last, so that a sprite is marked as vector data only when its records are complete.
    kind = kSpriteKindSWF;
    return true;
}

// --- frames from images ------------------------------------------------------------

void CSprite::ReplaceFromBitmap(IBitmap* image, int32_t collision, bool transparent, bool smooth, bool preload,
                                int32_t xo, int32_t yo, bool keepAlpha) {
    // A null image therefore leaves an empty sprite. The image itself is not released here; that
    // stays with the caller.
    KeepNameAndIndex(this, &CSprite::Clear);
    if (image == nullptr) return;
    frameCount = 1;
    // At least one pixel each way, so that later sizes and divisions never meet a zero.
    width = std::max(image->GetWidth(), 1), height = std::max(image->GetHeight(), 1);
    bboxMode = 0;
    // The parameters hide the fields of the same name, hence this-> on these three.
    this->transparent = transparent;
    this->smooth = smooth;
    this->preload = preload;
    collisionKind = collision;
    xOrigin = xo, yOrigin = yo;
    bitmaps = new CBitmap32*[1];
    bitmaps[0] = new CBitmap32(image, transparent, smooth, keepAlpha);
    bitmapCount = 1;
    CreateTextures(false);
    BuildRuntimeEntries();
    ComputeBoundingBox();
    CreateMasks();
}

// Adds one frame at the end and keeps the existing textures; just the new frame gets a texture
// made.
void CSprite::AddFrameFromBitmap(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha) {
    if (image == nullptr) return;
    // The first frame sets the sprite's size. Later images are resized to it, whatever their own
    // size.
    if (frameCount <= 0) width = std::max(image->GetWidth(), 1), height = std::max(image->GetHeight(), 1);
    // Frames past the bitmaps held so far have none.
    while (bitmapCount < frameCount) AppendBitmap(this, nullptr);
    // With 3 frames and no bitmaps, three nulls were just added, so the new bitmap lands at index
    // 3 and the count becomes 4.
    frameCount += 1;
    auto* b = new CBitmap32(image, removeBack, smooth, keepAlpha);
    AppendBitmap(this, b);
    if (ownsPageEntries && pageEntries != nullptr)
        for (int32_t i = 0; i < ownedEntryCount; ++i) {
            // The texture table must drop its pointer before the entry is deleted, or it would be
            // left pointing at freed memory. Entries the sprite does not own are skipped, as
            // others still use them.
            GR_Texture_ForgetEntry(pageEntries[i]);
            delete pageEntries[i];
        }
    // The pointer array is the sprite's own even when the entries in it are shared. The resets
    // below leave nothing for BuildRuntimeEntries to mistake for current entries.
    delete[] pageEntries;
    pageEntries = nullptr;
    ownsPageEntries = 0;
    ownedEntryCount = 0;
    // Done before the texture is made from this bitmap, so that the texture has the sprite's size.
    b->Resize(width, height);
    auto* grown = new int32_t[size_t(frameCount)];
    // Known textures keep their place, and a frame that never had one gets -1.
    for (int32_t i = 0; i < frameCount; ++i) grown[i] = textures != nullptr && i < textureCount ? textures[i] : -1;
    delete[] textures;
    textures = grown;
    textureCount = frameCount;
    textures[frameCount - 1] = b->IsValid() ? GR_Texture_CreateFromBitmap(b) : -1;
    if (preload && textures[frameCount - 1] >= 0) GR_Texture_Preload(textures[frameCount - 1]);
    BuildRuntimeEntries();
    if (bboxMode == 1 || bboxMode == 2) {
        ComputeBoundingBox();
    } else if (bboxMode == 0 && kind == kSpriteKindBitmap) {
        float o[4];
        // In this mode the box only grows: an old span of 4 to 20 joined with a new one of 2 to 15
        // gives 2 to 20. The earlier frames need not be measured again.
        b->GetOpaqueBounds(o);
        bboxLeft = std::min(bboxLeft, o[0]), bboxTop = std::min(bboxTop, o[1]);
        bboxRight = std::max(bboxRight, o[2]), bboxBottom = std::max(bboxBottom, o[3]);
    }
    CreateMasks();
}

// --- copies --------------------------------------------------------------------------

void CSprite::CopyFrom(const CSprite* src) {
    // Other kinds are refused before the clear, so this sprite then keeps its content. The source
    // must not be this sprite, since the clear would empty it before the copy; Sprite_Assign tests
    // for that.
    if (src == nullptr || src->kind != kSpriteKindBitmap) return;
    KeepNameAndIndex(this, &CSprite::Clear);
    width = src->width, height = src->height;
    bboxLeft = src->bboxLeft, bboxTop = src->bboxTop, bboxRight = src->bboxRight, bboxBottom = src->bboxBottom;
    transparent = src->transparent, smooth = src->smooth, preload = src->preload;
    bboxMode = src->bboxMode, collisionKind = src->collisionKind;
    xOrigin = src->xOrigin, yOrigin = src->yOrigin;
    frameCount = src->frameCount;
    boundingRadius = src->boundingRadius;
    // Makes deep copies, so that editing one sprite's pixels leaves the other's alone. Null frames
    // stay null and keep their position.
    auto copyBitmaps = [&]() {
        if (src->bitmapCount <= 0 || src->bitmaps == nullptr) return;
        bitmaps = new CBitmap32*[size_t(src->bitmapCount)];
        bitmapCount = src->bitmapCount;
        for (int32_t i = 0; i < bitmapCount; ++i)
            bitmaps[i] = src->bitmaps[i] != nullptr ? new CBitmap32(*src->bitmaps[i]) : nullptr;
    };
    if (src->SharesEntries()) {
        // Game-file frames: the same entries (this sprite's own pointer array).
        auto** entries = new const TPageEntry*[size_t(src->frameCount)];
        for (int32_t i = 0; i < src->frameCount; ++i) entries[i] = src->pageEntries[i];
        pageEntries = entries;
        copyBitmaps();
    } else if (src->ownsPageEntries && src->pageEntries != nullptr && src->bitmapCount == 0) {
        // Frames on runtime textures without bitmaps: the textures are read
        // back and made again.
        std::vector<int32_t> news;
        // A texture that cannot be copied still adds a -1, because MapPage relies on both lists
        // having the same order.
        for (int32_t i = 0; i < src->textureCount; ++i) news.push_back(CopyTexture(src->textures[i]));
        textures = new int32_t[news.size() > 0 ? news.size() : 1];
        textureCount = int32_t(news.size());
        for (size_t i = 0; i < news.size(); ++i) textures[i] = news[i];
        // The trailing () fills the array with nulls, so a frame whose source has no entry is left
        // as null.
        auto** entries = new const TPageEntry*[size_t(std::max(src->frameCount, 1))]();
        for (int32_t i = 0; i < src->ownedEntryCount && i < src->frameCount; ++i) {
            if (src->pageEntries[i] == nullptr) continue;
            auto* e = new TPageEntry(*src->pageEntries[i]);
            // The copied entry still names the source's texture; it is pointed at the copy before
            // it is registered.
            e->page = int16_t(MapPage(src, news, src->pageEntries[i]->page));
            GR_Texture_RegisterEntry(e);
            entries[i] = e;
        }
        pageEntries = entries;
        ownsPageEntries = 1;
        ownedEntryCount = std::min(src->ownedEntryCount, src->frameCount);
    } else {
        copyBitmaps();
        CreateTextures(false);
        BuildRuntimeEntries();
    }
    CreateMasks();
    if (src->nineSlice != nullptr) {
        // The source keeps its own nine-slice block; this sprite gets a separate one, marked as
        // changed whatever the source's flag says.
        auto* n = new CNineSliceData();
        const CNineSliceData& o = *src->nineSlice;
        n->left = o.left, n->top = o.top, n->right = o.right, n->bottom = o.bottom;
        n->enabled = o.enabled;
        for (int i = 0; i < 5; ++i) n->tileMode[i] = o.tileMode[i];
        n->changed = true;
        SetNineSlice(n);
    }
}

// Appends the source's frames to this sprite, scaled to this sprite's size. There are two ways:
// through bitmaps, or by copying textures when both sprites have nothing but runtime textures. The
// source is not consumed; its frames are copied.
bool CSprite::Merge(CSprite* src) {
    if (src == nullptr) return false;
    // An empty destination has no size of its own and takes the source's.
    if (frameCount <= 0) width = src->width, height = src->height;
    if (fromGameFile) {
        Error_Raise("sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
        return false;
    }
    const bool srcRuntime = src->ownsPageEntries && src->textures != nullptr && src->bitmapCount == 0;
    // A destination without bitmaps takes runtime frames as textures; frames
    // of any other source need bitmaps on both sides, so the destination
    // makes its own first (refused when it cannot).
    if (bitmapCount == 0 && !srcRuntime && frameCount > 0 && !GenerateBitmaps()) {
        g_DebugConsole->Output("sprite_merge() - the destination sprite's frames cannot be read back\n");
        return false;
    }
    if (bitmapCount > 0 || frameCount == 0 || !srcRuntime) {
        // The new frames are gathered here first and appended only when all of them exist. If one
        // cannot be read, the ones made so far are deleted and no frame is added.
        std::vector<CBitmap32*> added;
        for (int32_t f = 0; f < src->frameCount; ++f) {
            // A bitmap the source holds is copied; otherwise one is made from the frame's texture.
            // Either way b belongs to this function until it is appended.
            CBitmap32* b = src->bitmaps != nullptr && f < src->bitmapCount && src->bitmaps[f] != nullptr
                               ? new CBitmap32(*src->bitmaps[f])
                               : src->GenerateBitmapDataForFrame(f);
            if (b == nullptr) {
                for (CBitmap32* a : added) delete a;
                g_DebugConsole->Output("sprite_merge() - the source sprite's frames cannot be read back\n");
                return false;
            }
            if (b->GetWidth() != width || b->GetHeight() != height) b->Resize(width, height);
            added.push_back(b);
        }
        while (bitmapCount < frameCount) AppendBitmap(this, nullptr);
        for (CBitmap32* b : added) AppendBitmap(this, b);
        frameCount += src->frameCount;
        // All frames, old and new, now have a place in the bitmap array, and textures, entries,
        // box and masks are made again for the longer list.
        CreateTextures(false);
        BuildRuntimeEntries();
        ComputeBoundingBox();
        CreateMasks();
        return true;
    }
    // Both on runtime textures.
    const float sx = float(width) / float(src->width), sy = float(height) / float(src->height);
    std::vector<int32_t> news;
    for (int32_t i = 0; i < src->textureCount; ++i) news.push_back(CopyTexture(src->textures[i]));
    auto* grownTextures = new int32_t[size_t(textureCount) + news.size() + 1];
    for (int32_t i = 0; i < textureCount; ++i) grownTextures[i] = textures[i];
    for (size_t i = 0; i < news.size(); ++i) grownTextures[size_t(textureCount) + i] = news[i];
    delete[] textures;
    textures = grownTextures;
    // Raised only after the loops above, which use the old count as the place where the new
    // textures begin.
    textureCount += int32_t(news.size());
    const int32_t total = frameCount + src->frameCount;
    auto** entries = new const TPageEntry*[size_t(total)]();
    // The existing entries move over as pointers and stay registered; only the old array is
    // deleted further down.
    for (int32_t i = 0; i < frameCount && pageEntries != nullptr; ++i) entries[i] = pageEntries[i];
    for (int32_t i = 0; i < src->frameCount; ++i) {
        // A source frame without an entry leaves a null at its position, so the frames after it
        // keep their numbers.
        const TPageEntry* o = i < src->ownedEntryCount ? src->pageEntries[i] : nullptr;
        if (o == nullptr) continue;
        auto* e = new TPageEntry(*o);
        e->cropWidth = int16_t(float(o->cropWidth) * sx), e->xOffset = int16_t(float(o->xOffset) * sx);
        e->cropHeight = int16_t(float(o->cropHeight) * sy), e->yOffset = int16_t(float(o->yOffset) * sy);
        e->page = int16_t(MapPage(src, news, o->page));
        GR_Texture_RegisterEntry(e);
        entries[frameCount + i] = e;
    }
    delete[] pageEntries;
    pageEntries = entries;
    ownsPageEntries = 1;
    // Counts the null places as well, so code that walks the owned entries has to test each
    // pointer.
    ownedEntryCount = total;
    frameCount = total;
    // The source's box is scaled like its frames and then joined with this one, so the result
    // covers both.
    bboxLeft = std::min(bboxLeft, src->bboxLeft * sx), bboxTop = std::min(bboxTop, src->bboxTop * sy);
    bboxRight = std::max(bboxRight, src->bboxRight * sx), bboxBottom = std::max(bboxBottom, src->bboxBottom * sy);
    CreateMasks();
    return true;
}

bool CSprite::SetAlphaFromSprite(CSprite* src) {
    if (src == nullptr || src->frameCount <= 0) return false;
    // Sprites that share page entries are refused on both sides, with an error raised before any
    // pixel is changed.
    if (SharesEntries()) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return false;
    }
    if (src->SharesEntries()) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return false;
    }
    for (int32_t f = 0; f < frameCount && f < bitmapCount; ++f) {
        // The source's frames repeat when it has fewer: with 2 of them, destination frames 0 to 4
        // use 0, 1, 0, 1, 0.
        const int32_t g = f % src->frameCount;
        if (bitmaps[f] == nullptr || src->bitmaps == nullptr || g >= src->bitmapCount || src->bitmaps[g] == nullptr)
            continue;
        bitmaps[f]->SetAlphaFromBrightness(*src->bitmaps[g]);
    }
    // The alpha was changed in the bitmaps alone; the textures have to be made again before it
    // shows when drawn.
    CreateTextures(false);
    BuildRuntimeEntries();
    return true;
}

// --- the table's operations -------------------------------------------------------

namespace sprite_runtime {

// What an image request must remember until its answer comes. The sprite is kept by index and
// looked up again later, so one deleted in the meantime is noticed. In flags, bit 0 is the
// collision kind, bit 1 background removal and bit 2 smoothing; 5 means collision 1 with
// smoothing.
struct SpriteLoadRecord {
    int32_t sprite, frames, xOrigin, yOrigin;
    uint32_t flags;
};

// The cast is needed for the right delete, as the request holds a bare pointer. Setting it to null
// makes a second call harmless.
void FreeHttpUserData(HTTP_REQ_CONTEXT* request) {
    delete static_cast<SpriteLoadRecord*>(request->userData);
    request->userData = nullptr;
}

// Runs when a request ends and always hands back a map through mapIndex, whether the image was
// decoded, was refused or no longer has a sprite to go to.
int32_t OnHttpImage(HTTP_REQ_CONTEXT* request, void* user, int32_t* mapIndex) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    const auto* r = static_cast<const SpriteLoadRecord*>(user);
    bool decoded = false;
    CSprite* s = r != nullptr ? Sprite_Data(r->sprite) : nullptr;
    if (c->httpStatus == 200 && !c->buffer.empty() && c->buffer.size() <= 0x7FFFFFFF && s != nullptr) {
        const bool removeBack = (r->flags & 2) != 0;
        decoded = s->LoadFromImageData(c->buffer.data(), uint32_t(c->buffer.size()), r->frames, int32_t(r->flags & 1),
                                       removeBack, (r->flags & 4) != 0, r->xOrigin, r->yOrigin, !removeBack);
        if (!decoded) g_DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", c->url != nullptr ? c->url : "");
        // Done after a failed decode as well, since the load may already have emptied the sprite;
        // for the same reason the instances' bounds are dropped.
        s->index = r->sprite;
        s->name = Sprite_GetNameSlot(r->sprite);
        Sprite_InvalidateInstanceBounds(r->sprite);
    }
    // A failed fetch (any status but 200) or bytes that do not decode report
    // a failure even when a body came.
    *mapIndex = ImageLoadedMap(c->url, r != nullptr ? r->sprite : -1, c->httpStatus, decoded ? 0 : -1);
    return 60;
}

// The placeholder is drawn only for a status other than 200. An answer of 200 whose bytes do not
// decode goes through OnHttpImage and gets none.
int32_t OnHttpImageOrPlaceholder(HTTP_REQ_CONTEXT* request, void* user, int32_t* mapIndex) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    if (c->httpStatus == 200) return OnHttpImage(request, user, mapIndex);
    const auto* r = static_cast<const SpriteLoadRecord*>(user);
    if (r != nullptr) Sprite_SetPlaceholderImage(r->sprite);
    // The script still learns which load failed.
    *mapIndex = ImageLoadedMap(c->url, r != nullptr ? r->sprite : -1, c->httpStatus, -1);
    return 60;
}

}  // namespace sprite_runtime

// The sprite's slot is made at once, so its index is known before any bytes arrive. The record is
// handed out as a bare pointer and is deleted by Sprite_AsyncImageCleanup once it is the request's
// userData.
void* Sprite_CreateAsyncRecord(int32_t frames, int32_t xo, int32_t yo, uint32_t flags) {
    const int32_t index = Sprite_AddEmpty(nullptr);
    return new SpriteLoadRecord{index, frames, xo, yo, flags};
}

int32_t Sprite_AsyncRecordSprite(const void* record) {
    return record != nullptr ? static_cast<const SpriteLoadRecord*>(record)->sprite : -1;
}

int32_t Sprite_AsyncImageProcess(HTTP_REQ_CONTEXT* request, void* record, int32_t* mapIndex) {
    return OnHttpImage(request, record, mapIndex);
}

void Sprite_AsyncImageCleanup(HTTP_REQ_CONTEXT* request) { FreeHttpUserData(request); }

int32_t Sprite_SetPlaceholderImage(int32_t index) {
    const int32_t surface = GR_Surface_Create(64, 64, -1, kSurfaceRGBA8);
    if (!GR_Surface_SetTargetExt(0, surface, -1)) {
        // The surface is not left behind when it cannot be drawn into.
        GR_Surface_Free(surface, false);
        return -1;
    }
    GR_Draw_Circle(32, 32, 32, false);
    // Read while the surface still exists. The sprite gets its own copy, so the image is released
    // below even when the sprite is gone.
    TBitmap* image = GR_Surface_Screenshot_Part(surface, 0, 0, 64, 64);
    if (image != nullptr) {
        CSprite* s = Sprite_Data(index);
        if (s != nullptr) s->ReplaceFromBitmap(image, 1, true, true, false, 0, 0, false);
        image->Release();
    }
    // Drawing is turned away from the surface before it is freed, or the target would name a
    // surface that no longer exists.
    GR_Surface_ResetTarget();
    GR_Surface_Free(surface, false);
    return index;
}

// Returns the new index, or -1 with the slot taken back. For a URL the index comes back at once
// with an empty sprite, which OnHttpImage fills later.
int32_t Sprite_Add(const char* name, int32_t frames, int32_t collision, bool removeBack, bool smooth, int32_t xo,
                   int32_t yo, bool placeholder) {
    if (name == nullptr) return -1;
    // The slot is not announced until Sprite_PublishName, so a failed load can still drop it. That
    // relies on it remaining the last slot, and no other sprite is added in between here.
    const int32_t index = Sprite_AddUnpublished();
    CSprite* s = Sprite_Data(index);
    if (IsUrl(name)) {
        // Only the lowest bit of collision travels with a request. Collision 1 with removal and
        // smoothing packs into 1 + 2 + 4 = 7.
        auto* record = new SpriteLoadRecord{index, frames, xo, yo,
                                            uint32_t(collision & 1) | (removeBack ? 2u : 0u) | (smooth ? 4u : 0u)};
        g_HttpUsed = true;
        // The request carries the record from here on, and FreeHttpUserData deletes it when the
        // request is cleaned up.
        HTTP_Get(name, placeholder ? OnHttpImageOrPlaceholder : OnHttpImage, FreeHttpUserData, record,
                 g_HttpConnectTimeout);
        Sprite_PublishName(index);
        return index;
    }
    if (!IsData(name) && !LocalExists(name)) {
        Sprite_DropLast(index);
        return -1;
    }
    // A vector file takes just the origin from the arguments; frames, collision, background
    // removal and smoothing apply to images.
    const bool ok = !IsData(name) && EndsWith(name, ".qxs")
                        ? s->LoadVectorFile(name, xo, yo)
                        : s->LoadFromFile(name, frames, collision, removeBack, smooth, xo, yo, !removeBack);
    if (!ok) {
        Sprite_DropLast(index);
        return -1;
    }
    s->index = index;
    s->name = Sprite_GetNameSlot(index);
    Sprite_PublishName(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, int32_t collision, bool removeBack, bool smooth,
                    int32_t xo, int32_t yo) {
    if (index < 0 || index >= Sprite_SlotCount() || name == nullptr) return false;
    if (IsUrl(name)) {
        Sprite_EnsureSlot(index);
        auto* record = new SpriteLoadRecord{index, frames, xo, yo,
                                            uint32_t(collision & 1) | (removeBack ? 2u : 0u) | (smooth ? 4u : 0u)};
        g_HttpUsed = true;
        HTTP_Get(name, OnHttpImage, FreeHttpUserData, record, g_HttpConnectTimeout);
        // The request has only been started, so false means that nothing is replaced yet; the
        // outcome reaches the script through the map built in OnHttpImage.
        return false;
    }
    // Tested before the slot is touched, so a wrong name leaves the old sprite in place.
    if (!IsData(name) && !LocalExists(name)) return false;
    CSprite* s = Sprite_EnsureSlot(index);
    const bool ok = s->LoadFromFile(name, frames, collision, removeBack, smooth, xo, yo, !removeBack);
    // Set whatever the result, because a failed load may already have cleared the sprite.
    s->index = index;
    s->name = Sprite_GetNameSlot(index);
    Sprite_PublishName(index);
    Sprite_InvalidateInstanceBounds(index);
    return ok;
}

int32_t Sprite_Duplicate(int32_t index) {
    const CSprite* src = Sprite_Data(index);
    if (src == nullptr) return -1;
    const int32_t n = Sprite_AddEmpty(nullptr);
    CSprite* s = Sprite_Data(n);
    // Fetched again, since adding a slot may have moved what the earlier pointer referred to.
    src = Sprite_Data(index);
    s->CopyFrom(src);
    // A copy that still shares page entries gets bitmaps and textures of its own here, so that
    // merging or changing its alpha cannot reach the original. If the pixels cannot be read back,
    // it stays a sharing copy.
    if (s->bitmapCount == 0 && s->SharesEntries() && s->GenerateBitmaps()) {
        std::vector<TPageEntry> kept;
        for (int32_t f = 0; f < s->frameCount; ++f)
            kept.push_back(s->pageEntries[f] != nullptr ? *s->pageEntries[f] : TPageEntry{});
        // Just the pointer array is deleted: the entries belong to the original. Their values were
        // saved in kept because the new entries are made afresh from the bitmaps.
        delete[] s->pageEntries;
        s->pageEntries = nullptr;
        s->CreateTextures(false);
        s->BuildRuntimeEntries();
        for (int32_t f = 0; f < s->frameCount && f < s->ownedEntryCount; ++f) {
            auto* e = const_cast<TPageEntry*>(s->pageEntries[f]);
            if (e == nullptr || kept[size_t(f)].w <= 0) continue;
            // Brings back the scale between stored and drawn size. A saved crop width of 128 over
            // a stored width of 64 gives 2, so a new entry of 64 x 48 is drawn as 128 x 96. The
            // test above keeps the division from meeting a zero width.
            const int32_t k = kept[size_t(f)].cropWidth / kept[size_t(f)].w;
            e->cropWidth = int16_t(e->cropWidth * k), e->cropHeight = int16_t(e->cropHeight * k);
            e->originalWidth = e->cropWidth, e->originalHeight = e->cropHeight;
        }
        s->CreateMasks();
    }
    s->index = n;
    s->name = Sprite_GetNameSlot(n);
    return n;
}

bool Sprite_Assign(int32_t dst, int32_t src) {
    const CSprite* from = Sprite_Data(src);
    if (from == nullptr || dst < 0 || dst >= Sprite_SlotCount()) return false;
    // Must come before CopyFrom, which clears its target first and would wipe the sprite it is
    // reading from.
    if (dst == src) return true;
    CSprite* to = Sprite_EnsureSlot(dst);
    // Looked up again rather than using from, because making the slot may have changed the table.
    to->CopyFrom(Sprite_Data(src));
    to->index = dst;
    to->name = Sprite_GetNameSlot(dst);
    return true;
}

namespace {

void (*s_invalidateInstanceBounds)(int32_t sprite) = nullptr;

}  // namespace

// There is one hook, and a later call replaces the earlier one; passing null switches the notice
// off.
void Sprite_SetInstanceBoundsHook(void (*invalidate)(int32_t sprite)) { s_invalidateInstanceBounds = invalidate; }

// Called after a sprite's image changes, so that bounds kept for its instances are not used with
// the old size. Without a hook it does nothing.
void Sprite_InvalidateInstanceBounds(int32_t sprite) {
    if (s_invalidateInstanceBounds != nullptr) s_invalidateInstanceBounds(sprite);
}
