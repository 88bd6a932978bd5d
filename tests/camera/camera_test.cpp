// The camera device layer: synthetic devices listed, opened, streaming at their rate, their frames' pixels,
// stopping, reopening and unplugging midway; the frame formats' conversions against frames made here; and a
// real device's stream where the machine has one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "platform/video/video.h"

namespace zol::platform::video {
namespace {

using Clock = std::chrono::steady_clock;

// Sets the synthetic devices for one test and plugs them all back afterwards.
struct Synthetic {
    explicit Synthetic(const char* spec) {
        setenv(SYNTHETIC_VARIABLE, spec, 1);
        for (size_t i = 0; i < MAX_DEVICES; i++) synthetic_unplug(i, false);
    }
    ~Synthetic() {
        for (size_t i = 0; i < MAX_DEVICES; i++) synthetic_unplug(i, false);
        unsetenv(SYNTHETIC_VARIABLE);
    }
};

// What the stream's thread told, for a test to wait on.
struct Told {
    std::mutex lock;
    std::condition_variable changed;
    int frames = 0, lost = 0;

    static void notify(void* context, Event event) {
        auto* told = static_cast<Told*>(context);
        {
            std::lock_guard<std::mutex> hold(told->lock);
            (event == Event::frame ? told->frames : told->lost)++;
        }
        told->changed.notify_all();
    }
    // Waits (generously: a loaded machine is slow, never wrong) until the condition holds.
    template <typename Condition>
    bool wait(Condition condition) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), condition);
    }
};

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Device& d : list_devices()) out.push_back(d.name);
    return out;
}

TEST(Camera, SyntheticDevicesAreListedFromTheVariable) {
    using Names = std::vector<std::string>;
    struct Row {
        const char* spec;
        Names expected;
    } rows[] = {
        {"", {}},
        {"160x120@30", {"Synthetic camera 1"}},
        // An entry that does not read keeps its place, so the later devices keep their numbers.
        {"160x120@30,bad,64x48@5", {"Synthetic camera 1", "Synthetic camera 3"}},
        {"4x4@30,8x8@0,8x8@1001,8x8@1000,5000x8@1", {"Synthetic camera 4"}},
        {"8x8@1,8x8@1,8x8@1,8x8@1,8x8@1,8x8@1,8x8@1,8x8@1,8x8@1,8x8@1",
         {"Synthetic camera 1", "Synthetic camera 2", "Synthetic camera 3", "Synthetic camera 4",
          "Synthetic camera 5", "Synthetic camera 6", "Synthetic camera 7", "Synthetic camera 8"}},
    };
    for (const Row& row : rows) {
        Synthetic synthetic(row.spec);
        EXPECT_EQ(names(), row.expected) << row.spec;
    }
}

TEST(Camera, AnIndexBeyondTheDevicesOpensNothingAndSaysWhy) {
    Synthetic synthetic("64x48@30");
    std::string error;
    EXPECT_EQ(Camera::open(1, nullptr, nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// The pixel of the synthetic picture's frame n at column x, as its header describes it.
uint32_t bar_pixel(uint32_t width, uint64_t n, uint32_t x) {
    static const uint32_t bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                     0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    uint32_t column = uint32_t((x + (n - 1) * SYNTHETIC_STEP) % width);
    return bars[std::min(column / (width / 8), 7u)];
}

void expect_bars(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, uint64_t n) {
    ASSERT_EQ(pixels.size(), size_t(width) * height);
    int wrong = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            if (pixels[size_t(y) * width + x] != bar_pixel(width, n, x) && wrong++ < 3)
                ADD_FAILURE() << "frame " << n << " pixel " << x << "," << y << ": " << std::hex
                              << pixels[size_t(y) * width + x] << " for " << bar_pixel(width, n, x);
    EXPECT_EQ(wrong, 0);
}

TEST(Camera, FramesArriveAtTheRateWithTheMovingBars) {
    Synthetic synthetic("66x20@50");  // 66 / 8 leaves the last bar wider
    Told told;
    std::string error;
    auto camera = Camera::open(0, Told::notify, &told, &error);
    ASSERT_NE(camera, nullptr) << error;
    EXPECT_EQ(camera->width(), 66u);
    EXPECT_EQ(camera->height(), 20u);
    EXPECT_EQ(camera->name(), "Synthetic camera 1");
    EXPECT_EQ(camera->latest(0, nullptr), 0u) << "a frame before the stream ran";

    Clock::time_point started = Clock::now();
    ASSERT_TRUE(camera->run(true));
    EXPECT_TRUE(camera->running());
    std::vector<uint32_t> pixels;
    uint64_t n = camera->wait_frame(0, 10000, &pixels);
    ASSERT_GT(n, 0u);
    expect_bars(pixels, 66, 20, n);
    // Frames keep coming, each moved on from the one before (40 of them wrap the bars once round).
    for (uint64_t seen = n; seen < 40;) {
        uint64_t next = camera->wait_frame(seen, 10000, &pixels);
        ASSERT_GT(next, seen) << "the stream stopped after frame " << seen;
        expect_bars(pixels, 66, 20, next);
        seen = next;
    }
    // Never faster than the rate: at 50 a second, the frames so far took at least (frames - 1) / 50 s.
    uint64_t frames = camera->latest(0, nullptr);
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_LE(double(frames), seconds * 50 + 2) << frames << " frames in " << seconds << " s";
    camera.reset();
    EXPECT_EQ(told.lost, 0);
}

// Waits, reading no frame, until the camera has counted n frames; false when it stops short.
bool count_to(Camera& camera, uint64_t n) {
    for (uint64_t seen = camera.latest(0, nullptr); seen < n;) {
        uint64_t next = camera.wait_frame(seen, 10000, nullptr);
        if (!next) return false;
        seen = next;
    }
    return true;
}

TEST(Camera, AFrameIsToldOfOnceUntilItIsRead) {
    Synthetic synthetic("16x8@200");
    Told told;
    std::string error;
    auto camera = Camera::open(0, Told::notify, &told, &error);
    ASSERT_NE(camera, nullptr) << error;
    ASSERT_TRUE(camera->run(true));
    ASSERT_TRUE(told.wait([&] { return told.frames == 1; }));
    // Frames pass unread (counting them reads none): none more is told of.
    ASSERT_TRUE(count_to(*camera, 10));
    {
        std::lock_guard<std::mutex> hold(told.lock);
        EXPECT_EQ(told.frames, 1) << "frames were told of while the one told was unread";
    }
    // Reading it, the next is told of, and then again none until that one is read.
    std::vector<uint32_t> pixels;
    uint64_t read = camera->latest(0, &pixels);
    ASSERT_TRUE(told.wait([&] { return told.frames == 2; }));
    ASSERT_TRUE(count_to(*camera, read + 10));
    camera->run(false);
    std::lock_guard<std::mutex> hold(told.lock);
    EXPECT_EQ(told.frames, 2) << "frames were told of while the one told was unread";
}

TEST(Camera, AStoppedStreamSendsNothingAndRunsAgain) {
    Synthetic synthetic("32x8@100");
    std::string error;
    auto camera = Camera::open(0, nullptr, nullptr, &error);
    ASSERT_NE(camera, nullptr) << error;
    ASSERT_TRUE(camera->run(true));
    ASSERT_GT(camera->wait_frame(2, 10000, nullptr), 2u);
    ASSERT_TRUE(camera->run(false));
    EXPECT_FALSE(camera->running());
    uint64_t count = camera->latest(0, nullptr);
    EXPECT_EQ(camera->wait_frame(count, 300, nullptr), 0u) << "a frame after the stream stopped";
    EXPECT_EQ(camera->latest(0, nullptr), count);
    // Running again goes on counting and moving the bars.
    ASSERT_TRUE(camera->run(true));
    ASSERT_TRUE(camera->run(true));  // running twice is running once
    std::vector<uint32_t> pixels;
    uint64_t n = camera->wait_frame(count, 10000, &pixels);
    ASSERT_GT(n, count);
    expect_bars(pixels, 32, 8, n);
}

TEST(Camera, AReopenedDeviceStartsAgainFromItsFirstFrame) {
    Synthetic synthetic("24x8@100,40x16@100");
    std::string error;
    for (int round = 0; round < 3; round++) {
        for (size_t index : {size_t(0), size_t(1)}) {
            auto camera = Camera::open(index, nullptr, nullptr, &error);
            ASSERT_NE(camera, nullptr) << error;
            uint32_t width = index ? 40 : 24;
            ASSERT_EQ(camera->width(), width);
            ASSERT_EQ(camera->latest(0, nullptr), 0u) << "frames counted before the stream ran";
            ASSERT_TRUE(camera->run(true));
            std::vector<uint32_t> pixels;
            uint64_t n = camera->wait_frame(0, 10000, &pixels);
            ASSERT_GT(n, 0u);
            expect_bars(pixels, width, index ? 16 : 8, n);
        }
    }
}

TEST(Camera, ADeviceUnpluggedMidwayEndsItsStreamAndSaysSoOnce) {
    Synthetic synthetic("16x8@100,16x8@100");
    Told told;
    std::string error;
    auto camera = Camera::open(0, Told::notify, &told, &error);
    ASSERT_NE(camera, nullptr) << error;
    ASSERT_TRUE(camera->run(true));
    ASSERT_GT(camera->wait_frame(3, 10000, nullptr), 3u);

    synthetic_unplug(0, true);
    ASSERT_TRUE(told.wait([&] { return told.lost > 0; }));
    EXPECT_TRUE(camera->lost());
    uint64_t count = camera->latest(0, nullptr);
    // A grab waits no longer for a device that is gone.
    Clock::time_point asked = Clock::now();
    EXPECT_EQ(camera->wait_frame(count, 60000, nullptr), 0u);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(30)) << "a grab waited on a lost device";
    EXPECT_FALSE(camera->run(true));
    EXPECT_FALSE(camera->running());
    EXPECT_EQ(names(), std::vector<std::string>{"Synthetic camera 2"});
    EXPECT_EQ(Camera::open(1, nullptr, nullptr, &error), nullptr);
    camera.reset();  // stops what is left without waiting for the device
    EXPECT_EQ(told.lost, 1);

    // Plugged back, it opens and streams again.
    synthetic_unplug(0, false);
    ASSERT_EQ(names().size(), 2u);
    camera = Camera::open(0, nullptr, nullptr, &error);
    ASSERT_NE(camera, nullptr) << error;
    ASSERT_TRUE(camera->run(true));
    EXPECT_GT(camera->wait_frame(0, 10000, nullptr), 0u);
}

TEST(Camera, ADeviceUnpluggedWhileStoppedCannotRun) {
    Synthetic synthetic("16x8@100");
    std::string error;
    auto camera = Camera::open(0, nullptr, nullptr, &error);
    ASSERT_NE(camera, nullptr) << error;
    synthetic_unplug(0, true);
    EXPECT_FALSE(camera->run(true));
    EXPECT_FALSE(camera->running());
}

// --- conversions

// YUYV of the standard colour bars (BT.601 studio range, 100% bars) and the levels' ends: each pair of
// pixels in four bytes, the expected colours within 2 of the nominal.
TEST(CameraConversion, YuyvGivesTheStandardColours) {
    struct Row {
        uint8_t y, u, v;
        uint32_t rgb;
    } rows[] = {
        {235, 128, 128, 0xFFFFFF}, {16, 128, 128, 0x000000}, {210, 16, 146, 0xFFFF00}, {170, 166, 16, 0x00FFFF},
        {145, 54, 34, 0x00FF00},   {106, 202, 222, 0xFF00FF}, {81, 90, 240, 0xFF0000}, {41, 240, 110, 0x0000FF},
        {126, 128, 128, 0x808080}, {255, 128, 128, 0xFFFFFF}, {0, 128, 128, 0x000000},
    };
    // One row of the frame per colour, 4 pixels wide, each row padded to 12 bytes.
    const uint32_t width = 4, stride = 12, height = uint32_t(std::size(rows));
    std::vector<uint8_t> frame(size_t(stride) * height, 0xEE);
    for (uint32_t r = 0; r < height; r++)
        for (uint32_t x = 0; x < width; x += 2) {
            uint8_t* at = frame.data() + r * stride + x * 2;
            at[0] = rows[r].y, at[1] = rows[r].u, at[2] = rows[r].y, at[3] = rows[r].v;
        }
    std::vector<uint32_t> pixels(width * height);
    ASSERT_TRUE(yuyv_to_pixels(frame.data(), frame.size(), width, height, stride, pixels.data()));
    for (uint32_t r = 0; r < height; r++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t p = pixels[r * width + x];
            EXPECT_EQ(p >> 24, 0xFFu) << "opaque";
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int(p >> shift & 0xFF), int(rows[r].rgb >> shift & 0xFF), 2)
                    << "row " << r << " pixel " << x << " channel " << shift << ": " << std::hex << p;
        }
}

TEST(CameraConversion, YuyvTakesEachPixelsOwnLuma) {
    // Y0 and Y1 differ, U and V are shared: black then white.
    const uint8_t frame[] = {16, 128, 235, 128};
    uint32_t pixels[2];
    ASSERT_TRUE(yuyv_to_pixels(frame, sizeof frame, 2, 1, 4, pixels));
    EXPECT_EQ(pixels[0], 0xFF000000u);
    EXPECT_EQ(pixels[1], 0xFFFFFFFFu);
}

TEST(CameraConversion, YuyvRefusesAFrameThatCannotHoldThePicture) {
    std::vector<uint8_t> frame(64, 128);
    uint32_t pixels[64];
    struct Row {
        size_t size;
        uint32_t width, height, stride;
    } rows[] = {
        {64, 3, 2, 8},   // an odd width cannot be in pairs
        {64, 4, 2, 4},   // rows closer than a row's bytes
        {15, 4, 2, 8},   // cut short: the last row lacks a byte
        {64, 0, 2, 8},   // nothing to show
        {64, 4, 0, 8},
    };
    for (const Row& r : rows)
        EXPECT_FALSE(yuyv_to_pixels(frame.data(), r.size, r.width, r.height, r.stride, pixels))
            << r.size << " " << r.width << "x" << r.height << " stride " << r.stride;
    // The last row needs its pixels alone, not the padding after them.
    EXPECT_TRUE(yuyv_to_pixels(frame.data(), 16, 4, 2, 8, pixels));
}

// A JPEG frame of four flat quadrants (red, green, blue, white), made here with the image codecs.
std::vector<uint8_t> quadrants_jpeg(uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            pixels[size_t(y) * width + x] = colours[(y >= height / 2) * 2 + (x >= width / 2)];
    EncodedImage encoded;
    if (!image_encode(ImageFormat::jpeg, pixels.data(), width, height, &encoded)) return {};
    std::vector<uint8_t> out(encoded.data, encoded.data + encoded.size);
    image_free(&encoded);
    return out;
}

// The frame without its Huffman tables (the DHT segments), as cameras send Motion-JPEG.
std::vector<uint8_t> without_huffman_tables(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

void expect_quadrants(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // The middle of each quadrant, away from the edges where JPEG's blocks blur.
    for (int q = 0; q < 4; q++) {
        uint32_t x = (q % 2) * width / 2 + width / 4, y = (q / 2) * height / 2 + height / 4;
        uint32_t p = pixels[size_t(y) * width + x];
        EXPECT_EQ(p >> 24, 0xFFu);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int(p >> shift & 0xFF), int(colours[q] >> shift & 0xFF), 8)
                << "quadrant " << q << ": " << std::hex << p;
    }
}

TEST(CameraConversion, MotionJpegFramesDecodeWithOrWithoutTheirHuffmanTables) {
    const uint32_t width = 64, height = 48;
    std::vector<uint8_t> jpeg = quadrants_jpeg(width, height);
    ASSERT_FALSE(jpeg.empty()) << "the JPEG library is missing";
    std::vector<uint8_t> bare = without_huffman_tables(jpeg);
    ASSERT_LT(bare.size(), jpeg.size()) << "the fixture had no Huffman tables to take out";
    for (const std::vector<uint8_t>* frame : {&jpeg, &bare}) {
        std::vector<uint32_t> pixels(width * height);
        ASSERT_TRUE(mjpeg_to_pixels(frame->data(), frame->size(), width, height, pixels.data()))
            << (frame == &bare ? "without" : "with") << " Huffman tables";
        expect_quadrants(pixels, width, height);
    }
}

TEST(CameraConversion, MotionJpegRefusesBrokenOrMisfittingFrames) {
    const uint32_t width = 64, height = 48;
    std::vector<uint8_t> jpeg = quadrants_jpeg(width, height);
    ASSERT_FALSE(jpeg.empty());
    std::vector<uint32_t> pixels(width * height * 4);
    struct Row {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t width, height;
    } rows[] = {
        {"another size than the stream's", jpeg, 32, 24},
        {"cut in half", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), width, height},
        {"no JPEG at all", std::vector<uint8_t>(200, 0x55), width, height},
        {"empty", {}, width, height},
        {"a header alone", std::vector<uint8_t>{0xFF, 0xD8, 0xFF}, width, height},
    };
    for (const Row& r : rows)
        EXPECT_FALSE(mjpeg_to_pixels(r.data.data(), r.data.size(), r.width, r.height, pixels.data())) << r.what;
}

// --- a real device, where there is one

TEST(CameraDevice, ARealDeviceStreamsFrames) {
    unsetenv(SYNTHETIC_VARIABLE);
    std::vector<Device> devices = list_devices();
    if (devices.empty()) GTEST_SKIP() << "no video capture device (/dev/video*) on this machine";
    Told told;
    std::string error;
    auto camera = Camera::open(0, Told::notify, &told, &error);
    ASSERT_NE(camera, nullptr) << devices[0].path << ": " << error;
    EXPECT_GT(camera->width(), 0u);
    EXPECT_GT(camera->height(), 0u);
    ASSERT_TRUE(camera->run(true)) << devices[0].path;
    std::vector<uint32_t> pixels;
    uint64_t n = camera->wait_frame(0, 10000, &pixels);
    ASSERT_GT(n, 0u) << devices[0].path << " sent no frame in 10 s";
    EXPECT_EQ(pixels.size(), size_t(camera->width()) * camera->height());
    EXPECT_TRUE(told.wait([&] { return told.frames > 0; }));
}

}  // namespace
}  // namespace zol::platform::video
