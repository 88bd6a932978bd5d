// BMP files, read and written here: the info (40-byte), V4 and V5 headers; 1-, 4- and 8-bit palettes, 16, 24
// and 32 bits, BI_BITFIELDS masks, rows bottom-up or top-down. Compressed files (RLE, JPEG, PNG inside) are
// refused. Written files are 32 bits with BI_BITFIELDS and a V5 header whose alpha mask keeps the opacity.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/image_formats.h"

namespace zol::platform {

namespace {

constexpr uint32_t FILE_HEADER = 14;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

uint32_t u16_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One colour channel of a pixel word: where its mask's bits lie, scaled to 8 bits as v x 255 / max.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) shift++;
        max = m >> shift;
    }
    uint32_t of(uint32_t pixel) const { return max ? uint32_t(uint64_t((pixel & mask) >> shift) * 255 / max) : 0; }
};

// What the headers say, checked against the data: every read of the pixels below stays inside it.
struct Layout {
    uint32_t width, height;
    bool top_down;
    uint32_t bits;
    const uint8_t* palette;  // 4 bytes a colour: B, G, R, unused
    uint32_t colours;
    Channel red, green, blue, alpha;
    const uint8_t* rows;
    uint64_t stride;
};

bool masks_sound(uint32_t m) {
    // Contiguous bits: a mask of scattered bits names no channel.
    if (!m) return true;
    while (!(m & 1)) m >>= 1;
    return (m & (m + 1)) == 0;
}

bool read_layout(const uint8_t* d, size_t n, Layout* l) {
    if (n < FILE_HEADER + 40 || d[0] != 'B' || d[1] != 'M') return false;
    const uint8_t* h = d + FILE_HEADER;
    uint32_t header = u32_at(h);
    if (header != 40 && header != 108 && header != 124) return false;
    if (n < FILE_HEADER + uint64_t(header)) return false;
    int32_t width = int32_t(u32_at(h + 4)), height = int32_t(u32_at(h + 8));
    uint32_t planes = u16_at(h + 12), bits = u16_at(h + 14), compression = u32_at(h + 16);
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32))) return false;
    l->width = uint32_t(width);
    l->height = uint32_t(height < 0 ? -int64_t(height) : height);
    l->top_down = height < 0;
    l->bits = bits;
    uint64_t after_header = FILE_HEADER + uint64_t(header);
    if (compression == BI_BITFIELDS) {
        // The info header keeps the three colour masks after itself; V4 and V5 within, with an alpha mask.
        const uint8_t* m = h + 40;
        if (header == 40) {
            if (n < after_header + 12) return false;
            after_header += 12;
        }
        uint32_t a = header == 40 ? 0 : u32_at(m + 12);
        for (uint32_t mask : {u32_at(m), u32_at(m + 4), u32_at(m + 8), a}) {
            if (!masks_sound(mask)) return false;
        }
        l->red = Channel(u32_at(m));
        l->green = Channel(u32_at(m + 4));
        l->blue = Channel(u32_at(m + 8));
        l->alpha = Channel(a);
    } else if (bits == 16) {
        l->red = Channel(0x7C00);
        l->green = Channel(0x03E0);
        l->blue = Channel(0x001F);
    } else if (bits == 32) {
        l->red = Channel(0xFF0000);
        l->green = Channel(0xFF00);
        l->blue = Channel(0xFF);
    }
    l->palette = nullptr;
    l->colours = 0;
    if (bits <= 8) {
        uint32_t used = u32_at(h + 32);
        uint32_t most = 1u << bits;
        l->colours = used == 0 || used > most ? most : used;
        if (n < after_header + uint64_t(l->colours) * 4) return false;
        l->palette = d + after_header;
    }
    uint32_t offset = u32_at(d + 10);
    l->stride = (uint64_t(l->width) * bits + 31) / 32 * 4;
    if (offset < after_header || offset > n || (n - offset) / l->stride < l->height) return false;
    l->rows = d + offset;
    return true;
}

}  // namespace

void* bmp_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    auto* l = new_state<Layout>();
    if (!l) return nullptr;
    if (!read_layout(data, size, l)) {
        bmp_close(l);
        return nullptr;
    }
    *width = l->width;
    *height = l->height;
    return l;
}

void bmp_close(void* state) { free_state(static_cast<Layout*>(state)); }

bool bmp_read(void* state, uint32_t* pixels) {
    const Layout& l = *static_cast<Layout*>(state);
    uint32_t width = l.width, height = l.height;
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* row = l.rows + (l.top_down ? y : height - 1 - y) * l.stride;
        uint32_t* out = pixels + uint64_t(y) * width;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t r, g, b, a = 255;
            if (l.bits <= 8) {
                uint32_t per_byte = 8 / l.bits;
                uint32_t shift = 8 - l.bits * (x % per_byte + 1);
                uint32_t index = (row[x / per_byte] >> shift) & ((1u << l.bits) - 1);
                // An index past the palette reads black, as a palette padded with zeros would.
                const uint8_t* c = index < l.colours ? l.palette + index * 4 : nullptr;
                b = c ? c[0] : 0;
                g = c ? c[1] : 0;
                r = c ? c[2] : 0;
            } else if (l.bits == 24) {
                const uint8_t* p = row + x * 3;
                b = p[0];
                g = p[1];
                r = p[2];
            } else {
                uint32_t v = l.bits == 16 ? u16_at(row + x * 2) : u32_at(row + x * 4);
                r = l.red.of(v);
                g = l.green.of(v);
                b = l.blue.of(v);
                if (l.alpha.mask) a = l.alpha.of(v);
            }
            out[x] = b | g << 8 | r << 16 | a << 24;
        }
    }
    return true;
}

bool bmp_encode(const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out) {
    constexpr uint32_t V5 = 124;
    uint64_t bytes = uint64_t(width) * height * 4;
    uint64_t total = FILE_HEADER + V5 + bytes;
    if (total > 0xFFFFFFFFu) return false;
    auto* d = static_cast<uint8_t*>(std::calloc(1, total));
    if (!d) return false;
    auto put16 = [](uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    };
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
    };
    d[0] = 'B';
    d[1] = 'M';
    put32(d + 2, uint32_t(total));
    put32(d + 10, FILE_HEADER + V5);
    uint8_t* h = d + FILE_HEADER;
    put32(h, V5);
    put32(h + 4, width);
    put32(h + 8, height);  // bottom-up, as most readers expect
    put16(h + 12, 1);
    put16(h + 14, 32);
    put32(h + 16, BI_BITFIELDS);
    put32(h + 20, uint32_t(bytes));
    put32(h + 24, 2835);  // 72 dots per inch
    put32(h + 28, 2835);
    put32(h + 40, 0x00FF0000);
    put32(h + 44, 0x0000FF00);
    put32(h + 48, 0x000000FF);
    put32(h + 52, 0xFF000000);
    put32(h + 56, 0x73524742);  // LCS_sRGB
    put32(h + 108, 4);          // LCS_GM_IMAGES
    uint8_t* rows = h + V5;
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t* in = pixels + uint64_t(height - 1 - y) * width;
        uint8_t* row = rows + uint64_t(y) * width * 4;
        for (uint32_t x = 0; x < width; x++) put32(row + x * 4, in[x]);
    }
    out->data = d;
    out->size = size_t(total);
    return true;
}

}  // namespace zol::platform
