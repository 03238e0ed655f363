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

// The first frame's raster as far as it lies on the screen: columns
// [x, x + width) and rows [y, y + height) of the screen.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    uint8_t* indices = nullptr;  // width x (rows held), grown as rows arrive
    int rowsHeld = 0;
    ~Frame() { VN_FREE(indices); }
};

// Makes room for frame row `row`: the block doubles, so its size follows the
// rows the data really holds, not the size the descriptor claims.
bool HoldRow(Frame* f, int row) {
    if (row < f->rowsHeld) return true;
    int rows = f->rowsHeld < 8 ? 8 : f->rowsHeld * 2;
    if (rows <= row) rows = row + 1;
    if (rows > f->height) rows = f->height;
    auto* grown = static_cast<uint8_t*>(VN_REALLOC(f->indices, static_cast<size_t>(f->width) * rows, false));
    if (grown == nullptr) return false;
    f->indices = grown;
    f->rowsHeld = rows;
    return true;
}

// Reads up to the first frame: the transparent index from its graphics
// control blocks (-1: none) and the part of its raster on the screen. False
// on any read error or when there is no frame.
bool ReadFirstFrame(GifFileType* gif, Frame* f, int* transparent) {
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
        f->x = fx;
        f->y = fy;
        f->width = fx < sw ? (fw < sw - fx ? fw : sw - fx) : 0;
        f->height = fy < sh ? (fh < sh - fy ? fh : sh - fy) : 0;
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
                if (row >= f->height || f->width == 0) continue;
                if (!HoldRow(f, row)) {
                    ok = false;
                    break;
                }
                std::memcpy(f->indices + static_cast<size_t>(row) * f->width, line, static_cast<size_t>(f->width));
            }
        }
        VN_FREE(line);
        return ok;
    }
}

// A screen may be larger than its first frame, but the picture is the
// screen's: one far larger than the frame it shows (sixteen times its area
// past a 256 x 256 allowance) is refused, so a few bytes cannot claim a
// gigabyte of background.
bool ScreenFitsFrame(int sw, int sh, const Frame& f) {
    const uint64_t screen = static_cast<uint64_t>(sw) * static_cast<uint64_t>(sh);
    const uint64_t frame = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
    return screen <= frame * 16 + 256 * 256;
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
    image_gif_cpp::Frame frame;
    int transparent = -1;
    bool ok = gif != nullptr && sw > 0 && sh > 0 && sw <= kImageMaxSide && sh <= kImageMaxSide &&
              image_gif_cpp::ReadFirstFrame(gif, &frame, &transparent) &&
              image_gif_cpp::ScreenFitsFrame(sw, sh, frame);
    uint8_t* out = nullptr;
    if (ok) out = static_cast<uint8_t*>(VN_ALLOC(static_cast<size_t>(sw) * sh * 4, true));
    if (out == nullptr) {
        if (gif) image_gif_cpp::Close(gif);
        g_DebugConsole->Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    // Pixels off the frame show the background (or the transparent) index.
    const int background = transparent >= 0 ? transparent : gif->SBackGroundColor;
    const ColorMapObject* map = gif->SColorMap != nullptr ? gif->SColorMap : gif->Image.ColorMap;
    if (map != nullptr) {
        for (int y = 0; y < sh; ++y) {
            const int fy = y - frame.y;
            const bool rowOnFrame = fy >= 0 && fy < frame.height;
            for (int x = 0; x < sw; ++x) {
                const int fx = x - frame.x;
                const int index = rowOnFrame && fx >= 0 && fx < frame.width
                                      ? frame.indices[static_cast<size_t>(fy) * frame.width + fx]
                                      : (background & 0xFF);
                uint8_t* p = out + (static_cast<size_t>(y) * sw + x) * 4;
                // An index past the colour map is black.
                if (index < map->ColorCount) {
                    p[0] = map->Colors[index].Red;
                    p[1] = map->Colors[index].Green;
                    p[2] = map->Colors[index].Blue;
                }
                p[3] = index == transparent ? 0 : 255;
            }
        }
        if (fill) image_gif_cpp::FillTransparent(out, sw, sh);
    }
    image_gif_cpp::Close(gif);
    *width = sw;
    *height = sh;
    return out;
}
