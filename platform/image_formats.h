// What the five image formats of platform/image.h share: their entries (image.cpp dispatches to them) and the
// growing output block of the encoders. Their libraries are loaded on first use (platform/library.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/image.h"
#include "platform/library.h"

namespace zol::platform {

bool png_size(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool png_decode(const uint8_t* data, size_t size, uint32_t* pixels, uint32_t width, uint32_t height);
bool png_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool jpeg_size(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool jpeg_decode(const uint8_t* data, size_t size, uint32_t* pixels, uint32_t width, uint32_t height);
bool jpeg_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool gif_size(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool gif_decode(const uint8_t* data, size_t size, uint32_t* pixels, uint32_t width, uint32_t height);
bool gif_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool tiff_size(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool tiff_decode(const uint8_t* data, size_t size, uint32_t* pixels, uint32_t width, uint32_t height);
bool tiff_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool bmp_size(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool bmp_decode(const uint8_t* data, size_t size, uint32_t* pixels, uint32_t width, uint32_t height);
bool bmp_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);

// A growing block of the C allocator that encoders write into: a failed growth sets `failed` and later
// writes are dropped, so a library's write callback never meets an exception.
struct ByteSink {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool failed = false;
};
bool sink_write(ByteSink* sink, const void* bytes, size_t n);
// Hands the bytes over (true) or frees them when the sink failed (false).
bool sink_finish(ByteSink* sink, EncodedImage* out);

}  // namespace zol::platform
