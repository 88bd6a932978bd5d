// Synthetic cameras for machines without one (the tests): each draws moving colour bars at its frame rate,
// straight into the image layout. An unplugged one is listed no more, and its stream is lost.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/video/source.h"

namespace zol::platform::video {

namespace {

std::array<std::atomic<bool>, MAX_DEVICES> g_unplugged{};

struct Spec {
    uint32_t width, height, rate;
};

// "WIDTHxHEIGHT@FPS": sides from 8 to 4,096, a rate from 1 to 1,000 frames a second.
bool read_spec(const std::string& text, Spec* spec) {
    unsigned w, h, r;
    char end;
    if (std::sscanf(text.c_str(), "%ux%u@%u%c", &w, &h, &r, &end) != 3) return false;
    if (w < 8 || h < 8 || w > 4096 || h > 4096 || r < 1 || r > 1000) return false;
    *spec = Spec{w, h, r};
    return true;
}

// The devices' specs, in the variable's order (all of its entries, good or not, so an index stays an index).
bool specs(std::vector<std::string>* entries) {
    const char* value = std::getenv(SYNTHETIC_VARIABLE);
    if (!value) return false;
    std::string all(value);
    size_t from = 0;
    while (from < all.size()) {
        size_t comma = all.find(',', from);
        if (comma == std::string::npos) comma = all.size();
        entries->push_back(all.substr(from, comma - from));
        from = comma + 1;
    }
    return true;
}

constexpr uint32_t kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                               0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};

class Synthetic : public Source {
public:
    Synthetic(size_t index, Spec spec) : index_(index), period_(std::chrono::microseconds(1000000 / spec.rate)) {
        width_ = spec.width;
        height_ = spec.height;
    }
    bool start() override {
        if (g_unplugged[index_]) return false;
        due_ = std::chrono::steady_clock::now();
        return true;
    }
    void stop() override {}
    Next next(uint32_t* pixels, int timeout_ms) override {
        auto now = std::chrono::steady_clock::now();
        auto until = now + std::chrono::milliseconds(timeout_ms);
        if (due_ > until) {
            std::this_thread::sleep_until(until);
            return g_unplugged[index_] ? Next::lost : Next::none;
        }
        std::this_thread::sleep_until(due_);
        if (g_unplugged[index_]) return Next::lost;
        // A stream that fell behind drops the frames it missed rather than catching up in a burst.
        due_ = std::max(due_ + period_, std::chrono::steady_clock::now());
        draw(pixels, ++frames_);
        return Next::frame;
    }

private:
    void draw(uint32_t* pixels, uint64_t n) const {
        uint32_t bar = width_ / 8;
        uint32_t shift = uint32_t((n - 1) * SYNTHETIC_STEP % width_);
        for (uint32_t x = 0; x < width_; x++) {
            uint32_t column = (x + shift) % width_;
            pixels[x] = kBars[std::min(column / bar, 7u)];
        }
        for (uint32_t y = 1; y < height_; y++) std::memcpy(pixels + size_t(y) * width_, pixels, width_ * 4);
    }

    size_t index_;
    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point due_;
    uint64_t frames_ = 0;
};

}  // namespace

bool synthetic_list(std::vector<Device>* devices) {
    std::vector<std::string> entries;
    if (!specs(&entries)) return false;
    Spec spec;
    for (size_t i = 0; i < entries.size() && i < MAX_DEVICES; i++) {
        if (!read_spec(entries[i], &spec) || g_unplugged[i]) continue;
        devices->push_back(Device{"Synthetic camera " + std::to_string(i + 1), "synthetic:" + std::to_string(i)});
    }
    return true;
}

std::unique_ptr<Source> synthetic_open(const Device& device, std::string* error) {
    std::vector<std::string> entries;
    size_t index = std::strtoul(device.path.c_str() + std::strlen("synthetic:"), nullptr, 10);
    Spec spec;
    if (!specs(&entries) || index >= entries.size() || index >= MAX_DEVICES || !read_spec(entries[index], &spec) ||
        g_unplugged[index]) {
        *error = "the device is gone";
        return nullptr;
    }
    return std::make_unique<Synthetic>(index, spec);
}

void synthetic_unplug(size_t index, bool unplugged) {
    if (index < MAX_DEVICES) g_unplugged[index] = unplugged;
}

}  // namespace zol::platform::video
