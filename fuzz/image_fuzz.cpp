// libFuzzer target for the five image decoders (PNG, JPEG, GIF and TIFF through their libraries, BMP our own):
// the input's first byte picks a signature to put before the rest (or none), and the bytes are read as an
// image file, through the platform's reader and through image!'s decode, which must end in an image!, none
// or bad-media without reading out of bounds, printing or crashing. Each input is held to a time and an
// allocation budget (flags the target adds before its command line's, which may change them): a file of a
// few bytes that costs seconds or a large block (a chunk declaring 2 GB, a screen of 20000x20000) is a
// failure the fuzzer reports. Sizes above a few million pixels are left to the header check alone, so that
// the fuzzer's own buffers stay small.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support.h"
#include "platform/image.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/image.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/predefined.h"

namespace {

using namespace zol;

constexpr uint64_t MAX_PIXELS = 1u << 22;

using fuzz::attempt;
using fuzz::check;

const char* const kSignatures[] = {"", "\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF", "BM", "GIF89a", "II*\0", "MM\0*"};
const size_t kSignatureLengths[] = {0, 8, 3, 2, 6, 4, 4};

// The budget of one input: 5 seconds, and no single allocation above 128 MB (the 16 MB pixel buffers of
// the largest images decoded here, and what the libraries need beside them, stay far below).
const char* const kBudget[] = {"-timeout=5", "-malloc_limit_mb=128"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // libFuzzer reads its flags after this returns, from the arguments left here; the budget comes first so
    // that the command line's own flags win.
    static std::vector<char*> args;
    args.push_back((*argv)[0]);
    for (const char* flag : kBudget) args.push_back(const_cast<char*>(flag));
    for (int i = 1; i < *argc; i++) args.push_back((*argv)[i]);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    fuzz::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t pick = data[0] % 7;
    std::vector<uint8_t> file(kSignatures[pick], kSignatures[pick] + kSignatureLengths[pick]);
    file.insert(file.end(), data + 1, data + size);

    platform::ImageFormat format = platform::image_format_of(file.data(), file.size());
    uint32_t width = 0, height = 0;
    platform::ImageReader* reader = platform::image_open(file.data(), file.size(), &width, &height);
    bool opened = reader != nullptr;
    check(!(format == platform::ImageFormat::unknown && opened));
    check(!opened || (width && height && uint64_t(width) * height <= platform::IMAGE_MAX_PIXELS));
    bool small = opened && uint64_t(width) * height <= MAX_PIXELS;
    if (small) {
        std::vector<uint32_t> pixels(size_t(width) * height);
        platform::image_read(reader, pixels.data());
    }
    platform::image_close(reader);
    // Through image!: only when the header keeps the buffer small (or refuses the file).
    if (!opened || small || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        GcRoot bytes, out;
        binary_load_at(bytes.get(), file.data(), file.size());
        ErrorId id;
        bool raised = attempt([&] { image_decode_binary(bytes.get(), out.get()); }, &id);
        check(!raised || id == ERR_ACCESS_BAD_MEDIA || id == ERR_INTERNAL_NO_MEMORY);
        if (!raised) {
            check(cell_is(out.get(), TYPE_NONE) == (format == platform::ImageFormat::unknown));
            if (cell_is(out.get(), TYPE_IMAGE)) {
                check(image_width(out.get()) == width && image_height(out.get()) == height);
                // What was decoded encodes again.
                GcRoot again;
                attempt([&] { image_encode(out.get(), platform::ImageFormat::png, again.get()); });
            }
        }
    }
    // The collector gives back what the decodes made, as a running program's would.
    static uint32_t runs = 0;
    if ((runs++ & 15) == 0) gc_collect();
    check(g_system.pending == UNWIND_NONE);
    return 0;
}
