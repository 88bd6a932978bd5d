// The choice of presenter, the headless presenter (one 1024x768 screen, nothing shown, a clipboard in
// memory) and the layer's entries that go to whichever was chosen.
#include "platform/window/presenter.h"

#include <cstdlib>

#include "platform/platform.h"
#include "platform/window/internal.h"

namespace zol::window {

using namespace detail;

namespace {

constexpr int32_t HEADLESS_WIDTH = 1024, HEADLESS_HEIGHT = 768;

class Headless final : public Presenter {
public:
    const char* name() const override { return "headless"; }
    std::vector<Monitor> monitors() override {
        uint32_t dpi = dpi_from_environment();
        return {Monitor{Rect{0, 0, HEADLESS_WIDTH, HEADLESS_HEIGHT}, dpi ? dpi : 96}};
    }
    uint32_t dpi() override {
        uint32_t dpi = dpi_from_environment();
        return dpi ? dpi : 96;
    }
    Point pointer() override { return layer().cursor; }
    bool clipboard_write(const std::vector<ClipboardData>& offers, Selection which) override {
        held_[int(which)] = offers;
        return true;
    }
    int clipboard_read(const std::vector<std::string>& types, ClipboardData* out, Selection which) override {
        for (const std::string& type : types) {
            for (const ClipboardData& offer : held_[int(which)]) {
                if (offer.type == type) {
                    *out = offer;
                    return 1;
                }
            }
        }
        return 0;
    }

private:
    std::vector<ClipboardData> held_[2];  // by Selection
};

std::unique_ptr<Presenter>& chosen() {
    // Lives as long as the process, as the layer does: windows may outlast static destruction.
    static auto* p = new std::unique_ptr<Presenter>();
    return *p;
}

}  // namespace

namespace detail {

Presenter& presenter() {
    auto& p = chosen();
    if (p && p->lost()) {
        // The display went while only the clipboard used it: the rest of the run is headless. The dead
        // presenter is left as it is (its clipboard's thread has ended on its own), never destroyed.
        (void)p.release();
        p = std::make_unique<Headless>();
    }
    if (!p) {
        auto headless = platform::get_env("ZOL_HEADLESS");
        // (without a display named, no X connection can open: its library is not even loaded)
        auto named = platform::get_env("DISPLAY");
        if ((!headless || headless->empty()) && named && !named->empty()) p = x11_presenter();
        if (!p) p = std::make_unique<Headless>();
    }
    return *p;
}

Presenter* display() {
    if (!chosen() && layer().top_levels.empty()) return nullptr;
    return &presenter();
}

uint32_t dpi_from_environment() {
    auto text = platform::get_env("ZOL_DPI");
    long value = text ? std::strtol(text->c_str(), nullptr, 10) : 0;
    return value >= 48 && value <= 960 ? uint32_t(value) : 0;
}

}  // namespace detail

const char* presenter_name() noexcept { return presenter().name(); }

void present_now() noexcept {
    if (Presenter* shown = display()) shown->present();
}

PresentStats present_stats() noexcept {
    Presenter* p = display();
    return p ? p->present_stats() : PresentStats{};
}

bool clipboard_write(const std::vector<ClipboardData>& offers, Selection which) noexcept {
    return presenter().clipboard_write(offers, which);
}

int clipboard_read(const std::vector<std::string>& types, ClipboardData* out, Selection which) noexcept {
    return presenter().clipboard_read(types, out, which);
}

std::vector<Monitor> monitors() noexcept { return presenter().monitors(); }

uint32_t monitor_from_point(Point p) noexcept {
    auto all = monitors();
    // The monitor that holds the point, else the nearest by the distance to its rectangle.
    uint32_t best = 0;
    int64_t best_distance = -1;
    for (uint32_t i = 0; i < all.size(); i++) {
        const Rect& r = all[i].area;
        int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
        int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
        int64_t d = dx * dx + dy * dy;
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace zol::window
