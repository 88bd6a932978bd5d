// The window tree: classes, creating and destroying windows, their geometry, styles and z-order, and the
// default window procedure.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/graphics/canvas.h"
#include "platform/window/controls/controls.h"
#include "platform/window/internal.h"
#include "platform/window/menu.h"
#include "platform/window/parts/navigation.h"
#include "platform/window/parts/theme.h"
#include "platform/window/presenter.h"

namespace zol::window {

using namespace detail;

namespace {

constexpr uint32_t INDEX_BITS = 20;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr uint32_t GENERATION_MASK = 0x7FF;  // 11 bits: bit 31 of a handle stays 0
constexpr int32_t MINIMIZED_AT = -32000;

// The characters of UTF-8 text: its bytes that start one.
size_t utf8_length(std::string_view text) {
    size_t n = 0;
    for (char c : text) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// Class names are ASCII: no locale's case tables needed.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

int32_t find_class(std::string_view name) {
    const auto& classes = layer().classes;
    for (size_t i = 0; i < classes.size(); i++) {
        if (classes[i].proc && same_name(classes[i].name, name)) return int32_t(i);
    }
    return -1;
}

// The windows of a subtree, the window first, then each child's subtree in z-order.
void collect_subtree(Hwnd hwnd, std::vector<Hwnd>* out) {
    Window* w = find(hwnd);
    if (!w) return;
    out->push_back(hwnd);
    for (Hwnd c : std::vector<Hwnd>(w->children)) collect_subtree(c, out);
}

bool in_subtree(Hwnd root, Hwnd hwnd) {
    for (Window* w = find(hwnd); w; w = find(w->parent)) {
        if (w->self == root) return true;
    }
    return false;
}

std::vector<Hwnd>& siblings_of(Window* w) {
    if (Window* p = find(w->parent)) return p->children;
    return layer().top_levels;
}

// The rectangle the window covers in its parent's client co-ordinates (the screen for a top-level one).
void unlink(Window* w) {
    auto& list = siblings_of(w);
    list.erase(std::remove(list.begin(), list.end(), w->self), list.end());
}

void free_window(Window* w) {
    Layer& L = layer();
    uint32_t index = w->self & INDEX_MASK;
    unlink(w);
    surface_free(w);
    forget_window_messages(w->self);
    input_window_gone(w->self);
    uint16_t g = uint16_t((L.generations[index] + 1) & GENERATION_MASK);
    L.generations[index] = g ? g : 1;
    L.slots[index].reset();
    L.free_slots.push_back(index);
}

// The maximum and minimum tracking sizes of a top-level window, as its procedure leaves them.
// The rectangle that holds every screen: no window is made larger than it unless its procedure says so.
Point screens_size() {
    Rect all;
    for (const Monitor& m : monitors()) all = unite(all, m.area);
    return Point{std::max(all.width(), 1), std::max(all.height(), 1)};
}

// A window may be as large as the screens together, and no larger unless its procedure says so.
MinMaxInfo min_max_info(Hwnd hwnd) {
    MinMaxInfo info{};
    Point screens = screens_size();
    info.max_size = screens;
    info.max_position = {0, 0};
    info.min_track_size = {0, 0};
    info.max_track_size = screens;
    send_message(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
    return info;
}

void clamp_size(const MinMaxInfo& info, int32_t* width, int32_t* height) {
    *width = std::clamp(*width, std::min(info.min_track_size.x, info.max_track_size.x), info.max_track_size.x);
    *height = std::clamp(*height, std::min(info.min_track_size.y, info.max_track_size.y), info.max_track_size.y);
}

// A window changed place, size, visibility, z-order or alpha: what it covers of its top-level window is to
// be composed again (the pixels of every window stay as they were painted). A child's is its rectangle in its
// parent, so that a caret face moving over a line sends that line's part alone; called before and after a
// move, it takes in the old place and the new. A top-level window is composed whole.
void recompose_around(Window* w) {
    if (Window* parent = find(w->parent)) {
        damage_client(parent, w->rect);
        caret_damage();  // the caret goes with its window, and is drawn unclipped by it
        return;
    }
    w->compose = true;
}

// Applies a new rectangle and z-order and tells the window (WM_WINDOWPOSCHANGED, whose default sends
// WM_MOVE and WM_SIZE).
void apply_position(Window* w, Rect r, Hwnd insert_after, uint32_t flags) {
    Hwnd hwnd = w->self;
    bool moved = !(flags & SWP_NOMOVE) && (r.left != w->rect.left || r.top != w->rect.top);
    bool sized = !(flags & SWP_NOSIZE) && (r.width() != w->rect.width() || r.height() != w->rect.height());
    if (!(flags & SWP_NOZORDER)) {
        auto& list = siblings_of(w);
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
        if (insert_after == HWND_TOP) {
            list.push_back(hwnd);
        } else if (insert_after == HWND_BOTTOM) {
            list.insert(list.begin(), hwnd);
        } else {
            auto at = std::find(list.begin(), list.end(), insert_after);
            list.insert(at == list.end() ? list.end() : at + 1, hwnd);
        }
        recompose_around(w);
    }
    if (moved || sized) {
        recompose_around(w);
        bool new_width = r.width() != w->rect.width();
        w->rect = r;
        // (a bar wraps to the new width before the client area is measured)
        if (new_width && w->menu) menu_bar_fit(hwnd);
        if (sized) {
            surface_resize(w);
            invalidate_rect(hwnd, nullptr, true);
        }
        recompose_around(w);
    }
    if (flags & SWP_SHOWWINDOW) show_window(hwnd, flags & SWP_NOACTIVATE ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) show_window(hwnd, SW_HIDE);
    if (!(w = find(hwnd))) return;
    if (moved || sized || !(flags & SWP_NOZORDER)) {
        WindowPos pos{hwnd, insert_after, w->rect.left, w->rect.top, w->rect.width(), w->rect.height(),
                      flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE)};
        send_message(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&pos));
    }
}

// WM_MOVE and WM_SIZE as the default procedure sends them after a change of place or size.
void send_move_size(Hwnd hwnd, uint32_t flags) {
    Window* w = find(hwnd);
    if (!w) return;
    if (!(flags & SWP_NOSIZE)) {
        Rect c = client_rect(w);
        uint32_t kind = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        send_message(hwnd, WM_SIZE, kind, make_lparam(w->minimized ? 0 : c.width(), w->minimized ? 0 : c.height()));
    }
    if (!(flags & SWP_NOMOVE) && (w = find(hwnd))) {
        Point at = w->parent ? Point{w->rect.left, w->rect.top} : client_origin(w);
        send_message(hwnd, WM_MOVE, 0, make_lparam(at.x, at.y));
    }
}

}  // namespace

namespace detail {

Layer& layer() {
    // Lives as long as the process: windows may outlast static destruction. The layer starts with its
    // controls' classes.
    static Layer* l = [] {
        auto* made = new Layer();
        made->classes = controls::classes();
        made->classes.push_back(menu_popup_class());
        return made;
    }();
    return *l;
}

Window* find(Hwnd hwnd) {
    uint32_t index = hwnd & INDEX_MASK;
    Layer& L = layer();
    if (index == 0 || index >= L.slots.size() || (hwnd >> 31)) return nullptr;
    Window* w = L.slots[index].get();
    return w && w->self == hwnd ? w : nullptr;
}

const WindowClass* class_of(const Window* w) { return &layer().classes[w->class_index]; }

Point client_origin(const Window* w) {
    Point p{w->rect.left, w->rect.top + w->bar_height};
    for (const Window* p_w = find(w->parent); p_w; p_w = find(p_w->parent)) {
        Point o{p_w->rect.left, p_w->rect.top + p_w->bar_height};
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

// The breadth of a window's own bar.
int32_t own_bar_breadth(const Window* w) { return metrics_of(w->self).scroll_size; }

Rect client_rect(const Window* w) {
    int32_t width = w->rect.width(), height = std::max(0, w->rect.height() - w->bar_height);
    if (w->bar_shown[SB_VERT]) width = std::max(0, width - own_bar_breadth(w));
    if (w->bar_shown[SB_HORZ]) height = std::max(0, height - own_bar_breadth(w));
    return Rect{0, 0, width, height};
}

Rect own_bar_area(const Window* w, uint32_t bar) {
    if (bar > SB_VERT || !w->bar_shown[bar]) return Rect{};
    Rect c = client_rect(w);
    int32_t b = own_bar_breadth(w);
    return bar == SB_VERT ? Rect{c.right, 0, c.right + b, c.bottom} : Rect{0, c.bottom, c.right, c.bottom + b};
}

ScrollBar& own_bar(Window* w, uint32_t bar) {
    ScrollBar& b = w->own_bar[bar];
    const ScrollInfo& s = w->scroll[bar];
    b.vertical = bar == SB_VERT;
    b.min = s.min;
    b.max = s.max;
    b.page = s.page;
    b.pos = s.pos;
    if (!b.dragging()) b.track_pos = s.pos;
    return b;
}

}  // namespace detail

const char* message_name(uint32_t message) noexcept {
    switch (message) {
#define ZOL_MESSAGE(name, value) \
    case value: return #name;
#define ZOL_CONST(name, value)
#include "platform/window/constants.def"
#undef ZOL_MESSAGE
#undef ZOL_CONST
    }
    return nullptr;
}

// --- classes

bool register_class(const WindowClass& c) noexcept {
    if (c.name.empty() || !c.proc || find_class(c.name) >= 0) return false;
    auto& classes = layer().classes;
    // A slot of an unregistered class is reused: windows name classes by index.
    for (auto& slot : classes) {
        if (!slot.proc) {
            slot = c;
            return true;
        }
    }
    classes.push_back(c);
    return true;
}

bool class_info(std::string_view name, WindowClass* out) noexcept {
    int32_t i = find_class(name);
    if (i < 0) return false;
    *out = layer().classes[size_t(i)];
    return true;
}

bool unregister_class(std::string_view name) noexcept {
    int32_t i = find_class(name);
    if (i < 0) return false;
    for (auto& slot : layer().slots) {
        if (slot && slot->class_index == uint32_t(i)) return false;
    }
    layer().classes[size_t(i)] = WindowClass{};
    return true;
}

std::string class_name(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w ? class_of(w)->name : std::string();
}

// --- creating and destroying

Hwnd create_window(uint32_t ex_style, std::string_view class_name_text, std::string_view text, uint32_t style, int32_t x,
                   int32_t y, int32_t width, int32_t height, Hwnd parent, uintptr_t menu, void* params) noexcept {
    Layer& L = layer();
    int32_t cls = find_class(class_name_text);
    bool child = style & WS_CHILD;
    if (cls < 0 || (child && !find(parent)) || (parent && !find(parent))) return 0;
    // A top-level window's menu is its bar: one that no window has yet.
    if (!child && menu && !menu_bar_free(Hmenu(menu))) return 0;
    uint32_t index;
    if (!L.free_slots.empty()) {
        index = L.free_slots.front();
        L.free_slots.pop_front();
    } else {
        if (L.slots.empty()) {
            L.slots.emplace_back();  // index 0 is no window
            L.generations.push_back(1);
        }
        if (L.slots.size() > INDEX_MASK) return 0;
        index = uint32_t(L.slots.size());
        L.slots.emplace_back();
        L.generations.push_back(1);
    }
    auto w = std::make_unique<Window>();
    Hwnd hwnd = (uint32_t(L.generations[index]) << INDEX_BITS) | index;
    w->self = hwnd;
    w->class_index = uint32_t(cls);
    w->proc = L.classes[size_t(cls)].proc;
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->bar_shown[SB_VERT] = (style & WS_VSCROLL) && !L.classes[size_t(cls)].own_bars;
    w->bar_shown[SB_HORZ] = (style & WS_HSCROLL) && !L.classes[size_t(cls)].own_bars;
    w->text = std::string(text);
    w->id = menu;
    if (child) {
        w->parent = parent;
    } else {
        w->owner = parent;
    }
    width = std::max(0, width);
    height = std::max(0, height);
    w->rect = Rect{x, y, x + width, y + height};
    L.slots[index] = std::move(w);
    (child ? find(parent)->children : L.top_levels).push_back(hwnd);
    if (!child && menu) menu_bar_attach(hwnd, Hmenu(menu));

    if (!child) {
        MinMaxInfo info = min_max_info(hwnd);
        Window* made = find(hwnd);
        if (!made) return 0;
        clamp_size(info, &width, &height);
        made->rect = Rect{x, y, x + width, y + height};
        if (menu) menu_bar_fit(hwnd);
    }
    std::string name_copy(class_name_text);
    CreateStruct cs{params, menu, parent, height, width, y, x, style, find(hwnd)->text, name_copy.c_str(), ex_style};
    if (!send_message(hwnd, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&cs)) || !find(hwnd)) {
        destroy_window(hwnd);
        return 0;
    }
    if (send_message(hwnd, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs)) == -1 || !find(hwnd)) {
        destroy_window(hwnd);
        return 0;
    }
    send_move_size(hwnd, 0);
    if (!find(hwnd)) return 0;
    if (style & WS_VISIBLE) show_window(hwnd, child ? SW_SHOWNA : SW_SHOW);
    return find(hwnd) ? hwnd : 0;
}

namespace {

// None is activated while the layer takes every window down, nor while a window's owned windows go first.
bool g_holding_activation = false;

// Whether the window is the one given or owned by it, however deep.
bool owned_by(Hwnd hwnd, Hwnd owner) {
    for (Window* w = find(hwnd); w; w = find(w->owner)) {
        if (w->self == owner) return true;
    }
    return false;
}

// The window that takes the keyboard when the active one goes, as a desktop hands it on (no window manager
// would): its owner when that can take it, else the topmost top-level window that can.
Hwnd next_active(Hwnd gone, Hwnd owner) {
    auto can_take = [gone](Hwnd h) {
        Window* w = find(h);
        return w && h != gone && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
               !(w->ex_style & WS_EX_NOACTIVATE) && !w->minimized;
    };
    if (can_take(owner)) return owner;
    const auto& tops = layer().top_levels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (can_take(*it)) return *it;
    }
    return 0;
}

// A window that stops taking the keyboard while it stays (hidden, minimized) hands it on as one that goes.
void hand_on_activation(Hwnd hwnd) {
    Layer& L = layer();
    if (L.active != hwnd) return;
    Window* w = find(hwnd);
    Hwnd next = w ? next_active(hwnd, w->owner) : 0;
    set_active_window(next);
}

}  // namespace

bool destroy_window(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    if (w->destroying) return true;
    Layer& L = layer();
    bool was_active = L.active && owned_by(L.active, hwnd);
    Hwnd owner = w->owner;
    bool top_level = !w->parent;
    // Windows this one owns go first.
    bool holding = g_holding_activation;
    g_holding_activation = true;
    for (Hwnd t : std::vector<Hwnd>(L.top_levels)) {
        Window* owned = find(t);
        if (owned && owned->owner == hwnd && !owned->destroying) destroy_window(t);
    }
    g_holding_activation = holding;
    if (!(w = find(hwnd))) return true;
    menu_window_destroying(hwnd);
    if (!(w = find(hwnd))) return true;
    std::vector<Hwnd> tree;
    collect_subtree(hwnd, &tree);
    for (Hwnd h : tree) find(h)->destroying = true;
    recompose_around(w);
    if (L.capture && in_subtree(hwnd, L.capture)) release_capture();
    if (L.focus && in_subtree(hwnd, L.focus)) {
        Hwnd had = L.focus;
        L.focus = 0;
        send_message(had, WM_KILLFOCUS, 0, 0);
    }
    if (L.active == hwnd) L.active = 0;
    // WM_DESTROY from the window down, WM_NCDESTROY from the leaves up, then the handles die.
    for (Hwnd h : tree) {
        if (find(h)) send_message(h, WM_DESTROY, 0, 0);
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        if (find(*it)) send_message(*it, WM_NCDESTROY, 0, 0);
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        if (Window* gone = find(*it)) free_window(gone);
    }
    if (top_level) {
        if (Presenter* shown = display()) shown->withdraw(hwnd);
    }
    if (was_active && !g_holding_activation && !L.active) {
        if (Hwnd next = next_active(hwnd, owner)) set_active_window(next);
    }
    return true;
}

bool is_window(Hwnd hwnd) noexcept { return find(hwnd) != nullptr; }

// --- the tree

Hwnd get_parent(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return !w ? 0 : w->parent ? w->parent : w->owner;
}

bool set_parent(Hwnd hwnd, Hwnd parent) noexcept {
    Window* w = find(hwnd);
    Window* p = find(parent);
    if (!w || !p || !w->parent || in_subtree(hwnd, parent)) return false;
    if (w->parent == parent) return true;
    recompose_around(w);
    unlink(w);
    w->parent = parent;
    p->children.push_back(hwnd);
    recompose_around(w);
    // Painted again where it now is: another top-level window may show it with another theme and DPI.
    std::vector<Hwnd> tree;
    collect_subtree(hwnd, &tree);
    for (Hwnd h : tree) invalidate_rect(h, nullptr, true);
    return true;
}

Hwnd get_ancestor(Hwnd hwnd, uint32_t flags) noexcept {
    Window* w = find(hwnd);
    if (!w) return 0;
    if (flags == GA_PARENT) return w->parent;
    while (Window* p = find(w->parent)) w = p;
    if (flags == GA_ROOTOWNER) {
        while (Window* o = find(w->owner)) {
            w = o;
            while (Window* p = find(w->parent)) w = p;
        }
    }
    return w->self;
}

std::vector<Hwnd> children(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w ? w->children : std::vector<Hwnd>();
}

std::vector<Hwnd> top_level_windows() noexcept { return layer().top_levels; }

uint32_t get_style(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w ? w->style : 0;
}

void set_style(Hwnd hwnd, uint32_t style) noexcept {
    if (Window* w = find(hwnd)) w->style = (style & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
}

uint32_t get_ex_style(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w ? w->ex_style : 0;
}

void set_ex_style(Hwnd hwnd, uint32_t ex_style) noexcept {
    if (Window* w = find(hwnd)) {
        w->ex_style = ex_style;
        recompose_around(w);
    }
}

uintptr_t get_id(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w ? w->id : 0;
}

void* get_user_pointer(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w ? w->user : nullptr;
}

void set_user_pointer(Hwnd hwnd, void* pointer) noexcept {
    if (Window* w = find(hwnd)) w->user = pointer;
}

WndProc get_window_proc(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w ? w->proc : nullptr;
}

WndProc set_window_proc(Hwnd hwnd, WndProc proc) noexcept {
    Window* w = find(hwnd);
    if (!w || !proc) return nullptr;
    WndProc old = w->proc;
    w->proc = proc;
    return old;
}

std::string get_window_text(Hwnd hwnd) noexcept {
    std::string text;
    send_message(hwnd, WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&text));
    return text;
}

void set_window_text(Hwnd hwnd, std::string_view text) noexcept {
    send_message(hwnd, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(&text));
}

// --- geometry

bool get_window_rect(Hwnd hwnd, Rect* out) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    *out = w->rect;
    if (Window* p = find(w->parent)) {
        Point o = client_origin(p);
        out->left += o.x;
        out->right += o.x;
        out->top += o.y;
        out->bottom += o.y;
    }
    return true;
}

bool get_client_rect(Hwnd hwnd, Rect* out) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    *out = client_rect(w);
    return true;
}

bool client_to_screen(Hwnd hwnd, Point* p) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    Point o = client_origin(w);
    p->x += o.x;
    p->y += o.y;
    return true;
}

bool screen_to_client(Hwnd hwnd, Point* p) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    Point o = client_origin(w);
    p->x -= o.x;
    p->y -= o.y;
    return true;
}

void map_window_points(Hwnd from, Hwnd to, Point* points, size_t count) noexcept {
    for (size_t i = 0; i < count; i++) {
        if (from) client_to_screen(from, &points[i]);
        if (to) screen_to_client(to, &points[i]);
    }
}

void adjust_window_rect(Rect* rect, uint32_t style, bool menu, uint32_t) noexcept {
    if (menu && !(style & WS_CHILD)) rect->top -= menu_bar_height(monitors()[0].dpi);
}

Rect window_decoration(Hwnd hwnd) noexcept {
    Presenter* shown = display();
    return shown ? shown->decoration(hwnd) : Rect{};
}

bool set_window_pos(Hwnd hwnd, Hwnd insert_after, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t flags) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    Rect r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        r.right = x + r.width();
        r.bottom = y + r.height();
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        width = std::max(0, width);
        height = std::max(0, height);
        if (!w->parent) {
            MinMaxInfo info = min_max_info(hwnd);
            if (!(w = find(hwnd))) return false;
            clamp_size(info, &width, &height);
        }
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
    apply_position(w, r, insert_after, flags);
    return true;
}

bool move_window(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
    return set_window_pos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool bring_window_to_top(Hwnd hwnd) noexcept {
    return set_window_pos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool show_window(Hwnd hwnd, uint32_t command) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    bool was = w->style & WS_VISIBLE;
    switch (command) {
        case SW_HIDE:
            if (!was) return false;
            w->style &= ~WS_VISIBLE;
            recompose_around(w);
            // A hidden window takes no keys, as a disabled one takes none: the focus inside it goes.
            if (layer().focus && in_subtree(hwnd, layer().focus)) set_focus(0);
            send_message(hwnd, WM_SHOWWINDOW, 0, 0);
            hand_on_activation(hwnd);
            return true;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED: {
            if (!w->minimized) {
                if (!w->maximized) w->restored = w->rect;
                w->minimized = true;
                w->maximized = false;
                Rect r{MINIMIZED_AT, MINIMIZED_AT, MINIMIZED_AT + 160, MINIMIZED_AT + 28};
                w->style |= WS_VISIBLE;
                apply_position(w, r, 0, SWP_NOZORDER | SWP_NOACTIVATE);
                hand_on_activation(hwnd);
            }
            return was;
        }
        case SW_SHOWMAXIMIZED: {
            if (!w->maximized) {
                if (!w->minimized) w->restored = w->rect;
                MinMaxInfo info = min_max_info(hwnd);
                if (!(w = find(hwnd))) return was;
                w->maximized = true;
                w->minimized = false;
                w->style |= WS_VISIBLE;
                Rect r{info.max_position.x, info.max_position.y, info.max_position.x + info.max_size.x,
                       info.max_position.y + info.max_size.y};
                apply_position(w, r, 0, SWP_NOZORDER);
            }
            if ((w = find(hwnd))) set_active_window(hwnd);
            return was;
        }
        default: {
            bool restore = (command == SW_RESTORE || command == SW_SHOWNORMAL) && (w->minimized || w->maximized);
            w->style |= WS_VISIBLE;
            if (!was) {
                send_message(hwnd, WM_SHOWWINDOW, 1, 0);
                if (!(w = find(hwnd))) return was;
                recompose_around(w);
                invalidate_rect(hwnd, nullptr, true);
            }
            if (restore) {
                w->minimized = w->maximized = false;
                apply_position(w, w->restored, 0, SWP_NOZORDER);
            }
            if (!(w = find(hwnd))) return was;
            bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && !w->parent &&
                            !(w->ex_style & WS_EX_NOACTIVATE);
            if (activate) set_active_window(hwnd);
            return was;
        }
    }
}

bool is_visible(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    for (; w; w = find(w->parent)) {
        if (!(w->style & WS_VISIBLE)) return false;
    }
    return true;
}

bool is_enabled(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

bool takes_keys(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    for (; w && w->parent; w = find(w->parent)) {
        if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return false;
    }
    return w;
}

bool enable_window(Hwnd hwnd, bool enable) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    bool was_disabled = w->style & WS_DISABLED;
    if (enable == was_disabled) {
        w->style = enable ? w->style & ~WS_DISABLED : w->style | WS_DISABLED;
        if (!enable && layer().focus && in_subtree(hwnd, layer().focus)) set_focus(0);
        send_message(hwnd, WM_ENABLE, enable, 0);
    }
    return was_disabled;
}

bool is_iconic(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w && w->minimized;
}

bool is_zoomed(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w && w->maximized;
}

bool set_layered_alpha(Hwnd hwnd, uint8_t alpha) noexcept {
    Window* w = find(hwnd);
    if (!w || !(w->ex_style & WS_EX_LAYERED)) return false;
    w->alpha = alpha;
    recompose_around(w);
    return true;
}

// --- hit testing

namespace {

// The deepest visible, enabled window of a subtree under a screen point, asked through WM_NCHITTEST; 0
// when the subtree's root does not take the point. A disabled top-level window (one a modal window keeps
// waiting) takes the point itself, so that it reaches neither its children nor the windows below it.
Hwnd hit(Hwnd hwnd, Point screen) {
    Window* w = find(hwnd);
    Rect r;
    if (!w || !(w->style & WS_VISIBLE) || !get_window_rect(hwnd, &r) || !r.contains(screen)) return 0;
    if (w->style & WS_DISABLED) return w->parent ? 0 : hwnd;
    if (int32_t(send_message(hwnd, WM_NCHITTEST, 0, make_lparam(screen.x, screen.y))) == int32_t(HTTRANSPARENT)) {
        return 0;
    }
    if (!(w = find(hwnd))) return 0;
    std::vector<Hwnd> kids = w->children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (Hwnd found = hit(*it, screen)) return found;
    }
    return hwnd;
}

}  // namespace

Hwnd window_from_point(Point screen) noexcept {
    std::vector<Hwnd> tops = layer().top_levels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (Hwnd found = hit(*it, screen)) return found;
    }
    return 0;
}

Hwnd child_window_from_point(Hwnd parent, Point client) noexcept {
    Window* w = find(parent);
    if (!w || !client_rect(w).contains(client)) return 0;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = find(*it);
        if (c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && !(c->ex_style & WS_EX_TRANSPARENT) &&
            c->rect.contains(client)) {
            return c->self;
        }
    }
    return parent;
}

// --- scroll bars

bool get_scroll_info(Hwnd hwnd, uint32_t bar, ScrollInfo* info) noexcept {
    Window* w = find(hwnd);
    if (w && bar == SB_CTL) return send_message(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<intptr_t>(info));
    if (!w || bar > SB_VERT) return false;
    uint32_t mask = info->mask;
    *info = w->scroll[bar];
    info->mask = mask;
    return true;
}

int32_t set_scroll_info(Hwnd hwnd, uint32_t bar, const ScrollInfo& info, bool redraw) noexcept {
    Window* w = find(hwnd);
    if (w && bar == SB_CTL) {
        return int32_t(send_message(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<intptr_t>(&info)));
    }
    if (!w || bar > SB_VERT) return 0;
    ScrollInfo& s = w->scroll[bar];
    const ScrollInfo was = s;
    auto thumb = [&] {
        Rect area = own_bar_area(w, bar);
        return scroll_bar_part(own_bar(w, bar), Rect{0, 0, area.width(), area.height()}, metrics_of(w->self),
                               ScrollBar::thumb);
    };
    Rect thumb_was = redraw ? thumb() : Rect{};
    if (info.mask & SIF_RANGE) {
        s.min = info.min;
        s.max = std::max(info.min, info.max);
    }
    if (info.mask & SIF_PAGE) s.page = std::min<uint32_t>(info.page, uint32_t(s.max - s.min + 1));
    if (info.mask & SIF_POS) s.pos = info.pos;
    int32_t highest = s.max - std::max<int32_t>(int32_t(s.page) - 1, 0);
    s.pos = std::clamp(s.pos, s.min, std::max(s.min, highest));
    s.track_pos = s.pos;
    // The bar's strip alone is composed again: a scroll's new position sends no more than the bar, and when
    // the position alone moved, no more than the thumb's old and new places (nothing else of a bar shows it).
    if (redraw) {
        if (s.min == was.min && s.max == was.max && s.page == was.page && s.pos != was.pos) {
            Rect now = thumb();
            bool vertical = bar == SB_VERT;
            int32_t breadth = vertical ? now.width() : now.height();
            int32_t o1 = vertical ? thumb_was.top : thumb_was.left, o2 = vertical ? thumb_was.bottom : thumb_was.right;
            int32_t n1 = vertical ? now.top : now.left, n2 = vertical ? now.bottom : now.right;
            // A thumb is the same all along between its rounded ends (each shorter than its breadth): where
            // the old and the new place overlap well, only the stretches their ends moved over changed.
            if (!now.empty() && !thumb_was.empty() && std::max(o1, n1) + breadth < std::min(o2, n2) - breadth) {
                for (auto [a, b] : {std::pair{std::min(o1, n1), std::max(o1, n1) + breadth},
                                    std::pair{std::min(o2, n2) - breadth, std::max(o2, n2)}}) {
                    Rect part = vertical ? Rect{now.left, a, now.right, b} : Rect{a, now.top, b, now.bottom};
                    damage_own_bar(w, bar, &part);
                }
            } else {
                damage_own_bar(w, bar, &thumb_was);
                damage_own_bar(w, bar, &now);
            }
        } else {
            damage_own_bar(w, bar);
        }
    }
    return s.pos;
}

bool show_scroll_bar(Hwnd hwnd, uint32_t bar, bool show) noexcept {
    Window* w = find(hwnd);
    if (!w || bar > SB_BOTH || bar == SB_CTL) return false;
    bool changed = false;
    for (uint32_t b : {uint32_t(SB_HORZ), uint32_t(SB_VERT)}) {
        if ((bar == SB_BOTH || bar == b) && w->bar_shown[b] != show) {
            w->bar_shown[b] = show;
            w->own_bar[b].hover = w->own_bar[b].pressed = ScrollBar::none;
            changed = true;
        }
    }
    if (!changed) return true;
    surface_resize(w);
    invalidate_rect(hwnd, nullptr, true);
    recompose_around(w);
    send_move_size(hwnd, SWP_NOMOVE);
    return true;
}

bool scroll_bar_shown(Hwnd hwnd, uint32_t bar) noexcept {
    Window* w = find(hwnd);
    return w && bar <= SB_VERT && w->bar_shown[bar];
}

namespace {

// The bar of a window under a point on the screen: SB_HORZ or SB_VERT, or -1.
int32_t own_bar_at(Window* w, Point screen) {
    Point p = screen;
    screen_to_client(w->self, &p);
    for (uint32_t b : {uint32_t(SB_VERT), uint32_t(SB_HORZ)}) {
        if (own_bar_area(w, b).contains(p)) return int32_t(b);
    }
    return -1;
}

// The pointer on a window's own bar (WM_MOUSEMOVE, WM_MOUSELEAVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_CAPTURECHANGED, or the repeat timer's tick for 0): the window is asked to scroll as the bar asks.
void own_bar_input(Hwnd hwnd, uint32_t bar, uint32_t message, Point screen) {
    Window* w = find(hwnd);
    if (!w || bar > SB_VERT) return;
    Point p = screen;
    screen_to_client(hwnd, &p);
    ScrollBar& b = own_bar(w, bar);
    Rect area = own_bar_area(w, bar);
    const Metrics& m = metrics_of(hwnd);
    ScrollInput in = message ? scroll_bar_pointer(hwnd, b, area, m, message, p)
                                       : scroll_bar_timer(hwnd, b, area, m);
    if (in.changed && (w = find(hwnd))) recompose_around(w);
    uint32_t scroll = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    if (in.request >= 0) {
        bool thumb = in.request == SB_THUMBTRACK || in.request == SB_THUMBPOSITION;
        uintptr_t track = thumb ? uint32_t(in.track) & 0xFFFF : 0;
        // While the thumb's request is heard, the bar's tracking position is where the thumb was dragged.
        if (Window* held = thumb ? find(hwnd) : nullptr) held->scroll[bar].track_pos = in.track;
        send_message(hwnd, scroll, uint32_t(in.request) | (track << 16), 0);
        if (Window* held = thumb ? find(hwnd) : nullptr) held->scroll[bar].track_pos = held->scroll[bar].pos;
    }
    if (in.end && find(hwnd)) send_message(hwnd, scroll, SB_ENDSCROLL, 0);
}

}  // namespace

namespace detail {

int32_t pressed_own_bar(const Window* w) {
    for (uint32_t b : {uint32_t(SB_HORZ), uint32_t(SB_VERT)}) {
        if (w->bar_shown[b] && w->own_bar[b].pressed != ScrollBar::none) return int32_t(b);
    }
    return -1;
}

}  // namespace detail

// --- the default procedure

intptr_t def_window_proc(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept {
    Window* w = find(hwnd);
    if (!w) return 0;
    if (intptr_t answer; menu_default(hwnd, message, wparam, lparam, &answer)) return answer;
    if (!(w = find(hwnd))) return 0;
    switch (message) {
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WindowPos*>(lparam);
            send_move_size(hwnd, pos ? pos->flags : 0);
            return 0;
        }
        case WM_NCCREATE: return 1;
        case WM_CLOSE:
            destroy_window(hwnd);
            return 0;
        case WM_PAINT: {
            PaintStruct ps;
            begin_paint(hwnd, &ps);
            end_paint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            auto* canvas = reinterpret_cast<graphics::Canvas*>(wparam);
            uint32_t background = class_of(w)->background;
            if (!canvas || !background) return 0;
            // A class painted in the panel's colour takes its window's theme.
            if (background == (0xFF000000 | get_sys_color(COLOR_BTNFACE))) background = palette(hwnd).face;
            canvas->clear(client_rect(w), background);
            return 1;
        }
        case WM_NCHITTEST: {
            Point p{low_word_signed(lparam), high_word_signed(lparam)};
            Rect r;
            get_window_rect(hwnd, &r);
            if (!r.contains(p)) return HTNOWHERE;
            if (w->bar_height && p.y < r.top + w->bar_height) return HTMENU;
            int32_t bar = own_bar_at(w, p);
            return bar == SB_VERT ? HTVSCROLL : bar == SB_HORZ ? HTHSCROLL : HTCLIENT;
        }
        // The pointer on the window's own bars: the layer sends their moves and left button as these while
        // the pointer is over one, or a press on one holds the capture.
        case WM_NCMOUSEMOVE:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONUP: {
            Point at{low_word_signed(lparam), high_word_signed(lparam)};
            uint32_t as = message == WM_NCMOUSEMOVE ? WM_MOUSEMOVE : message == WM_NCLBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            for (uint32_t b : {uint32_t(SB_HORZ), uint32_t(SB_VERT)}) {
                // (Asking the window to scroll may have ended it.)
                if (!(w = find(hwnd))) return 0;
                if (!w->bar_shown[b]) continue;
                bool on = wparam == (b == SB_VERT ? uintptr_t(HTVSCROLL) : uintptr_t(HTHSCROLL));
                ScrollBar& s = w->own_bar[b];
                // The other bar only loses its hover; a bar pressed follows the pointer wherever it goes.
                if (on || s.pressed != ScrollBar::none) {
                    own_bar_input(hwnd, b, as, at);
                } else if (s.hover != ScrollBar::none) {
                    own_bar_input(hwnd, b, WM_MOUSELEAVE, at);
                }
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (int32_t b = pressed_own_bar(w); b >= 0) own_bar_input(hwnd, uint32_t(b), WM_CAPTURECHANGED, Point{});
            return 0;
        case WM_TIMER:
            if (wparam == SCROLL_REPEAT_TIMER) {
                if (int32_t b = pressed_own_bar(w); b >= 0) {
                    own_bar_input(hwnd, uint32_t(b), 0, Point{});
                } else {
                    kill_timer(hwnd, SCROLL_REPEAT_TIMER);
                }
            }
            return 0;
        case WM_SETCURSOR:
            // A parent may choose the cursor of its children; else the class's, over the client area.
            if (w->parent && send_message(w->parent, WM_SETCURSOR, wparam, lparam)) return 1;
            if ((w = find(hwnd)) && low_word_signed(lparam) == int32_t(HTCLIENT)) {
                set_cursor(class_of(w)->cursor);
                return 1;
            }
            return 0;
        case WM_MOUSEACTIVATE:
            if (w->parent) {
                intptr_t answer = send_message(w->parent, WM_MOUSEACTIVATE, wparam, lparam);
                if (answer) return answer;
            }
            return MA_ACTIVATE;
        case WM_SETTEXT:
            if (lparam) w->text = std::string(*reinterpret_cast<const std::string_view*>(lparam));
            return 1;
        case WM_GETTEXT:
            if (lparam) *reinterpret_cast<std::string*>(lparam) = w->text;
            return intptr_t(utf8_length(w->text));
        case WM_GETTEXTLENGTH: return intptr_t(utf8_length(w->text));
        case WM_KEYDOWN:
            // Tab moves the focus through a window's controls; a child that is no control keeps its Tab
            // unless it is a tab stop itself (controls navigate from their own procedures).
            if (wparam == VK_TAB && !(get_key_state(VK_CONTROL) < 0) && !(get_key_state(VK_MENU) < 0) &&
                (!w->parent || (w->style & WS_TABSTOP))) {
                navigate(hwnd, get_key_state(VK_SHIFT) < 0);
            }
            return 0;
        case WM_SYSCHAR:
            // Alt with a letter: a control's accelerator.
            fire_accelerator(hwnd, uint32_t(wparam));
            return 0;
        default:
            return 0;
    }
}

intptr_t call_window_proc(WndProc proc, Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept {
    return proc ? proc(hwnd, message, wparam, lparam) : def_window_proc(hwnd, message, wparam, lparam);
}

// --- screens

uint32_t dpi_for_window(Hwnd hwnd) noexcept {
    // Every monitor has the display's one DPI: no need to ask which one the window is on.
    if (!find(hwnd)) return 0;
    return presenter().dpi();
}

int32_t get_system_metrics(uint32_t index) noexcept {
    switch (index) {
        case SM_CXSCREEN: return monitors()[0].area.width();
        case SM_CYSCREEN: return monitors()[0].area.height();
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL: return 17;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_CYMENU: return menu_bar_height(monitors()[0].dpi);
        case SM_CXMAXTRACK: return screens_size().x;
        case SM_CYMAXTRACK: return screens_size().y;
        default: return 0;
    }
}

namespace {

uint32_t palette_color(const Palette& p, uint32_t index) {
    uint32_t argb = 0;
    switch (index) {
        case COLOR_WINDOW: argb = p.window; break;
        case COLOR_WINDOWTEXT: argb = p.window_text; break;
        case COLOR_BTNFACE: argb = p.face; break;
        case COLOR_BTNTEXT: argb = p.text; break;
        case COLOR_BTNSHADOW: argb = p.border; break;
        case COLOR_HIGHLIGHT: argb = p.selection; break;
        case COLOR_HIGHLIGHTTEXT: argb = p.selection_text; break;
        case COLOR_GRAYTEXT: argb = p.disabled_text; break;
        case COLOR_HOTLIGHT: argb = p.accent; break;
        case COLOR_SCROLLBAR: argb = p.scroll_track; break;
        case COLOR_MENU: argb = p.menu; break;
        case COLOR_MENUTEXT: argb = p.menu_text; break;
        case COLOR_MENUHILIGHT: argb = p.menu_highlight; break;
        case COLOR_BACKGROUND: argb = 0; break;
        default: break;
    }
    return argb & 0x00FFFFFF;
}

}  // namespace

uint32_t get_sys_color(uint32_t index) noexcept { return palette_color(light_palette(), index); }

uint32_t sys_color(Hwnd hwnd, uint32_t index) noexcept { return palette_color(palette(hwnd), index); }

void set_dark_theme(Hwnd hwnd, bool dark) noexcept {
    if (!hwnd) {
        if (layer().dark_default == dark) return;
        layer().dark_default = dark;
        for (Hwnd t : top_level_windows()) {
            if (Window* w = find(t)) w->bar_dirty = w->compose = true;
            redraw_window(t, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
        return;
    }
    Window* top = find(get_ancestor(hwnd, GA_ROOT));
    if (!top || top->dark == int8_t(dark)) return;
    top->dark = int8_t(dark);
    // The menu bar is painted into a surface of its own, kept until it changes: the theme changes it.
    top->bar_dirty = top->compose = true;
    redraw_window(top->self, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool dark_theme(Hwnd hwnd) noexcept {
    Window* top = find(get_ancestor(hwnd, GA_ROOT));
    if (top && top->dark >= 0) return top->dark == 1;
    return layer().dark_default;
}

void reset() noexcept {
    Layer& L = layer();
    g_holding_activation = true;
    for (Hwnd t : std::vector<Hwnd>(L.top_levels)) destroy_window(t);
    g_holding_activation = false;
    menus_reset();
    {
        std::lock_guard<std::mutex> hold(L.queue_lock);
        L.queue.clear();
        L.quit_posted = false;
    }
    L.input.clear();
    std::fill(std::begin(L.keys_async), std::end(L.keys_async), 0);
    std::fill(std::begin(L.keys_sync), std::end(L.keys_sync), 0);
    L.cursor = L.pointed = Point{};
    L.capture = L.focus = L.active = L.leave_tracked = L.moved_over = L.bar_pointed = L.click_window = L.grab = 0;
    L.alt_alone = false;
    L.cursor_shape = IDC_ARROW;
    L.dark_default = false;
    L.message_time = 0;
    L.message_pos = Point{};
    caret_reset();
    use_virtual_clock(false);
}

}  // namespace zol::window
