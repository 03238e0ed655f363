// JPEG decoding through libjpeg over bytes in memory. Library errors return
// to the caller instead of ending the process, and the source ends at the
// data's end: running out of data is a failure, never a wait for more.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "runner/Graphics/Image.h"
#include "runner/Platform/MemoryManager.h"

namespace image_jpeg_cpp {

// Decodes JPEG bytes to a block of four bytes per pixel, or only reports the size. ReadJPEG and
// JPEG_ReadHeader both run Decode, which hooks libjpeg up to an error manager and a memory source
// on its own stack. A library error jumps from ErrorExit back into Decode, which frees what it
// holds. Running out of bytes does not jump: FillInput raises the exhausted flag, and Decode tests
// it after the header and again after the last row.
struct ErrorManager {
    // Must stay the first member: ErrorExit casts cinfo->err, which points here, back to the whole
    // ErrorManager.
    jpeg_error_mgr standard;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this lands in Decode's setjmp with the
// value 1.
void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void SilentMessage(j_common_ptr) {}

struct MemorySource {
    // Must stay first, because FillInput and SkipInput cast cinfo->src back to MemorySource.
    jpeg_source_mgr manager;
    bool exhausted;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
// The whole buffer was offered at once: asking for more means the data ran
// out. An end-of-image marker stops the decoder and the run is marked failed.
boolean FillInput(j_decompress_ptr cinfo) {
    MemorySource* s = reinterpret_cast<MemorySource*>(cinfo->src);
    s->exhausted = true;
    s->manager.next_input_byte = kEndOfImage;
    s->manager.bytes_in_buffer = 2;
    // TRUE means bytes are available. FALSE would suspend the decoder as if more input could
    // arrive later.
    return TRUE;
}
void SkipInput(j_decompress_ptr cinfo, long count) {
    MemorySource* s = reinterpret_cast<MemorySource*>(cinfo->src);
    if (count <= 0) return;
    // With 4 bytes left, a skip of 10 goes to FillInput and leaves only the two marker bytes. A
    // skip of exactly 4 leaves zero bytes, and the next read calls FillInput.
    if (static_cast<size_t>(count) > s->manager.bytes_in_buffer) {
        s->manager.bytes_in_buffer = 0;
        FillInput(cinfo);
        return;
    }
    s->manager.next_input_byte += count;
    s->manager.bytes_in_buffer -= static_cast<size_t>(count);
}
void TermSource(j_decompress_ptr) {}

// Copies nothing: the bytes and the source must both outlive the decompressor's use of them.
void JPEG_MemorySource(j_decompress_ptr cinfo, MemorySource* source, const uint8_t* bytes, size_t size) {
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInput;
    source->manager.skip_input_data = SkipInput;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.next_input_byte = bytes;
    source->manager.bytes_in_buffer = size;
    source->exhausted = false;
    cinfo->src = &source->manager;
}

// Most memory libjpeg may take for one image (coefficient buffers of
// progressive images included).
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;

// Decodes (or, with header only, sizes) one image. Null on failure.
uint8_t* Decode(const void* bytes, size_t size, int* width, int* height, bool headerOnly, bool* ok) {
    *ok = false;
    if (bytes == nullptr || size < 3) return nullptr;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    MemorySource source;
    // Both pointers change after setjmp and are read after a longjmp. Without volatile their
    // values would be indeterminate there.
    uint8_t* volatile out = nullptr;
    uint8_t* volatile row = nullptr;
    cinfo.err = jpeg_std_error(&err.standard);
    err.standard.error_exit = ErrorExit;
    err.standard.output_message = SilentMessage;
    // Set before jpeg_create_decompress, which can itself raise an error. On this path *ok is
    // still false and the sizes are unwritten.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        VN_FREE(out);
        VN_FREE(row);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    JPEG_MemorySource(&cinfo, &source, static_cast<const uint8_t*>(bytes), size);
    int header = jpeg_read_header(&cinfo, TRUE);
    for (int tries = 0; header == JPEG_HEADER_TABLES_ONLY && tries < 64; ++tries)
        header = jpeg_read_header(&cinfo, TRUE);
    if (header != JPEG_HEADER_OK || source.exhausted) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Fills in the output size and component count without starting decompression, so the
    // header-only path costs no pixel work.
    jpeg_calc_output_dimensions(&cinfo);
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide ||
        (components != 1 && components != 3 && components != 4)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Null is returned here on success too, so *ok is the only sign of the outcome.
    if (headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        *width = w;
        *height = h;
        *ok = true;
        return nullptr;
    }
    jpeg_start_decompress(&cinfo);
    // The cast comes first so that the whole product is computed in size_t and not in int.
    out = static_cast<uint8_t*>(VN_ALLOC(static_cast<size_t>(w) * h * 4, false));
    row = static_cast<uint8_t*>(VN_ALLOC(static_cast<size_t>(w) * components, false));
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const JDIMENSION y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        uint8_t* d = out + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, d += 4) {
            const uint8_t* s = row + static_cast<size_t>(x) * components;
            if (components == 1) {
                d[0] = d[1] = d[2] = s[0];
                d[3] = 255;
            } else if (components == 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            } else {
                std::memcpy(d, s, 4);
            }
        }
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height;
    // libjpeg raises an error if finish is called with rows still unread, so an incomplete image
    // is only destroyed.
    if (complete) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    VN_FREE(row);
    // libjpeg can fill missing data with made-up pixels and still deliver every row, so a full row
    // count is not enough. The test follows jpeg_finish_decompress, which reads on to the end
    // marker and may exhaust the source itself.
    if (!complete || source.exhausted) {
        VN_FREE(out);
        return nullptr;
    }
    *width = w;
    *height = h;
    *ok = true;
    return out;
}

}  // namespace image_jpeg_cpp

// The flag is dropped because, with pixels asked for, a null result already means failure. The
// caller owns the returned block.
uint8_t* ReadJPEG(const void* bytes, size_t size, int* width, int* height) {
    bool ok;
    return image_jpeg_cpp::Decode(bytes, size, width, height, false, &ok);
}

bool JPEG_ReadHeader(const void* bytes, size_t size, int* width, int* height) {
    bool ok;
    image_jpeg_cpp::Decode(bytes, size, width, height, true, &ok);
    return ok;
}
