// image! values: a position (the head, a 0-based pixel index in row-major order) in a bitmap of a fixed width
// and height. Word 1 is the head, word 2 the node of the image record (0 for an image without pixels), word 3
// the size, height << 16 | width. The language sees a pixel as the tuple R.G.B.A whose A is transparency
// (0 opaque); the record stores opacity (255 opaque), so reads and writes turn one into the other.
//
// The record (image_buffer.cpp) is one collector buffer: a small header, then the master pixels, 32-bit
// words with the bytes B, G, R and opacity (straight alpha) and no gaps between rows. The drawing copy, made
// on demand for drawing and for the GUI, is a second buffer with premultiplied alpha (Cairo's ARGB32 on a
// little-endian machine); flags say which of the two is current. The master is never premultiplied, so the
// colour of a transparent pixel survives.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/image.h"
#include "runtime/cell.h"

namespace zol {

// Flags of an image record.
constexpr uint32_t IMAGE_MASTER_VALID = 0x01;
constexpr uint32_t IMAGE_DRAWING_STALE = 0x02;           // the master changed since the drawing copy was made
constexpr uint32_t IMAGE_DRAWING_WRITABLE = 0x08;        // the drawing copy may be drawn on
constexpr uint32_t IMAGE_DRAWING_PREMULTIPLIED = 0x10;   // the drawing copy has premultiplied alpha
constexpr uint32_t IMAGE_DRAWING_CHANGED = 0x20;         // drawn on since: the master is stale
constexpr uint32_t IMAGE_CACHE_USED = 0x40;              // the cache was asked for since the last collection

// The header of a record's buffer (at its data start; the master pixels follow it, from the buffer's head).
struct ImageRecord {
    uint32_t flags;
    uint32_t size;     // height << 16 | width
    uint32_t drawing;  // node of the drawing copy, 0 while there is none
    uint32_t cache;    // external slot of the GUI back-end's drawing object, EXT_END while there is none
};

// The largest width or height: the size word holds 16 bits of each.
constexpr uint32_t IMAGE_MAX_SIDE = 65535;

inline uint32_t image_width(const Cell* image) { return image->w3 & 0xFFFF; }
inline uint32_t image_height(const Cell* image) { return image->w3 >> 16; }
inline uint32_t image_pixel_count(const Cell* image) { return image_width(image) * image_height(image); }
inline uint32_t image_size_word(uint32_t width, uint32_t height) { return height << 16 | width; }

// Pixels as the language sees them (R, G, B, transparency) and as they are stored.
inline uint32_t pixel_of_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t transparency) {
    return b | g << 8 | r << 16 | (255 - transparency) << 24;
}
// A 3- or 4-byte tuple's pixel: a 3-byte tuple is opaque.
uint32_t pixel_of_tuple(const Cell* tuple);
// The tuple R.G.B.A of a stored pixel.
Cell* tuple_of_pixel(Cell* out, uint32_t pixel);

// --- records (each allocating call may collect)

// Start-up: the collector reaches a record's drawing copy and cache through the hook this sets.
void image_records_init();
ImageRecord* image_record(uint32_t node);
// A new record of width x height (both from 1 to 65,535) whose master pixels are left for the caller to fill:
// flags master valid, drawing copy stale. A buffer past the 2 GB limit raises no-memory.
uint32_t image_record_make(uint32_t width, uint32_t height);
// The master pixels of a record, brought up to date from the drawing copy first when it was drawn on. The
// pointer is good until the next allocation.
uint32_t* image_master(uint32_t node);
// The same for writing: the drawing copy becomes stale.
uint32_t* image_master_for_write(uint32_t node);

// The cell becomes an image! at head 0 over the record (or an image without pixels of that size, record 0).
Cell* image_make_at(Cell* cell, uint32_t record);
Cell* image_make_empty(Cell* cell, uint32_t width, uint32_t height);

// A record made from channels (binary! values from their heads, or null): pixel by pixel the next whole
// triple of rgb (R, G, B) or white, and the next byte of alpha (transparency) or opaque; or every pixel the
// colour of a tuple. 0 when a side is 0.
uint32_t image_create(uint32_t width, uint32_t height, const Cell* rgb, const Cell* alpha, const Cell* colour);
// A record of the pixels of a buffer (straight BGRA rows, stride bytes apart, 0 for width x 4).
uint32_t image_from_memory(uint32_t width, uint32_t height, uint32_t stride, const uint32_t* pixels);

// The drawing copy's node, rebuilt from the master when there is none, it is stale or of the other alpha
// form; 0 for an image without pixels. Rebuilding drops the cache.
uint32_t image_get_drawing(const Cell* image, bool premultiplied);
// For drawing onto the image: the premultiplied drawing copy, which becomes writable and the current pixels;
// the master is rebuilt from it when next read.
uint32_t image_make_writable(const Cell* image);
// Drawing on the writable copy has changed it: the master is rebuilt from it when next read, and the cache
// (which showed the old pixels) is released.
void image_drop_cache(const Cell* image);
// The GUI back-end's drawing object for the image (an external slot, EXT_END for none); asking for it marks it
// used, and a cache left unused from one collection to the next is released by the second.
uint32_t image_get_cache(const Cell* image);
void image_set_cache(const Cell* image, uint32_t slot);
// Releases the drawing copy and the cache at once (the master stays: cells still show it).
void image_delete(const Cell* image);

// New images (head 0) in out, which must be rooted: a copy from the first pixel; a rectangle (clipped by the
// caller); a nearest-neighbour scaling; the rows upside down.
Cell* image_copy_at(const Cell* image, Cell* out);
Cell* image_crop_at(const Cell* image, Cell* out, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
Cell* image_scale(const Cell* image, Cell* out, uint32_t width, uint32_t height);
Cell* image_flip_vertical(const Cell* image, Cell* out);

// --- channels and pixels

enum ImageChannel : int { CHANNEL_ALPHA = 0, CHANNEL_RGB = 1, CHANNEL_ARGB = 2 };
// A new binary! of the channel's bytes from the image's first pixel (not its head), in out (rooted).
Cell* image_extract_data(const Cell* image, ImageChannel mode, Cell* out);
// Writes a channel from a binary! (as many pixels as it covers), a tuple! or an integer! (every pixel);
// another value raises invalid-arg. The owner hears of a poke.
void image_set_data(const Cell* image, const Cell* value, ImageChannel mode);
// The pixel at a 0-based position as a tuple, none at width x height or past it.
Cell* image_get_pixel_tuple(const Cell* image, uint32_t position, Cell* out);
// The step of foreach and remove-each: the first count words of the block take the next count pixels from the
// head (none past the end).
void image_foreach_set_words(const Cell* words, const Cell* image, uint32_t count);
// Pixels from the head to the end (0 at or past it).
uint32_t image_remaining(const Cell* image);

// --- files

// The codecs' decode: a binary! is decoded (none when no known signature starts it; bad-media when decoding
// fails); any other value is a file to load (cannot-open with it when it cannot be loaded).
Cell* image_decode(const Cell* value, Cell* out);
Cell* image_decode_binary(const Cell* binary, Cell* out);
Cell* image_load_file(const Cell* file, Cell* out);
// The encoded file in a new binary!, in out (rooted); an image whose size is 0 raises bad-media. The unknown
// format prints "Cannot find image encoder" and gives none.
Cell* image_encode(const Cell* image, platform::ImageFormat format, Cell* out);

}  // namespace zol
