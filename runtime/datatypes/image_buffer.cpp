// Image records: the buffer behind every image! value, with its master pixels (straight BGRA) and, on demand,
// a premultiplied drawing copy; making images from channels and from memory; copy, crop, scale and flip;
// the rules that keep the two copies in step; the GUI's cache and its collector rule; encoding and decoding
// files through the platform's codecs.
#include <cstring>
#include <string>

#include "platform/image.h"
#include "platform/platform.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/exits.h"
#include "runtime/externals.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/output.h"

namespace zol {

namespace {

constexpr uint32_t HEADER_BYTES = sizeof(ImageRecord);
static_assert(HEADER_BYTES % 4 == 0);

uint32_t record_width(const ImageRecord* r) { return r->size & 0xFFFF; }
uint32_t record_height(const ImageRecord* r) { return r->size >> 16; }
size_t record_count(const ImageRecord* r) { return size_t(record_width(r)) * record_height(r); }

uint32_t* pixels_of(uint32_t node) { return reinterpret_cast<uint32_t*>(node_series(node)->head_ptr()); }

// Straight and premultiplied alpha, word by word (B, G, R scaled by opacity / 255, rounded).
inline uint32_t premultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto scale = [a](uint32_t c) {
        uint32_t t = c * a + 128;
        return ((t >> 8) + t) >> 8;
    };
    return scale(p & 0xFF) | scale((p >> 8) & 0xFF) << 8 | scale((p >> 16) & 0xFF) << 16 | a << 24;
}
inline uint32_t unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255 || a == 0) return p;
    auto scale = [a](uint32_t c) {
        uint32_t v = (c * 255 + a / 2) / a;
        return v > 255 ? 255u : v;
    };
    return scale(p & 0xFF) | scale((p >> 8) & 0xFF) << 8 | scale((p >> 16) & 0xFF) << 16 | a << 24;
}

// The master from the drawing copy, in place (the master's room is always there).
void rebuild_master(uint32_t node) {
    ImageRecord* r = image_record(node);
    uint32_t* master = pixels_of(node);
    const auto* drawing = reinterpret_cast<const uint32_t*>(node_series(r->drawing)->head_ptr());
    bool premultiplied = r->flags & IMAGE_DRAWING_PREMULTIPLIED;
    for (size_t i = 0, n = record_count(r); i < n; i++) master[i] = premultiplied ? unpremultiply(drawing[i]) : drawing[i];
    r->flags |= IMAGE_MASTER_VALID;
}

void release_cache(ImageRecord* r) {
    if (r->cache != EXT_END) r->cache = externals_remove(r->cache, true);
}

// The collector's hook for a record: its buffer, the drawing copy, and the cache, which lives on only when
// it was used since the last collection.
void mark_image(uint32_t node) {
    if (!gc_mark_series(node)) return;
    ImageRecord* r = image_record(node);
    if (r->drawing) gc_mark_series(r->drawing);
    if (r->cache == EXT_END) return;
    if (!(r->flags & IMAGE_CACHE_USED)) {
        release_cache(r);
        return;
    }
    externals_mark(r->cache, nullptr);
    r->flags &= ~IMAGE_CACHE_USED;
}

}  // namespace

ImageRecord* image_record(uint32_t node) { return reinterpret_cast<ImageRecord*>(node_series(node)->data()); }

void image_records_init() { gc_keep_push({.name = "image records", .mark_image = mark_image}); }

uint32_t image_record_make(uint32_t width, uint32_t height) {
    ZOL_ASSERT(width > 0 && height > 0 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE);
    uint64_t count = uint64_t(width) * height;
    uint32_t node = series_alloc(HEADER_BYTES / 4 + count, 4, int32_t(HEADER_BYTES));
    Series* s = node_series(node);
    s->tail = s->head + uint32_t(count * 4);
    *image_record(node) = ImageRecord{IMAGE_MASTER_VALID | IMAGE_DRAWING_STALE, image_size_word(width, height), 0, EXT_END};
    return node;
}

uint32_t* image_master(uint32_t node) {
    ImageRecord* r = image_record(node);
    if (r->flags & IMAGE_DRAWING_CHANGED) r->flags &= ~(IMAGE_DRAWING_CHANGED | IMAGE_MASTER_VALID);
    if (!(r->flags & IMAGE_MASTER_VALID)) rebuild_master(node);
    return pixels_of(node);
}

uint32_t* image_master_for_write(uint32_t node) {
    uint32_t* pixels = image_master(node);
    image_record(node)->flags |= IMAGE_DRAWING_STALE;
    return pixels;
}

Cell* image_make_at(Cell* cell, uint32_t record) {
    if (!record) return image_make_empty(cell, 0, 0);
    *cell = Cell{TYPE_IMAGE, 0, record, image_record(record)->size};
    return cell;
}

Cell* image_make_empty(Cell* cell, uint32_t width, uint32_t height) {
    *cell = Cell{TYPE_IMAGE, 0, 0, image_size_word(width, height)};
    return cell;
}

uint32_t image_create(uint32_t width, uint32_t height, const Cell* rgb_cell, const Cell* alpha_cell, const Cell* colour) {
    if (width == 0 || height == 0) return 0;
    GcRoot rgb_keep(rgb_cell ? *rgb_cell : g_none_value), alpha_keep(alpha_cell ? *alpha_cell : g_none_value);
    uint32_t node = image_record_make(width, height);
    uint32_t* p = pixels_of(node);
    size_t count = size_t(width) * height;
    if (colour) {
        uint32_t pixel = pixel_of_tuple(colour);
        for (size_t i = 0; i < count; i++) p[i] = pixel;
        return node;
    }
    // The channels' bytes are read once the record is made: its allocation may have collected.
    uint32_t rgb_length = 0, alpha_length = 0;
    const uint8_t* rgb = rgb_cell ? binary_head(rgb_keep.get(), &rgb_length) : nullptr;
    const uint8_t* alpha = alpha_cell ? binary_head(alpha_keep.get(), &alpha_length) : nullptr;
    size_t triples = rgb ? rgb_length / 3 : 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t r = 255, g = 255, b = 255;
        if (i < triples) {
            r = rgb[i * 3];
            g = rgb[i * 3 + 1];
            b = rgb[i * 3 + 2];
        }
        p[i] = pixel_of_rgba(r, g, b, alpha && i < alpha_length ? alpha[i] : 0);
    }
    return node;
}

uint32_t image_from_memory(uint32_t width, uint32_t height, uint32_t stride, const uint32_t* pixels) {
    if (width == 0 || height == 0) return 0;
    if (stride == 0) stride = width * 4;
    uint32_t node = image_record_make(width, height);
    uint32_t* p = pixels_of(node);
    for (uint32_t y = 0; y < height; y++) {
        std::memcpy(p + size_t(y) * width, reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * stride, size_t(width) * 4);
    }
    return node;
}

uint32_t image_get_drawing(const Cell* image, bool premultiplied) {
    uint32_t node = series_node(image);
    if (!node) return 0;
    ImageRecord* r = image_record(node);
    bool current = r->drawing && !(r->flags & IMAGE_DRAWING_STALE) &&
                   bool(r->flags & IMAGE_DRAWING_PREMULTIPLIED) == premultiplied;
    if (current) return r->drawing;
    GcRoot keep(*image);
    image_master(node);  // drawn-on pixels reach the master before the copy is made again
    size_t count = record_count(image_record(node));
    uint32_t drawing = series_alloc(count, 4, 0);
    node_series(drawing)->tail = node_series(drawing)->head + uint32_t(count * 4);
    r = image_record(node);
    const uint32_t* master = pixels_of(node);
    auto* copy = reinterpret_cast<uint32_t*>(node_series(drawing)->head_ptr());
    for (size_t i = 0; i < count; i++) copy[i] = premultiplied ? premultiply(master[i]) : master[i];
    r->drawing = drawing;
    release_cache(r);  // it showed the old copy
    r->flags = (r->flags & ~(IMAGE_DRAWING_STALE | IMAGE_DRAWING_WRITABLE | IMAGE_DRAWING_PREMULTIPLIED)) |
               (premultiplied ? IMAGE_DRAWING_PREMULTIPLIED : 0);
    return drawing;
}

uint32_t image_make_writable(const Cell* image) {
    uint32_t drawing = image_get_drawing(image, true);
    if (!drawing) return 0;
    ImageRecord* r = image_record(series_node(image));
    r->flags = (r->flags & ~IMAGE_MASTER_VALID) | IMAGE_DRAWING_WRITABLE | IMAGE_DRAWING_PREMULTIPLIED;
    return drawing;
}

void image_drop_cache(const Cell* image) {
    if (!series_node(image)) return;
    ImageRecord* r = image_record(series_node(image));
    r->flags |= IMAGE_DRAWING_CHANGED;
    release_cache(r);
}

uint32_t image_get_cache(const Cell* image) {
    if (!series_node(image)) return EXT_END;
    ImageRecord* r = image_record(series_node(image));
    r->flags |= IMAGE_CACHE_USED;
    return r->cache;
}

void image_set_cache(const Cell* image, uint32_t slot) {
    if (!series_node(image)) return;
    ImageRecord* r = image_record(series_node(image));
    if (r->cache != slot) release_cache(r);
    r->cache = slot;
    r->flags |= IMAGE_CACHE_USED;
}

void image_delete(const Cell* image) {
    uint32_t node = series_node(image);
    if (!node) return;
    image_master(node);  // what was drawn stays in the master
    ImageRecord* r = image_record(node);
    release_cache(r);
    r->drawing = 0;
    r->flags = IMAGE_MASTER_VALID | IMAGE_DRAWING_STALE;
}

Cell* image_copy_at(const Cell* image, Cell* out) {
    return image_crop_at(image, out, 0, 0, image_width(image), image_height(image));
}

Cell* image_crop_at(const Cell* image, Cell* out, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    uint32_t source = series_node(image);
    if (!source || width == 0 || height == 0) return image_make_empty(out, 0, 0);
    GcRoot keep(*image);
    uint32_t node = image_record_make(width, height);
    uint32_t from_width = image_width(keep.get());
    const uint32_t* from = image_master(source);
    uint32_t* to = pixels_of(node);
    for (uint32_t row = 0; row < height; row++) {
        std::memcpy(to + size_t(row) * width, from + size_t(y + row) * from_width + x, size_t(width) * 4);
    }
    return image_make_at(out, node);
}

Cell* image_scale(const Cell* image, Cell* out, uint32_t width, uint32_t height) {
    uint32_t source = series_node(image);
    if (!source || width == 0 || height == 0) return image_make_empty(out, width, height);
    GcRoot keep(*image);
    uint32_t node = image_record_make(width, height);
    uint32_t w = image_width(keep.get()), h = image_height(keep.get());
    const uint32_t* from = image_master(source);
    uint32_t* to = pixels_of(node);
    // Nearest neighbour: each new pixel takes the source pixel its centre falls on.
    for (uint32_t row = 0; row < height; row++) {
        uint32_t sy = uint32_t((uint64_t(row) * 2 + 1) * h / (uint64_t(height) * 2));
        for (uint32_t col = 0; col < width; col++) {
            uint32_t sx = uint32_t((uint64_t(col) * 2 + 1) * w / (uint64_t(width) * 2));
            to[size_t(row) * width + col] = from[size_t(sy) * w + sx];
        }
    }
    return image_make_at(out, node);
}

Cell* image_flip_vertical(const Cell* image, Cell* out) {
    uint32_t source = series_node(image);
    if (!source) return image_make_empty(out, image_width(image), image_height(image));
    GcRoot keep(*image);
    uint32_t w = image_width(keep.get()), h = image_height(keep.get());
    uint32_t node = image_record_make(w, h);
    const uint32_t* from = image_master(source);
    uint32_t* to = pixels_of(node);
    for (uint32_t row = 0; row < h; row++) std::memcpy(to + size_t(row) * w, from + size_t(h - 1 - row) * w, size_t(w) * 4);
    return image_make_at(out, node);
}

// --- files

namespace {

// Decodes an image file from its bytes, which stay in place meanwhile (a binary! held rooted, or a string
// of the C++ heap: nothing moves a buffer but its own growth). The header is read once, and gives the size:
// a side above 65,535 or more pixels than the decoders' budget is refused before any pixel buffer is made.
// False when the file does not decode: the caller raises its own error (a failed allocation raises
// no-memory here).
bool decode_bytes(const uint8_t* data, size_t size, Cell* out) {
    uint32_t width = 0, height = 0;
    struct Reader {
        platform::ImageReader* r;
        ~Reader() { platform::image_close(r); }
    } reader{platform::image_open(data, size, &width, &height)};
    if (!reader.r || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) return false;
    GcRoot made;
    image_make_at(made.get(), image_record_make(width, height));
    if (!platform::image_read(reader.r, pixels_of(series_node(made.get())))) return false;
    *out = *made;
    return true;
}

}  // namespace

Cell* image_decode_binary(const Cell* binary, Cell* out) {
    GcRoot keep(*binary);
    uint32_t size;
    const uint8_t* data = binary_head(keep.get(), &size);
    if (platform::image_format_of(data, size) == platform::ImageFormat::unknown) {
        set_none(out);
        return out;
    }
    if (!decode_bytes(data, size, out)) fire(ERR_ACCESS_BAD_MEDIA);
    return out;
}

Cell* image_load_file(const Cell* file, Cell* out) {
    set_unset(out);
    GcRoot keep(*file);
    std::string content;
    // A file that holds no image that decodes cannot be loaded, as one that cannot be read.
    if (!platform::read_whole_file(file_local_path(keep.get(), true), &content) ||
        !decode_bytes(reinterpret_cast<const uint8_t*>(content.data()), content.size(), out)) {
        fire(ERR_ACCESS_CANNOT_OPEN, keep.get());
    }
    return out;
}

Cell* image_decode(const Cell* value, Cell* out) {
    if (cell_is(value, TYPE_BINARY)) return image_decode_binary(value, out);
    return image_load_file(value, out);
}

Cell* image_encode(const Cell* image, platform::ImageFormat format, Cell* out) {
    if (format == platform::ImageFormat::unknown) {
        console_write_cstr("Cannot find image encoder\n");
        set_none(out);
        return out;
    }
    uint32_t node = series_node(image);
    if (image->w3 == 0) fire(ERR_ACCESS_BAD_MEDIA);
    if (!node) {
        binary_load_at(out, nullptr, 0);  // a width or height of 0: nothing to encode
        return out;
    }
    GcRoot keep(*image);
    platform::EncodedImage encoded;
    ImageRecord* r = image_record(node);
    if (!platform::image_encode(format, image_master(node), record_width(r), record_height(r), &encoded)) {
        fire(ERR_ACCESS_BAD_MEDIA);
    }
    struct Free {
        platform::EncodedImage* e;
        ~Free() { platform::image_free(e); }
    } free_later{&encoded};
    binary_load_at(out, encoded.data, encoded.size);
    return out;
}

}  // namespace zol
