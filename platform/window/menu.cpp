// Menus: menu objects behind handles, the bar in a top-level window's strip, popup menus in windows of
// their own, and the menu loop that runs while one is open. The loop is modal, as a menu is: it takes every
// message, keeps the keyboard and pointer input for itself (the display's grabbed through the layer's grab
// window) and dispatches the rest, until an item is picked, the menu is closed, nothing more can arrive or
// a quit comes (which it leaves for the loop outside). Sizes and colours are the theme's, at the DPI of the
// owner window.
#include "platform/window/menu.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/window/internal.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window {

using namespace detail;

namespace {

// --- menu objects

struct Item {
    uint32_t type = MFT_STRING;
    uint32_t state = 0;
    uintptr_t id = 0;
    Hmenu submenu = 0;
    uintptr_t data = 0;
    std::string text;

    bool separator() const { return type & MFT_SEPARATOR; }
    bool disabled() const { return state & MFS_DISABLED; }
    // What a pick or a highlight can reach: an item that is not a separator.
    bool selectable() const { return !separator(); }
};

struct Menu {
    Hmenu self = 0;
    bool bar = false;
    Hwnd window = 0;  // the window whose bar it is
    std::vector<Item> items;
};

constexpr uint32_t INDEX_BITS = 20;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr uint32_t GENERATION_MASK = 0x7FF;

struct Table {
    std::vector<std::unique_ptr<Menu>> slots;  // index 0 unused
    std::vector<uint16_t> generations;
    std::deque<uint32_t> free_slots;
};

Table& table() {
    // Lives as long as the process, as the layer does.
    static Table* t = new Table();
    return *t;
}

Menu* find_menu(Hmenu h) {
    uint32_t index = h & INDEX_MASK;
    Table& T = table();
    if (index == 0 || index >= T.slots.size() || (h >> 31)) return nullptr;
    Menu* m = T.slots[index].get();
    return m && m->self == h ? m : nullptr;
}

Hmenu make_menu(bool bar) {
    Table& T = table();
    uint32_t index;
    if (!T.free_slots.empty()) {
        index = T.free_slots.front();
        T.free_slots.pop_front();
    } else {
        if (T.slots.empty()) {
            T.slots.emplace_back();
            T.generations.push_back(1);
        }
        if (T.slots.size() > INDEX_MASK) return 0;
        index = uint32_t(T.slots.size());
        T.slots.emplace_back();
        T.generations.push_back(1);
    }
    auto m = std::make_unique<Menu>();
    m->self = (uint32_t(T.generations[index]) << INDEX_BITS) | index;
    m->bar = bar;
    Hmenu h = m->self;
    T.slots[index] = std::move(m);
    return h;
}

// Whether `target` is `from` or one of the submenus under it.
bool reaches(Hmenu from, Hmenu target, int depth = 0) {
    if (from == target) return true;
    Menu* m = find_menu(from);
    if (!m || depth > 64) return false;
    for (const Item& it : m->items) {
        if (it.submenu && reaches(it.submenu, target, depth + 1)) return true;
    }
    return false;
}

// The item an id names (in the menu or, depth first, its submenus) or a position does.
Item* find_item(Hmenu h, uint32_t item, bool by_position, Menu** owner = nullptr, int depth = 0) {
    Menu* m = find_menu(h);
    if (!m || depth > 64) return nullptr;
    if (by_position) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        return &m->items[item];
    }
    for (Item& it : m->items) {
        if (!it.submenu && !it.separator() && it.id == item) {
            if (owner) *owner = m;
            return &it;
        }
    }
    for (size_t i = 0; i < m->items.size(); i++) {
        Hmenu sub = m->items[i].submenu;
        if (!sub) continue;
        if (Item* found = find_item(sub, item, false, owner, depth + 1)) return found;
        m = find_menu(h);
        if (!m) return nullptr;
    }
    return nullptr;
}

void strip_changed(Hwnd hwnd);

// A bar's window is told its bar changed: its strip is painted again and its window composed again, and when
// the items now take more rows or fewer, the client area below moves and is sized to what is left.
void bar_changed(Menu* m) {
    if (!m || !m->bar) return;
    Hwnd hwnd = m->window;
    if (menu_bar_fit(hwnd)) {
        strip_changed(hwnd);
    } else if (Window* w = find(hwnd)) {
        w->bar_dirty = true;
        w->compose = true;
    }
}

// The menu an item belongs to changed: the bar it is (or is under) shows it.
void menu_changed(Menu* m) {
    if (!m) return;
    if (m->bar) bar_changed(m);
    // A submenu's change shows in the bar only through its drop-down, which is laid out when opened.
}

// The client area of a window grew or shrank under its strip: its pixels keep what fits, and it hears of its
// new size and place.
void strip_changed(Hwnd hwnd) {
    Window* w = find(hwnd);
    if (!w) return;
    surface_resize(w);
    w->bar_dirty = true;
    w->compose = true;
    invalidate_rect(hwnd, nullptr, true);
    Rect c = client_rect(w);
    send_message(hwnd, WM_SIZE, SIZE_RESTORED, make_lparam(c.width(), c.height()));
    if ((w = find(hwnd))) {
        Point at = client_origin(w);
        send_message(hwnd, WM_MOVE, 0, make_lparam(at.x, at.y));
    }
}

void detach_bar(Menu* m) {
    Hwnd hwnd = m->window;
    m->window = 0;
    Window* w = find(hwnd);
    if (!w || w->menu != m->self) return;
    w->menu = 0;
    w->bar_height = 0;
    w->bar_surface.reset();
    strip_changed(hwnd);
}

// --- what an item's text says: its label (with its mnemonic) before a tab, its accelerator after

std::string_view label_of(const Item& it) {
    std::string_view t = it.text;
    size_t tab = t.find('\t');
    return tab == std::string_view::npos ? t : t.substr(0, tab);
}

std::string_view accelerator_text(const Item& it) {
    std::string_view t = it.text;
    size_t tab = t.find('\t');
    return tab == std::string_view::npos ? std::string_view() : t.substr(tab + 1);
}

uint32_t ascii_lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (ascii_lower(uint8_t(a[i])) != ascii_lower(uint8_t(b[i]))) return false;
    }
    return true;
}

struct Accelerator {
    uint32_t vk = 0;
    bool ctrl = false, shift = false, alt = false;
};

// "Ctrl+O", "Shift+Ins", "Alt+F4", "Ctrl++", "F5", "Del": the modifiers and the key; false for a text
// that names no key.
bool parse_accelerator(std::string_view text, Accelerator* out) {
    *out = Accelerator{};
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return false;
    for (;;) {
        size_t plus = text.find('+', 1);  // a `+` first, or alone at the end, is the key itself
        if (plus == std::string_view::npos) break;
        std::string_view part = text.substr(0, plus);
        if (same_word(part, "ctrl") || same_word(part, "control")) {
            out->ctrl = true;
        } else if (same_word(part, "shift")) {
            out->shift = true;
        } else if (same_word(part, "alt")) {
            out->alt = true;
        } else {
            return false;
        }
        text = text.substr(plus + 1);
    }
    struct Named {
        const char* name;
        uint32_t vk;
    };
    static const Named kNamed[] = {
        {"del", VK_DELETE},   {"delete", VK_DELETE}, {"ins", VK_INSERT},   {"insert", VK_INSERT},
        {"home", VK_HOME},    {"end", VK_END},       {"pgup", VK_PRIOR},   {"pageup", VK_PRIOR},
        {"pgdn", VK_NEXT},    {"pagedown", VK_NEXT}, {"left", VK_LEFT},    {"right", VK_RIGHT},
        {"up", VK_UP},        {"down", VK_DOWN},     {"enter", VK_RETURN}, {"return", VK_RETURN},
        {"tab", VK_TAB},      {"space", VK_SPACE},   {"backspace", VK_BACK}, {"esc", VK_ESCAPE},
        {"escape", VK_ESCAPE},
    };
    for (const Named& n : kNamed) {
        if (same_word(text, n.name)) {
            out->vk = n.vk;
            return true;
        }
    }
    if (text.size() >= 2 && (text[0] == 'F' || text[0] == 'f')) {
        int number = 0;
        for (char c : text.substr(1)) number = c >= '0' && c <= '9' && number < 100 ? number * 10 + (c - '0') : 1000;
        if (number >= 1 && number <= 12) {
            out->vk = VK_F1 + uint32_t(number - 1);
            return true;
        }
        return false;
    }
    if (text.size() != 1) return false;
    uint32_t c = uint8_t(text[0]);
    if (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z') {
        out->vk = ascii_lower(c) - 'a' + 'A';  // a letter is its key, whatever its case
        return true;
    }
    int16_t scan = vk_key_scan(char16_t(c));
    if (scan < 0) return false;
    out->vk = uint32_t(scan) & 0xFF;
    if (scan & 0x100) out->shift = true;  // a character typed with Shift, as `+` is
    return true;
}

// --- the theme's sizes and the layout of a bar and a popup menu

struct Look {
    const Palette* colors;
    const Metrics* sizes;
    int32_t font;
};

Look look_of(Hwnd owner) {
    uint32_t dpi = dpi_for_window(owner);
    return Look{&palette(owner), &metrics(dpi), default_font(dpi)};
}

int32_t text_width(std::string_view text, int32_t font, uint32_t flags) {
    return int32_t(std::ceil(measure_text(text, font, flags).x));
}

int32_t item_height(const Item& it, const Look& look) {
    const Metrics& m = *look.sizes;
    if (it.separator()) return m.menu_separator;
    return std::max(m.menu_item_height, line_height(look.font) + 2 * m.padding_y);
}

// A bar's items along its strip, in the window's co-ordinates (the strip's top at 0), for a window of a width:
// left to right in rows of the bar's height, an item that would pass the right edge beginning the next row
// (one wider than the window has a row to itself), as a desktop bar wraps in a narrow window.
std::vector<Rect> bar_layout(const Menu* m, int32_t width, const Look& look) {
    std::vector<Rect> rects;
    int32_t row = look.sizes->menu_bar_height;
    int32_t x = 0, y = 0;
    for (const Item& it : m->items) {
        int32_t w = it.separator() ? look.sizes->menu_bar_padding
                                   : text_width(label_of(it), look.font, TEXT_MNEMONIC) + 2 * look.sizes->menu_bar_padding;
        if (x > 0 && x + w > width) {
            x = 0;
            y += row;
        }
        rects.push_back(Rect{x, y, x + w, y + row});
        x += w;
    }
    return rects;
}

// The height of a bar's strip in a window of a width: its rows, one at least.
int32_t bar_strip_height(const Menu* m, int32_t width, const Look& look) {
    int32_t height = look.sizes->menu_bar_height;
    for (const Rect& r : bar_layout(m, width, look)) height = std::max(height, r.bottom);
    return height;
}

// The columns of a popup menu: the check marks' on the left, the labels, the accelerators and the submenus'
// arrows.
struct Columns {
    int32_t label = 0, label_width = 0, accelerator_width = 0, width = 0;
};

Columns popup_columns(const Menu* m, const Look& look) {
    const Metrics& s = *look.sizes;
    Columns c;
    for (const Item& it : m->items) {
        if (it.separator()) continue;
        c.label_width = std::max(c.label_width, text_width(label_of(it), look.font, TEXT_MNEMONIC));
        c.accelerator_width = std::max(c.accelerator_width, text_width(accelerator_text(it), look.font, 0));
    }
    c.label = s.border + s.menu_check_column;
    c.width = c.label + c.label_width + (c.accelerator_width ? s.menu_accelerator_gap + c.accelerator_width : 0) +
              s.menu_arrow_column + s.border;
    return c;
}

// A popup menu's items in its window's client co-ordinates, and the window's size.
std::vector<Rect> popup_layout(const Menu* m, const Look& look, Point* size) {
    const Metrics& s = *look.sizes;
    Columns c = popup_columns(m, look);
    std::vector<Rect> rects;
    int32_t y = s.border + s.menu_padding;
    for (const Item& it : m->items) {
        int32_t h = item_height(it, look);
        rects.push_back(Rect{s.border, y, c.width - s.border, y + h});
        y += h;
    }
    *size = Point{c.width, y + s.menu_padding + s.border};
    return rects;
}

// --- the menu loop's state

struct Level {
    Hmenu menu = 0;
    Hwnd popup = 0;   // the popup's window; 0 for the bar
    int32_t hot = -1; // the item highlighted
    Point origin;     // the client area's top-left on the screen (the bar's strip for the bar)
    std::vector<Rect> items;  // in the client area's co-ordinates
};

struct Tracking {
    Hwnd owner = 0;
    Hwnd top = 0;      // the owner's top-level window, which holds the capture and the display's grab
    uint32_t flags = 0;
    bool bar = false;  // level 0 is the owner's bar
    bool done = false;
    bool picked = false;
    uintptr_t pick = 0;
    bool alt_pressed = false;  // Alt went down inside the loop with no key after it: its release closes
    std::vector<Level> levels;
    Look look;

    bool notify() const { return !(flags & TPM_NONOTIFY); }
};

Tracking* g_tracking = nullptr;

const Item* item_at(const Level& l, int32_t index) {
    Menu* m = find_menu(l.menu);
    if (!m || index < 0 || size_t(index) >= m->items.size()) return nullptr;
    return &m->items[size_t(index)];
}

Rect on_screen(const Level& l, const Rect& r) {
    return Rect{r.left + l.origin.x, r.top + l.origin.y, r.right + l.origin.x, r.bottom + l.origin.y};
}

// The part of a level's items on the screen that holds a point, and the item under it (-1 for none).
bool level_at(const Tracking& t, size_t level, Point p, int32_t* item) {
    const Level& l = t.levels[level];
    *item = -1;
    Rect area;
    if (l.popup) {
        if (!get_window_rect(l.popup, &area)) return false;
    } else {
        Window* w = find(t.owner);
        if (!w) return false;
        area = Rect{w->rect.left, w->rect.top, w->rect.right, w->rect.top + w->bar_height};
    }
    if (!area.contains(p)) return false;
    for (size_t i = 0; i < l.items.size(); i++) {
        if (on_screen(l, l.items[i]).contains(p)) {
            *item = int32_t(i);
            break;
        }
    }
    return true;
}

void repaint_item(const Tracking& t, const Level& l, int32_t index) {
    if (index < 0 || size_t(index) >= l.items.size()) return;
    if (l.popup) {
        invalidate_rect(l.popup, &l.items[size_t(index)], false);
    } else if (Window* w = find(t.owner)) {
        w->bar_dirty = true;
        w->compose = true;
    }
}

// Highlights an item of a level (-1: none), telling the owner of an item highlighted.
void set_hot(Tracking& t, size_t level, int32_t index, bool by_mouse) {
    Level& l = t.levels[level];
    if (l.hot == index) return;
    repaint_item(t, l, l.hot);
    l.hot = index;
    repaint_item(t, l, index);
    const Item* it = item_at(l, index);
    if (!it || !t.notify()) return;
    uint32_t flags = MF_HILITE | (it->submenu ? MF_POPUP : 0) | (it->state & (MFS_DISABLED | MFS_CHECKED)) |
                     (by_mouse ? MF_MOUSESELECT : 0);
    uintptr_t which = it->submenu ? uintptr_t(index) : it->id;
    send_message(t.owner, WM_MENUSELECT, (uintptr_t(flags) << 16) | (which & 0xFFFF), intptr_t(l.menu));
}

// Closes the popups of the levels past `keep`.
void close_past(Tracking& t, size_t keep) {
    while (t.levels.size() > keep + 1) {
        Hwnd popup = t.levels.back().popup;
        t.levels.pop_back();
        if (popup) destroy_window(popup);
    }
}

// The top-left corner of a popup of a size, placed at a point and kept on the monitor: past the right edge it
// goes to the left of `flip` (the point, or the item it opens from), past the bottom above flip's top when
// flip_up (a context menu, a drop-down) or else up against the edge (a submenu).
Point place(Point at, Point size, const Rect& flip, bool flip_up) {
    const Rect screen = monitors()[monitor_from_point(at)].area;
    Point p = at;
    if (p.x + size.x > screen.right) p.x = flip.left - size.x >= screen.left ? flip.left - size.x : screen.right - size.x;
    if (p.y + size.y > screen.bottom) {
        p.y = flip_up && flip.top - size.y >= screen.top ? flip.top - size.y : screen.bottom - size.y;
    }
    p.x = std::max(p.x, screen.left);
    p.y = std::max(p.y, screen.top);
    return p;
}

// Opens a popup menu as a new level at a screen point; first highlights its first selectable item (a menu
// opened from the keyboard). False when it could not be shown.
bool open_popup(Tracking& t, Hmenu menu, Point at, const Rect& flip, bool flip_up, int32_t parent_position,
                bool first) {
    if (t.notify()) send_message(t.owner, WM_INITMENUPOPUP, menu, make_lparam(parent_position, 0));
    Menu* m = find_menu(menu);
    if (!m || !find(t.owner) || t.done) return false;
    Level l;
    l.menu = menu;
    Point size;
    l.items = popup_layout(m, t.look, &size);
    l.origin = place(at, size, flip, flip_up);
    l.popup = create_window(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, "MenuPopup", "", WS_POPUP,
                            l.origin.x, l.origin.y, size.x, size.y, t.top, 0, nullptr);
    if (!l.popup) return false;
    t.levels.push_back(l);
    show_window(l.popup, SW_SHOWNA);
    if (!(m = find_menu(menu))) return true;  // the loop finds it gone
    if (first) {
        for (size_t i = 0; i < m->items.size(); i++) {
            if (m->items[i].selectable()) {
                set_hot(t, t.levels.size() - 1, int32_t(i), false);
                break;
            }
        }
    }
    return true;
}

// Opens the submenu of the item highlighted on a level (closing what was open past it), beside the item or,
// for the bar, below it.
bool open_submenu(Tracking& t, size_t level, bool first) {
    close_past(t, level);
    Level& l = t.levels[level];
    const Item* it = item_at(l, l.hot);
    if (!it || !it->submenu || it->disabled()) return false;
    Rect r = on_screen(l, l.items[size_t(l.hot)]);
    Hmenu sub = it->submenu;
    int32_t position = l.hot;
    if (!l.popup) return open_popup(t, sub, Point{r.left, r.bottom}, r, true, position, first);
    // Beside the item, its first item level with it, or else on the item's left.
    const Metrics& s = *t.look.sizes;
    Point at{r.right - s.border, r.top - s.border - s.menu_padding};
    return open_popup(t, sub, at, r, false, position, first);
}

// The next selectable item from `from` in a direction, round the ends; -1 when there is none.
int32_t step(const Level& l, int32_t from, int32_t direction) {
    Menu* m = find_menu(l.menu);
    if (!m || m->items.empty()) return -1;
    int32_t n = int32_t(m->items.size());
    int32_t i = from < 0 ? (direction > 0 ? -1 : n) : from;
    for (int32_t k = 0; k < n; k++) {
        i = (i + direction + n) % n;
        if (m->items[size_t(i)].selectable()) return i;
    }
    return -1;
}

// Picks an item: the loop ends with its id. A separator, a disabled item or one that opens a submenu is
// not picked (the submenu opens instead).
void pick(Tracking& t, size_t level, int32_t index, bool by_mouse) {
    const Item* it = item_at(t.levels[level], index);
    if (!it || !it->selectable()) return;
    set_hot(t, level, index, by_mouse);
    // The owner heard of the highlight and may have changed the menu: the item as it is now.
    it = item_at(t.levels[level], index);
    if (!it || t.done) return;
    if (it->submenu) {
        if (level + 1 >= t.levels.size() || t.levels[level + 1].menu != it->submenu) open_submenu(t, level, !by_mouse);
        return;
    }
    if (it->disabled()) return;
    t.picked = true;
    t.pick = it->id;
    t.done = true;
}

// On the bar, the item `direction` away from the highlighted one; its drop-down opens when one was open.
void along_bar(Tracking& t, int32_t direction) {
    bool was_open = t.levels.size() > 1;
    close_past(t, 0);
    set_hot(t, 0, step(t.levels[0], t.levels[0].hot, direction), false);
    if (was_open) open_submenu(t, 0, true);
}

// A mnemonic typed on the innermost level: the one item with it is picked (or opened); among several, the
// highlight goes to the next of them.
void mnemonic(Tracking& t, uint32_t c) {
    size_t level = t.levels.size() - 1;
    Level& l = t.levels[level];
    Menu* m = find_menu(l.menu);
    if (!m) return;
    c = ascii_lower(c);
    std::vector<int32_t> matches;
    for (size_t i = 0; i < m->items.size(); i++) {
        const Item& it = m->items[i];
        if (it.selectable() && parse_mnemonic(label_of(it)).key == c) matches.push_back(int32_t(i));
    }
    if (matches.empty()) return;
    if (matches.size() == 1) {
        pick(t, level, matches[0], false);
        return;
    }
    auto next = std::upper_bound(matches.begin(), matches.end(), l.hot);
    set_hot(t, level, next == matches.end() ? matches[0] : *next, false);
}

void key_down(Tracking& t, const Msg& msg) {
    uint32_t vk = uint32_t(msg.wparam);
    bool repeat = msg.lparam & KF_REPEAT;
    if (vk == VK_MENU) {
        if (!repeat) t.alt_pressed = true;
        return;
    }
    t.alt_pressed = false;
    size_t level = t.levels.size() - 1;
    Level& l = t.levels[level];
    bool on_bar = !l.popup;
    // The innermost popup is a submenu of a popup (not the bar's drop-down, not the context menu itself).
    bool submenu = l.popup && level >= 1 && t.levels[level - 1].popup;
    switch (vk) {
        case VK_ESCAPE:
            // A submenu closes alone; the bar's drop-down or a context menu closes with the loop, so that the
            // window has the keyboard again, as desktop menus give it back.
            if (submenu) {
                close_past(t, level - 1);
            } else {
                t.done = true;
            }
            return;
        case VK_F10: t.done = true; return;
        case VK_LEFT:
            if (submenu) {
                close_past(t, level - 1);
            } else if (t.bar) {
                along_bar(t, -1);
            }
            return;
        case VK_RIGHT: {
            const Item* it = item_at(l, l.hot);
            if (!on_bar && it && it->submenu && !it->disabled()) {
                open_submenu(t, level, true);
            } else if (t.bar) {
                along_bar(t, 1);
            }
            return;
        }
        case VK_UP:
        case VK_DOWN:
            if (on_bar) {
                if (open_submenu(t, 0, vk == VK_DOWN) && vk == VK_UP) {
                    set_hot(t, 1, step(t.levels[1], -1, -1), false);
                }
            } else {
                set_hot(t, level, step(l, l.hot, vk == VK_DOWN ? 1 : -1), false);
            }
            return;
        case VK_HOME:
        case VK_END:
            set_hot(t, level, step(l, -1, vk == VK_HOME ? 1 : -1), false);
            return;
        case VK_RETURN:
            // Nothing highlighted (a menu the pointer opened, not yet moved into): Return closes the menus,
            // picking nothing, as Escape would close them all.
            if (!item_at(l, l.hot)) {
                t.done = true;
            } else if (on_bar) {
                const Item* it = item_at(l, l.hot);
                if (it && it->submenu) {
                    open_submenu(t, 0, true);
                } else {
                    pick(t, 0, l.hot, false);
                }
            } else {
                pick(t, level, l.hot, false);
            }
            return;
        default:
            // Any other key may type a mnemonic: its character comes as the next message.
            translate_message(msg);
            return;
    }
}

void pointer(Tracking& t, const Msg& msg) {
    Point p = msg.pt;
    bool press = msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK || msg.message == WM_NCLBUTTONDOWN ||
                 msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN || msg.message == WM_XBUTTONDOWN;
    bool left_up = msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP;
    bool move = msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE;
    // The innermost level under the pointer.
    int32_t item = -1;
    size_t level = t.levels.size();
    for (size_t i = t.levels.size(); i-- > 0;) {
        if (level_at(t, i, p, &item)) {
            level = i;
            break;
        }
    }
    if (level == t.levels.size()) {
        // Outside every menu: a press closes them all; a move takes the highlight off an innermost popup.
        if (press) {
            t.done = true;
        } else if (move && t.levels.back().popup) {
            set_hot(t, t.levels.size() - 1, -1, true);
        }
        return;
    }
    Level& l = t.levels[level];
    const Item* it = item_at(l, item);
    bool on_bar = !l.popup;
    if (move) {
        if (on_bar) {
            // Along the bar with a drop-down open, the drop-down follows the pointer.
            if (it && it->selectable() && item != l.hot && t.levels.size() > 1) {
                close_past(t, 0);
                set_hot(t, 0, item, true);
                open_submenu(t, 0, false);
            }
            return;
        }
        if (!it || !it->selectable()) {
            // Over a separator or the border: the highlight stays where a submenu is open from.
            if (level + 1 == t.levels.size()) set_hot(t, level, -1, true);
            return;
        }
        if (item == l.hot && level + 1 < t.levels.size()) {
            close_past(t, level + 1);
            return;
        }
        set_hot(t, level, item, true);
        close_past(t, level);
        it = item_at(t.levels[level], item);  // as the owner left it on hearing of the highlight
        if (it && it->submenu && !it->disabled() && !t.done) open_submenu(t, level, false);
        return;
    }
    if (press) {
        if (on_bar) {
            if (!it || !it->selectable()) {
                t.done = true;
            } else if (item == l.hot && t.levels.size() > 1) {
                t.done = true;  // the open drop-down's item again: closed
            } else {
                close_past(t, 0);
                set_hot(t, 0, item, true);
                open_submenu(t, 0, false);
            }
        } else if (it && it->submenu) {
            pick(t, level, item, true);
        }
        return;
    }
    if (left_up && it) {
        // The bar's drop-down stays open on the release of the press that opened it; an item of the bar
        // without one is picked as a popup's item is.
        if (on_bar && it->submenu) return;
        pick(t, level, item, true);
    }
}

bool is_key(uint32_t message) { return message >= WM_KEYDOWN && message <= WM_SYSCHAR; }
bool is_pointer(uint32_t message) {
    return (message >= WM_MOUSEMOVE && message <= WM_MOUSEHWHEEL) || message == WM_MOUSELEAVE ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCLBUTTONUP);
}

void handle_input(Tracking& t, const Msg& m) {
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: key_down(t, m); break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (m.wparam == VK_MENU && t.alt_pressed) t.done = true;
            break;
        case WM_CHAR:
        case WM_SYSCHAR:
            if (m.wparam > ' ') mnemonic(t, uint32_t(m.wparam));
            break;
        default:
            if (is_pointer(m.message)) pointer(t, m);
            break;
    }
}

// Whether what the loop shows still exists.
bool intact(const Tracking& t) {
    if (!find(t.owner) || !find(t.top)) return false;
    for (const Level& l : t.levels) {
        if (!find_menu(l.menu) || (l.popup && !find(l.popup))) return false;
    }
    return get_capture() == t.top;
}

// The menu loop: from its first level (set up by the caller) until it ends. Answers the id picked, and
// whether one was.
bool run(Tracking& t, uintptr_t* picked) {
    Layer& L = layer();
    g_tracking = &t;
    set_capture(t.top);
    L.grab = t.top;
    while (!t.done && intact(t)) {
        Msg m;
        if (!peek_message(&m, PM_NOREMOVE) && t.notify()) {
            send_message(t.owner, WM_ENTERIDLE, MSGF_MENU, intptr_t(t.levels.back().popup));
            if (t.done || !intact(t)) break;
        }
        int r = get_message(&m);
        if (r == 0) {
            post_quit_message(int32_t(m.wparam));  // for the loop outside
            break;
        }
        if (r < 0) break;  // nothing can ever arrive
        if (is_key(m.message) || is_pointer(m.message)) {
            handle_input(t, m);
        } else {
            dispatch_message(m);
        }
    }
    close_past(t, 0);
    if (t.bar) {
        t.levels[0].hot = -1;
        if (Window* w = find(t.owner)) {
            w->bar_dirty = true;
            w->compose = true;
        }
    } else if (!t.levels.empty() && t.levels[0].popup) {
        destroy_window(t.levels[0].popup);
    }
    t.levels.clear();
    if (L.grab == t.top) L.grab = 0;
    if (get_capture() == t.top) release_capture();
    g_tracking = nullptr;
    if (find(t.owner) && t.notify()) {
        send_message(t.owner, WM_MENUSELECT, 0xFFFF0000, 0);
        send_message(t.owner, WM_EXITMENULOOP, t.bar ? 0 : 1, 0);
    }
    *picked = t.pick;
    return t.picked && find(t.owner);
}

void enter(Tracking& t, Hwnd owner, uint32_t flags, bool bar, Hmenu first) {
    t.owner = owner;
    t.top = get_ancestor(owner, GA_ROOT);
    t.flags = flags;
    t.bar = bar;
    t.look = look_of(owner);
    if (t.notify()) {
        send_message(owner, WM_ENTERMENULOOP, bar ? 0 : 1, 0);
        send_message(owner, WM_INITMENU, first, 0);
    }
}

// The item of a bar whose mnemonic a character is, -1 for none.
int32_t bar_mnemonic(const Menu* m, uint32_t c) {
    uint32_t key = ascii_lower(c);
    for (size_t i = 0; i < m->items.size(); i++) {
        if (m->items[i].selectable() && parse_mnemonic(label_of(m->items[i])).key == key) return int32_t(i);
    }
    return -1;
}

// The bar's loop, from the keyboard (a mnemonic typed with Alt, or 0 for none: the first item highlighted)
// or from a press at a screen point. Nothing happens for a press on no item or a mnemonic of none.
void track_bar(Hwnd hwnd, bool by_mouse, Point at, uint32_t c) {
    Window* w = find(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    if (!m || m->items.empty() || g_tracking) return;
    int32_t item = -1;
    if (by_mouse) {
        std::vector<Rect> rects = bar_layout(m, w->rect.width(), look_of(hwnd));
        for (size_t i = 0; i < rects.size() && item < 0; i++) {
            Rect r{rects[i].left + w->rect.left, rects[i].top + w->rect.top, rects[i].right + w->rect.left,
                   rects[i].bottom + w->rect.top};
            if (r.contains(at) && m->items[i].selectable()) item = int32_t(i);
        }
        if (item < 0) return;
    } else if (c) {
        item = bar_mnemonic(m, c);
        if (item < 0) return;
    }
    Tracking t;
    enter(t, hwnd, 0, true, m->self);
    if (!(w = find(hwnd)) || !(m = find_menu(w->menu)) || size_t(item + 1) > m->items.size()) return;
    Level bar;
    bar.menu = m->self;
    bar.origin = Point{w->rect.left, w->rect.top};
    bar.items = bar_layout(m, w->rect.width(), t.look);
    t.levels.push_back(bar);
    if (by_mouse) {
        set_hot(t, 0, item, true);
        const Item* it = item_at(t.levels[0], item);  // as the owner left it on hearing of the highlight
        if (it && it->submenu && !t.done) open_submenu(t, 0, false);
    } else if (c) {
        pick(t, 0, item, false);
    } else {
        set_hot(t, 0, step(t.levels[0], -1, 1), false);
    }
    uintptr_t id = 0;
    if (run(t, &id)) post_message(hwnd, WM_COMMAND, id & 0xFFFF, 0);
}

// An accelerator of a window's bar that a key down with the keys held now gives; picks its item.
bool accelerator(Hwnd hwnd, uint32_t vk) {
    Window* w = find(hwnd);
    if (!w || !find_menu(w->menu) || g_tracking) return false;
    bool ctrl = get_key_state(VK_CONTROL) < 0, shift = get_key_state(VK_SHIFT) < 0, alt = get_key_state(VK_MENU) < 0;
    // Depth first through the bar and its submenus: the first enabled item whose accelerator this is.
    struct Found {
        Hmenu menu = 0;
        int32_t position = -1;
    } found;
    auto search = [&](auto& self, Hmenu h, int depth) -> bool {
        Menu* m = find_menu(h);
        if (!m || depth > 64) return false;
        for (size_t i = 0; i < m->items.size(); i++) {
            const Item& it = m->items[i];
            if (it.disabled() || it.separator()) continue;
            if (it.submenu) {
                if (self(self, it.submenu, depth + 1)) return true;
                continue;
            }
            Accelerator a;
            if (parse_accelerator(accelerator_text(it), &a) && a.vk == vk && a.ctrl == ctrl && a.shift == shift &&
                a.alt == alt) {
                found = Found{h, int32_t(i)};
                return true;
            }
        }
        return false;
    };
    if (!search(search, w->menu, 0)) return false;
    const Item& it = find_menu(found.menu)->items[size_t(found.position)];
    uintptr_t id = it.id;
    send_message(hwnd, WM_MENUSELECT, (uintptr_t(MF_HILITE) << 16) | (id & 0xFFFF), intptr_t(found.menu));
    // The command is sent with the item it highlighted, not posted: the owner reads the item highlighted
    // last, which a second accelerator ahead of a posted command in the queue would have changed.
    if (find(hwnd)) send_message(hwnd, WM_COMMAND, id & 0xFFFF, 0);
    return true;
}

// --- painting

void paint_bar(const Menu* m, const Window* w, int32_t hot, graphics::Canvas& canvas, const Look& look) {
    const Palette& c = *look.colors;
    const Metrics& s = *look.sizes;
    Rect strip{0, 0, w->rect.width(), w->bar_height};
    canvas.clear(strip, c.menu);
    canvas.fill(Rect{0, strip.bottom - s.border, strip.right, strip.bottom}, c.separator);
    std::vector<Rect> rects = bar_layout(m, w->rect.width(), look);
    for (size_t i = 0; i < m->items.size(); i++) {
        const Item& it = m->items[i];
        if (it.separator()) continue;
        Rect r = rects[i];
        r.bottom -= s.border;
        uint32_t text = it.disabled() ? c.disabled_text : c.menu_text;
        if (int32_t(i) == hot) {
            canvas.fill(r, it.disabled() ? c.selection_inactive : c.menu_highlight);
            if (!it.disabled()) text = c.menu_highlight_text;
        }
        draw_text(canvas, label_of(it), r, look.font, text, TEXT_MNEMONIC | graphics::TEXT_CENTER | graphics::TEXT_MIDDLE);
    }
}

void paint_popup(const Menu* m, const Level& l, graphics::Canvas& canvas, const Look& look) {
    const Palette& c = *look.colors;
    const Metrics& s = *look.sizes;
    Columns cols = popup_columns(m, look);
    Rect all{0, 0, canvas.width(), canvas.height()};
    border_box(canvas, all, s.border, 0, c.menu, c.border);
    for (size_t i = 0; i < m->items.size() && i < l.items.size(); i++) {
        const Item& it = m->items[i];
        const Rect& r = l.items[i];
        if (it.separator()) {
            int32_t y = r.top + (r.height() - s.border) / 2;
            canvas.fill(Rect{cols.label, y, r.right - s.padding_x, y + s.border}, c.separator);
            continue;
        }
        uint32_t text = it.disabled() ? c.disabled_text : c.menu_text;
        if (int32_t(i) == l.hot) {
            canvas.fill(r, it.disabled() ? c.selection_inactive : c.menu_highlight);
            if (!it.disabled()) text = c.menu_highlight_text;
        }
        if (it.state & MFS_CHECKED) {
            int32_t x = r.left + (s.menu_check_column - s.check_size) / 2, y = r.top + (r.height() - s.check_size) / 2;
            check_mark(canvas, Rect{x, y, x + s.check_size, y + s.check_size}, s, text);
        }
        int32_t accelerator_left = r.right - s.menu_arrow_column - cols.accelerator_width;
        draw_text(canvas, label_of(it), Rect{cols.label, r.top, accelerator_left, r.bottom}, look.font, text,
                  TEXT_MNEMONIC | graphics::TEXT_MIDDLE);
        std::string_view accelerator = accelerator_text(it);
        if (!accelerator.empty()) {
            draw_text(canvas, accelerator, Rect{accelerator_left, r.top, r.right - s.menu_arrow_column, r.bottom},
                      look.font, text, graphics::TEXT_RIGHT | graphics::TEXT_MIDDLE);
        }
        if (it.submenu) {
            arrow(canvas, Rect{r.right - s.menu_arrow_column, r.top, r.right, r.bottom}, Arrow::right, s.arrow, text);
        }
    }
}

intptr_t popup_proc(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept {
    switch (message) {
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_ERASEBKGND: return 1;  // the paint covers everything
        case WM_PAINT: {
            PaintScope ps(hwnd);
            if (ps.ready() && g_tracking) {
                for (const Level& l : g_tracking->levels) {
                    Menu* m = find_menu(l.menu);
                    if (l.popup == hwnd && m) paint_popup(m, l, ps.canvas(), g_tracking->look);
                }
            }
            return 0;
        }
        default: return def_window_proc(hwnd, message, wparam, lparam);
    }
}

}  // namespace

// --- the layer's part

WindowClass menu_popup_class() { return WindowClass{"MenuPopup", 0, popup_proc, 0, IDC_ARROW}; }

int32_t menu_bar_height(uint32_t dpi) noexcept { return metrics(dpi).menu_bar_height; }

bool menu_bar_free(Hmenu menu) noexcept {
    Menu* m = find_menu(menu);
    return m && m->bar && !find(m->window);
}

void menu_bar_attach(Hwnd hwnd, Hmenu menu) noexcept {
    Window* w = find(hwnd);
    Menu* m = find_menu(menu);
    if (!w || !m) return;
    m->window = hwnd;
    w->menu = menu;
    w->bar_height = bar_strip_height(m, w->rect.width(), look_of(hwnd));
    w->bar_dirty = true;
}

bool menu_bar_fit(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    if (!m) return false;
    int32_t height = bar_strip_height(m, w->rect.width(), look_of(hwnd));
    w->bar_dirty = true;
    w->compose = true;
    if (height == w->bar_height) return false;
    w->bar_height = height;
    return true;
}

void menu_window_destroying(Hwnd hwnd) noexcept {
    if (g_tracking && (g_tracking->top == hwnd || g_tracking->owner == hwnd)) g_tracking->done = true;
    Window* w = find(hwnd);
    if (w && w->menu) {
        Hmenu bar = w->menu;
        if (Menu* m = find_menu(bar)) m->window = 0;  // destroyed with the window, which needs no news of it
        w->menu = 0;
        destroy_menu(bar);
    }
}

void menu_bar_paint(Hwnd hwnd, graphics::Canvas& canvas) noexcept {
    Window* w = find(hwnd);
    Menu* m = w ? find_menu(w->menu) : nullptr;
    if (!m) return;
    bool tracked = g_tracking && g_tracking->bar && g_tracking->owner == hwnd && !g_tracking->levels.empty();
    paint_bar(m, w, tracked ? g_tracking->levels[0].hot : -1, canvas, tracked ? g_tracking->look : look_of(hwnd));
}

bool menu_default(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result) noexcept {
    *result = 0;
    Hwnd root = get_ancestor(hwnd, GA_ROOT);
    auto bar_of = [](Hwnd h) -> Menu* {
        Window* w = find(h);
        return w ? find_menu(w->menu) : nullptr;
    };
    auto has_bar = [&](Hwnd h) { return bar_of(h) != nullptr; };
    switch (message) {
        case WM_SYSKEYUP:
            if (wparam == VK_MENU && layer().alt_alone) {
                layer().alt_alone = false;
                if (has_bar(root)) send_message(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
                return true;
            }
            return false;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (wparam == VK_F10 && get_key_state(VK_SHIFT) >= 0 && get_key_state(VK_CONTROL) >= 0 && has_bar(root)) {
                send_message(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
                return true;
            }
            return accelerator(root, uint32_t(wparam));
        case WM_SYSCHAR:
            // A mnemonic of the bar; another character is left to the controls' accelerators.
            if (wparam > ' ' && has_bar(root) && bar_mnemonic(bar_of(root), uint32_t(wparam)) >= 0) {
                send_message(root, WM_SYSCOMMAND, SC_KEYMENU, intptr_t(wparam));
                return true;
            }
            return false;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) != SC_KEYMENU || !has_bar(hwnd)) return false;
            track_bar(hwnd, false, Point{}, uint32_t(lparam));
            return true;
        case WM_NCLBUTTONDOWN:
            if (wparam != HTMENU || !has_bar(hwnd)) return false;
            track_bar(hwnd, true, Point{low_word_signed(lparam), high_word_signed(lparam)}, 0);
            return true;
        default: return false;
    }
}

bool menu_item_point(int32_t level, int32_t position, Point* out) noexcept {
    Rect r;
    if (g_tracking && !g_tracking->levels.empty()) {
        int32_t count = int32_t(g_tracking->levels.size());
        if (level < 0) level = count - 1;
        if (level >= count) return false;
        const Level& l = g_tracking->levels[size_t(level)];
        if (position < 0 || size_t(position) >= l.items.size()) return false;
        r = on_screen(l, l.items[size_t(position)]);
    } else {
        Hwnd active = get_active_window();
        if (level != 0 || position < 0 || !get_menu_item_rect(active, get_menu(active), uint32_t(position), &r)) return false;
    }
    *out = Point{r.left + r.width() / 2, r.top + r.height() / 2};
    return true;
}

void menus_reset() noexcept {
    if (g_tracking) g_tracking->done = true;
    for (auto& slot : table().slots) {
        if (slot) destroy_menu(slot->self);
    }
}

// --- the calls of window.h

Hmenu create_menu() noexcept { return make_menu(true); }
Hmenu create_popup_menu() noexcept { return make_menu(false); }

bool destroy_menu(Hmenu menu) noexcept {
    Menu* m = find_menu(menu);
    if (!m) return false;
    if (m->bar && m->window) detach_bar(m);
    if (!(m = find_menu(menu))) return true;
    // Each handle dies before its submenus are looked at, so that one that leads back is not destroyed twice;
    // the submenus wait on a list, however deep they nest.
    Table& T = table();
    std::vector<Hmenu> pending{menu};
    while (!pending.empty()) {
        Menu* gone = find_menu(pending.back());
        pending.pop_back();
        if (!gone) continue;
        for (const Item& it : gone->items) {
            if (it.submenu) pending.push_back(it.submenu);
        }
        uint32_t index = gone->self & INDEX_MASK;
        uint16_t g = uint16_t((T.generations[index] + 1) & GENERATION_MASK);
        T.generations[index] = g ? g : 1;
        T.slots[index].reset();
        T.free_slots.push_back(index);
    }
    return true;
}

bool is_menu(Hmenu menu) noexcept { return find_menu(menu) != nullptr; }

bool insert_menu_item(Hmenu menu, uint32_t item, bool by_position, const MenuItemInfo& info) noexcept {
    Menu* m = find_menu(menu);
    if (!m) return false;
    Item it;
    if (info.mask & MIIM_FTYPE) it.type = info.type & MFT_SEPARATOR;
    if (info.mask & MIIM_STATE) it.state = info.state & (MFS_DISABLED | MFS_CHECKED);
    if (info.mask & MIIM_ID) it.id = info.id;
    if (info.mask & MIIM_DATA) it.data = info.data;
    if (info.mask & MIIM_STRING) it.text = info.text;
    if ((info.mask & MIIM_SUBMENU) && info.submenu) {
        Menu* sub = find_menu(info.submenu);
        if (!sub || sub->bar || reaches(info.submenu, menu)) return false;
        it.submenu = info.submenu;
    }
    size_t at = m->items.size();
    if (by_position) {
        at = std::min<size_t>(item, m->items.size());
    } else {
        for (size_t i = 0; i < m->items.size(); i++) {
            if (m->items[i].id == item && !m->items[i].submenu && !m->items[i].separator()) {
                at = i;
                break;
            }
        }
    }
    m->items.insert(m->items.begin() + ptrdiff_t(at), std::move(it));
    menu_changed(m);
    return true;
}

bool append_menu(Hmenu menu, uint32_t flags, uintptr_t id_or_submenu, std::string_view text) noexcept {
    MenuItemInfo info;
    info.mask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.type = flags & MF_SEPARATOR ? MFT_SEPARATOR : MFT_STRING;
    info.state = (flags & (MF_GRAYED | MF_DISABLED) ? MFS_DISABLED : 0) | (flags & MF_CHECKED ? MFS_CHECKED : 0);
    if (flags & MF_POPUP) {
        info.mask |= MIIM_SUBMENU;
        info.submenu = Hmenu(id_or_submenu);
        if (!info.submenu) return false;
    } else {
        info.id = id_or_submenu;
    }
    info.text = std::string(text);
    int32_t count = get_menu_item_count(menu);
    return count >= 0 && insert_menu_item(menu, uint32_t(count), true, info);
}

bool get_menu_item_info(Hmenu menu, uint32_t item, bool by_position, MenuItemInfo* info) noexcept {
    const Item* it = find_item(menu, item, by_position);
    if (!it) return false;
    uint32_t mask = info->mask;
    if (mask & MIIM_FTYPE) info->type = it->type;
    if (mask & MIIM_STATE) info->state = it->state;
    if (mask & MIIM_ID) info->id = it->id;
    if (mask & MIIM_SUBMENU) info->submenu = it->submenu;
    if (mask & MIIM_DATA) info->data = it->data;
    if (mask & MIIM_STRING) info->text = it->text;
    return true;
}

int32_t get_menu_item_count(Hmenu menu) noexcept {
    Menu* m = find_menu(menu);
    return m ? int32_t(m->items.size()) : -1;
}

Hmenu get_sub_menu(Hmenu menu, int32_t position) noexcept {
    Menu* m = find_menu(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return 0;
    return find_menu(m->items[size_t(position)].submenu) ? m->items[size_t(position)].submenu : 0;
}

namespace {

int32_t change_state(Hmenu menu, uint32_t item, uint32_t flags, uint32_t bits, uint32_t set) {
    Menu* owner = nullptr;
    Item* it = find_item(menu, item, flags & MF_BYPOSITION, &owner);
    if (!it) return -1;
    int32_t before = int32_t(it->state & bits);
    it->state = (it->state & ~bits) | set;
    menu_changed(owner);
    return before;
}

}  // namespace

int32_t check_menu_item(Hmenu menu, uint32_t item, uint32_t flags) noexcept {
    return change_state(menu, item, flags, MFS_CHECKED, flags & MF_CHECKED ? MFS_CHECKED : 0);
}

int32_t enable_menu_item(Hmenu menu, uint32_t item, uint32_t flags) noexcept {
    return change_state(menu, item, flags, MFS_DISABLED, flags & (MF_GRAYED | MF_DISABLED) ? MFS_DISABLED : 0);
}

Hmenu get_menu(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    return w && find_menu(w->menu) ? w->menu : 0;
}

bool set_menu(Hwnd hwnd, Hmenu menu) noexcept {
    Window* w = find(hwnd);
    if (!w || w->parent) return false;
    if (menu && (!find_menu(menu) || !find_menu(menu)->bar)) return false;
    if (w->menu == menu) return true;
    Menu* taken = find_menu(menu);
    if (taken && taken->window && taken->window != hwnd) return false;  // another window's bar
    if (g_tracking && g_tracking->bar && g_tracking->owner == hwnd) g_tracking->done = true;
    if (Menu* old = find_menu(w->menu)) old->window = 0;
    int32_t before = w->bar_height;
    w->menu = 0;
    w->bar_height = 0;
    w->bar_surface.reset();
    if (taken) menu_bar_attach(hwnd, menu);
    if ((w = find(hwnd)) && w->bar_height != before) {
        strip_changed(hwnd);
    } else if (w) {
        w->bar_dirty = true;
        w->compose = true;
    }
    return true;
}

bool draw_menu_bar(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    if (!w || !find_menu(w->menu)) return false;
    w->bar_dirty = true;
    w->compose = true;
    return true;
}

intptr_t track_popup_menu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) noexcept {
    Menu* m = find_menu(menu);
    if (!m || m->bar || !find(owner) || g_tracking) return 0;
    Tracking t;
    enter(t, owner, flags, false, menu);
    if (!find_menu(menu) || !find(owner)) return 0;
    Point at{x, y};
    if (!open_popup(t, menu, at, Rect{x, y, x, y}, true, 0, false)) {
        if (find(owner) && t.notify()) send_message(owner, WM_EXITMENULOOP, 1, 0);
        return 0;
    }
    uintptr_t id = 0;
    bool picked = run(t, &id);
    if (flags & TPM_RETURNCMD) return picked ? intptr_t(id) : 0;
    if (picked) post_message(owner, WM_COMMAND, id & 0xFFFF, 0);
    return 1;
}

bool get_menu_item_rect(Hwnd hwnd, Hmenu menu, uint32_t position, Rect* out) noexcept {
    Window* w = find(hwnd);
    Menu* m = find_menu(menu);
    if (!w || !m || position >= m->items.size()) return false;
    if (g_tracking) {
        for (const Level& l : g_tracking->levels) {
            if (l.menu == menu && position < l.items.size()) {
                *out = on_screen(l, l.items[position]);
                return true;
            }
        }
    }
    if (w->menu != menu) return false;
    Rect r = bar_layout(m, w->rect.width(), look_of(hwnd))[position];
    *out = Rect{r.left + w->rect.left, r.top + w->rect.top, r.right + w->rect.left, r.bottom + w->rect.top};
    return true;
}

bool end_menu() noexcept {
    if (!g_tracking) return false;
    g_tracking->done = true;
    return true;
}

}  // namespace zol::window
