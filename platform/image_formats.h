// What the five image formats of platform/image.h share: their entries (image.cpp dispatches to them) and the
// growing output block of the encoders. Their libraries are loaded on first use (platform/library.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/image.h"
#include "platform/library.h"

namespace zol::platform {

// Each format's reader: *_open reads the header into a state of its own (null when it cannot), *_read
// decodes the first frame into the pixels, *_close frees the state.
void* png_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool png_read(void* state, uint32_t* pixels);
void png_close(void* state);
void* jpeg_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool jpeg_read(void* state, uint32_t* pixels);
void jpeg_close(void* state);
void* gif_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool gif_read(void* state, uint32_t* pixels);
void gif_close(void* state);
void* tiff_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool tiff_read(void* state, uint32_t* pixels);
void tiff_close(void* state);
void* bmp_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
bool bmp_read(void* state, uint32_t* pixels);
void bmp_close(void* state);
bool png_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool jpeg_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool gif_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool tiff_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
bool bmp_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);

// A reader's state: a block of the C allocator holding a T made in place (the libraries' structures that
// live in it are plain data), or null when memory runs out; freed with free_state.
template <typename T>
T* new_state() {
    void* block = std::calloc(1, sizeof(T));
    return block ? new (block) T() : nullptr;
}
template <typename T>
void free_state(T* state) {
    if (!state) return;
    state->~T();
    std::free(state);
}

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
