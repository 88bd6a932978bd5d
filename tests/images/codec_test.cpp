// The image codecs against generated files and against Pillow. corpus.py (under the system python3, with
// Debian's python3-pil) writes PNG files in every colour type and depth, GIF, TIFF, JPEG and BMP variants and
// broken files into a directory of the test's own; every sound file must decode to the pixels it expects
// (exactly, but for JPEG and CMYK, within 1 a channel), every broken one must raise bad-media, and a file
// without any image signature decodes to none. What each encoder writes, Pillow must read back (oracle.py),
// and our own decoder too, to the pixels encoded.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/string.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "tests/support.h"

namespace zol::test {
namespace {

constexpr const char* PYTHON = "/usr/bin/python3";

// Pixels as R, G, B, A bytes (A opacity), with their size.
struct Rgba {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

Rgba read_expectation(const std::string& path) {
    std::string data = read_whole(path);
    Rgba r;
    if (data.size() < 8) return r;
    std::memcpy(&r.width, data.data(), 4);
    std::memcpy(&r.height, data.data() + 4, 4);
    r.bytes.assign(data.begin() + 8, data.end());
    return r;
}

Rgba rgba_of(const Cell* image) {
    Rgba r{image_width(image), image_height(image), {}};
    if (!series_node(image)) return r;
    const uint32_t* p = image_master(series_node(image));
    for (uint32_t i = 0; i < r.width * r.height; i++) {
        r.bytes.push_back(uint8_t(p[i] >> 16));
        r.bytes.push_back(uint8_t(p[i] >> 8));
        r.bytes.push_back(uint8_t(p[i]));
        r.bytes.push_back(uint8_t(p[i] >> 24));
    }
    return r;
}

// Empty when the two agree within the tolerance, else where they first differ.
std::string difference(const Rgba& got, const Rgba& want, int tolerance) {
    if (got.width != want.width || got.height != want.height) {
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " for " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    }
    for (size_t i = 0; i < want.bytes.size(); i++) {
        if (std::abs(int(got.bytes[i]) - int(want.bytes[i])) > tolerance) {
            return "pixel " + std::to_string(i / 4) + " channel " + std::to_string(i % 4) + ": " +
                   std::to_string(got.bytes[i]) + " for " + std::to_string(want.bytes[i]);
        }
    }
    return "";
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A directory made for the suite and everything in it, removed at its end.
class Images : public RuntimeTest {
protected:
    static std::string dir_;

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/zol-images-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::string command = std::string(PYTHON) + " " + ZOL_TEST_DIR + "/corpus.py " + dir_;
        ASSERT_EQ(std::system(command.c_str()), 0) << "the corpus needs " << PYTHON << " with python3-pil";
    }
    static void TearDownTestSuite() {
        for (const std::string& n : names_in(dir_)) unlink((dir_ + "/" + n).c_str());
        rmdir(dir_.c_str());
    }

    // Decodes the file's bytes as a binary!; the error raised (ERR_COUNT for none) and the value.
    ErrorId decode_file(const std::string& name, Cell* out) {
        std::string data = read_whole(dir_ + "/" + name);
        GcRoot bytes, result;
        binary_load_at(bytes.get(), reinterpret_cast<const uint8_t*>(data.data()), data.size());
        ErrorId id = catch_error([&] { image_decode_binary(bytes.get(), result.get()); });
        *out = *result;
        return id;
    }

    // What decoding a file that is to be refused adds to the heap, measured with collection off: what the decode
    // made stays counted.
    uint64_t growth_refusing(const char* name) {
        bool was = g_gc_enabled;
        g_gc_enabled = false;
        uint64_t before = memory_stats().live_bytes;
        Cell v;
        EXPECT_EQ(decode_file(name, &v), ERR_ACCESS_BAD_MEDIA);
        uint64_t grown = memory_stats().live_bytes - before;
        g_gc_enabled = was;
        return grown;
    }

    // Sample images: noise with every kind of opacity; a few colours whose transparent pixels share one (what
    // a GIF keeps); or opaque gradients (what a JPEG keeps).
    enum class Kind { noise, few_colours, smooth };
    static std::vector<uint32_t> pixels(uint32_t width, uint32_t height, uint32_t seed, Kind kind) {
        std::vector<uint32_t> p(size_t(width) * height);
        uint32_t x = seed * 2654435761u + 1;
        for (size_t i = 0; i < p.size(); i++) {
            x = x * 1664525u + 1013904223u;
            uint32_t col = uint32_t(i % width), row = uint32_t(i / width);
            switch (kind) {
                case Kind::noise: p[i] = x; break;
                case Kind::few_colours: p[i] = (x >> 28) < 3 ? 0x00102030 : (0xFF000000 | (x >> 8 & 0x3F) * 0x030507); break;
                case Kind::smooth: p[i] = 0xFF000000 | (col * 255 / width) << 16 | (row * 255 / height) << 8 | 128; break;
            }
        }
        return p;
    }
    static Cell image_of(const std::vector<uint32_t>& p, uint32_t width, uint32_t height, Cell* out) {
        return *image_make_at(out, image_from_memory(width, height, 0, p.data()));
    }
};
std::string Images::dir_;

TEST_F(Images, EveryGeneratedFileDecodesToThePixelsExpected) {
    int checked = 0;
    for (const std::string& name : names_in(dir_)) {
        if (!ends_with(name, ".expect")) continue;
        std::string file = name.substr(0, name.size() - 7);
        SCOPED_TRACE(file);
        Cell image;
        ASSERT_EQ(decode_file(file, &image), ERR_COUNT);
        ASSERT_TRUE(cell_is(&image, TYPE_IMAGE));
        // Lossy formats, and CMYK turned into RGB by two libraries' own roundings, within 1 a channel.
        int tolerance = file.rfind("jpeg-", 0) == 0 || file.find("cmyk") != std::string::npos ||
                                file.find("tiff-jpeg") != std::string::npos
                            ? 1
                            : 0;
        EXPECT_EQ(difference(rgba_of(&image), read_expectation(dir_ + "/" + name), tolerance), "");
        checked++;
    }
    EXPECT_GT(checked, 80);
}

TEST_F(Images, EveryBrokenFileRaisesBadMediaAndOneWithoutSignatureGivesNone) {
    int checked = 0;
    for (const std::string& name : names_in(dir_)) {
        if (ends_with(name, ".expect")) continue;
        SCOPED_TRACE(name);
        Cell v;
        if (name.rfind("broken-", 0) == 0) {
            EXPECT_EQ(decode_file(name, &v), ERR_ACCESS_BAD_MEDIA);
            checked++;
        } else if (name.rfind("nosig-", 0) == 0) {
            EXPECT_EQ(decode_file(name, &v), ERR_COUNT);
            EXPECT_TRUE(cell_is(&v, TYPE_NONE));
            checked++;
        }
    }
    EXPECT_GE(checked, 12);
}

// A few bytes that declare a side above 65,535 or more than 2^28 pixels (a 1.6 GB image or GIF screen) are
// refused from the header, before any pixel buffer is made.
TEST_F(Images, AFileThatDeclaresMoreThanTheBudgetIsRefusedBeforeAnyPixelBufferIsMade) {
    for (const char* name : {"broken-70000x1.png", "broken-20000x20000.png", "broken-20000x20000.jpg",
                             "broken-20000x20000.tif", "broken-screen-20000x20000.gif"}) {
        SCOPED_TRACE(name);
        // The file itself is read into a binary of about a kilobyte.
        EXPECT_LT(growth_refusing(name), 64u * 1024);
    }
}

// Within the budget, a file whose few bytes of pixel data cannot fill the 1 GiB image its header declares is
// refused before the image's buffer is made.
TEST_F(Images, AFileWithTooLittleDataForItsSizeIsRefusedBeforeAnyPixelBufferIsMade) {
    for (const char* name : {"broken-thin-16384x16384.png", "broken-thin-16384x16384.gif",
                             "broken-thin-16384x16384.jpg", "broken-thin-16384x16384.tif", "broken-thin-4096x4096.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(growth_refusing(name), 64u * 1024);
    }
}

// The budget's edge, from the headers alone: 2^28 pixels may be decoded, one row more may not.
TEST_F(Images, TheBudgetAllowsTwoToThe28PixelsAndNoMore) {
    for (auto [name, opens] : {std::pair{"header-16384x16384.png", true}, std::pair{"header-16384x16385.png", false}}) {
        SCOPED_TRACE(name);
        std::string data = read_whole(dir_ + "/" + name);
        uint32_t width = 0, height = 0;
        platform::ImageReader* reader =
            platform::image_open(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &width, &height);
        EXPECT_EQ(reader != nullptr, opens);
        if (reader) {
            EXPECT_EQ(uint64_t(width) * height, platform::IMAGE_MAX_PIXELS);
        }
        platform::image_close(reader);
    }
}

// A PNG chunk that declares 2 GB is refused as it is met, not allocated (and filled) first: decoding the
// 58-byte file grows the process's peak of resident memory by no more than a few megabytes.
TEST_F(Images, AChunkThatDeclaresTwoGigabytesCostsNothing) {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    long before = usage.ru_maxrss;  // kilobytes
    Cell v;
    EXPECT_EQ(decode_file("broken-text-bomb.png", &v), ERR_ACCESS_BAD_MEDIA);
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - before, 64 * 1024) << "the peak grew by " << (usage.ru_maxrss - before) << " KB";
}

TEST_F(Images, WhatEachEncoderWritesPillowReadsToThePixelsEncoded) {
    struct Row {
        platform::ImageFormat format;
        const char* suffix;
        Kind kind;
        int tolerance;  // JPEG: against our own reading of the same file, which Pillow's must match
    };
    const Row rows[] = {{platform::ImageFormat::bmp, "bmp", Kind::noise, 0},
                        {platform::ImageFormat::png, "png", Kind::noise, 0},
                        {platform::ImageFormat::gif, "gif", Kind::few_colours, 0},
                        {platform::ImageFormat::jpeg, "jpg", Kind::smooth, 1},
                        {platform::ImageFormat::tiff, "tif", Kind::noise, 0}};
    std::vector<std::string> files;
    std::vector<Rgba> wanted;
    std::vector<int> tolerances;
    for (const Row& row : rows) {
        for (uint32_t size : {1u, 7u, 40u}) {
            SCOPED_TRACE(std::string(row.suffix) + " " + std::to_string(size));
            GcRoot image, encoded, back;
            image_of(pixels(size, size / 2 + 1, size, row.kind), size, size / 2 + 1, image.get());
            image_encode(image.get(), row.format, encoded.get());
            ASSERT_TRUE(cell_is(encoded.get(), TYPE_BINARY));
            uint32_t n;
            const uint8_t* bytes = binary_head(encoded.get(), &n);
            std::string path = dir_ + "/encoded-" + std::to_string(size) + "." + row.suffix;
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes, 1, n, f);
            std::fclose(f);
            files.push_back(path);
            // What we read back ourselves: the pixels as they were, but for JPEG's losses and alpha.
            image_decode_binary(encoded.get(), back.get());
            Rgba ours = rgba_of(back.get()), original = rgba_of(image.get());
            if (row.format == platform::ImageFormat::jpeg) {
                for (size_t i = 3; i < original.bytes.size(); i += 4) original.bytes[i] = 255;
                EXPECT_EQ(difference(ours, original, 40), "");  // quality 90, colours subsampled on a steep gradient
                wanted.push_back(ours);
            } else {
                EXPECT_EQ(difference(ours, original, 0), "");
                wanted.push_back(original);
            }
            tolerances.push_back(row.tolerance);
        }
    }
    std::string command = std::string(PYTHON) + " " + ZOL_TEST_DIR + "/oracle.py";
    for (const std::string& f : files) command += " " + f;
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(difference(read_expectation(files[i] + ".pil"), wanted[i], tolerances[i]), "");
    }
}

TEST_F(Images, SavedThroughAnyLosslessCodecAnImageLoadsBackWithItsAlpha) {
    for (platform::ImageFormat format : {platform::ImageFormat::bmp, platform::ImageFormat::png, platform::ImageFormat::gif, platform::ImageFormat::tiff}) {
        SCOPED_TRACE(int(format));
        GcRoot image, encoded, back;
        image_of(pixels(33, 9, 5, format == platform::ImageFormat::gif ? Kind::few_colours : Kind::noise), 33, 9, image.get());
        image_encode(image.get(), format, encoded.get());
        image_decode_binary(encoded.get(), back.get());
        EXPECT_EQ(difference(rgba_of(back.get()), rgba_of(image.get()), 0), "");
    }
}

TEST_F(Images, AGifOfManyColoursIsQuantisedAndKeepsItsTransparency) {
    GcRoot image, encoded, back;
    std::vector<uint32_t> p = pixels(64, 16, 9, Kind::noise);
    for (uint32_t& v : p) v |= 0xFF000000;
    p[5] = 0x00000000;
    image_of(p, 64, 16, image.get());
    image_encode(image.get(), platform::ImageFormat::gif, encoded.get());
    image_decode_binary(encoded.get(), back.get());
    Rgba r = rgba_of(back.get());
    EXPECT_EQ(r.bytes[5 * 4 + 3], 0);
    EXPECT_EQ(r.bytes[6 * 4 + 3], 255);
}

// 256 colours fill a GIF's palette exactly when no pixel is transparent; a transparent pixel besides them
// needs an entry of its own, and the colours are quantised.
TEST_F(Images, AnOpaqueGifOfExactly256ColoursKeepsEveryColour) {
    std::vector<uint32_t> p(16 * 16);
    for (uint32_t i = 0; i < p.size(); i++) p[i] = 0xFF000000 | (i * 0x010305 + (i >> 4) * 0x200000);
    GcRoot image, encoded, back;
    image_of(p, 16, 16, image.get());
    image_encode(image.get(), platform::ImageFormat::gif, encoded.get());
    image_decode_binary(encoded.get(), back.get());
    EXPECT_EQ(difference(rgba_of(back.get()), rgba_of(image.get()), 0), "");
    // A row more: the first colour again, and one transparent pixel.
    p.resize(16 * 17, p[0]);
    p[16 * 16 + 3] = 0x00000000;
    image_of(p, 16, 17, image.get());
    image_encode(image.get(), platform::ImageFormat::gif, encoded.get());
    image_decode_binary(encoded.get(), back.get());
    Rgba r = rgba_of(back.get());
    EXPECT_EQ(r.bytes[(16 * 16 + 3) * 4 + 3], 0);
    EXPECT_NE(difference(r, rgba_of(image.get()), 0), "") << "255 colours and a transparent one cannot all be exact";
}

TEST_F(Images, AFileIsLoadedByNameAndATextFileNamedPngCannotBeOpened) {
    std::string png = dir_ + "/png-c6-d8.png", text = dir_ + "/text.png";
    FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("no pixels here\n", f);
    std::fclose(f);
    for (const std::string& path : {png, text, dir_ + "/missing.png"}) {
        SCOPED_TRACE(path);
        GcRoot file, out;
        string_make(file.get());
        string_load(reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()), file.get(), STRING_UTF8);
        cell_set_type(file.get(), TYPE_FILE);
        Cell error;
        ErrorId id = catch_error([&] { image_load_file(file.get(), out.get()); }, &error);
        if (path == png) {
            EXPECT_EQ(id, ERR_COUNT);
            EXPECT_EQ(image_width(out.get()), 13u);
        } else {
            EXPECT_EQ(id, ERR_ACCESS_CANNOT_OPEN);
        }
    }
}

std::string g_captured;
platform::WriteStatus capture(const char* bytes, size_t length) {
    g_captured.append(bytes, length);
    return platform::WriteStatus::ok;
}

TEST_F(Images, AnUnknownFormatPrintsCannotFindImageEncoder) {
    GcRoot image, out;
    image_make_at(image.get(), image_create(2, 2, nullptr, nullptr, nullptr));
    g_captured.clear();
    OutputSink previous = console_set_sink(capture);
    image_encode(image.get(), platform::ImageFormat::unknown, out.get());
    console_set_sink(previous);
    EXPECT_EQ(g_captured, "Cannot find image encoder\n");
    EXPECT_TRUE(cell_is(out.get(), TYPE_NONE));
}

TEST_F(Images, EncodingAnImageOfNoSizeRaisesBadMediaAndOfOneZeroSideGivesNoBytes) {
    GcRoot image, out;
    image_make_empty(image.get(), 0, 0);
    EXPECT_EQ(catch_error([&] { image_encode(image.get(), platform::ImageFormat::png, out.get()); }), ERR_ACCESS_BAD_MEDIA);
    image_make_empty(image.get(), 0, 4);
    EXPECT_EQ(catch_error([&] { image_encode(image.get(), platform::ImageFormat::png, out.get()); }), ERR_COUNT);
    uint32_t n;
    binary_head(out.get(), &n);
    EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace zol::test
