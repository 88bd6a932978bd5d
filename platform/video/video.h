// Video capture devices: the cameras the system offers (Video4Linux 2, through its ioctls) or, when the
// environment names them, synthetic ones that draw moving colour bars at a set rate. An opened camera streams
// on a thread of its own, converts each frame to the image layout (32-bit words with the bytes B, G, R and
// opacity, rows top-down without gaps) and tells its owner through a function called on that thread; the
// owner reads the newest frame when it likes. A device that goes away while it streams ends the stream and
// says so (Event::lost); nothing here raises or prints.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zol::platform::video {

// The most devices listed: later ones are left out.
constexpr size_t MAX_DEVICES = 8;

// ZOL_CAMERA_SYNTHETIC, when set, replaces the system's devices with synthetic ones, one per comma-separated
// "WIDTHxHEIGHT@FPS" (an empty value: no device at all; an entry that does not read so is left out).
constexpr const char* SYNTHETIC_VARIABLE = "ZOL_CAMERA_SYNTHETIC";

struct Device {
    std::string name;  // what the device calls itself ("Synthetic camera 1" for the synthetic ones)
    std::string path;  // its node (/dev/video0), or "synthetic:N"
};

// The capture devices, at most MAX_DEVICES: the synthetic ones, or each /dev/videoN (by its number) that
// captures video by streaming in YUYV or Motion-JPEG.
std::vector<Device> list_devices();

// --- conversions into the image layout (every pixel opaque); false when the data cannot make the picture
// YUYV (4:2:2, two pixels in four bytes Y0 U Y1 V, ITU-R BT.601 studio range), rows `stride` bytes apart.
bool yuyv_to_pixels(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t stride,
                    uint32_t* pixels);
// A Motion-JPEG frame, which must be width x height (a frame without Huffman tables takes the standard ones).
bool mjpeg_to_pixels(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t* pixels);

// --- an opened device
enum class Event { frame, lost };
// Called on the stream's thread: `frame` when a frame is ready and the last one told of was read since;
// `lost` once, when the device went away (the stream has then ended).
using Notify = void (*)(void* context, Event event);

class Source;

class Camera {
public:
    // Opens the device at that index of list_devices, in a format it can convert; null when it cannot, with
    // the reason in *error. Streaming starts with run(true).
    static std::unique_ptr<Camera> open(size_t index, Notify notify, void* context, std::string* error);
    ~Camera();  // stops the stream (its thread ended before this returns) and closes the device
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const std::string& name() const { return name_; }
    // Starts or stops streaming; false when the stream cannot start (the device is lost, or refuses).
    bool run(bool on);
    bool running() const;
    bool lost() const;
    // The newest frame's number (from 1, counted since open; 0: none yet), its pixels copied into *pixels
    // (width x height) when it is newer than `after`. Given pixels, the frame counts as read: the next one is
    // told of again; null pixels only count.
    uint64_t latest(uint64_t after, std::vector<uint32_t>* pixels);
    // Waits at most timeout_ms for a frame newer than `after` and copies it as latest does; 0 when none came
    // (or the device was lost).
    uint64_t wait_frame(uint64_t after, int timeout_ms, std::vector<uint32_t>* pixels);

private:
    struct Shared;
    Camera(std::unique_ptr<Source> source, std::string name, Notify notify, void* context);
    void stream();

    std::unique_ptr<Source> source_;
    std::string name_;
    uint32_t width_, height_;
    std::unique_ptr<Shared> shared_;
};

// --- for tests: a synthetic device unplugged (its stream is lost, it is listed no more) or plugged back.
void synthetic_unplug(size_t index, bool unplugged);

// The synthetic devices' picture: frame n (from 1) shows eight vertical bars, white, yellow, cyan, green,
// magenta, red, blue and black, each width / 8 pixels wide (the last one takes what is left), moved left by
// SYNTHETIC_STEP x (n - 1) pixels and wrapping round.
constexpr uint32_t SYNTHETIC_STEP = 2;

}  // namespace zol::platform::video
