// What a camera streams from: a Video4Linux device or a synthetic one. A source is used by one thread at a
// time (the stream's while it runs, else the owner's).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/video/video.h"

namespace zol::platform::video {

class Source {
public:
    virtual ~Source() = default;
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Streaming on and off; start is false when the device refuses (or is gone).
    virtual bool start() = 0;
    virtual void stop() = 0;
    enum class Next { frame, none, lost };
    // Waits at most timeout_ms for the next frame and converts it into width x height pixels: `none` when no
    // frame came or it could not be converted (it is dropped), `lost` when the device went away.
    virtual Next next(uint32_t* pixels, int timeout_ms) = 0;

protected:
    uint32_t width_ = 0, height_ = 0;
};

// The Video4Linux devices (list_devices without the synthetic ones) and the opening of one.
void v4l2_list(std::vector<Device>* devices);
std::unique_ptr<Source> v4l2_open(const Device& device, std::string* error);

// The synthetic devices that ZOL_CAMERA_SYNTHETIC describes (false when it is not set), and the opening of one.
bool synthetic_list(std::vector<Device>* devices);
std::unique_ptr<Source> synthetic_open(const Device& device, std::string* error);

}  // namespace zol::platform::video
