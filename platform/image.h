// Image files: the signatures of the five formats, their decoders and encoders. PNG, JPEG, GIF and TIFF go
// through libpng, libjpeg-turbo, giflib and libtiff, each loaded on first use; BMP is read and written here.
// Pixels are 32-bit words with the bytes B, G, R and opacity (straight alpha), rows top-down without gaps.
// Nothing here raises or prints: every fault of a library (its error and warning handlers included) ends
// in a false result, and no C++ object with a destructor lives in a function that a library may longjmp to.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zol::platform {

// The formats by the codes the encoders take.
enum class ImageFormat : int { bmp = 0, png = 1, gif = 2, jpeg = 3, tiff = 4, unknown = -1 };

// The format whose signature the data starts with: 0x89 "PNG"; FF D8 FF; "BM"; "GIF87a" or "GIF89a";
// "II*" and a zero byte, or "MM", a zero byte and "*".
ImageFormat image_format_of(const uint8_t* data, size_t size);

// The width and height of the first frame (a GIF's logical screen) that the header declares, read before
// any pixel is; false when the header cannot be read or the library is missing.
bool image_size(ImageFormat format, const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);

// Decodes the first frame or page into width x height pixels (the size image_size gave); false when the
// data is broken or the library is missing (the pixels are then partly written).
bool image_decode(ImageFormat format, const uint8_t* data, size_t size, uint32_t* pixels, uint32_t width,
                  uint32_t height);

// An encoded file in a block of the C allocator, freed with image_free.
struct EncodedImage {
    uint8_t* data = nullptr;
    size_t size = 0;
};
// Encodes width x height pixels (both above 0) in the format; false when the library fails, is missing or
// runs out of memory.
bool image_encode(ImageFormat format, const uint32_t* pixels, uint32_t width, uint32_t height, EncodedImage* out);
void image_free(EncodedImage* image);

}  // namespace zol::platform
