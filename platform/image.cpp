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

// The most pixels one byte of a file of the format can stand for; 0 when the format sets no bound.
uint64_t pixels_per_byte(ImageFormat format, const uint8_t* d, size_t n) {
    switch (format) {
        // Deflate expands a byte at most 1032 times, and a 1-bit pixel is an eighth of a byte: 8256.
        case ImageFormat::png: return uint64_t(1) << 14;
        // Uncompressed: 1-bit pixels at the most; the reader checks the rows are all there.
        case ImageFormat::bmp: return 8;
        // A 12-bit code gives at most 4096 pixels: 2731 a byte. The whole screen counts, not the first frame.
        case ImageFormat::gif: return uint64_t(1) << 12;
        // A Fax-coded (CCITT) row of up to 65,535 white pixels may take one bit.
        case ImageFormat::tiff: return uint64_t(1) << 19;
        case ImageFormat::jpeg:
            // Huffman coding spends a bit at least on each 8x8 block, which covers at most 32 x 32 pixels when
            // its component is subsampled four times: 8192. Arithmetic coding (frame markers C9 to CB and CD
            // to CF) can spend far less, and is left to the budget alone.
            for (size_t at = 2; at + 4 <= n && d[at] == 0xFF;) {
                uint8_t marker = d[at + 1];
                if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                    return marker >= 0xC9 ? 0 : uint64_t(1) << 13;
                }
                at += 2 + (size_t(d[at + 2]) << 8 | d[at + 3]);
            }
            return uint64_t(1) << 13;
        case ImageFormat::unknown: break;
    }
    return 0;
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
    uint64_t pixels = uint64_t(w) * h, per_byte = pixels_per_byte(format, data, size);
    if (!reader || pixels == 0 || pixels > IMAGE_MAX_PIXELS || (per_byte && pixels > uint64_t(size) * per_byte)) {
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
