// Cameras through Video4Linux 2, by its ioctls alone: the nodes /dev/videoN that capture video by streaming,
// a format negotiated that the layer converts (YUYV or Motion-JPEG), and frames taken from buffers the driver
// fills and we map. A device pulled out answers ENODEV (or a poll error) from then on: the stream is lost.
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/video/source.h"

namespace zol::platform::video {

namespace {

// Sizes maps_: prepare maps at most this many buffers, even when the driver grants more.
constexpr uint32_t kBuffers = 4;
// The picture asked for; the driver answers with the nearest it has.
constexpr uint32_t kWidth = 640, kHeight = 480;

// Retries a call that a signal interrupted (EINTR), so a signal arriving mid-call is not mistaken
// for the device refusing; any other failure returns -1 with errno left for the caller to read.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

bool convertible(uint32_t format) { return format == V4L2_PIX_FMT_YUYV || format == V4L2_PIX_FMT_MJPEG; }

// The first convertible format the device offers for capture, in its own order of preference; 0 for none.
uint32_t offered_format(int fd) {
    // No upper bound is needed: VIDIOC_ENUM_FMT fails once the index passes the last format, which
    // ends the loop with 0.
    for (uint32_t i = 0;; i++) {
        v4l2_fmtdesc d{};
        d.index = i;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &d) < 0) return 0;
        if (convertible(d.pixelformat)) return d.pixelformat;
    }
}

// Whether the open node captures video by streaming; its card name into *name.
bool captures(int fd, std::string* name) {
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
    // When DEVICE_CAPS is set, capabilities describes the whole physical device and device_caps
    // this node alone, so the node's own bits decide (a camera's second, non-capture node stays
    // out).
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
    // card is a fixed-size array that need not end in a NUL; strnlen keeps the copy inside it.
    const char* card = reinterpret_cast<const char*>(cap.card);
    *name = std::string(card, strnlen(card, sizeof cap.card));
    return true;
}

class V4l2 : public Source {
public:
    explicit V4l2(int fd) : fd_(fd) {}
    // Streaming is turned off before the buffers are unmapped, and the descriptor is closed last.
    ~V4l2() override {
        stop();
        unmap();
        close(fd_);
    }

    // Negotiates the format and maps the buffers; false with the reason.
    bool prepare(std::string* error) {
        uint32_t format = offered_format(fd_);
        if (!format) return fail(error, "the device offers no format that can be shown (YUYV or Motion-JPEG)");
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = kWidth;
        f.fmt.pix.height = kHeight;
        f.fmt.pix.pixelformat = format;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(fd_, VIDIOC_S_FMT, &f) < 0) return fail(error, "the device refuses the format");
        // The driver may answer with another format or size than asked, so the answer is checked
        // again. A width of at least 2 leaves YUYV's even rounding above 0, and the 16384 cap
        // keeps width * 2 well inside uint32_t.
        if (!convertible(f.fmt.pix.pixelformat) || f.fmt.pix.width < 2 || f.fmt.pix.height < 1 ||
            f.fmt.pix.width > 16384 || f.fmt.pix.height > 16384)
            return fail(error, "the device answers with a format that cannot be shown");
        format_ = f.fmt.pix.pixelformat;
        // YUYV comes in pairs of pixels: an odd last column is left out.
        width_ = format_ == V4L2_PIX_FMT_YUYV ? f.fmt.pix.width & ~1u : f.fmt.pix.width;
        height_ = f.fmt.pix.height;
        // Guards against a driver reporting fewer bytes per line than YUYV needs, 0 included: at
        // 640 wide, a reported 0 becomes 1280.
        stride_ = std::max(f.fmt.pix.bytesperline, f.fmt.pix.width * 2);
        v4l2_requestbuffers req{};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver may grant fewer buffers than asked; one is enough. If a later step fails, the
        // destructor unmaps whatever was mapped.
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 1)
            return fail(error, "the device gives no buffers to stream into");
        // i < kBuffers keeps maps_ in bounds if the driver grants more than four.
        for (uint32_t i = 0; i < req.count && i < kBuffers; i++) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &b) < 0) return fail(error, "a stream buffer cannot be had");
            void* at = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
            if (at == MAP_FAILED) return fail(error, "a stream buffer cannot be mapped");
            maps_[count_++] = Map{static_cast<uint8_t*>(at), b.length};
        }
        return true;
    }

    bool start() override {
        if (streaming_) return true;
        // Every buffer is queued before STREAMON so the driver has somewhere to write. A failure
        // here leaves streaming_ false, so stop does nothing.
        for (uint32_t i = 0; i < count_; i++) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (xioctl(fd_, VIDIOC_QBUF, &b) < 0) return false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return false;
        streaming_ = true;
        return true;
    }

    // Stopping takes every buffer back from the driver; a device already gone refuses, which changes nothing.
    void stop() override {
        if (!streaming_) return;
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(fd_, VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }

    Next next(uint32_t* pixels, int timeout_ms) override {
        // The descriptor is non-blocking, so poll does the waiting and DQBUF is only tried once a
        // buffer is ready.
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        // A signal during poll costs one empty turn, not the stream.
        if (r < 0) return errno == EINTR ? Next::none : Next::lost;
        if (r == 0) return Next::none;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return Next::lost;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        // EAGAIN means poll woke with no buffer ready: nothing was taken, so there is nothing to
        // queue back.
        if (xioctl(fd_, VIDIOC_DQBUF, &b) < 0) return errno == EAGAIN || errno == EINTR ? Next::none : Next::lost;
        bool made = false;
        // The driver's index is checked against the mapped count, and a buffer flagged as errored
        // is dropped without conversion.
        if (b.index < count_ && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
            const uint8_t* data = maps_[b.index].at;
            // bytesused is clamped to the mapped length, so conversion never reads past the map.
            size_t size = std::min<size_t>(b.bytesused, maps_[b.index].length);
            made = format_ == V4L2_PIX_FMT_YUYV ? yuyv_to_pixels(data, size, width_, height_, stride_, pixels)
                                                : mjpeg_to_pixels(data, size, width_, height_, pixels);
        }
        // The buffer goes back to the driver whether or not it converted. Only ENODEV counts as
        // lost here.
        if (xioctl(fd_, VIDIOC_QBUF, &b) < 0 && errno == ENODEV) return Next::lost;
        return made ? Next::frame : Next::none;
    }

private:
    bool fail(std::string* error, const char* why) {
        *error = why;
        return false;
    }
    void unmap() {
        for (uint32_t i = 0; i < count_; i++) munmap(maps_[i].at, maps_[i].length);
        count_ = 0;
    }

    struct Map {
        uint8_t* at;
        size_t length;
    };
    int fd_;
    uint32_t format_ = 0, stride_ = 0, count_ = 0;
    Map maps_[kBuffers]{};
    bool streaming_ = false;
};

}  // namespace

// Names are gathered first and sorted by number, so /dev/video2 is tried before /dev/video10, an
// order readdir does not give.
void v4l2_list(std::vector<Device>* devices) {
    std::vector<int> numbers;
    if (DIR* dir = opendir("/dev")) {
        while (dirent* e = readdir(dir)) {
            const char* n = e->d_name;
            // A bare "video" with no digits after it is skipped.
            if (std::strncmp(n, "video", 5) != 0 || !n[5]) continue;
            char* end;
            long number = std::strtol(n + 5, &end, 10);
            // !*end rejects names with anything after the digits, such as "video0x".
            if (!*end && number >= 0 && number < 1 << 20) numbers.push_back(int(number));
        }
        closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    for (int number : numbers) {
        // Only devices that pass the checks count towards MAX_DEVICES.
        if (devices->size() >= MAX_DEVICES) break;
        std::string path = "/dev/video" + std::to_string(number);
        // O_NONBLOCK keeps the open from waiting on a busy node; O_CLOEXEC keeps the descriptor
        // from passing to child programs.
        int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        std::string name;
        if (captures(fd, &name) && offered_format(fd)) devices->push_back(Device{name, path});
        close(fd);
    }
}

std::unique_ptr<Source> v4l2_open(const Device& device, std::string* error) {
    int fd = open(device.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = device.path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string name;
    // The node is checked again, since the list may have been made before it changed.
    if (!captures(fd, &name)) {
        close(fd);
        *error = device.path + " does not capture video";
        return nullptr;
    }
    // From here the V4l2 owns fd: on failure below, its destructor closes it.
    auto source = std::make_unique<V4l2>(fd);
    if (!source->prepare(error)) return nullptr;
    return source;
}

}  // namespace zol::platform::video
