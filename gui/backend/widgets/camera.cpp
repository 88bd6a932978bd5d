// The camera face ("ZolCamera"): the video capture devices listed into the face's data, the selected one
// streaming into the window, which shows its newest frame fitted to the window with its aspect ratio, and
// single frames handed to the language as images. Frames come from the device layer's stream thread, which
// only posts the window a message; everything else happens here, on the GUI thread.
#include <map>
#include <memory>
#include <vector>

#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/camera.h"
#include "platform/graphics/canvas.h"
#include "platform/video/video.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/string.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/output.h"
#include "runtime/values/arguments.h"

namespace zol::gui {

using namespace window;
namespace video = platform::video;

namespace {

// Posted by the stream's thread: a frame is ready, the device is gone.
constexpr uint32_t WM_CAMERA_FRAME = WM_USER + 1;
constexpr uint32_t WM_CAMERA_LOST = WM_USER + 2;

// The longest a grab waits for the next frame.
constexpr int kGrabWait = 3000;

// A camera window's own: the devices it listed, the opened one and the frame it shows.
struct CameraContext {
    std::vector<video::Device> devices;
    std::unique_ptr<video::Camera> camera;
    std::vector<uint32_t> shown;  // the newest frame read, width x height of the camera
    uint64_t shown_number = 0;
};

std::map<Hwnd, std::unique_ptr<CameraContext>> g_cameras;

CameraContext* context_of(Hwnd hwnd) {
    auto found = g_cameras.find(hwnd);
    return found == g_cameras.end() ? nullptr : found->second.get();
}

void notify(void* window, video::Event event) {
    post_message(Hwnd(reinterpret_cast<uintptr_t>(window)), event == video::Event::frame ? WM_CAMERA_FRAME : WM_CAMERA_LOST,
                 0, 0);
}

void print_line(const std::string& text) {
    GcRoot line;
    string_make(line.get(), uint32_t(text.size()));
    string_append_utf8(line.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    output_hooks_fire_print(line.get(), true);
}

// The camera stops and closes; the window shows no picture.
void release(Hwnd hwnd) {
    if (CameraContext* c = context_of(hwnd)) {
        c->camera.reset();
        c->shown.clear();
        c->shown_number = 0;
        invalidate_rect(hwnd, nullptr, true);
    }
}

// An image! of a frame into the cell. Allocates.
void frame_image(Cell* out, const video::Camera& camera, const std::vector<uint32_t>& pixels) {
    image_make_at(out, image_from_memory(camera.width(), camera.height(), 0, pixels.data()));
}

// The place of a picture of aspect ratio `ratio` fitted into w x h, centred, keeping the ratio.
Rect fit(int32_t w, int32_t h, double ratio) {
    if (h * ratio >= w) {
        int32_t height = int32_t(w / ratio + 0.5);
        return Rect{0, (h - height) / 2, w, (h - height) / 2 + height};
    }
    int32_t width = int32_t(h * ratio + 0.5);
    return Rect{(w - width) / 2, 0, (w - width) / 2 + width, h};
}

void paint(Hwnd hwnd) {
    Painting p(hwnd);
    CameraContext* c = context_of(hwnd);
    if (!p.canvas || !c || !c->camera || c->shown.empty()) return;
    const video::Camera& camera = *c->camera;
    Rect client;
    if (!get_client_rect(hwnd, &client) || client.width() <= 0 || client.height() <= 0) return;
    Rect place = fit(client.width(), client.height(), double(camera.width()) / camera.height());
    // The frame's pixels are opaque, so they are Cairo's premultiplied words as they stand.
    graphics::BitmapRef frame = graphics::Bitmap::borrow(c->shown.data(), int32_t(camera.width()),
                                                         int32_t(camera.height()), int32_t(camera.width() * 4));
    if (!frame) return;
    p.canvas->draw_bitmap(*frame, graphics::Box{0, 0, double(camera.width()), double(camera.height())},
                          graphics::Box{double(place.left), double(place.top), double(place.right), double(place.bottom)},
                          false);
}

// A frame is ready: the window shows it, and it becomes the face's image when that is none.
void frame_ready(Hwnd hwnd) {
    CameraContext* c = context_of(hwnd);
    if (!c || !c->camera) return;
    uint64_t number = c->camera->latest(c->shown_number, &c->shown);
    if (number <= c->shown_number) return;
    c->shown_number = number;
    invalidate_rect(hwnd, nullptr, false);
    HeldFace face(hwnd);
    if (!face.get() || !cell_is(facet(face.get(), Facet::image), TYPE_NONE)) return;
    GcRoot image;
    frame_image(image.get(), *c->camera, c->shown);
    if (face.get()) set_facet(face.get(), Facet::image, image.get());
}

// The device went away while it streamed: the stream has ended; the camera says so, shows no picture and
// has no device selected.
void device_lost(Hwnd hwnd) {
    CameraContext* c = context_of(hwnd);
    if (!c || !c->camera) return;
    std::string name = c->camera->name();
    release(hwnd);
    HeldFace face(hwnd);
    if (face.get()) set_facet(face.get(), Facet::selected, &g_none_value);
    print_line("The video capture device is gone: " + name);
}

Hwnd camera_window(const Cell* face) {
    Hwnd hwnd = window_of_face(face);
    if (!hwnd || class_name(hwnd) != "ZolCamera") fire(ERR_SCRIPT_INVALID_ARG, face);
    return hwnd;
}

}  // namespace

intptr_t camera_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
        case WM_CAMERA_FRAME: frame_ready(h); return 0;
        case WM_CAMERA_LOST: device_lost(h); return 0;
        case WM_PAINT: paint(h); return 0;
        case WM_SIZE: invalidate_rect(h, nullptr, true); return forward(h, msg, wp, lp);
        case WM_DESTROY: g_cameras.erase(h); return forward(h, msg, wp, lp);
        default: return forward(h, msg, wp, lp);
    }
}

void camera_list(Hwnd hwnd, const Cell* face) {
    auto& c = g_cameras[hwnd];
    if (!c) c = std::make_unique<CameraContext>();
    c->devices = video::list_devices();
    if (c->devices.empty()) print_line("No video capture hardware");
    GcRoot held(*face);
    GcRoot names;
    block_make_at(names.get(), int64_t(c->devices.size()));
    for (const video::Device& d : c->devices)
        string_load_in(names.get(), reinterpret_cast<const uint8_t*>(d.name.data()), uint32_t(d.name.size()), STRING_UTF8);
    set_facet(held.get(), Facet::data, names.get());
}

bool camera_select(Hwnd hwnd, const Cell* index) {
    CameraContext* c = context_of(hwnd);
    if (!cell_is(index, TYPE_INTEGER)) {
        release(hwnd);
        return true;
    }
    int32_t n = cell_int(index);
    if (!c || n < 1 || size_t(n) > c->devices.size()) fire(ERR_ACCESS_CANNOT_OPEN, index);
    release(hwnd);
    std::string error;
    // The device list may have changed since it was read: the device is opened by its path.
    std::vector<video::Device> now = video::list_devices();
    size_t at = now.size();
    for (size_t i = 0; i < now.size(); i++)
        if (now[i].path == c->devices[size_t(n) - 1].path) at = i;
    if (at < now.size())
        c->camera = video::Camera::open(at, notify, reinterpret_cast<void*>(uintptr_t(hwnd)), &error);
    if (!c->camera) {
        print_line("This device cannot preview!");
        print_line(error.empty() ? std::string("the device is gone") : error);
        return false;
    }
    return true;
}

bool camera_run(Hwnd hwnd, bool run) {
    CameraContext* c = context_of(hwnd);
    return c && c->camera && c->camera->run(run);
}

void camera_grab(Hwnd hwnd, Cell* out) {
    set_none(out);
    CameraContext* c = context_of(hwnd);
    if (!c || !c->camera) return;
    std::vector<uint32_t> pixels;
    uint64_t now = c->camera->latest(0, nullptr);
    if (!c->camera->wait_frame(now, kGrabWait, &pixels)) return;
    frame_image(out, *c->camera, pixels);
}

void camera_release(Hwnd hwnd) { release(hwnd); }

void camera_init(Hwnd hwnd, const Cell* face) {
    GcRoot held(*face);
    camera_list(hwnd, held.get());
    const Cell* selected = facet(held.get(), Facet::selected);
    if (cell_is(selected, TYPE_INTEGER)) {
        Cell index = *selected;
        if (camera_select(hwnd, &index)) camera_run(hwnd, true);
    }
}

void camera_reset() { g_cameras.clear(); }

namespace {

// init-camera face: the face's data becomes the names of the devices (an empty block without any), and a
// device selected by the face's selected (an integer from 1) is opened and runs.
void init_camera_routine(const Cell*) {
    Cell* face = arg_object(0);
    camera_init(camera_window(face), face);
    set_none(arg(0));
}

// select-device face index: opens the device of that number (from 1), which runs; none releases the camera.
// True when the device opened.
void select_device_routine(const Cell*) {
    Hwnd hwnd = camera_window(arg_object(0));
    Cell index = *arg(1);
    bool opened = camera_select(hwnd, &index) && (!cell_is(&index, TYPE_INTEGER) || camera_run(hwnd, true));
    set_logic(arg(0), opened);
}

// run-camera face run?: the stream runs or stops; false when it cannot run.
void run_camera_routine(const Cell*) {
    Hwnd hwnd = camera_window(arg_object(0));
    set_logic(arg(0), camera_run(hwnd, arg_logic(1)));
}

// grab-frame face: an image! of the next frame, or none when none comes within 3 seconds.
void grab_frame_routine(const Cell*) {
    Hwnd hwnd = camera_window(arg_object(0));
    GcRoot image;
    camera_grab(hwnd, image.get());
    *arg(0) = *image.get();
}

// release-camera face: the device stops and closes.
void release_camera_routine(const Cell*) {
    camera_release(camera_window(arg_object(0)));
    set_none(arg(0));
}

const RoutineRow kRoutines[] = {
    {"init-camera", init_camera_routine, 1},     {"select-device", select_device_routine, 2},
    {"run-camera", run_camera_routine, 2},       {"grab-frame", grab_frame_routine, 1},
    {"release-camera", release_camera_routine, 1},
};

}  // namespace

const RoutineTable g_camera_routines = kRoutines;

// --- the camera kind

void camera_make(MakeContext& c) {
    if (c.hwnd) camera_init(c.hwnd, c.face);
}

// A camera follows its device number: that device opened and running, none closing it.
void camera_update(Hwnd h, const Cell* face, Facet f, bool) {
    if (f != Facet::selected) return;
    GcRoot selected(*facet(face, Facet::selected));
    if (camera_select(h, selected.get()) && cell_is(selected.get(), TYPE_INTEGER)) camera_run(h, true);
}

}  // namespace zol::gui
