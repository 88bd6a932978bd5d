// The routines behind the encode and decode of the image codec objects of system/codecs (png, jpeg, bmp,
// gif, tiff): image-encode, whose data is the format code (0 BMP, 1 PNG, 2 GIF, 3 JPEG, 4 TIFF), and
// image-decode, which finds the format from the data itself.
#pragma once

namespace zol {

// Start-up: registers the two entries by name.
void image_codec_routines_init();

}  // namespace zol
