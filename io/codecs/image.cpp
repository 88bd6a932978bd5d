// The image codecs' routines: encode img [image!] where [any-type!] and decode data [any-type!], over the
// image records of image!.
#include "io/codecs/image.h"

#include "interpreter/routines.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/image.h"
#include "runtime/gc.h"
#include "runtime/stack.h"

namespace zol {

namespace {

inline Cell* arg(int i) { return g_args.base + i; }

// The encoded file as a new binary!; the destination is not used (save writes the binary where it goes).
void image_encode_routine(const Cell* routine) {
    const Cell* data = function_info(routine, FN_INFO_OWNER);
    int format = cell_is(data, TYPE_INTEGER) ? cell_int(data) : -1;
    GcRoot out;
    image_encode(arg(0), format, out.get());
    *arg(0) = *out;
}

// A binary! is decoded as a file held in memory (none when no image format's signature starts it); a file!
// is loaded.
void image_decode_routine(const Cell*) {
    GcRoot out;
    image_decode(arg(0), out.get());
    *arg(0) = *out;
}

}  // namespace

void image_codec_routines_init() {
    routine_register("image-encode", image_encode_routine);
    routine_register("image-decode", image_decode_routine);
}

}  // namespace zol
