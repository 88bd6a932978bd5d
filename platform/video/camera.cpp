// An opened camera: its stream's thread, which takes frames from the source and keeps the newest, and the
// owner's reading of it. The thread never calls into its owner but through the notify function, and tells of
// a frame only once the one told of before was read, so a busy owner's queue does not fill with frames. The
// thread allocates nothing itself (the runtime's operator new raises a language error when memory runs out,
// which only the owner's thread may): its buffers are made before it starts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/video/source.h"

namespace zol::platform::video {

std::vector<Device> list_devices() {
    std::vector<Device> devices;
    if (!synthetic_list(&devices)) v4l2_list(&devices);
    if (devices.size() > MAX_DEVICES) devices.resize(MAX_DEVICES);
    return devices;
}

struct Camera::Shared {
    Notify notify;
    void* context;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> told{false};  // a frame was told of and not read since
    std::mutex lock;                // guards what follows
    std::condition_variable arrived;
    std::vector<uint32_t> newest;
    uint64_t count = 0;
    std::vector<uint32_t> filling;  // the thread's own while it runs: the frame it converts into
};

std::unique_ptr<Camera> Camera::open(size_t index, Notify notify, void* context, std::string* error) {
    std::vector<Device> devices = list_devices();
    if (index >= devices.size()) {
        *error = "no such device";
        return nullptr;
    }
    const Device& device = devices[index];
    std::unique_ptr<Source> source = device.path.rfind("synthetic:", 0) == 0 ? synthetic_open(device, error)
                                                                             : v4l2_open(device, error);
    if (!source) return nullptr;
    return std::unique_ptr<Camera>(new Camera(std::move(source), device.name, notify, context));
}

Camera::Camera(std::unique_ptr<Source> source, std::string name, Notify notify, void* context)
    : source_(std::move(source)), name_(std::move(name)), width_(source_->width()), height_(source_->height()),
      shared_(new Shared) {
    shared_->notify = notify;
    shared_->context = context;
}

Camera::~Camera() {
    run(false);
}

bool Camera::running() const { return shared_->thread.joinable() && !shared_->lost; }
bool Camera::lost() const { return shared_->lost.load(); }

bool Camera::run(bool on) {
    Shared& s = *shared_;
    if (!on) {
        if (s.thread.joinable()) {
            s.stopping = true;
            s.thread.join();
            s.stopping = false;
            if (!s.lost) source_->stop();
        }
        return true;
    }
    if (s.lost) {
        if (s.thread.joinable()) s.thread.join();  // it has ended, or is about to
        return false;
    }
    if (s.thread.joinable()) return true;
    size_t pixels = size_t(width_) * height_;
    s.filling.resize(pixels);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.newest.resize(pixels);
    }
    if (!source_->start()) return false;
    try {
        s.thread = std::thread([this] { stream(); });
    } catch (const std::system_error&) {  // the system has no thread to give
        source_->stop();
        return false;
    }
    return true;
}

void Camera::stream() {
    Shared& s = *shared_;
    while (!s.stopping) {
        Source::Next next = source_->next(s.filling.data(), 100);
        if (next == Source::Next::lost) {
            source_->stop();
            {
                std::lock_guard<std::mutex> hold(s.lock);
                s.lost = true;
            }
            s.arrived.notify_all();
            if (s.notify) s.notify(s.context, Event::lost);
            return;
        }
        if (next != Source::Next::frame) continue;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.newest.swap(s.filling);
            s.count++;
        }
        s.arrived.notify_all();
        if (s.notify && !s.told.exchange(true)) s.notify(s.context, Event::frame);
    }
}

uint64_t Camera::latest(uint64_t after, std::vector<uint32_t>* pixels) {
    Shared& s = *shared_;
    std::lock_guard<std::mutex> hold(s.lock);
    if (pixels) s.told = false;
    if (s.count > after && pixels) *pixels = s.newest;
    return s.count;
}

uint64_t Camera::wait_frame(uint64_t after, int timeout_ms, std::vector<uint32_t>* pixels) {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> hold(s.lock);
    bool came = s.arrived.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                   [&] { return s.count > after || s.lost; });
    if (!came || s.count <= after) return 0;
    if (pixels) {
        s.told = false;
        *pixels = s.newest;
    }
    return s.count;
}

}  // namespace zol::platform::video
