// 32-bit bitmaps for sprites built, edited or saved at run time
// (CBitmap32), the image interface frames arrive through (IBitmap, whose one
// implementation TBitmap holds a DIB-shaped image block), and BitmapLoader,
// which hands such images out one frame at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Image block: 8 unused bytes, u32 pixel offset (from the block start; 52 in
// blocks made here), a 40-byte bitmap-info header, then pitch x height bytes.
constexpr uint32_t kBitmapPixelOffset = 52;
constexpr uint32_t kBitmapInfoOffset = 12;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int width) = 0;
    virtual int GetWidth() = 0;
    virtual void SetHeight(int height) = 0;
    virtual int GetHeight() = 0;
    virtual void SetFormat(uint32_t format) = 0;
    virtual uint32_t GetFormat() = 0;
    // Gives the address of the row and the pitch; returns the pixel start.
    virtual uint8_t* Lock(int row, uint8_t** rowAddress, int* pitch) = 0;
    virtual void Unlock() = 0;
    virtual void CopyFrom(IBitmap* other) = 0;
    virtual void Release() = 0;
    virtual uint64_t GetUserValue() = 0;
    // Uses the block in place and owns it; false (block untouched) when its
    // header does not describe pixels inside it.
    virtual bool AttachBlock(uint8_t* block, size_t size) = 0;
};

// Formats 1..7: 1, 4, 8, 15, 16, 24, 32 bits a pixel (any other: 32).
class TBitmap : public IBitmap {
public:
    ~TBitmap() override;
    void SetWidth(int width) override;
    int GetWidth() override { return m_width; }
    void SetHeight(int height) override;
    int GetHeight() override { return m_height; }
    void SetFormat(uint32_t format) override;
    uint32_t GetFormat() override { return m_format; }
    uint8_t* Lock(int row, uint8_t** rowAddress, int* pitch) override;
    void Unlock() override {}
    void CopyFrom(IBitmap* other) override;
    void Release() override;
    uint64_t GetUserValue() override { return m_userValue; }
    bool AttachBlock(uint8_t* block, size_t size) override;
    // Rows rounded up to whole 4-byte words.
    void UpdatePitch();

    uint8_t* m_block = nullptr;
    uint64_t m_userValue = 0;
    uint8_t* m_pixelStart = nullptr;
    size_t m_blockSize = 0;
    uint32_t m_format = 7;
    int m_width = 0, m_height = 0;
    int m_pitch = 0;
    int m_changeCounter = -1;
};

// An empty TBitmap: format 7, size 0, no block.
TBitmap* TBitmap_New();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool Reserved() = 0;  // answers false
    virtual uint32_t GetFrameCount() = 0;
    virtual IBitmap* GetFrame(uint32_t index) = 0;
};

class BitmapLoader : public IBitmapLoader {
public:
    ~BitmapLoader() override;
    bool Reserved() override { return false; }
    uint32_t GetFrameCount() override { return m_imageCount; }
    // A new TBitmap on a copy of the block; null at or past the count.
    IBitmap* GetFrame(uint32_t index) override;

    uint8_t* m_block = nullptr;
    size_t m_blockSize = 0;
    uint32_t m_imageCount = 0;
    uint32_t m_one = 1;
};

// One 32-bit image of width x height pixels copied from pixels; null when a
// side is not positive.
BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height);

class CBitmap32 {
public:
    // Filled with the colour (red in its lowest byte); sides at least 1.
    CBitmap32(int width, int height, uint32_t colour);
    // keepAlpha: a 32-bit copy (format 7 only); else the converting form.
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    CBitmap32(const CBitmap32& other);
    // The rectangle's rows; invalid unless it lies inside a valid source.
    CBitmap32(const CBitmap32& source, int x, int y, int width, int height);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    uint32_t* GetData(int* length) const {
        if (length) *length = m_length;
        return m_pixels;
    }
    bool IsValid() const { return m_valid != 0; }
    // Left, top, right, bottom of the pixels with non-zero alpha; all 0 for
    // none, an invalid or an empty bitmap.
    void GetOpaqueBounds(float* bounds) const;
    // Null when invalid; a format-7 TBitmap with each pixel's bytes in memory
    // order.
    TBitmap* ToTBitmap() const;
    void SetAlphaFromBrightness(const CBitmap32& other);
    // Nearest-pixel resampling.
    void Resize(int width, int height);

    uint8_t m_valid = 0;
    int m_width = 0, m_height = 0;
    int m_length = 0;
    uint32_t* m_pixels = nullptr;

private:
    void Allocate(int width, int height);
    void ConvertFrom(IBitmap* bitmap);
    void Copy32From(IBitmap* bitmap);
    void ApplyOptions(bool removeBackground, bool smooth);
};
