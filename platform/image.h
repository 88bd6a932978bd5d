// Image files: the signatures of the five formats, their decoders and encoders. PNG, JPEG, GIF and TIFF go
// through libpng, libjpeg-turbo, giflib and libtiff, each loaded on first use; BMP is read and written here.
// Pixels are 32-bit words with the bytes B, G, R and opacity (straight alpha), rows top-down without gaps.
// Nothing here raises or prints: every fault of a library (its error and warning handlers included) ends
// in a false result, and no C++ object with a destructor lives in a function that a library may longjmp to.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zol::platform {

// The formats the decoders recognise and the encoders write; the language names them (library/codecs.cpp).
enum class ImageFormat : int { bmp = 0, png = 1, gif = 2, jpeg = 3, tiff = 4, unknown = -1 };

// The format whose signature the data starts with: 0x89 "PNG"; FF D8 FF; "BM"; "GIF87a" or "GIF89a";
// "II*" and a zero byte, or "MM", a zero byte and "*".
ImageFormat image_format_of(const uint8_t* data, size_t size);

// The most pixels a decoded image may have: 2^28, a 1 GiB buffer. A file that declares more is refused
// before any pixel buffer is made, whatever few bytes it takes to say so.
constexpr uint64_t IMAGE_MAX_PIXELS = uint64_t(1) << 28;

// A file whose data cannot fill the pixels its header declares is refused from its header too: each format
// bounds the pixels a byte of it can stand for (image_open), so that a few bytes that declare an image or a
// GIF screen of 1 GiB cost nothing.

// A decoding in two steps over one reading of the file: image_open reads the header, which gives the size
// of the first frame (a GIF's logical screen) in *width and *height; image_read then decodes that frame
// into the width x height pixels the caller made room for. Null from image_open when the data has no known
// signature, its header cannot be read, the library is missing, a side is 0, the image has more than
// IMAGE_MAX_PIXELS pixels, or more than its format's bytes can fill. The data must stay in place until image_close, which every reader that
// image_open gave must reach (after a failed image_read too).
struct ImageReader;
ImageReader* image_open(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
// False when the data is broken (the pixels are then partly written).
bool image_read(ImageReader* reader, uint32_t* pixels);
void image_close(ImageReader* reader);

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
