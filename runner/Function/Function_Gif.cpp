/*
 * Builds animated GIFs in memory and passes the finished bytes on to a file or to the buffer
 * table. Opening one takes a slot in a shared table, and the slot number is the handle for later
 * calls. Each added frame is reduced to palette indices, through a fixed palette or one trained by
 * NeuQuant for that frame, and is held in giflib's record. Encoding waits until the GIF is
 * finished, when header, frames and trailer are written in one pass and the slot is released.
 * NeuQuant has to run as init, learn, build index, then lookups, since each stage reads what the
 * previous one left.
 */
#include "runner/Function/Function_Gif.h"

#include <gif_lib.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/SurfaceTable.h"

namespace function_gif {

constexpr uint32_t kSurfaceFormatRGBA8 = 6;
// GIF stores widths and heights in 16-bit fields.
constexpr int32_t kMaxSide = 65535;
constexpr int32_t kOutputBufferSize = 16384;
// Equals the largest learning stride, so a stride never exceeds the pixel count of a frame that
// reaches training.
constexpr int64_t kNeuQuantMinPixels = 503;

// NeuQuant's parameters.
constexpr int32_t kNetSize = 256;
// Neurons 0 to 2 are reserved for black, white and the first sampled pixel. Training never moves
// them.
constexpr int32_t kSpecials = 3;
constexpr int32_t kBackgroundNeuron = 2;
constexpr int32_t kCutNetSize = kNetSize - kSpecials;
constexpr int32_t kMaxNetPos = kNetSize - 1;
constexpr int32_t kLearningCycles = 100;
// The radius is kept multiplied by 64 so that it can shrink in fine steps: 2048 >> 6 starts it at
// 32 neurons.
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kInitBiasRadius = 2048;
constexpr int32_t kRadiusDecrease = 30;
// The learning rate is an integer scaled by 1024, so this start value means a rate of 1.0.
constexpr int32_t kInitAlpha = 1024;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;

// One GIF under construction, owning both members. The buffer is also the record's UserData, so it
// must outlive the record.
struct GifWriter {
    GifFileType* gif;
    IBuffer* out;
};

// Indexed by handle. A null entry is a closed slot, which Gif_Open may hand out again.
std::vector<GifWriter*> g_GifFiles;

// giflib's output callback. giflib compares the returned count with the one it asked for and
// reports an error when they differ.
int Gif_WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<IBuffer*>(gif->UserData);
    return static_cast<int>(out->WriteMemory(bytes, 1, count));
}

// Gives null both for a handle out of range and for one already closed, so callers need only one
// check.
GifWriter* Writer(int32_t handle) {
    if (handle < 0 || handle >= static_cast<int32_t>(g_GifFiles.size())) return nullptr;
    return g_GifFiles[size_t(handle)];
}

// Splits colour space into 8 reds, 8 greens and 4 blues and stores the middle of each cell: red
// runs from 15 to 239 and blue from 31 to 223, so pure black and white are not in it.
// Gif_FixedPaletteIndex must number cells the same way, r * 32 + g * 4 + b, or the colours of
// frames would be wrong.
ColorMapObject* MakeFixedPalette() {
    GifColorType colours[256];
    for (int r = 0; r < 8; ++r) {
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < 4; ++b) {
                GifColorType& c = colours[r * 32 + g * 4 + b];
                c.Red = static_cast<GifByteType>(std::floor((r + 0.5) * 255 / 8));
                c.Green = static_cast<GifByteType>(std::floor((g + 0.5) * 255 / 8));
                c.Blue = static_cast<GifByteType>(std::floor((b + 0.5) * 255 / 4));
            }
        }
    }
    return GifMakeMapObject(256, colours);
}

// Frees the frames the record holds and empties its list: the encoder's
// close does not free them.
void FreeFrames(GifFileType* gif) {
    for (int i = 0; i < gif->ImageCount; ++i) {
        SavedImage& image = gif->SavedImages[i];
        // Frames on the fixed palette have no map of their own; giflib accepts the null.
        GifFreeMapObject(image.ImageDesc.ColorMap);
        image.ImageDesc.ColorMap = nullptr;
        std::free(image.RasterBits);
        image.RasterBits = nullptr;
        GifFreeExtensions(&image.ExtensionBlockCount, &image.ExtensionBlocks);
    }
    std::free(gif->SavedImages);
    gif->SavedImages = nullptr;
    gif->ImageCount = 0;
}

// A frame's extension blocks: a continuation block is a further sub-block
// of the extension before it.
bool WriteExtensions(GifFileType* gif, const SavedImage& image) {
    // True while an extension has been started and still lacks its terminator. The blocks added by
    // Gif_AddFrame come out as leader, 11 bytes, 3 bytes, trailer, then leader, control bytes,
    // trailer.
    bool open = false;
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function != CONTINUE_EXT_FUNC_CODE) {
            if (open && EGifPutExtensionTrailer(gif) == GIF_ERROR) return false;
            if (EGifPutExtensionLeader(gif, block.Function) == GIF_ERROR) return false;
            open = true;
        }
        // A continuation with no extension before it has nothing to continue and is dropped.
        if (!open) continue;
        if (EGifPutExtensionBlock(gif, block.ByteCount, block.Bytes) == GIF_ERROR) return false;
    }
    return !open || EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// Writes the whole file from the record and closes (frees) it.
bool WriteWhole(GifFileType* gif) {
    // Extension blocks exist only in the 89a version of the format, which true selects.
    EGifSetGifVersion(gif, true);
    // The screen descriptor keeps a copy of the palette it is given.
    ColorMapObject* palette = gif->SColorMap;
    // Detached first because the call below stores its own copy in this field; the original is
    // then freed separately.
    gif->SColorMap = nullptr;
    bool ok = EGifPutScreenDesc(gif, gif->SWidth, gif->SHeight, gif->SColorResolution, gif->SBackGroundColor,
                                palette) != GIF_ERROR;
    GifFreeMapObject(palette);
    // The first failure stops the writing but not the cleanup below.
    for (int i = 0; ok && i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        ok = WriteExtensions(gif, image) &&
             EGifPutImageDesc(gif, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap) != GIF_ERROR;
        for (int y = 0; ok && y < d.Height; ++y) {
            // Rows are packed at one byte per pixel without padding, so row y starts at y * Width.
            ok = EGifPutLine(gif, image.RasterBits + size_t(y) * size_t(d.Width), d.Width) != GIF_ERROR;
        }
    }
    FreeFrames(gif);
    int error = 0;
    // The close stands on the left of && so that it runs, and frees the record, even when writing
    // has already failed.
    return EGifCloseFile(gif, &error) != GIF_ERROR && ok;
}

// --- NeuQuant -----------------------------------------------------------------------------

int32_t Contest(NeuQuant* nq, double b, double g, double r) {
    double bestDistance = FLT_MAX, bestBiasDistance = FLT_MAX;
    int32_t best = -1, bestBias = -1;
    for (int32_t i = kSpecials; i < kNetSize; ++i) {
        const double* n = nq->network[i];
        const double distance = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const double biasDistance = distance - nq->bias[i];
        if (biasDistance < bestBiasDistance) {
            bestBiasDistance = biasDistance;
            bestBias = i;
        }
        // Every neuron's frequency decays in each contest; the nearest one gets its share back
        // after the loop.
        nq->frequency[i] -= kBeta * nq->frequency[i];
        nq->bias[i] += kBetaGamma * nq->frequency[i];
    }
    nq->frequency[best] += kBeta;
    nq->bias[best] -= kBetaGamma;
    return bestBias;
}

// Moves the neuron the fraction a of the way to the colour: 100 towards 200 with a = 0.25 gives
// 125, and a = 1 lands on the colour.
void Move(double* n, double a, double b, double g, double r) {
    n[0] -= (n[0] - b) * a;
    n[1] -= (n[1] - g) * a;
    n[2] -= (n[2] - r) * a;
}

// Walks outwards from the chosen neuron on both sides, with a pull that falls off with the square
// of the distance. The radius must be above 0 because its square is a divisor.
void MoveNeighbours(NeuQuant* nq, double a, int32_t radius, int32_t chosen, double b, double g, double r) {
    // Both bounds are exclusive. Stopping at 2 on the low side keeps the reserved neurons fixed.
    const int32_t lo = chosen - radius > kSpecials - 1 ? chosen - radius : kSpecials - 1;
    const int32_t hi = chosen + radius < kNetSize ? chosen + radius : kNetSize;
    const double r2 = double(radius) * radius;
    int32_t up = chosen + 1, down = chosen - 1;
    for (int64_t m = 0; up < hi || down > lo; ++m) {
        const double step = a * (r2 - double(m * m)) / r2;
        if (up < hi) Move(nq->network[up++], step, b, g, r);
        if (down > lo) Move(nq->network[down--], step, b, g, r);
    }
}

}  // namespace function_gif

// The pixels are borrowed, not copied, and must stay alive until learning is done.
void NeuQuant_Init(NeuQuant* nq, const uint32_t* pixels, int32_t count, int32_t samplingFactor) {
    using namespace function_gif;
    // Zeroing also makes neuron 0 black.
    std::memset(nq, 0, sizeof *nq);
    nq->pixels = pixels;
    nq->pixelCount = count;
    // Learning divides by this factor, so 0 and negative values become 1.
    nq->samplingFactor = samplingFactor < 1 ? 1 : samplingFactor;
    for (int c = 0; c < 3; ++c) nq->network[1][c] = 255.0;
    for (int32_t i = kSpecials; i < kNetSize; ++i) {
        // The trainable neurons start as an even grey ramp, from 0 up to about 254.
        for (int c = 0; c < 3; ++c) nq->network[i][c] = double(i - kSpecials) * 255.0 / kCutNetSize;
    }
    for (int32_t i = 0; i < kNetSize; ++i) {
        nq->frequency[i] = 1.0 / kNetSize;
        nq->bias[i] = 0.0;
    }
}

void NeuQuant_Learn(NeuQuant* nq) {
    using namespace function_gif;
    const int64_t count = nq->pixelCount;
    if (count <= 0) return;
    const int32_t f = nq->samplingFactor;
    // A higher sampling factor means fewer samples and a slower decay: 30 for factor 1, 33 for 10,
    // 39 for 30.
    const int32_t alphaDecrease = 30 + (f - 1) / 3;
    const int64_t samples = count / f;
    // Fewer than 100 samples would make the cycle 0 long: at least 1.
    int64_t cycle = samples / kLearningCycles;
    if (cycle < 1) cycle = 1;
    int32_t alpha = kInitAlpha;
    int32_t biasRadius = kInitBiasRadius;
    int32_t radius = biasRadius >> kRadiusBiasShift;
    if (radius <= 1) radius = 0;
    int64_t step;
    // The strides are primes, so one that does not divide the count reaches every pixel before
    // repeating. A count divisible by the first three is at least 119,319,383, and no 32-bit count
    // is divisible by 503 as well.
    if (count % 499 != 0) {
        step = 499;
    } else if (count % 491 != 0) {
        step = 491;
    } else if (count % 487 != 0) {
        step = 487;
    } else {
        step = 503;
    }
    int64_t position = 0;
    for (int64_t k = 0; k < samples; ++k) {
        const uint32_t p = nq->pixels[position];
        // Pixels have red in the lowest byte; the alpha byte is ignored. The network stores blue,
        // green, red in that order.
        const double b = double((p >> 16) & 0xFF), g = double((p >> 8) & 0xFF), r = double(p & 0xFF);
        if (k == 0) {
            nq->network[kBackgroundNeuron][0] = b;
            nq->network[kBackgroundNeuron][1] = g;
            nq->network[kBackgroundNeuron][2] = r;
        }
        int32_t chosen = -1;
        // A pixel that equals a reserved colour is already represented exactly and trains nothing.
        // This always holds for the first sample, which was just copied into neuron 2.
        for (int32_t s = 0; s < kSpecials && chosen < 0; ++s) {
            const double* n = nq->network[s];
            if (n[0] == b && n[1] == g && n[2] == r) chosen = s;
        }
        if (chosen < 0) chosen = Contest(nq, b, g, r);
        if (chosen >= kSpecials) {
            const double a = double(alpha) / kInitAlpha;
            Move(nq->network[chosen], a, b, g, r);
            if (radius > 0) MoveNeighbours(nq, a, radius, chosen, b, g, r);
        }
        position += step;
        while (position >= count) position -= count;
        // After each cycle the rate and radius shrink, so early samples shape the palette broadly
        // and later ones refine it. With factor 1 the first step takes alpha from 1024 to 990 and
        // the scaled radius from 2048 to 1980, which is 30 neurons.
        if ((k + 1) % cycle == 0) {
            alpha -= alpha / alphaDecrease;
            biasRadius -= biasRadius / kRadiusDecrease;
            radius = biasRadius >> kRadiusBiasShift;
            // Zero switches neighbour training off, leaving just the chosen neuron to move.
            if (radius <= 1) radius = 0;
        }
    }
}

// Rounds the trained colours, sorts them by green and records for each green value where a search
// should begin. The order of colourMap after this is the palette order.
void NeuQuant_BuildIndex(NeuQuant* nq) {
    using namespace function_gif;
    for (int32_t i = 0; i < kNetSize; ++i) {
        for (int c = 0; c < 3; ++c) {
            double v = std::trunc(nq->network[i][c] + 0.5);
            // Written as a negated test so that NaN also becomes 0.
            if (!(v >= 0.0)) v = 0.0;
            if (v > 255.0) v = 255.0;
            nq->colourMap[i][c] = static_cast<int32_t>(v);
        }
        // Keeps the neuron's number from before the sort. Lookups return sorted positions instead.
        nq->colourMap[i][3] = i;
    }
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < kNetSize; ++i) {
        int32_t smallest = i;
        int32_t value = nq->colourMap[i][1];
        for (int32_t j = i + 1; j < kNetSize; ++j) {
            if (nq->colourMap[j][1] < value) {
                smallest = j;
                value = nq->colourMap[j][1];
            }
        }
        if (smallest != i) {
            for (int c = 0; c < 4; ++c) std::swap(nq->colourMap[i][c], nq->colourMap[smallest][c]);
        }
        // A new green value closes the previous run. If positions 0 to 9 have green 0 and position
        // 10 has green 4, greenIndex[0] becomes 5, the middle of the run, and entries 1 to 3,
        // which no colour uses, point to 10.
        if (value != previous) {
            nq->greenIndex[previous] = (start + i) >> 1;
            for (int32_t j = previous + 1; j < value; ++j) nq->greenIndex[j] = i;
            previous = value;
            start = i;
        }
    }
    nq->greenIndex[previous] = (start + kMaxNetPos) >> 1;
    // Greens above the highest one in use start from the last position.
    for (int32_t j = previous + 1; j < 256; ++j) nq->greenIndex[j] = kMaxNetPos;
}

// Searches up and down from the starting position for the smallest sum of channel differences.
// Because the entries are sorted by green, a direction ends once its green difference alone
// reaches the best sum so far. Components are expected in 0 to 255.
int32_t NeuQuant_Lookup(const NeuQuant* nq, int32_t b, int32_t g, int32_t r) {
    using namespace function_gif;
    // Larger than the greatest possible distance, 3 * 255 = 765, so the first entry examined is
    // always accepted.
    int32_t best = 1000, bestPosition = -1;
    int32_t up = nq->greenIndex[g & 0xFF], down = up - 1;
    while (up < kNetSize || down >= 0) {
        if (up < kNetSize) {
            const int32_t* e = nq->colourMap[up];
            int32_t d = e[1] - g;
            if (d >= best) {
                // Ends this direction alone; the other goes on until it is exhausted too.
                up = kNetSize;
            } else {
                if (d < 0) d = -d;
                d += std::abs(e[0] - b);
                // Red is added only while green and blue together still beat the best sum.
                if (d < best) {
                    d += std::abs(e[2] - r);
                    if (d < best) {
                        best = d;
                        bestPosition = up;
                    }
                }
                ++up;
            }
        }
        if (down >= 0) {
            const int32_t* e = nq->colourMap[down];
            int32_t d = g - e[1];
            if (d >= best) {
                down = -1;
            } else {
                if (d < 0) d = -d;
                d += std::abs(e[0] - b);
                if (d < best) {
                    d += std::abs(e[2] - r);
                    if (d < best) {
                        best = d;
                        bestPosition = down;
                    }
                }
                --down;
            }
        }
    }
    return bestPosition;
}

// --- the writers ------------------------------------------------------------------------

int32_t Gif_WriterCount() { return static_cast<int32_t>(function_gif::g_GifFiles.size()); }

// Returns the lowest free slot as the handle, or -1 when a side is outside 1 to 65535 or giflib
// cannot open.
int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t colour) {
    using namespace function_gif;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
    size_t slot = 0;
    while (slot < g_GifFiles.size() && g_GifFiles[slot] != nullptr) ++slot;
    auto* out = new IBuffer(kOutputBufferSize, buffer_grow, 1);
    int error = 0;
    GifFileType* gif = EGifOpen(out, Gif_WriteToBuffer, &error);
    if (gif == nullptr) {
        // No writer owns the buffer yet, so it has to be released here.
        delete out;
        return -1;
    }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    gif->SColorMap = MakeFixedPalette();
    // The background colour has red in its low byte and is reduced to the nearest cell of the
    // fixed palette. Without one, index 0 stays in use.
    if (hasBackground) gif->SBackGroundColor = Gif_FixedPaletteIndex(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    // The table grows 1, 2, 4 and so on with null entries, so the old size is a valid free slot
    // afterwards.
    if (slot == g_GifFiles.size()) g_GifFiles.resize(g_GifFiles.empty() ? 1 : g_GifFiles.size() * 2, nullptr);
    g_GifFiles[slot] = new GifWriter{gif, out};
    return static_cast<int32_t>(slot);
}

// Every frame covers the whole GIF: pixel (i, j) is read from (x + i, y + j) of the source.
// Returns 0, or -1 when nothing was added.
int32_t Gif_AddFrame(int32_t handle, const uint32_t* pixels, int32_t sw, int32_t sh, int32_t delay, int32_t x,
                     int32_t y, int32_t samplingFactor) {
    using namespace function_gif;
    GifWriter* w = Writer(handle);
    if (w == nullptr) return -1;
    const int64_t width = w->gif->SWidth, height = w->gif->SHeight;
    const int64_t count = width * height;
    // Computed in 64 bits so that a large offset cannot overflow. A null source counts as outside
    // everywhere.
    auto inside = [&](int64_t i, int64_t j) {
        const int64_t sx = int64_t(x) + i, sy = int64_t(y) + j;
        return pixels != nullptr && sx >= 0 && sy >= 0 && sx < sw && sy < sh;
    };
    auto at = [&](int64_t i, int64_t j) { return pixels[(int64_t(y) + j) * sw + int64_t(x) + i]; };

    // Taken with malloc because FreeFrames releases it with free.
    auto* raster = static_cast<GifByteType*>(std::malloc(size_t(count)));
    if (raster == nullptr) return -1;
    std::memset(raster, w->gif->SBackGroundColor, size_t(count));
    ColorMapObject* local = nullptr;
    if (samplingFactor <= 0) {
        for (int64_t j = 0; j < height; ++j) {
            for (int64_t i = 0; i < width; ++i) {
                if (!inside(i, j)) continue;
                const uint32_t p = at(i, j);
                raster[j * width + i] = Gif_FixedPaletteIndex(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
            }
        }
    } else {
        // Training takes a 32-bit count and needs at least 503 pixels: 22 by 22 is 484 and
        // refused, 23 by 22 is 506 and accepted. The fixed palette has no such minimum.
        if (count < kNeuQuantMinPixels || count > INT32_MAX) {
            std::free(raster);
            if (count < kNeuQuantMinPixels) Error_Raise("Gif too small");
            return -1;
        }
        // Pixels outside the source are black here, where the fixed palette path leaves the
        // background index.
        std::vector<uint32_t> frame(size_t(count), 0);
        for (int64_t j = 0; j < height; ++j) {
            for (int64_t i = 0; i < width; ++i) {
                if (inside(i, j)) frame[size_t(j * width + i)] = at(i, j);
            }
        }
        auto* nq = new NeuQuant;
        NeuQuant_Init(nq, frame.data(), static_cast<int32_t>(count), samplingFactor);
        NeuQuant_Learn(nq);
        NeuQuant_BuildIndex(nq);
        GifColorType colours[256];
        for (int k = 0; k < 256; ++k) {
            // The map holds blue, green, red, so the columns are swapped. Keeping the sorted order
            // makes a lookup result directly usable as a palette index.
            colours[k].Red = static_cast<GifByteType>(nq->colourMap[k][2]);
            colours[k].Green = static_cast<GifByteType>(nq->colourMap[k][1]);
            colours[k].Blue = static_cast<GifByteType>(nq->colourMap[k][0]);
        }
        local = GifMakeMapObject(256, colours);
        for (int64_t n = 0; n < count; ++n) {
            const uint32_t p = frame[size_t(n)];
            raster[n] = static_cast<GifByteType>(
                NeuQuant_Lookup(nq, int32_t((p >> 16) & 0xFF), int32_t((p >> 8) & 0xFF), int32_t(p & 0xFF)));
        }
        delete nq;
    }

    // The frame is made in the record's own list and filled there: giflib
    // frees its raster, map and blocks with the record.
    SavedImage* image = GifMakeSavedImage(w->gif, nullptr);
    if (image == nullptr) {
        std::free(raster);
        // The record has not taken over the raster and the map at this point, so both are still
        // freed here. The map is null for a fixed palette frame.
        GifFreeMapObject(local);
        return -1;
    }
    image->ImageDesc.Left = 0;
    image->ImageDesc.Top = 0;
    image->ImageDesc.Width = static_cast<int>(width);
    image->ImageDesc.Height = static_cast<int>(height);
    image->ImageDesc.Interlace = false;
    image->ImageDesc.ColorMap = local;
    // From here the record owns the raster, and FreeFrames releases it.
    image->RasterBits = raster;
    static const GifByteType kNetscape[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1 followed by a 16-bit loop count, where 0 means repeat without end.
    static const GifByteType kLoopForever[3] = {1, 0, 0};
    GraphicsControlBlock control;
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    // GIF delays are in hundredths of a second: 10 shows the frame for a tenth of a second.
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    // Blocks are written in the order they are added, so the loop bytes must directly follow this
    // one, and the graphics control must come before the image it applies to. giflib copies the
    // bytes, so the local array may go out of scope.
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, 11,
                         const_cast<GifByteType*>(kNetscape));
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, 3,
                         const_cast<GifByteType*>(kLoopForever));
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                         static_cast<unsigned int>(controlLength), controlBytes);
    return 0;
}

// Closes the handle whether or not the writing succeeds. A returned buffer belongs to the caller;
// null means a bad handle, a failed write or no output.
IBuffer* Gif_Finish(int32_t handle) {
    using namespace function_gif;
    GifWriter* w = Writer(handle);
    if (w == nullptr) return nullptr;
    g_GifFiles[size_t(handle)] = nullptr;
    IBuffer* out = w->out;
    const bool ok = WriteWhole(w->gif);
    delete w;
    if (!ok || out->m_UsedSize == 0) {
        delete out;
        return nullptr;
    }
    return out;
}

// Discards GIFs that were never finished; every handle is invalid afterwards.
void Gif_FreeAll() {
    using namespace function_gif;
    for (GifWriter*& w : g_GifFiles) {
        if (w == nullptr) continue;
        // Must come before the close, after which the record can no longer be reached.
        FreeFrames(w->gif);
        int error = 0;
        EGifCloseFile(w->gif, &error);
        // The close still writes the trailer byte into this buffer, so it is deleted only
        // afterwards.
        delete w->out;
        delete w;
        w = nullptr;
    }
    g_GifFiles.clear();
}

// --- builtins ---------------------------------------------------------------------------

namespace function_gif {

void F_GifOpen(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Set first, so every early return reports failure.
    RValue_SetReal(&result, -1.0);
    if (argc < 2) {
        Error_Raise("gif_open: must specify dimensions for gif");
        return;
    }
    const int32_t width = Arg_GetInt32(argc, args, 0);
    const int32_t height = Arg_GetInt32(argc, args, 1);
    const bool hasColour = argc >= 3;
    const uint32_t colour = hasColour ? Arg_GetUInt32(argc, args, 2) : 0;
    RValue_SetReal(&result, Gif_Open(width, height, hasColour, colour));
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    if (Writer(handle) == nullptr) return;
    const int32_t surface = static_cast<int32_t>(Arg_GetRefValue(argc, args, 1, kRefTypeSurface, false));
    const GifSurfaceHooks& h = g_GifSurfaceHooks;
    // The surface functions arrive as hooks; while a required one is unset no surface can be read,
    // and the result stays -1.
    if (h.exists == nullptr || h.format == nullptr || h.width == nullptr || h.height == nullptr ||
        h.read == nullptr || !h.exists(surface)) {
        return;
    }
    const uint32_t format = h.format(surface);
    if (format != kSurfaceFormatRGBA8) {
        const char* name = h.formatName != nullptr ? h.formatName(format) : nullptr;
        const char* wanted = h.formatName != nullptr ? h.formatName(kSurfaceFormatRGBA8) : nullptr;
        g_DebugConsole->Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                               name != nullptr ? name : "", wanted != nullptr ? wanted : "");
        return;
    }
    const int32_t delay = Arg_GetInt32(argc, args, 2);
    int32_t x = 0, y = 0;
    // The offset is read only when both coordinates are given; a lone x is ignored.
    if (argc >= 5) {
        x = Arg_GetInt32(argc, args, 3);
        y = Arg_GetInt32(argc, args, 4);
    }
    int32_t factor = 10;
    if (argc >= 6) {
        // Maps the quality argument to a sampling factor: 0 uses the fixed palette, 1 samples one
        // pixel in 30, 2 one in 10 and 3 every pixel. Other values behave like 2.
        switch (Arg_GetInt32(argc, args, 5)) {
            case 0: factor = 0; break;
            case 1: factor = 30; break;
            case 2: factor = 10; break;
            case 3: factor = 1; break;
            default: factor = 10; break;
        }
    }
    const int32_t sw = h.width(surface), sh = h.height(surface);
    // An empty surface adds no frame but still answers 0, as does a failed read below.
    if (sw <= 0 || sh <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    std::vector<uint32_t> pixels(size_t(sw) * size_t(sh));
    if (!h.read(surface, pixels.data(), sw, sh)) {  // the frame is dropped
        RValue_SetReal(&result, 0.0);
        return;
    }
    RValue_SetReal(&result, Gif_AddFrame(handle, pixels.data(), sw, sh, delay, x, y, factor));
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    if (Writer(handle) == nullptr) return;
    const char* name = Arg_GetString(argc, args, 1);
    // The handle is gone after this call, so a save that fails cannot be repeated with it.
    IBuffer* out = Gif_Finish(handle);
    if (out == nullptr) return;
    const bool saved = out->Save(name, 0, out->m_UsedSize);
    delete out;
    RValue_SetReal(&result, saved ? 0.0 : -1.0);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    // Without the buffer table the writer is kept: nothing could own the bytes.
    if (Writer(handle) == nullptr || g_BufferTableAdd == nullptr) return;
    IBuffer* out = Gif_Finish(handle);
    if (out == nullptr) return;
    // With a valid id the table holds the buffer; a negative one means it was not taken, and it is
    // deleted here.
    const int32_t id = g_BufferTableAdd(out);
    if (id < 0) {
        delete out;
        return;
    }
    RValue_SetReal(&result, id);
}

}  // namespace function_gif

void Builtins_RegisterGif() {
    using namespace function_gif;
    Function_Add("gif_open", F_GifOpen, -1, 0);
    Function_Add("gif_add_surface", F_GifAddSurface, 3, 0);
    Function_Add("gif_save", F_GifSave, 2, 0);
    Function_Add("gif_save_buffer", F_GifSaveBuffer, 1, 0);
}
