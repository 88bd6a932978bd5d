// The combo box control ("ComboBox"): a choice from a list that drops down, the GUI's drop-down
// (CBS_DROPDOWN: an editable field, an edit control of its own, beside the arrow) and drop-list
// (CBS_DROPDOWNLIST: the chosen item shown like a button) faces. Its items live in its dropped list, a
// "ComboLBox" popup it makes hidden with itself and opens under (or, without room, over) itself. A click or
// Alt+Down opens the list; a click on a row, Enter or Alt+Up picks the highlighted row and Escape or a press
// elsewhere closes it unchanged. Closed, the arrows and Page Up/Down, Home and End (in a drop-list) step
// through the items and typing finds one.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

constexpr int32_t DROPPED_ROWS = 12;  // the most rows the dropped list shows at once

struct ComboBox {
    Hwnd list = 0;        // the dropped list, which keeps the items
    Hwnd edit = 0;        // a drop-down's field
    WndProc edit_proc = nullptr;  // the field's own procedure, under the combo box's
    int32_t selected = -1;
    int32_t font = 0;
    bool dropped = false;
    bool focused = false;         // the focus is on the combo box or its field
    bool setting_text = false;    // the field's text is being set from the selection: no CBN_EDITCHANGE
    bool swallow_char = false;    // the key the combo box took types no character
    Pointer pointer;
    bool arrow_hover = false;     // a drop-down: the pointer is over the arrow
};

PerWindow<ComboBox> g_combos;

Point point_of(intptr_t lparam) { return Point{low_word_signed(lparam), high_word_signed(lparam)}; }

// Of the keys a combo box takes, those that type a character too (whose WM_CHAR it then takes as well).
bool types_character(uint32_t vk) { return vk == VK_RETURN || vk == VK_ESCAPE; }

bool editable(Hwnd h) { return (get_style(h) & CBS_DROPDOWNLIST) == CBS_DROPDOWN; }

int32_t count(const ComboBox& cb) { return int32_t(send_message(cb.list, LB_GETCOUNT, 0, 0)); }

std::string item_text(const ComboBox& cb, int32_t index) {
    std::string text;
    if (index >= 0) send_message(cb.list, LB_GETTEXT, uintptr_t(index), reinterpret_cast<intptr_t>(&text));
    return text;
}

// The frame: a border, and room for the focus ring over it.
int32_t frame(Hwnd h) {
    const Metrics& m = metrics_of(h);
    return std::max(m.border, m.focus_width);
}

Rect arrow_rect(Hwnd h) {
    Rect r;
    get_client_rect(h, &r);
    int32_t f = frame(h);
    return Rect{std::max(r.left + f, r.right - f - metrics_of(h).scroll_size), r.top + f, r.right - f, r.bottom - f};
}

Rect field_rect(Hwnd h) {
    Rect r;
    get_client_rect(h, &r);
    r = inset(r, frame(h));
    r.right = arrow_rect(h).left;
    return r;
}

// Where the list drops: under the combo box, as wide, its rows (at most DROPPED_ROWS) whole; over it when
// the screen has no room below and has above.
Rect dropped_rect(Hwnd h, const ComboBox& cb) {
    Rect r;
    get_window_rect(h, &r);
    int32_t rows = std::clamp(count(cb), 1, DROPPED_ROWS);
    int32_t height = rows * int32_t(send_message(cb.list, LB_GETITEMHEIGHT, 0, 0)) + 2 * metrics_of(h).border;
    std::vector<Monitor> screens = monitors();
    Rect screen = screens[monitor_from_point(Point{r.left, r.bottom})].area;
    if (r.bottom + height > screen.bottom && r.top - height >= screen.top) {
        return Rect{r.left, r.top - height, r.right, r.top};
    }
    return Rect{r.left, r.bottom, r.right, r.bottom + height};
}

// The selection and what shows it: a drop-down's field gets the item's text, a drop-list shows it.
void set_selection(Hwnd h, ComboBox& cb, int32_t index) {
    cb.selected = index;
    std::string text = item_text(cb, index);
    if (cb.edit) {
        cb.setting_text = true;
        set_window_text(cb.edit, text);
        if (ComboBox* again = g_combos.find(h)) again->setting_text = false;
    } else {
        std::string_view view = text;
        def_window_proc(h, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(&view));
    }
    invalidate_rect(h, nullptr, false);
}

// A selection the user made: the parent hears of it. The item already selected is chosen again only in a
// drop-down whose field shows it otherwise (another case), which takes the item's own text.
void user_select(Hwnd h, ComboBox& cb, int32_t index) {
    if (index < 0 || index >= count(cb)) return;
    if (index == cb.selected && (!cb.edit || get_window_text(cb.edit) == item_text(cb, index))) return;
    set_selection(h, cb, index);
    if (cb.edit) send_message(cb.edit, EM_SETSEL, 0, -1);
    notify_parent(h, CBN_SELCHANGE);
}

// A drop-down's field edited (or set) since its last choice: the choice becomes the item the field shows
// (its case aside), or none, without a word to the parent, so that the list drops with that item
// highlighted and the arrows go on from it, not from an item the field no longer shows.
void follow_field(ComboBox& cb) {
    if (!cb.edit) return;
    std::string text = get_window_text(cb.edit);
    if (cb.selected >= 0 && text == item_text(cb, cb.selected)) return;
    std::string_view view = text;
    cb.selected = text.empty() ? -1
                : int32_t(send_message(cb.list, LB_FINDSTRINGEXACT, uintptr_t(-1), reinterpret_cast<intptr_t>(&view)));
}

void open(Hwnd h) {
    ComboBox* cb = g_combos.find(h);
    if (!cb || cb->dropped || !is_enabled(h)) return;
    notify_parent(h, CBN_DROPDOWN);
    if (!(cb = g_combos.find(h))) return;
    follow_field(*cb);
    Rect d = dropped_rect(h, *cb);
    set_window_pos(cb->list, HWND_TOP, d.left, d.top, d.width(), d.height(), SWP_NOACTIVATE);
    combo_list_open(cb->list, cb->selected);
    cb->dropped = true;
    show_window(cb->list, SW_SHOWNA);
    set_capture(cb->list);
    invalidate_rect(h, nullptr, false);
}

void close(Hwnd h, bool picked) {
    ComboBox* cb = g_combos.find(h);
    if (!cb || !cb->dropped) return;
    cb->dropped = false;
    int32_t index = int32_t(send_message(cb->list, LB_GETCURSEL, 0, 0));
    // Hidden first, so that losing the capture does not close it again.
    show_window(cb->list, SW_HIDE);
    if (get_capture() == cb->list) release_capture();
    invalidate_rect(h, nullptr, false);
    notify_parent(h, picked ? CBN_SELENDOK : CBN_SELENDCANCEL);
    notify_parent(h, CBN_CLOSEUP);
    if (picked && (cb = g_combos.find(h))) user_select(h, *cb, index);
}

void focus_in(Hwnd h) {
    ComboBox* cb = g_combos.find(h);
    if (!cb || cb->focused) return;
    cb->focused = true;
    invalidate_rect(h, nullptr, false);
    notify_parent(h, CBN_SETFOCUS);
}

void focus_out(Hwnd h) {
    ComboBox* cb = g_combos.find(h);
    if (!cb || !cb->focused) return;
    cb->focused = false;
    close(h, false);
    invalidate_rect(h, nullptr, false);
    notify_parent(h, CBN_KILLFOCUS);
}

// The keys of a combo box, whether it or its field has the focus; answers whether it took the key.
bool key(Hwnd h, uint32_t vk, bool alt) {
    ComboBox* cb = g_combos.find(h);
    if (!cb) return false;
    if (alt) {
        if (vk != VK_DOWN && vk != VK_UP) return false;
        cb->dropped ? close(h, true) : open(h);
        return true;
    }
    bool moves = vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME || vk == VK_END;
    if (cb->dropped) {
        switch (vk) {
            case VK_ESCAPE: close(h, false); return true;
            case VK_RETURN: close(h, true); return true;
            case VK_TAB: close(h, true); return false;
            default: break;
        }
        if (moves) send_message(cb->list, WM_KEYDOWN, vk, 0);
        return moves;
    }
    // A field keeps Home and End for its caret.
    if (!moves || (cb->edit && (vk == VK_HOME || vk == VK_END))) return false;
    follow_field(*cb);
    int32_t n = count(*cb), at = cb->selected, step = std::max(1, DROPPED_ROWS - 1);
    if (n == 0) return true;
    int32_t to = vk == VK_HOME ? 0 : vk == VK_END ? n - 1 : at < 0 ? 0
               : std::clamp(at + (vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -step : step), 0, n - 1);
    user_select(h, *cb, to);
    return true;
}

// The field's procedure under the combo box's: the combo box's keys first, and its focus.
intptr_t field_proc(Hwnd e, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    Hwnd h = get_parent(e);
    ComboBox* cb = g_combos.find(h);
    WndProc base = cb ? cb->edit_proc : nullptr;
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (cb && key(h, uint32_t(wp), message == WM_SYSKEYDOWN)) {
                if ((cb = g_combos.find(h))) cb->swallow_char = types_character(uint32_t(wp));
                return 0;
            }
            break;
        case WM_CHAR:
        case WM_SYSCHAR:
            if (cb && cb->swallow_char) {
                cb->swallow_char = false;
                return 0;
            }
            break;
        case WM_SETFOCUS: {
            intptr_t r = call_window_proc(base, e, message, wp, lp);
            focus_in(h);
            return r;
        }
        case WM_KILLFOCUS: {
            intptr_t r = call_window_proc(base, e, message, wp, lp);
            if (Hwnd(wp) != h) focus_out(h);
            return r;
        }
        default: break;
    }
    return call_window_proc(base, e, message, wp, lp);
}

void paint(Hwnd h) {
    PaintScope ps(h);
    ComboBox* cb = g_combos.find(h);
    if (!ps.ready() || !cb) return;
    const Palette& p = ps.palette;
    const Metrics& m = ps.metrics;
    bool enabled = is_enabled(h);
    const Rect& client = ps.client;
    Rect box = inset(client, frame(h) - m.border);
    Rect arrow_area = arrow_rect(h);
    // Its colours are the theme's, or its parent's answer (a face's colour and its font's).
    ControlColors colors;
    if (!ps.ask(WM_CTLCOLORLISTBOX, ControlColors{cb->edit ? p.window_text : p.text, 0}, &colors)) return;
    if (!(cb = g_combos.find(h))) return;
    graphics::Canvas* canvas = &ps.canvas();
    parent_background(h, *canvas);
    uint32_t ink = enabled ? colors.text : p.disabled_text;
    bool coloured = colors.background >> 24;
    if (cb->edit) {
        // A field, its arrow a button at its end.
        uint32_t border = !enabled ? p.disabled_border : cb->focused ? p.accent : cb->pointer.hover ? p.field_border_hover
                                                                                                  : p.border;
        uint32_t fill = !enabled ? p.disabled_face : coloured ? colors.background : p.window;
        border_box(*canvas, box, m.border, m.radius, fill, border);
        if (enabled && (cb->dropped || cb->arrow_hover)) {
            canvas->fill(arrow_area, cb->dropped || cb->pointer.down_look() ? p.control_pressed : p.control_hover);
        }
    } else {
        // A button that shows the choice.
        bool down = cb->dropped || cb->pointer.down_look();
        uint32_t fill = !enabled ? p.disabled_face : down ? p.control_pressed : cb->pointer.hover ? p.control_hover
                                                 : coloured ? colors.background : p.control;
        uint32_t border = !enabled ? p.disabled_border : down || cb->pointer.hover ? p.border_hover : p.border;
        border_box(*canvas, box, m.border, m.radius, fill, border);
        Rect text = field_rect(h);
        text.left += m.padding_x;
        draw_text(*canvas, get_window_text(h), text, font_of(h, cb->font), ink,
                  graphics::TEXT_MIDDLE | graphics::TEXT_ELLIPSIS);
    }
    arrow(*canvas, arrow_area, Arrow::down, m.arrow, ink);
    if (cb->focused && enabled && !cb->edit) focus_ring(*canvas, client, m, m.radius, p.focus_ring);
}

intptr_t proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_NCCREATE) {
        g_combos.make(h);
        return def_window_proc(h, message, wp, lp);
    }
    ComboBox* cb = g_combos.find(h);
    if (!cb) return def_window_proc(h, message, wp, lp);
    auto text_arg = [&]() -> std::string_view {
        return lp ? *reinterpret_cast<const std::string_view*>(lp) : std::string_view();
    };
    switch (message) {
        case WM_CREATE: {
            Hwnd list = create_window(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, "ComboLBox", "",
                                      WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 1, 1, h, 0, nullptr);
            if (!(cb = g_combos.find(h))) return -1;
            cb->list = list;
            if (editable(h)) {
                const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
                Rect f = field_rect(h);
                uint32_t style = WS_CHILD | WS_VISIBLE | (get_style(h) & CBS_AUTOHSCROLL ? ES_AUTOHSCROLL : 0);
                Hwnd edit = create_window(0, "EDIT", cs ? cs->name : std::string_view(), style, f.left, f.top, f.width(),
                                          f.height(), h, 0, nullptr);
                if (!(cb = g_combos.find(h))) return -1;
                cb->edit = edit;
                if (edit) cb->edit_proc = set_window_proc(edit, field_proc);
            }
            return list ? 0 : -1;
        }
        case WM_DESTROY:
            if (is_window(cb->list)) destroy_window(cb->list);
            return 0;
        case WM_NCDESTROY:
            g_combos.erase(h);
            return def_window_proc(h, message, wp, lp);
        case WM_SIZE:
            if (cb->edit) {
                Rect f = field_rect(h);
                move_window(cb->edit, f.left, f.top, f.width(), f.height());
            }
            invalidate_rect(h, nullptr, false);
            return 0;
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_ENABLE:
            if (!wp) close(h, false);
            if ((cb = g_combos.find(h)) && cb->edit) enable_window(cb->edit, wp != 0);
            invalidate_rect(h, nullptr, false);
            return 0;
        case WM_SETFONT:
            cb->font = int32_t(wp);
            send_message(cb->list, WM_SETFONT, wp, 0);
            if ((cb = g_combos.find(h)) && cb->edit) send_message(cb->edit, WM_SETFONT, wp, lp);
            if (lp) invalidate_rect(h, nullptr, false);
            return 0;
        case WM_GETFONT: return cb->font;
        case WM_GETDLGCODE:
            // A drop-down's field is the tab stop, not the combo box around it.
            return cb->edit ? 0 : DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            if (cb->edit) {
                if (message == WM_SETTEXT) {
                    cb->setting_text = true;
                    set_window_text(cb->edit, text_arg());
                    if ((cb = g_combos.find(h))) cb->setting_text = false;
                    return 1;
                }
                return send_message(cb->edit, message, wp, lp);
            }
            if (message == WM_SETTEXT) {
                // A drop-list shows only its items: the text selects the item it names.
                int32_t found = int32_t(send_message(cb->list, LB_FINDSTRINGEXACT, uintptr_t(-1), lp));
                if (found < 0) return CB_ERR;
                set_selection(h, *cb, found);
                return 1;
            }
            return def_window_proc(h, message, wp, lp);
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
            // Its field and its dropped list take their colours from its parent, as the combo box's own.
            if (Hwnd parent = get_parent(h)) return send_message(parent, message, wp, intptr_t(h));
            return 0;
        case WM_COMMAND:
            // The field's notifications: its text edited.
            if (Hwnd(lp) == cb->edit && cb->edit && ((wp >> 16) & 0xFFFF) == EN_CHANGE && !cb->setting_text) {
                notify_parent(h, CBN_EDITCHANGE);
            }
            return 0;

        // --- the items, kept by the dropped list
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
        case CB_INSERTSTRINGS: {
            uint32_t to_list = message == CB_ADDSTRING      ? LB_ADDSTRING
                               : message == CB_INSERTSTRING ? LB_INSERTSTRING
                                                            : LB_INSERTSTRINGS;
            intptr_t added = message == CB_INSERTSTRINGS && lp
                                 ? intptr_t(reinterpret_cast<const std::vector<std::string>*>(lp)->size())
                                 : 1;
            intptr_t at = send_message(cb->list, to_list, wp, lp);
            if ((cb = g_combos.find(h)) && at >= 0 && at <= cb->selected) cb->selected += int32_t(added);
            return at;
        }
        case CB_DELETESTRING:
        case CB_DELETERANGE: {
            int32_t at = int32_t(intptr_t(wp));
            int32_t gone = message == CB_DELETERANGE ? int32_t(lp) : 1;
            uint32_t to_list = message == CB_DELETERANGE ? LB_DELETERANGE : LB_DELETESTRING;
            intptr_t left = send_message(cb->list, to_list, wp, lp);
            if (left < 0 || !(cb = g_combos.find(h))) return left;
            if (cb->selected >= at && cb->selected < at + gone) {
                set_selection(h, *cb, -1);
            } else if (cb->selected >= at + gone) {
                cb->selected -= gone;
            }
            return left;
        }
        case CB_RESETCONTENT:
            close(h, false);
            if (!(cb = g_combos.find(h))) return 0;
            send_message(cb->list, LB_RESETCONTENT, 0, 0);
            if ((cb = g_combos.find(h))) set_selection(h, *cb, -1);
            return 0;
        case CB_GETCOUNT: return count(*cb);
        case CB_GETLBTEXT: return send_message(cb->list, LB_GETTEXT, wp, lp);
        case CB_GETLBTEXTLEN: return send_message(cb->list, LB_GETTEXTLEN, wp, lp);
        case CB_FINDSTRING: return send_message(cb->list, LB_FINDSTRING, wp, lp);
        case CB_FINDSTRINGEXACT: return send_message(cb->list, LB_FINDSTRINGEXACT, wp, lp);
        case CB_GETITEMHEIGHT: return send_message(cb->list, LB_GETITEMHEIGHT, 0, 0);
        case CB_GETTOPINDEX: return send_message(cb->list, LB_GETTOPINDEX, 0, 0);

        // --- the selection and the list
        case CB_SETCURSEL: {
            int32_t at = int32_t(intptr_t(wp));
            if (at < -1 || at >= count(*cb)) return CB_ERR;
            set_selection(h, *cb, at);
            if ((cb = g_combos.find(h)) && cb->dropped) send_message(cb->list, LB_SETCURSEL, wp, 0);
            return at < 0 ? CB_ERR : at;
        }
        case CB_GETCURSEL: return cb->selected;
        case CB_SHOWDROPDOWN:
            wp ? open(h) : close(h, false);
            return 1;
        case CB_GETDROPPEDSTATE: return cb->dropped;
        case CB_PICKDROPPED:
            close(h, true);
            return 1;
        case CB_GETDROPPEDCONTROLRECT:
            if (lp) *reinterpret_cast<Rect*>(lp) = dropped_rect(h, *cb);
            return 1;

        // --- the keyboard and the focus
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (key(h, uint32_t(wp), message == WM_SYSKEYDOWN)) {
                if ((cb = g_combos.find(h))) cb->swallow_char = types_character(uint32_t(wp));
                return 0;
            }
            if (message == WM_KEYDOWN && wp == VK_TAB) {
                navigate(h, get_key_state(VK_SHIFT) < 0);
                return 0;
            }
            return def_window_proc(h, message, wp, lp);
        case WM_CHAR:
            if (cb->swallow_char) {
                cb->swallow_char = false;
                return 0;
            }
            if (cb->dropped) return send_message(cb->list, WM_CHAR, wp, lp);
            if (!cb->edit) {
                int32_t found = combo_list_type(cb->list, cb->selected, uint32_t(wp));
                if (found >= 0 && (cb = g_combos.find(h))) user_select(h, *cb, found);
            }
            return 0;
        case WM_SETFOCUS:
            if (cb->edit) {
                set_focus(cb->edit);
            } else {
                focus_in(h);
            }
            return 0;
        case WM_KILLFOCUS:
            if (!cb->edit || (Hwnd(wp) != cb->edit)) focus_out(h);
            return 0;

        // --- the pointer
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            bool on_arrow = message != WM_MOUSELEAVE && message != WM_CAPTURECHANGED &&
                            arrow_rect(h).contains(point_of(lp));
            bool press = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
            if (cb->edit && press && !on_arrow) return 0;
            bool changed = track_pointer(h, cb->pointer, message, lp);
            if (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) {
                bool was = cb->arrow_hover;
                cb->arrow_hover = on_arrow;
                changed = changed || was != on_arrow;
            }
            if (changed) invalidate_rect(h, nullptr, false);
            if (press) {
                set_focus(cb->edit ? cb->edit : h);
                if ((cb = g_combos.find(h)) && !cb->dropped) open(h);
            }
            return 0;
        }
        default: return def_window_proc(h, message, wp, lp);
    }
}

}  // namespace

WindowClass combo_box_class() { return WindowClass{"ComboBox", CS_DBLCLKS, proc, 0, IDC_ARROW}; }

void combo_list_done(Hwnd combo, bool picked) { close(combo, picked); }

}  // namespace zol::window::controls
