// GIF decoding through giflib over bytes in memory: the first frame, placed
// on the logical screen and clipped to it.
#include <gif_lib.h>

#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Graphics/Image.h"
#include "runner/Platform/MemoryManager.h"

namespace image_gif_cpp {

struct MemoryCursor {
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

// Refuses a read that would pass the end of the data.
int GIF_MemoryRead(GifFileType* gif, GifByteType* out, int count) {
    MemoryCursor* c = static_cast<MemoryCursor*>(gif->UserData);
    if (count < 0 || static_cast<size_t>(count) > c->size - c->position) return 0;
    std::memcpy(out, c->bytes + c->position, static_cast<size_t>(count));
    c->position += static_cast<size_t>(count);
    return count;
}

GifFileType* Open(MemoryCursor* cursor) {
    int error = 0;
    return DGifOpen(cursor, GIF_MemoryRead, &error);
}

void Close(GifFileType* gif) {
    int error = 0;
    DGifCloseFile(gif, &error);
}

// Reads up to the first frame: the transparent index from its graphics
// control blocks (-1: none) and its raster placed on a screen-sized index
// canvas. False on any read error or when there is no frame.
bool ReadFirstFrame(GifFileType* gif, uint8_t* canvas, int* transparent) {
    const int sw = gif->SWidth, sh = gif->SHeight;
    *transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] == 4 && (ext[1] & 1) != 0)
                *transparent = ext[4];
            while (ext != nullptr)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
        const int fw = gif->Image.Width, fh = gif->Image.Height, fx = gif->Image.Left, fy = gif->Image.Top;
        if (fw <= 0 || fh <= 0 || fw > 65535 || fh > 65535) return false;
        std::memset(canvas, *transparent >= 0 ? *transparent : gif->SBackGroundColor,
                    static_cast<size_t>(sw) * sh);
        // One frame row at a time, so a frame larger than the screen costs
        // one row of memory; parts off the screen are dropped.
        GifPixelType* line = static_cast<GifPixelType*>(VN_ALLOC(static_cast<size_t>(fw), false));
        if (line == nullptr) return false;
        static const int kOffsets[4] = {0, 4, 2, 1}, kJumps[4] = {8, 8, 4, 2};
        const int passes = gif->Image.Interlace ? 4 : 1;
        bool ok = true;
        for (int pass = 0; pass < passes && ok; ++pass) {
            const int start = passes == 1 ? 0 : kOffsets[pass], jump = passes == 1 ? 1 : kJumps[pass];
            for (int row = start; row < fh; row += jump) {
                if (DGifGetLine(gif, line, fw) == GIF_ERROR) {
                    ok = false;
                    break;
                }
                const int y = fy + row;
                if (y >= sh) continue;
                for (int x = 0; x < fw; ++x)
                    if (fx + x < sw) canvas[static_cast<size_t>(y) * sw + fx + x] = line[x];
            }
        }
        VN_FREE(line);
        return ok;
    }
}

// Every transparent pixel takes the average colour of its opaque 3x3
// neighbours; its alpha stays 0.
void FillTransparent(uint8_t* px, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            if (p[3] != 0) continue;
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const uint8_t* q = px + (static_cast<size_t>(ny) * w + nx) * 4;
                    if (q[3] == 0) continue;
                    r += q[0];
                    g += q[1];
                    b += q[2];
                    ++n;
                }
            if (n == 0) continue;
            p[0] = static_cast<uint8_t>(r / n);
            p[1] = static_cast<uint8_t>(g / n);
            p[2] = static_cast<uint8_t>(b / n);
        }
}

}  // namespace image_gif_cpp

bool GIF_ReadHeader(const void* bytes, size_t size, int* width, int* height) {
    if (bytes == nullptr) return false;
    image_gif_cpp::MemoryCursor cursor{static_cast<const uint8_t*>(bytes), size, 0};
    GifFileType* gif = image_gif_cpp::Open(&cursor);
    if (gif == nullptr) return false;
    *width = gif->SWidth;
    *height = gif->SHeight;
    image_gif_cpp::Close(gif);
    return true;
}

uint8_t* ReadGIF(const void* bytes, size_t size, int* width, int* height, bool fill) {
    image_gif_cpp::MemoryCursor cursor{static_cast<const uint8_t*>(bytes), size, 0};
    GifFileType* gif = bytes != nullptr ? image_gif_cpp::Open(&cursor) : nullptr;
    const int sw = gif ? gif->SWidth : 0, sh = gif ? gif->SHeight : 0;
    uint8_t* canvas = nullptr;
    int transparent = -1;
    bool ok = gif != nullptr && sw > 0 && sh > 0 && sw <= kImageMaxSide && sh <= kImageMaxSide;
    if (ok) {
        canvas = static_cast<uint8_t*>(VN_ALLOC(static_cast<size_t>(sw) * sh, false));
        ok = canvas != nullptr && image_gif_cpp::ReadFirstFrame(gif, canvas, &transparent);
    }
    uint8_t* out = nullptr;
    if (ok) out = static_cast<uint8_t*>(VN_ALLOC(static_cast<size_t>(sw) * sh * 4, true));
    if (out == nullptr) {
        VN_FREE(canvas);
        if (gif) image_gif_cpp::Close(gif);
        g_DebugConsole->Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    const ColorMapObject* map = gif->SColorMap != nullptr ? gif->SColorMap : gif->Image.ColorMap;
    if (map != nullptr) {
        for (size_t i = 0; i < static_cast<size_t>(sw) * sh; ++i) {
            const int index = canvas[i];
            uint8_t* p = out + i * 4;
            // An index past the colour map is black.
            if (index < map->ColorCount) {
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
            }
            p[3] = index == transparent ? 0 : 255;
        }
        if (fill) image_gif_cpp::FillTransparent(out, sw, sh);
    }
    VN_FREE(canvas);
    image_gif_cpp::Close(gif);
    *width = sw;
    *height = sh;
    return out;
}
