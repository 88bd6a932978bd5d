// JPEG files through libjpeg-turbo: grey and colour files decode straight to BGRA (JCS_EXT_BGRA), CMYK and
// YCCK ones through CMYK converted here; every pixel is opaque. Written at quality 90 from BGRX rows (alpha is
// dropped). libjpeg reports errors by calling our error_exit, which longjmps back to the reading or encoding
// function that called setjmp last: those hold no C++ object with a destructor, and nothing is printed. A
// warning that the data is corrupt or ends early fails the decoding, where libjpeg would fill in grey.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/image_formats.h"

namespace zol::platform {

namespace {

#define ZOL_JPEG_ENTRIES(X)                                                                                     \
    X(std_error, jpeg_std_error) X(create_decompress, jpeg_CreateDecompress)                                    \
    X(destroy_decompress, jpeg_destroy_decompress) X(mem_src, jpeg_mem_src) X(read_header, jpeg_read_header)    \
    X(start_decompress, jpeg_start_decompress) X(read_scanlines, jpeg_read_scanlines)                           \
    X(finish_decompress, jpeg_finish_decompress) X(create_compress, jpeg_CreateCompress)                        \
    X(destroy_compress, jpeg_destroy_compress) X(mem_dest, jpeg_mem_dest) X(set_defaults, jpeg_set_defaults)    \
    X(set_quality, jpeg_set_quality) X(start_compress, jpeg_start_compress)                                     \
    X(write_scanlines, jpeg_write_scanlines) X(finish_compress, jpeg_finish_compress)

struct Jpeg {
    ZOL_LIBRARY_TABLE(ZOL_JPEG_ENTRIES)
};

const Jpeg& jpeg() { return library_once<Jpeg>("libjpeg.so.62"); }

// The error manager with the place to jump back to. It lives outside the function that calls setjmp, so
// that its fields keep their values across the longjmp.
struct Errors {
    jpeg_error_mgr manager;  // first: libjpeg hands its address to the handlers
    std::jmp_buf jump;
    bool corrupt;  // a warning that the data is broken, or ends before the image does (libjpeg fills in grey)
};

[[noreturn]] void on_error(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }
// A warning that the data is corrupt or cut short makes the decoding fail; the others (an unknown JFIF
// version or Adobe transform, a bad colour profile) leave the pixels sound.
void on_message(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_TOO_MUCH_DATA: reinterpret_cast<Errors*>(info->err)->corrupt = true; break;
        default: break;
    }
}
void on_output(j_common_ptr) {}

void silence(const Jpeg& l, Errors* e) {
    l.std_error(&e->manager);
    e->manager.error_exit = on_error;
    e->manager.emit_message = on_message;
    e->manager.output_message = on_output;
}

// A reading under way.
struct Decode {
    Errors errors;
    jpeg_decompress_struct info;
    bool created;
    bool cmyk;
};

// Pillow's and most readers' CMYK to RGB: each colour is (255 - ink) x (255 - black) / 255, rounded.
inline uint32_t ink(uint32_t c, uint32_t nk) {
    uint32_t t = c * nk + 128;
    uint32_t v = ((t >> 8) + t) >> 8;
    return nk > v ? nk - v : 0;
}

bool read_header(Decode* d, const uint8_t* data, size_t size) {
    const Jpeg& l = jpeg();
    silence(l, &d->errors);
    d->info.err = &d->errors.manager;
    if (setjmp(d->errors.jump)) return false;
    l.create_decompress(&d->info, JPEG_LIB_VERSION, sizeof d->info);
    d->created = true;
    l.mem_src(&d->info, data, static_cast<unsigned long>(size));
    l.read_header(&d->info, TRUE);
    d->cmyk = d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK;
    d->info.out_color_space = d->cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    return !d->errors.corrupt;
}

bool read_pixels(Decode* d, uint32_t* pixels) {
    const Jpeg& l = jpeg();
    if (setjmp(d->errors.jump)) return false;
    uint32_t width = d->info.image_width;
    l.start_decompress(&d->info);
    bool ok = d->info.output_width == width && d->info.output_height == d->info.image_height &&
              d->info.output_components == 4;
    while (ok && d->info.output_scanline < d->info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + size_t(d->info.output_scanline) * width);
        if (l.read_scanlines(&d->info, &row, 1) != 1) ok = false;
        if (!ok || !d->cmyk) continue;
        // Adobe's files store the inks inverted; the row is turned into BGRA in place.
        bool inverted = d->info.saw_Adobe_marker;
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = row + x * 4;
            uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
            if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            uint32_t nk = 255 - k;
            p[0] = uint8_t(ink(y, nk));
            p[1] = uint8_t(ink(m, nk));
            p[2] = uint8_t(ink(c, nk));
            p[3] = 255;
        }
    }
    if (ok) l.finish_decompress(&d->info);
    return ok && !d->errors.corrupt;
}

struct Encode {
    Errors errors;
    jpeg_compress_struct info;
    unsigned char* bytes;
    unsigned long size;
};

bool encode(Encode* e, const uint32_t* pixels, uint32_t width, uint32_t height) {
    const Jpeg& l = jpeg();
    if (!l.loaded) return false;
    silence(l, &e->errors);
    e->info.err = &e->errors.manager;
    if (setjmp(e->errors.jump)) {
        l.destroy_compress(&e->info);
        return false;
    }
    l.create_compress(&e->info, JPEG_LIB_VERSION, sizeof e->info);
    l.mem_dest(&e->info, &e->bytes, &e->size);
    e->info.image_width = width;
    e->info.image_height = height;
    e->info.input_components = 4;
    e->info.in_color_space = JCS_EXT_BGRX;
    l.set_defaults(&e->info);
    l.set_quality(&e->info, 90, TRUE);
    l.start_compress(&e->info, TRUE);
    while (e->info.next_scanline < height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + size_t(e->info.next_scanline) * width));
        l.write_scanlines(&e->info, &row, 1);
    }
    l.finish_compress(&e->info);
    l.destroy_compress(&e->info);
    return true;
}

}  // namespace

void* jpeg_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!jpeg().loaded) return nullptr;
    auto* d = new_state<Decode>();
    if (!d) return nullptr;
    if (!read_header(d, data, size)) {
        jpeg_close(d);
        return nullptr;
    }
    *width = d->info.image_width;
    *height = d->info.image_height;
    return d;
}

bool jpeg_read(void* state, uint32_t* pixels) { return read_pixels(static_cast<Decode*>(state), pixels); }

void jpeg_close(void* state) {
    auto* d = static_cast<Decode*>(state);
    if (d->created) jpeg().destroy_decompress(&d->info);
    free_state(d);
}

bool jpeg_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out) {
    Encode e{};
    bool ok = encode(&e, pixels, width, height);
    // libjpeg's memory destination grows its buffer with malloc: it is ours to free.
    if (!ok) {
        std::free(e.bytes);
        return false;
    }
    out->data = e.bytes;
    out->size = e.size;
    return true;
}

}  // namespace zol::platform
