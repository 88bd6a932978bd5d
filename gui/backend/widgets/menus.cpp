// Menus: the window layer's menus built from a face's menu block, a window's menu bar, the context menu a
// right click shows, and the menu event that a chosen item becomes. A block reads: a string is an item's
// label, followed by a block (its submenu), by a word (what the event's picked gives), or by anything else
// (the item gives none); the word --- is a separator; anything else is skipped, so a leading popup (which
// makes a window's menu a context menu) is too. An item's id is its position in its own menu, separators
// counted; its data is the symbol of its word, or -1.
#include <cstdint>
#include <string>

#include "gui/backend/event.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/menus.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"

namespace zol::gui {

using namespace window;

namespace {

constexpr uintptr_t NO_DATA = 0xFFFFFFFF;
// Submenus nest no deeper: a block that holds itself must not build menus for ever.
constexpr int MAX_DEPTH = 32;

// The item highlighted last (its position, and the menu that holds it), remembered from WM_MENUSELECT for
// the command that follows; the context menu shown last and the window it was opened on.
int32_t g_item = -1;
Hmenu g_item_menu = 0;
Hmenu g_context = 0;
Hwnd g_origin = 0;

uint32_t g_sym_separator = 0, g_sym_popup = 0;

void words_init() {
    if (g_sym_separator) return;
    g_sym_separator = symbol_resolve(symbol_make("---"));
    g_sym_popup = symbol_resolve(symbol_make("popup"));
}

bool is_word_of(const Cell* c, uint32_t canonical) {
    return cell_is(c, TYPE_WORD) && symbol_resolve(word_symbol(c)) == canonical;
}

void build(const Cell* block, Hmenu menu, int depth) {
    words_init();
    const Series* s = cell_series(block);
    uint32_t position = 0;
    for (uint32_t i = series_index(block); i < s->used(); i++) {
        const Cell* v = s->cells() + i;
        const Cell* next = i + 1 < s->used() ? v + 1 : nullptr;
        MenuItemInfo info;
        info.mask = MIIM_ID | MIIM_DATA | MIIM_FTYPE;
        info.id = position;
        info.data = NO_DATA;
        if (is_word_of(v, g_sym_separator)) {
            info.type = MFT_SEPARATOR;
        } else if (cell_is(v, TYPE_STRING)) {
            info.mask |= MIIM_STRING;
            info.text = string_to_utf8(v);
            if (next && cell_is(next, TYPE_BLOCK)) {
                if (depth < MAX_DEPTH) {
                    Hmenu sub = create_popup_menu();
                    build(next, sub, depth + 1);
                    info.mask |= MIIM_SUBMENU;
                    info.submenu = sub;
                }
                i++;
            } else if (next && cell_is(next, TYPE_WORD)) {
                info.data = word_symbol(next);
                i++;
            }
        } else {
            continue;
        }
        insert_menu_item(menu, position, true, info);
        position++;
    }
}

// Whether a menu is the context menu or one of its submenus.
bool under_context(Hmenu menu) {
    if (!g_context || !menu) return false;
    auto reaches = [](auto& self, Hmenu from, Hmenu target, int depth) -> bool {
        if (from == target) return true;
        if (depth > MAX_DEPTH) return false;
        int32_t n = get_menu_item_count(from);
        for (int32_t i = 0; i < n; i++) {
            Hmenu sub = get_sub_menu(from, i);
            if (sub && self(self, sub, target, depth + 1)) return true;
        }
        return false;
    };
    return reaches(reaches, g_context, menu, 0);
}

// The data of an item by its position: its word's symbol, or -1.
uintptr_t item_data(Hmenu menu, int32_t position) {
    MenuItemInfo info;
    info.mask = MIIM_DATA;
    if (position < 0 || !get_menu_item_info(menu, uint32_t(position), true, &info)) return NO_DATA;
    return info.data;
}

// The menu event of the item chosen last, for the window of the context menu it was chosen in, or else
// for the window the command came to.
void menu_event(Hwnd hwnd) {
    uintptr_t data = item_data(g_item_menu, g_item);
    Hmenu context = g_context;
    Hwnd window = under_context(g_item_menu) && is_window(g_origin) ? g_origin : hwnd;
    g_context = 0;
    g_origin = 0;
    Msg m = g_loop.current ? *g_loop.current : Msg{0, WM_NULL, 0, 0, tick_count(), get_cursor_pos(), 0};
    m.hwnd = window;
    // The message carries the whole symbol, the event's datum its low 16 bits (0xFFFF when it does not fit,
    // which reads as none rather than as another word).
    m.message = WM_COMMAND;
    m.wparam = data;
    m.lparam = 0;
    make_event(m, data <= 0xFFFE ? uint32_t(data) : 0xFFFF, EVT_MENU);
    if (context) destroy_menu(context);
}

}  // namespace

Hmenu build_menu(const Cell* block, Hmenu menu) {
    if (!cell_is(block, TYPE_BLOCK)) return 0;
    build(block, menu, 0);
    return menu;
}

bool menu_bar_block_q(const Cell* menu, uint32_t type) {
    words_init();
    if (!cell_is(menu, TYPE_BLOCK) || series_at_tail(menu)) return false;
    if (symbol_resolve(type) != face_kind_symbol(FaceKind::window)) return false;
    return !is_word_of(cell_series(menu)->cells() + series_index(menu), g_sym_popup);
}

Hmenu menu_bar_make(const Cell* face) {
    const Cell* menu = facet(face, Facet::menu);
    if (!menu_bar_block_q(menu, face_type(face))) return 0;
    return build_menu(menu, create_menu());
}

void menu_bar_update(Hwnd hwnd, const Cell* face) {
    Hmenu old = get_menu(hwnd);
    Hmenu bar = menu_bar_make(face);
    // The bar's strip changes the client area's place: the frame is measured again.
    if (WindowData* d = window_data(hwnd)) d->frame_known = false;
    set_menu(hwnd, bar);
    if (old) destroy_menu(old);
}

bool menu_show_context(Hwnd hwnd, const Cell* face, Point screen) {
    g_item = -1;
    g_item_menu = 0;
    const Cell* menu = facet(face, Facet::menu);
    if (!cell_is(menu, TYPE_BLOCK) || menu_bar_block_q(menu, face_type(face))) return false;
    Hwnd owner = get_ancestor(hwnd, GA_PARENT);
    if (!owner) owner = hwnd;
    // A context menu closed without a pick heard no command: it goes when the next one comes.
    if (g_context) destroy_menu(g_context);
    g_origin = hwnd;
    g_context = build_menu(menu, create_popup_menu());
    track_popup_menu(g_context, TPM_LEFTBUTTON, screen.x, screen.y, owner);
    return true;
}

bool menu_command(Hwnd hwnd, uintptr_t) {
    if (!g_item_menu) return false;
    menu_event(hwnd);
    return true;
}

void menu_remember(uintptr_t wparam, intptr_t lparam) {
    g_item = low_word_signed(intptr_t(wparam));
    g_item_menu = Hmenu(lparam);
}

void menu_clear() {
    g_item = -1;
    g_item_menu = 0;
}

void menus_reset() {
    g_item = -1;
    g_item_menu = 0;
    g_context = 0;
    g_origin = 0;
}

}  // namespace zol::gui
