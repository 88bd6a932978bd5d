// The frame formats cameras send, converted into the image layout: YUYV here, Motion-JPEG through the JPEG
// library of the image codecs (loaded on first use), which takes the standard Huffman tables for a frame that
// leaves them out, as cameras' frames do.
#include <algorithm>

#include "platform/image.h"
#include "platform/video/video.h"

namespace zol::platform::video {

namespace {

inline uint32_t clamp_byte(int32_t v) { return uint32_t(std::clamp(v, 0, 255)); }

// ITU-R BT.601 from studio range (Y 16..235, U and V 16..240 about 128), in fixed point of 8 bits.
inline uint32_t pixel_of_yuv(int32_t y, int32_t u, int32_t v) {
    int32_t c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
    uint32_t r = clamp_byte((c + 409 * e) >> 8);
    uint32_t g = clamp_byte((c - 100 * d - 208 * e) >> 8);
    uint32_t b = clamp_byte((c + 516 * d) >> 8);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

}  // namespace

bool yuyv_to_pixels(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t stride,
                    uint32_t* pixels) {
    if (width == 0 || height == 0 || width % 2 || stride < size_t(width) * 2) return false;
    if (size < size_t(stride) * (height - 1) + size_t(width) * 2) return false;
    for (uint32_t row = 0; row < height; row++) {
        const uint8_t* in = data + size_t(row) * stride;
        uint32_t* out = pixels + size_t(row) * width;
        for (uint32_t x = 0; x < width; x += 2, in += 4) {
            out[x] = pixel_of_yuv(in[0], in[1], in[3]);
            out[x + 1] = pixel_of_yuv(in[2], in[1], in[3]);
        }
    }
    return true;
}

bool mjpeg_to_pixels(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t* pixels) {
    if (image_format_of(data, size) != ImageFormat::jpeg) return false;
    uint32_t w = 0, h = 0;
    ImageReader* reader = image_open(data, size, &w, &h);
    if (!reader) return false;
    bool done = w == width && h == height && image_read(reader, pixels);
    image_close(reader);
    return done;
}

}  // namespace zol::platform::video
