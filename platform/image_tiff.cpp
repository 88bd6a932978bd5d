// TIFF files through libtiff, over memory streams. 8-bit contiguous RGB and grey, with unassociated alpha or
// none, are read scanline by scanline as they lie, so our own files read back exactly; every other layout goes
// through TIFFReadRGBAImageOriented, whose alpha is premultiplied and is divided back. Written as 8-bit RGBA
// with unassociated alpha, LZW-compressed. libtiff's error and warning handlers are ours and print nothing.
#include <tiffio.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/image_formats.h"

namespace zol::platform {

namespace {

#define ZOL_TIFF_ENTRIES(X)                                                                                     \
    X(open, TIFFClientOpen) X(close, TIFFClose) X(flush, TIFFFlush) X(get_field, TIFFGetField)                  \
    X(get_field_defaulted, TIFFGetFieldDefaulted) X(set_field, TIFFSetField) X(is_tiled, TIFFIsTiled)           \
    X(scanline_size, TIFFScanlineSize) X(read_scanline, TIFFReadScanline)                                       \
    X(write_scanline, TIFFWriteScanline) X(read_rgba, TIFFReadRGBAImageOriented)                                \
    X(default_strip_size, TIFFDefaultStripSize) X(set_error, TIFFSetErrorHandler)                               \
    X(set_warning, TIFFSetWarningHandler)

struct Tiff {
    ZOL_LIBRARY_TABLE(ZOL_TIFF_ENTRIES)
};

void quiet(const char*, const char*, va_list) {}

const Tiff& tiff() {
    static const Tiff t = [] {
        Tiff k = library_table<Tiff>("libtiff.so.6");
        if (k.loaded) {
            k.set_error(quiet);
            k.set_warning(quiet);
        }
        return k;
    }();
    return t;
}

// A file in memory: read from the data, or written into a sink that grows (libtiff seeks back to patch
// offsets, and past the end to leave gaps).
struct Stream {
    const uint8_t* data;
    ByteSink* sink;
    size_t size;
    size_t at;
};

tsize_t read_bytes(thandle_t h, tdata_t out, tsize_t n) {
    auto* s = static_cast<Stream*>(h);
    if (n < 0 || s->at > s->size) return 0;
    size_t take = size_t(n) < s->size - s->at ? size_t(n) : s->size - s->at;
    const uint8_t* from = s->sink ? s->sink->data : s->data;
    if (take) std::memcpy(out, from + s->at, take);
    s->at += take;
    return tsize_t(take);
}

tsize_t write_bytes(thandle_t h, tdata_t in, tsize_t n) {
    auto* s = static_cast<Stream*>(h);
    if (!s->sink || n < 0) return -1;
    ByteSink* k = s->sink;
    size_t end = s->at + size_t(n);
    if (end > k->size) {
        // Grow through the sink (zeros), then overwrite in place.
        static const uint8_t zeros[4096] = {};
        while (k->size < end) {
            size_t step = end - k->size < sizeof zeros ? end - k->size : sizeof zeros;
            if (!sink_write(k, zeros, step)) return -1;
        }
        s->size = k->size;
    }
    if (n) std::memcpy(k->data + s->at, in, size_t(n));
    s->at = end;
    return n;
}

toff_t seek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<Stream*>(h);
    uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
    uint64_t to = base + offset;
    if (to > (uint64_t(1) << 40)) return toff_t(-1);
    s->at = size_t(to);
    return to;
}

int close_stream(thandle_t) { return 0; }
toff_t stream_size(thandle_t h) { return static_cast<Stream*>(h)->size; }
int map(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap(thandle_t, tdata_t, toff_t) {}

TIFF* open_read(const uint8_t* data, size_t size, Stream* s) {
    if (!tiff().loaded) return nullptr;
    *s = Stream{data, nullptr, size, 0};
    return tiff().open("memory", "rm", s, read_bytes, write_bytes, seek, close_stream, stream_size, map, unmap);
}

bool read_size(const Tiff& l, TIFF* t, uint32_t* width, uint32_t* height) {
    uint32_t w = 0, h = 0;
    if (!l.get_field(t, TIFFTAG_IMAGEWIDTH, &w) || !l.get_field(t, TIFFTAG_IMAGELENGTH, &h)) return false;
    *width = w;
    *height = h;
    return w > 0 && h > 0;
}

// 8-bit contiguous RGB or grey, with or without unassociated alpha, in strips, from the top-left: read as it
// lies (libtiff's RGBA reader would premultiply the alpha, and dividing it back loses what it rounded off).
bool plain_layout(const Tiff& l, TIFF* t, uint32_t* samples, bool* grey) {
    uint16_t bits = 0, spp = 0, planar = 0, photometric = 0, orientation = 0, extra = 0;
    uint16_t* extra_types = nullptr;
    l.get_field_defaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    l.get_field_defaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    l.get_field_defaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    l.get_field_defaulted(t, TIFFTAG_ORIENTATION, &orientation);
    if (!l.get_field(t, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    l.get_field_defaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
    if (bits != 8 || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT || l.is_tiled(t)) return false;
    uint32_t colours = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    if (!colours) return false;
    bool plain = spp == colours && extra == 0;
    bool alpha = spp == colours + 1 && extra == 1 && extra_types && extra_types[0] == EXTRASAMPLE_UNASSALPHA;
    *samples = spp;
    *grey = colours == 1;
    return plain || alpha;
}

bool read_plain(const Tiff& l, TIFF* t, uint32_t* pixels, uint32_t width, uint32_t height, uint32_t samples, bool grey) {
    tmsize_t line = l.scanline_size(t);
    if (line < tmsize_t(size_t(width) * samples)) return false;
    auto* row = static_cast<uint8_t*>(std::malloc(size_t(line)));
    if (!row) return false;
    bool ok = true;
    bool alpha = samples == (grey ? 2u : 4u);
    for (uint32_t y = 0; y < height && ok; y++) {
        if (l.read_scanline(t, row, y, 0) < 0) {
            ok = false;
            break;
        }
        uint32_t* out = pixels + size_t(y) * width;
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* p = row + size_t(x) * samples;
            uint32_t r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
            uint32_t a = alpha ? p[samples - 1] : 255;
            out[x] = b | g << 8 | r << 16 | a << 24;
        }
    }
    std::free(row);
    return ok;
}

// Any other layout, through libtiff's RGBA reader (into the pixels themselves), then from its A, B, G, R
// words with premultiplied alpha to straight B, G, R, A.
bool read_general(const Tiff& l, TIFF* t, uint32_t* pixels, uint32_t width, uint32_t height) {
    if (!l.read_rgba(t, width, height, pixels, ORIENTATION_TOPLEFT, 1)) return false;
    for (size_t i = 0, n = size_t(width) * height; i < n; i++) {
        uint32_t v = pixels[i];
        uint32_t r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v), a = TIFFGetA(v);
        if (a == 0) {
            r = g = b = 0;
        } else if (a < 255) {
            auto straight = [a](uint32_t c) {
                uint32_t v = (c * 255 + a / 2) / a;
                return v > 255 ? 255u : v;
            };
            r = straight(r);
            g = straight(g);
            b = straight(b);
        }
        pixels[i] = b | g << 8 | r << 16 | a << 24;
    }
    return true;
}

// A reading under way: libtiff's file over the data, which has read the first directory.
struct Reader {
    Stream stream;
    TIFF* t;
    uint32_t width, height;
};

}  // namespace

void* tiff_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!tiff().loaded) return nullptr;
    auto* r = new_state<Reader>();
    if (!r) return nullptr;
    r->t = open_read(data, size, &r->stream);
    if (!r->t || !read_size(tiff(), r->t, &r->width, &r->height)) {
        tiff_close(r);
        return nullptr;
    }
    // The pixels a byte can stand for, by compression: uncompressed 1-bit pixels, 8; LZW's 12-bit code
    // of up to 4096 bytes of 1-bit pixels, 21,845; Fax coding (CCITT, 2 to 4) is left to the bound of
    // every TIFF (image_open), a white row of any width taking one bit. Refused here before any pixel
    // buffer is made.
    uint16_t compression = COMPRESSION_NONE;
    tiff().get_field_defaulted(r->t, TIFFTAG_COMPRESSION, &compression);
    uint64_t per_byte = compression == COMPRESSION_NONE ? 8
                      : compression >= COMPRESSION_CCITTRLE && compression <= COMPRESSION_CCITTFAX4 ? 0
                                                                                                   : uint64_t(1) << 15;
    if (per_byte && uint64_t(r->width) * r->height > uint64_t(size) * per_byte) {
        tiff_close(r);
        return nullptr;
    }
    *width = r->width;
    *height = r->height;
    return r;
}

bool tiff_read(void* state, uint32_t* pixels) {
    const Tiff& l = tiff();
    auto* r = static_cast<Reader*>(state);
    uint32_t samples = 0;
    bool grey = false;
    return plain_layout(l, r->t, &samples, &grey) ? read_plain(l, r->t, pixels, r->width, r->height, samples, grey)
                                                 : read_general(l, r->t, pixels, r->width, r->height);
}

void tiff_close(void* state) {
    auto* r = static_cast<Reader*>(state);
    if (r->t) tiff().close(r->t);
    free_state(r);
}

bool tiff_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out) {
    const Tiff& l = tiff();
    if (!l.loaded) return false;
    ByteSink sink;
    Stream s{nullptr, &sink, 0, 0};
    TIFF* t = l.open("memory", "w", &s, read_bytes, write_bytes, seek, close_stream, stream_size, map, unmap);
    if (!t) {
        sink.failed = true;
        return sink_finish(&sink, out);
    }
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    bool ok = l.set_field(t, TIFFTAG_IMAGEWIDTH, width) && l.set_field(t, TIFFTAG_IMAGELENGTH, height) &&
              l.set_field(t, TIFFTAG_BITSPERSAMPLE, 8) && l.set_field(t, TIFFTAG_SAMPLESPERPIXEL, 4) &&
              l.set_field(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              l.set_field(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              l.set_field(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              l.set_field(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) && l.set_field(t, TIFFTAG_EXTRASAMPLES, 1, extra) &&
              l.set_field(t, TIFFTAG_ROWSPERSTRIP, l.default_strip_size(t, 0));
    auto* row = static_cast<uint8_t*>(std::malloc(size_t(width) * 4));
    ok = ok && row;
    for (uint32_t y = 0; y < height && ok; y++) {
        const uint32_t* in = pixels + size_t(y) * width;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t p = in[x];
            row[x * 4] = uint8_t(p >> 16);
            row[x * 4 + 1] = uint8_t(p >> 8);
            row[x * 4 + 2] = uint8_t(p);
            row[x * 4 + 3] = uint8_t(p >> 24);
        }
        ok = l.write_scanline(t, row, y, 0) >= 0;
    }
    std::free(row);
    if (ok && !l.flush(t)) ok = false;
    l.close(t);
    if (!ok) sink.failed = true;
    return sink_finish(&sink, out);
}

}  // namespace zol::platform
