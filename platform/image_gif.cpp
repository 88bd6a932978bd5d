// GIF files through giflib. Reading takes the first frame, drawn on the logical screen: what the frame does
// not cover is transparent, and so is its transparent index (from the graphics control block), which keeps
// its palette colour. Writing makes one frame with an exact palette when the image has at most 255 colours,
// else a quantised one (GifQuantizeBuffer); pixels whose opacity is below 128 take the transparent index.
// giflib reports faults by its results and prints nothing.
#include <gif_lib.h>

#include <cstdlib>
#include <cstring>

#include "platform/image_formats.h"

namespace zol::platform {

namespace {

#define ZOL_GIF_ENTRIES(X)                                                                                      \
    X(open_read, DGifOpen) X(close_read, DGifCloseFile) X(record_type, DGifGetRecordType)                       \
    X(image_desc, DGifGetImageDesc) X(get_line, DGifGetLine) X(get_extension, DGifGetExtension)                 \
    X(next_extension, DGifGetExtensionNext) X(open_write, EGifOpen) X(close_write, EGifCloseFile)               \
    X(set_version, EGifSetGifVersion) X(put_screen, EGifPutScreenDesc) X(put_extension, EGifPutExtension)       \
    X(put_image, EGifPutImageDesc) X(put_line, EGifPutLine) X(make_map, GifMakeMapObject)                       \
    X(free_map, GifFreeMapObject) X(quantize, GifQuantizeBuffer)

struct Gif {
    ZOL_LIBRARY_TABLE(ZOL_GIF_ENTRIES)
};

const Gif& gif() { return library_once<Gif>("libgif.so.7"); }

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int read_bytes(GifFileType* file, GifByteType* out, int n) {
    auto* in = static_cast<Input*>(file->UserData);
    size_t take = size_t(n) < in->size - in->at ? size_t(n) : in->size - in->at;
    std::memcpy(out, in->data + in->at, take);
    in->at += take;
    return int(take);
}

int write_bytes(GifFileType* file, const GifByteType* bytes, int n) {
    return sink_write(static_cast<ByteSink*>(file->UserData), bytes, size_t(n)) ? n : 0;
}

// Reads the extensions and the first image's rows onto the screen; false when the data breaks off first.
bool read_first_frame(GifFileType* file, uint32_t* pixels, uint32_t width, uint32_t height, uint8_t* line) {
    const Gif& l = gif();
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (l.record_type(file, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;  // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* block = nullptr;
            if (l.get_extension(file, &code, &block) == GIF_ERROR) return false;
            // The graphics control block: its flags, a delay of two bytes, the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 1) ? block[4] : -1;
            while (block) {
                if (l.next_extension(file, &block) == GIF_ERROR) return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (l.image_desc(file) == GIF_ERROR) return false;
        const GifImageDesc& d = file->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : file->SColorMap;
        if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > 65535 || d.Left < 0 || d.Top < 0) return false;
        // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every
        // 2nd from 1.
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; pass++) {
            for (int row = d.Interlace ? start[pass] : 0; row < d.Height; row += d.Interlace ? step[pass] : 1) {
                if (l.get_line(file, line, d.Width) == GIF_ERROR) return false;
                uint32_t y = uint32_t(d.Top) + uint32_t(row);
                if (y >= height) continue;
                uint32_t* out = pixels + size_t(y) * width;
                for (int x = 0; x < d.Width; x++) {
                    uint32_t at = uint32_t(d.Left) + uint32_t(x);
                    if (at >= width) break;
                    int index = line[x];
                    // An index past the palette reads black, as a palette padded with zeros would.
                    GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                    uint32_t opacity = index == transparent ? 0 : 255;
                    out[at] = uint32_t(c.Blue) | uint32_t(c.Green) << 8 | uint32_t(c.Red) << 16 | opacity << 24;
                }
            }
        }
        return true;
    }
}

// A reading under way: giflib's file over the data, which has read the screen descriptor.
struct Reader {
    Input in;
    GifFileType* file;
};

}  // namespace

void* gif_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!gif().loaded) return nullptr;
    auto* r = new_state<Reader>();
    if (!r) return nullptr;
    r->in = Input{data, size, 0};
    int error = 0;
    r->file = gif().open_read(&r->in, read_bytes, &error);
    if (!r->file || r->file->SWidth <= 0 || r->file->SHeight <= 0) {
        gif_close(r);
        return nullptr;
    }
    *width = uint32_t(r->file->SWidth);
    *height = uint32_t(r->file->SHeight);
    return r;
}

bool gif_read(void* state, uint32_t* pixels) {
    GifFileType* file = static_cast<Reader*>(state)->file;
    uint32_t width = uint32_t(file->SWidth), height = uint32_t(file->SHeight);
    auto* line = static_cast<uint8_t*>(std::malloc(65536));
    if (!line) return false;
    std::memset(pixels, 0, size_t(width) * height * 4);
    bool ok = read_first_frame(file, pixels, width, height, line);
    std::free(line);
    return ok;
}

void gif_close(void* state) {
    auto* r = static_cast<Reader*>(state);
    int error;
    if (r->file) gif().close_read(r->file, &error);
    free_state(r);
}

namespace {

// The palette and each pixel's index in it, exact when the palette holds the colours of the pixels that stay
// visible (256 of them, or 255 beside the transparent index), quantised otherwise. Returns the palette's
// size (a power of two, at least 2) and the transparent index (-1 for none), or 0 when memory runs out.
int index_pixels(const uint32_t* pixels, size_t count, uint32_t width, uint32_t height, uint8_t* indexes,
                 GifColorType* palette, int* transparent) {
    constexpr uint32_t NO_COLOUR = 0xFFFFFFFF;
    uint32_t colours[256];
    int used = 0;
    uint32_t hidden = NO_COLOUR;  // the colour of the first pixel that becomes transparent
    bool exact = true;
    for (size_t i = 0; i < count && exact; i++) {
        uint32_t p = pixels[i];
        uint32_t rgb = p & 0xFFFFFF;
        if ((p >> 24) < 128) {
            if (hidden == NO_COLOUR) hidden = rgb;
            exact = used < 256;
            continue;
        }
        int k = 0;
        while (k < used && colours[k] != rgb) k++;
        if (k == used) {
            if (used == (hidden == NO_COLOUR ? 256 : 255)) {
                exact = false;
                break;
            }
            colours[used++] = rgb;
        }
    }
    int size = 0;
    if (exact) {
        for (size_t i = 0; i < count; i++) {
            uint32_t p = pixels[i];
            if ((p >> 24) < 128) continue;
            int k = 0;
            while (colours[k] != (p & 0xFFFFFF)) k++;
            indexes[i] = uint8_t(k);
        }
        for (int k = 0; k < used; k++) {
            palette[k] = GifColorType{uint8_t(colours[k] >> 16), uint8_t(colours[k] >> 8), uint8_t(colours[k])};
        }
        size = used;
    } else {
        auto* planes = static_cast<uint8_t*>(std::malloc(count * 3));
        if (!planes) return 0;
        for (size_t i = 0; i < count; i++) {
            planes[i] = uint8_t(pixels[i] >> 16);
            planes[count + i] = uint8_t(pixels[i] >> 8);
            planes[2 * count + i] = uint8_t(pixels[i]);
        }
        int quantised = 255;  // the 256th entry is left for the transparent index
        int status = gif().quantize(width, height, &quantised, planes, planes + count, planes + 2 * count, indexes, palette);
        std::free(planes);
        if (status == GIF_ERROR) return 0;
        size = quantised;
    }
    *transparent = -1;
    if (hidden != NO_COLOUR) {
        *transparent = size;
        palette[size++] = GifColorType{uint8_t(hidden >> 16), uint8_t(hidden >> 8), uint8_t(hidden)};
        for (size_t i = 0; i < count; i++) {
            if ((pixels[i] >> 24) < 128) indexes[i] = uint8_t(*transparent);
        }
    }
    int rounded = 2;
    while (rounded < size) rounded *= 2;
    for (int k = size; k < rounded; k++) palette[k] = GifColorType{0, 0, 0};
    return rounded;
}

bool write_file(GifFileType* file, const ColorMapObject* map, int transparent, const uint8_t* indexes, uint32_t width,
                uint32_t height) {
    const Gif& l = gif();
    l.set_version(file, true);
    if (l.put_screen(file, int(width), int(height), map->BitsPerPixel, 0, map) == GIF_ERROR) return false;
    if (transparent >= 0) {
        // The graphics control block: transparency on, no delay, the index.
        GifByteType control[4] = {1, 0, 0, GifByteType(transparent)};
        if (l.put_extension(file, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) return false;
    }
    if (l.put_image(file, 0, 0, int(width), int(height), false, nullptr) == GIF_ERROR) return false;
    for (uint32_t y = 0; y < height; y++) {
        if (l.put_line(file, const_cast<GifPixelType*>(indexes + size_t(y) * width), int(width)) == GIF_ERROR) return false;
    }
    return true;
}

}  // namespace

bool gif_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out) {
    const Gif& l = gif();
    if (!l.loaded) return false;
    size_t count = size_t(width) * height;
    auto* indexes = static_cast<uint8_t*>(std::malloc(count));
    if (!indexes) return false;
    GifColorType palette[256];
    int transparent = -1;
    int size = index_pixels(pixels, count, width, height, indexes, palette, &transparent);
    ColorMapObject* map = size ? l.make_map(size, palette) : nullptr;
    ByteSink sink;
    int error = 0;
    GifFileType* file = map ? l.open_write(&sink, write_bytes, &error) : nullptr;
    bool ok = file && write_file(file, map, transparent, indexes, width, height);
    if (file && l.close_write(file, &error) == GIF_ERROR) ok = false;
    if (map) l.free_map(map);
    std::free(indexes);
    if (!ok) sink.failed = true;
    return sink_finish(&sink, out);
}

}  // namespace zol::platform
