// PNG files through libpng: every colour type and bit depth, Adam7 interlacing and tRNS read into 8-bit
// BGRA (16-bit samples keep their high byte; gamma is not applied); written as 8-bit RGBA, or RGB when every
// pixel is opaque. libpng reports errors by calling our handler, which longjmps back to the reading or
// writing function that called setjmp last: those hold no C++ object with a destructor, and the handlers
// print nothing.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/image_formats.h"

namespace zol::platform {

namespace {

// libpng's entries, found once on first use; `loaded` is false when the library is missing.
#define ZOL_PNG_ENTRIES(X)                                                                                      \
    X(create_read, png_create_read_struct) X(create_write, png_create_write_struct)                             \
    X(create_info, png_create_info_struct) X(destroy_read, png_destroy_read_struct)                             \
    X(destroy_write, png_destroy_write_struct) X(set_read_fn, png_set_read_fn)                                  \
    X(set_write_fn, png_set_write_fn) X(io_ptr, png_get_io_ptr) X(error_ptr, png_get_error_ptr)                 \
    X(read_info, png_read_info) X(get_ihdr, png_get_IHDR) X(get_valid, png_get_valid)                           \
    X(set_user_limits, png_set_user_limits) X(set_chunk_malloc_max, png_set_chunk_malloc_max)                   \
    X(set_chunk_cache_max, png_set_chunk_cache_max)                                                             \
    X(set_expand, png_set_expand) X(set_strip_16, png_set_strip_16) X(set_gray_to_rgb, png_set_gray_to_rgb)     \
    X(set_bgr, png_set_bgr) X(set_filler, png_set_filler)                                                       \
    X(set_interlace_handling, png_set_interlace_handling) X(read_update_info, png_read_update_info)             \
    X(get_rowbytes, png_get_rowbytes) X(read_row, png_read_row) X(read_end, png_read_end)                       \
    X(set_ihdr, png_set_IHDR) X(write_info, png_write_info) X(write_row, png_write_row)                         \
    X(write_end, png_write_end)

struct Png {
    ZOL_LIBRARY_TABLE(ZOL_PNG_ENTRIES)
};

const Png& png() { return library_once<Png>("libpng16.so.16"); }

// What a reading or writing call shares with libpng's callbacks. It lives in the caller's frame, outside
// the function that calls setjmp, so its fields keep their values across the longjmp.
struct Job {
    std::jmp_buf jump;
    const uint8_t* data;
    size_t size;
    size_t at;
    ByteSink sink;
};

[[noreturn]] void on_error(png_structp p, png_const_charp) {
    Job* job = static_cast<Job*>(png().error_ptr(p));
    std::longjmp(job->jump, 1);
}
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp p, png_bytep out, size_t n) {
    Job* job = static_cast<Job*>(png().io_ptr(p));
    if (n > job->size - job->at) on_error(p, nullptr);
    for (size_t i = 0; i < n; i++) out[i] = job->data[job->at + i];
    job->at += n;
}

void write_bytes(png_structp p, png_bytep bytes, size_t n) {
    Job* job = static_cast<Job*>(png().io_ptr(p));
    if (!sink_write(&job->sink, bytes, n)) on_error(p, nullptr);
}
void flush_bytes(png_structp) {}

// A reading under way: libpng's structures and the rows' layout the header gave.
struct Reader {
    Job job;
    png_structp p;
    png_infop info;
    png_uint_32 width, height;
    int passes;
};

// What libpng may take for a chunk besides the pixels (text, profiles, ...): one that inflates to more is
// refused as it inflates; so are more than 1,000 such chunks, and a side above 65,535.
constexpr size_t CHUNK_MAX = size_t(32) << 20;

// Whether every chunk up to IEND lies within the data: libpng allocates (and clears) what a chunk declares
// before reading it, so a few bytes that declare 2 GB of text must be refused first.
bool chunks_within(const uint8_t* data, size_t size) {
    size_t at = 8;  // after the signature
    while (size - at >= 8) {
        uint64_t length = uint64_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (length + 12 > size - at) return false;  // length, type, data and CRC
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += size_t(length) + 12;
    }
    return true;
}

// Reads the header and sets the transformations that give 8-bit BGRA rows.
bool begin_read(Reader* r) {
    const Png& l = png();
    r->p = l.create_read(PNG_LIBPNG_VER_STRING, &r->job, on_error, on_warning);
    if (!r->p) return false;
    r->info = l.create_info(r->p);
    if (!r->info || setjmp(r->job.jump)) return false;
    l.set_read_fn(r->p, &r->job, read_bytes);
    l.set_user_limits(r->p, 65535, 65535);
    l.set_chunk_malloc_max(r->p, CHUNK_MAX);
    l.set_chunk_cache_max(r->p, 1000);
    l.read_info(r->p, r->info);
    int depth, colour, interlace;
    l.get_ihdr(r->p, r->info, &r->width, &r->height, &depth, &colour, &interlace, nullptr, nullptr);
    l.set_expand(r->p);  // palettes to RGB, grey below 8 bits to 8, tRNS to alpha
    l.set_strip_16(r->p);
    if (!(colour & PNG_COLOR_MASK_COLOR)) l.set_gray_to_rgb(r->p);
    l.set_bgr(r->p);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !l.get_valid(r->p, r->info, PNG_INFO_tRNS)) {
        l.set_filler(r->p, 0xFF, PNG_FILLER_AFTER);
    }
    r->passes = l.set_interlace_handling(r->p);
    l.read_update_info(r->p, r->info);
    return l.get_rowbytes(r->p, r->info) == size_t(r->width) * 4;
}

bool read_rows(Reader* r, uint32_t* pixels) {
    const Png& l = png();
    if (setjmp(r->job.jump)) return false;
    // Each pass of an interlaced image fills in the rows the earlier ones began, in place.
    for (int pass = 0; pass < r->passes; pass++) {
        for (png_uint_32 y = 0; y < r->height; y++) {
            l.read_row(r->p, reinterpret_cast<png_bytep>(pixels + size_t(y) * r->width), nullptr);
        }
    }
    l.read_end(r->p, nullptr);  // the chunks after the pixels, up to IEND, must be there and sound
    return true;
}

bool write_png(Job* job, const uint32_t* pixels, uint32_t width, uint32_t height) {
    const Png& l = png();
    if (!l.loaded) return false;
    png_structp p = l.create_write(PNG_LIBPNG_VER_STRING, job, on_error, on_warning);
    if (!p) return false;
    png_infop info = l.create_info(p);
    if (!info || setjmp(job->jump)) {
        l.destroy_write(&p, info ? &info : nullptr);
        return false;
    }
    bool opaque = true;
    for (size_t i = 0, n = size_t(width) * height; i < n && opaque; i++) opaque = (pixels[i] >> 24) == 0xFF;
    l.set_write_fn(p, job, write_bytes, flush_bytes);
    l.set_ihdr(p, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    l.write_info(p, info);
    l.set_bgr(p);
    if (opaque) l.set_filler(p, 0, PNG_FILLER_AFTER);  // the fourth byte of each pixel is dropped
    for (uint32_t y = 0; y < height; y++) {
        l.write_row(p, reinterpret_cast<png_const_bytep>(pixels + size_t(y) * width));
    }
    l.write_end(p, info);
    l.destroy_write(&p, &info);
    return true;
}

}  // namespace

void* png_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!png().loaded) return nullptr;
    auto* r = new_state<Reader>();
    if (!r) return nullptr;
    r->job.data = data;
    r->job.size = size;
    if (size < 8 || !chunks_within(data, size) || !begin_read(r)) {
        png_close(r);
        return nullptr;
    }
    *width = r->width;
    *height = r->height;
    return r;
}

bool png_read(void* state, uint32_t* pixels) { return read_rows(static_cast<Reader*>(state), pixels); }

void png_close(void* state) {
    auto* r = static_cast<Reader*>(state);
    if (r->p) png().destroy_read(&r->p, r->info ? &r->info : nullptr, nullptr);
    free_state(r);
}

bool png_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out) {
    Job job{};
    bool ok = write_png(&job, pixels, width, height);
    if (!ok) job.sink.failed = true;
    return sink_finish(&job.sink, out);
}

}  // namespace zol::platform
