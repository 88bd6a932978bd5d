// Image files: the format of a signature and the dispatch to each format's reader and encoder, with the
// pixel budget every reader keeps; the growing output block encoders write into. The codec libraries are
// loaded each on its first use, so that a run that never touches an image binds none of their symbols.
#include "platform/image.h"

#include <cstdlib>
#include <cstring>

#include "platform/image_formats.h"

namespace zol::platform {

ImageFormat image_format_of(const uint8_t* d, size_t n) {
    auto starts = [&](const char* text, size_t length) { return n >= length && std::memcmp(d, text, length) == 0; };
    if (starts("\x89PNG", 4)) return ImageFormat::png;
    if (starts("\xFF\xD8\xFF", 3)) return ImageFormat::jpeg;
    if (starts("BM", 2)) return ImageFormat::bmp;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageFormat::gif;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return ImageFormat::tiff;
    return ImageFormat::unknown;
}

struct ImageReader {
    ImageFormat format;
    void* state;
};

namespace {

void close_state(ImageFormat format, void* state) {
    switch (format) {
        case ImageFormat::png: png_close(state); break;
        case ImageFormat::jpeg: jpeg_close(state); break;
        case ImageFormat::bmp: bmp_close(state); break;
        case ImageFormat::gif: gif_close(state); break;
        case ImageFormat::tiff: tiff_close(state); break;
        case ImageFormat::unknown: break;
    }
}

}  // namespace

ImageReader* image_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    ImageFormat format = image_format_of(data, size);
    uint32_t w = 0, h = 0;
    void* state = nullptr;
    switch (format) {
        case ImageFormat::png: state = png_open(data, size, &w, &h); break;
        case ImageFormat::jpeg: state = jpeg_open(data, size, &w, &h); break;
        case ImageFormat::bmp: state = bmp_open(data, size, &w, &h); break;
        case ImageFormat::gif: state = gif_open(data, size, &w, &h); break;
        case ImageFormat::tiff: state = tiff_open(data, size, &w, &h); break;
        case ImageFormat::unknown: return nullptr;
    }
    if (!state) return nullptr;
    auto* reader = new_state<ImageReader>();
    if (!reader || w == 0 || h == 0 || uint64_t(w) * h > IMAGE_MAX_PIXELS) {
        close_state(format, state);
        free_state(reader);
        return nullptr;
    }
    *reader = ImageReader{format, state};
    *width = w;
    *height = h;
    return reader;
}

bool image_read(ImageReader* reader, uint32_t* pixels) {
    switch (reader->format) {
        case ImageFormat::png: return png_read(reader->state, pixels);
        case ImageFormat::jpeg: return jpeg_read(reader->state, pixels);
        case ImageFormat::bmp: return bmp_read(reader->state, pixels);
        case ImageFormat::gif: return gif_read(reader->state, pixels);
        case ImageFormat::tiff: return tiff_read(reader->state, pixels);
        case ImageFormat::unknown: break;
    }
    return false;
}

void image_close(ImageReader* reader) {
    if (!reader) return;
    close_state(reader->format, reader->state);
    free_state(reader);
}

bool image_encode(ImageFormat format, const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out) {
    *out = EncodedImage{};
    if (width == 0 || height == 0) return false;
    switch (format) {
        case ImageFormat::png: return png_encode(pixels, width, height, out);
        case ImageFormat::jpeg: return jpeg_encode(pixels, width, height, out);
        case ImageFormat::bmp: return bmp_encode(pixels, width, height, out);
        case ImageFormat::gif: return gif_encode(pixels, width, height, out);
        case ImageFormat::tiff: return tiff_encode(pixels, width, height, out);
        case ImageFormat::unknown: break;
    }
    return false;
}

void image_free(EncodedImage* image) {
    std::free(image->data);
    *image = EncodedImage{};
}

bool sink_write(ByteSink* sink, const void* bytes, size_t n) {
    if (sink->failed) return false;
    if (n > sink->capacity - sink->size) {
        size_t capacity = sink->capacity ? sink->capacity : 4096;
        while (capacity - sink->size < n) {
            if (capacity > (size_t(1) << 40)) {
                sink->failed = true;
                return false;
            }
            capacity *= 2;
        }
        auto* grown = static_cast<uint8_t*>(std::realloc(sink->data, capacity));
        if (!grown) {
            sink->failed = true;
            return false;
        }
        sink->data = grown;
        sink->capacity = capacity;
    }
    if (n) std::memcpy(sink->data + sink->size, bytes, n);
    sink->size += n;
    return true;
}

bool sink_finish(ByteSink* sink, EncodedImage* out) {
    if (sink->failed) {
        std::free(sink->data);
        *sink = ByteSink{};
        return false;
    }
    out->data = sink->data;
    out->size = sink->size;
    *sink = ByteSink{};
    return true;
}

}  // namespace zol::platform
