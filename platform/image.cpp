// Image files: the format of a signature and the dispatch to each format's decoder and encoder; the growing
// output block encoders write into. The codec libraries are loaded each on its first use, so that a run that
// never touches an image binds none of their symbols.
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

bool image_size(ImageFormat format, const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    switch (format) {
        case ImageFormat::png: return png_size(data, size, width, height);
        case ImageFormat::jpeg: return jpeg_size(data, size, width, height);
        case ImageFormat::bmp: return bmp_size(data, size, width, height);
        case ImageFormat::gif: return gif_size(data, size, width, height);
        case ImageFormat::tiff: return tiff_size(data, size, width, height);
        case ImageFormat::unknown: break;
    }
    return false;
}

bool image_decode(ImageFormat format, const uint8_t* data, size_t size, uint32_t* pixels, uint32_t width,
                  uint32_t height) {
    switch (format) {
        case ImageFormat::png: return png_decode(data, size, pixels, width, height);
        case ImageFormat::jpeg: return jpeg_decode(data, size, pixels, width, height);
        case ImageFormat::bmp: return bmp_decode(data, size, pixels, width, height);
        case ImageFormat::gif: return gif_decode(data, size, pixels, width, height);
        case ImageFormat::tiff: return tiff_decode(data, size, pixels, width, height);
        case ImageFormat::unknown: break;
    }
    return false;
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
