// Image records: the flags that keep the master (straight alpha) and the drawing copy (premultiplied) in step,
// and the cache the GUI back-end keeps with an image, which a collection releases unless it was used since
// the one before. Zol code reaches neither the drawing copy nor the cache.
#include <cstring>

#include "runtime/datatypes/image.h"
#include "runtime/externals.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class ImageRecords : public RuntimeTest {
protected:
    // A 2x1 image: a half-transparent red pixel and a fully transparent blue one.
    void make(Cell* out) {
        const uint32_t pixels[2] = {0x80FF0000, 0x000000FF};
        image_make_at(out, image_from_memory(2, 1, 0, pixels));
    }
    static const uint32_t* drawing_of(uint32_t node) {
        return reinterpret_cast<const uint32_t*>(node_series(node)->head_ptr());
    }
    static uint32_t flags(const Cell* image) { return image_record(series_node(image))->flags; }
};

TEST_F(ImageRecords, TheDrawingCopyIsPremultipliedAndTheMasterStaysStraight) {
    GcRoot image;
    make(image.get());
    uint32_t drawing = image_get_drawing(image.get(), true);
    ASSERT_NE(drawing, 0u);
    EXPECT_EQ(drawing_of(drawing)[0], 0x80800000u);  // red scaled by 128 / 255
    EXPECT_EQ(drawing_of(drawing)[1], 0x00000000u);
    // The master keeps the colour of a transparent pixel.
    const uint32_t* master = image_master(series_node(image.get()));
    EXPECT_EQ(master[0], 0x80FF0000u);
    EXPECT_EQ(master[1], 0x000000FFu);
    EXPECT_TRUE(flags(image.get()) & IMAGE_DRAWING_PREMULTIPLIED);
    // Asked for again unchanged, it is the same copy; asked for straight, it is made again.
    EXPECT_EQ(image_get_drawing(image.get(), true), drawing);
    uint32_t straight = image_get_drawing(image.get(), false);
    EXPECT_EQ(drawing_of(straight)[1], 0x000000FFu);
}

TEST_F(ImageRecords, WritingAPixelMakesTheNextPremultipliedCopyFresh) {
    GcRoot image;
    make(image.get());
    uint32_t first = image_get_drawing(image.get(), true);
    EXPECT_FALSE(flags(image.get()) & IMAGE_DRAWING_STALE);
    image_master_for_write(series_node(image.get()))[0] = 0xFF00FF00;
    EXPECT_TRUE(flags(image.get()) & IMAGE_DRAWING_STALE);
    uint32_t second = image_get_drawing(image.get(), true);
    EXPECT_NE(second, first);
    EXPECT_EQ(drawing_of(second)[0], 0xFF00FF00u);
    EXPECT_FALSE(flags(image.get()) & IMAGE_DRAWING_STALE);
}

TEST_F(ImageRecords, MarkingTheDrawingCopyChangedRebuildsTheMasterFromIt) {
    GcRoot image;
    make(image.get());
    uint32_t drawing = image_make_writable(image.get());
    ASSERT_NE(drawing, 0u);
    EXPECT_EQ(flags(image.get()) & (IMAGE_MASTER_VALID | IMAGE_DRAWING_WRITABLE | IMAGE_DRAWING_PREMULTIPLIED),
              IMAGE_DRAWING_WRITABLE | IMAGE_DRAWING_PREMULTIPLIED);
    // Drawing: a premultiplied half-transparent green (0x40 of 0x80) over the first pixel.
    reinterpret_cast<uint32_t*>(node_series(drawing)->head_ptr())[0] = 0x80004000;
    image_drop_cache(image.get());
    EXPECT_TRUE(flags(image.get()) & IMAGE_DRAWING_CHANGED);
    const uint32_t* master = image_master(series_node(image.get()));
    EXPECT_EQ(master[0], 0x80008000u);  // straight again: 0x40 x 255 / 0x80, rounded up
    EXPECT_TRUE(flags(image.get()) & IMAGE_MASTER_VALID);
    EXPECT_FALSE(flags(image.get()) & IMAGE_DRAWING_CHANGED);
    // Writing the master then makes the drawing copy stale, and the next one is made from the master.
    image_master_for_write(series_node(image.get()))[1] = 0xFFFFFFFF;
    EXPECT_EQ(drawing_of(image_get_drawing(image.get(), true))[1], 0xFFFFFFFFu);
}

int g_released = 0;
void release(void*) { g_released++; }

TEST_F(ImageRecords, ACacheUnusedFromOneCollectionToTheNextIsReleasedByTheSecond) {
    static uint32_t type = externals_register_type("image-cache-test", release);
    GcRoot image;
    make(image.get());
    static int resource;
    image_set_cache(image.get(), externals_store(&resource, type));
    g_released = 0;
    gc_collect();  // used since it was set: kept
    EXPECT_EQ(g_released, 0);
    EXPECT_NE(image_get_cache(image.get()), EXT_END);  // used again
    gc_collect();
    EXPECT_EQ(g_released, 0);
    gc_collect();  // not used since the last one
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(image_get_cache(image.get()), EXT_END);
}

TEST_F(ImageRecords, RebuildingTheDrawingCopyDropsTheCacheThatShowedTheOldOne) {
    static uint32_t type = externals_register_type("image-cache-test-2", release);
    GcRoot image;
    make(image.get());
    static int resource;
    image_get_drawing(image.get(), true);
    image_set_cache(image.get(), externals_store(&resource, type));
    g_released = 0;
    image_master_for_write(series_node(image.get()))[0] = 0;
    image_get_drawing(image.get(), true);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(image_get_cache(image.get()), EXT_END);
}

TEST_F(ImageRecords, TheDrawingCopyLivesAsLongAsItsImage) {
    GcRoot image;
    make(image.get());
    uint32_t drawing = image_get_drawing(image.get(), true);
    gc_collect();
    ASSERT_TRUE(node_in_use(drawing));
    EXPECT_EQ(drawing_of(drawing)[0], 0x80800000u);
}

// Scaling (nearest neighbour, each new pixel from the source pixel under its centre), flipping and cropping:
// what the GUI back-end asks of records, which Zol code does not reach.
TEST_F(ImageRecords, ScaledFlippedAndCroppedCopiesTakeThePixelsTheyCover) {
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};  // 3x2
    GcRoot image, out;
    image_make_at(image.get(), image_from_memory(3, 2, 0, pixels));
    auto master = [&] { return image_master(series_node(out.get())); };
    image_scale(image.get(), out.get(), 6, 4);
    const uint32_t doubled[24] = {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6};
    EXPECT_EQ(std::memcmp(master(), doubled, sizeof doubled), 0);
    image_scale(image.get(), out.get(), 2, 1);  // the one row's centre falls on the source's second row
    EXPECT_EQ(master()[0], 4u);
    EXPECT_EQ(master()[1], 6u);
    image_flip_vertical(image.get(), out.get());
    const uint32_t flipped[6] = {4, 5, 6, 1, 2, 3};
    EXPECT_EQ(std::memcmp(master(), flipped, sizeof flipped), 0);
    image_crop_at(image.get(), out.get(), 1, 1, 2, 1);
    EXPECT_EQ(image_width(out.get()), 2u);
    EXPECT_EQ(master()[0], 5u);
    EXPECT_EQ(master()[1], 6u);
    // A stride wider than the rows: the bytes past each row's end are not pixels.
    const uint32_t padded[4] = {7, 8, 99, 99};
    image_make_at(out.get(), image_from_memory(2, 1, 16, padded));
    EXPECT_EQ(master()[1], 8u);
}

}  // namespace
}  // namespace zol::test
