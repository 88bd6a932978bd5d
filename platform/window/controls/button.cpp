// The button control ("BUTTON"): push buttons, check boxes (two or three states), radio buttons, push-like
// toggles and group boxes, of which the GUI makes its button, toggle, check, radio and group-box faces.
// A button is pressed by the pointer (the press held by the capture, a click when the button comes up over
// it), by Space (pressed while down, clicked when it comes up), by BM_CLICK and by its accelerator. Enter
// is left to the window that holds it: the GUI makes it a click itself, so a press here would click twice.
// A click tells the parent BN_CLICKED after the state changed: an automatic check box turns to its next
// state, and a radio button (automatic or not) is checked and the others of its group unchecked, each
// unchecked one saying BN_UNPUSHED; a click on a checked radio changes nothing and says nothing.
// Arrows move through a radio group, checking as they go.
#include <algorithm>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

enum class Kind : uint8_t { push, check, radio, group };

struct Button {
    Pointer pointer;
    bool key_down = false;  // Space is held
    bool pushed = false;    // BM_SETSTATE
    bool focused = false;
    uint32_t check = BST_UNCHECKED;
    int32_t font = 0;
    ButtonImages images;
};

PerWindow<Button> g_buttons;

Button& state(Hwnd h) { return g_buttons.make(h); }

uint32_t type_of(Hwnd h) { return get_style(h) & BS_TYPEMASK; }

Kind kind_of(Hwnd h) {
    switch (type_of(h)) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return Kind::check;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return Kind::radio;
        case BS_GROUPBOX: return Kind::group;
        default: return Kind::push;
    }
}

// A check box or radio drawn as a push button that stays pressed in while checked.
bool push_like(Hwnd h) { return kind_of(h) == Kind::push || (kind_of(h) != Kind::group && (get_style(h) & BS_PUSHLIKE)); }

void redraw(Hwnd h) { invalidate_rect(h, nullptr, false); }

void set_check(Hwnd h, uint32_t check) {
    Button& b = state(h);
    uint32_t allowed = type_of(h) == BS_3STATE || type_of(h) == BS_AUTO3STATE ? BST_INDETERMINATE : BST_CHECKED;
    check = std::min(check, allowed);
    if (b.check == check) return;
    b.check = check;
    redraw(h);
}

// What a click does: the state first, then the parent is told. The window may be gone once it was.
void activate(Hwnd h) {
    if (!is_enabled(h)) return;
    switch (kind_of(h)) {
        case Kind::group: return;
        case Kind::push: break;
        case Kind::check: {
            uint32_t now = state(h).check;
            if (type_of(h) == BS_AUTOCHECKBOX) set_check(h, now == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED);
            if (type_of(h) == BS_AUTO3STATE) set_check(h, (now + 1) % 3);
            break;
        }
        case Kind::radio: {
            if (state(h).check == BST_CHECKED) return;
            set_check(h, BST_CHECKED);
            for (Hwnd other : radio_group(h)) {
                Button* o = g_buttons.find(other);
                if (other == h || !o || o->check == BST_UNCHECKED) continue;
                set_check(other, BST_UNCHECKED);
                notify_parent(other, BN_UNPUSHED);
                if (!is_window(h)) return;
            }
            break;
        }
    }
    notify_parent(h, BN_CLICKED);
}

// The next (or previous) usable radio of the group, round its ends.
Hwnd next_radio(Hwnd h, bool backwards) {
    std::vector<Hwnd> group = radio_group(h);
    auto at = std::find(group.begin(), group.end(), h);
    if (at == group.end()) return 0;
    size_t n = group.size(), i = size_t(at - group.begin());
    for (size_t k = 1; k < n; k++) {
        Hwnd c = group[backwards ? (i + n - k) % n : (i + k) % n];
        if (is_visible(c) && is_enabled(c)) return c;
    }
    return 0;
}

// --- painting

uint32_t text_flags(Hwnd h, Kind kind) {
    uint32_t style = get_style(h);
    uint32_t flags = TEXT_MNEMONIC;
    uint32_t horizontal = style & BS_CENTER, vertical = style & BS_VCENTER;
    if (!horizontal) horizontal = kind == Kind::push || push_like(h) ? BS_CENTER : BS_LEFT;
    if (horizontal == BS_CENTER) flags |= graphics::TEXT_CENTER;
    if (horizontal == BS_RIGHT) flags |= graphics::TEXT_RIGHT;
    if (!vertical || vertical == BS_VCENTER) flags |= graphics::TEXT_MIDDLE;
    if (vertical == BS_BOTTOM) flags |= graphics::TEXT_BOTTOM;
    flags |= style & BS_MULTILINE ? graphics::TEXT_WRAP : graphics::TEXT_ELLIPSIS;
    return flags;
}

// The image for the button's state: one per state when it has several (normal, hot, pressed, disabled,
// focused), else its one image; null for none.
const Pixels* image_for(const Button& b, bool pressed, bool hot, bool disabled) {
    const auto& all = b.images.images;
    if (all.empty()) return nullptr;
    size_t i = disabled ? 3 : pressed ? 2 : hot ? 1 : b.focused ? 4 : 0;
    return i < all.size() ? &all[i] : &all[0];
}

void paint_push(Hwnd h, graphics::Canvas& canvas, const Rect& all, Button& b, const Palette& p, const Metrics& m,
                ControlColors colors, int32_t font, const std::string& text) {
    bool disabled = !is_enabled(h);
    bool checked = kind_of(h) != Kind::push && b.check != BST_UNCHECKED;
    bool pressed = b.pointer.down_look() || b.key_down || b.pushed;
    bool hot = b.pointer.hover && !b.pointer.pressed;
    uint32_t fill = p.control, border = p.border;
    if (disabled) {
        fill = p.disabled_face;
        border = p.disabled_border;
    } else if (pressed || checked) {
        fill = b.check == BST_INDETERMINATE && !pressed ? mix(p.control, p.control_pressed, 0.5) : p.control_pressed;
        border = p.accent;
    } else if (hot) {
        fill = p.control_hover;
        border = p.border_hover;
    } else if (type_of(h) == BS_DEFPUSHBUTTON) {
        border = p.accent;
    }
    if ((colors.background >> 24) && !disabled) fill = pressed ? mix(colors.background, p.text, 0.15) : colors.background;
    border_box(canvas, all, m.border, m.radius, fill, border);
    if (b.focused && !disabled) focus_ring(canvas, all, m, m.radius, p.focus_ring);
    Rect inner = inset(all, m.border);
    inner.left += m.padding_x;
    inner.right -= m.padding_x;
    inner.top += m.padding_y;
    inner.bottom -= m.padding_y;
    // A caption centred up and down may run into the vertical padding, as a field's text does: a font taller
    // than the padded room is cut at the border rather than inside it, and its centre stays where it was.
    int32_t text_top = all.top + m.border, text_bottom = all.bottom - m.border;
    uint32_t ink = disabled ? p.disabled_text : colors.text;
    const Pixels* image = image_for(b, pressed, hot, disabled);
    bool show_text = !text.empty() && !(get_style(h) & BS_BITMAP);
    if (image) {
        int32_t gap = show_text ? m.padding_x : 0;
        int32_t text_width = show_text ? int32_t(measure_text(text, font, TEXT_MNEMONIC).x + 0.5) : 0;
        int32_t width = std::min(image->width + gap + text_width, inner.width());
        int32_t x = inner.left + (inner.width() - width) / 2;
        canvas.push();
        canvas.clip_rectangle(inner.left, inner.top, inner.width(), inner.height());
        canvas.draw_pixels(x, inner.top + (inner.height() - image->height) / 2, *image);
        canvas.pop();
        if (show_text) {
            Rect rest{x + image->width + gap, text_top, inner.right, text_bottom};
            draw_text(canvas, text, rest, font, ink, TEXT_MNEMONIC | graphics::TEXT_MIDDLE | graphics::TEXT_ELLIPSIS);
        }
        return;
    }
    if (!show_text) return;
    // A caption wrapped onto more lines than the frame holds would show its middle line with the others cut
    // through at the edges: it is then one line cut with an ellipsis, as a toggle's is.
    uint32_t flags = text_flags(h, Kind::push);
    if ((flags & graphics::TEXT_WRAP) && measure_text(text, font, flags, inner.width()).y > inset(all, m.border).height())
        flags = (flags & ~graphics::TEXT_WRAP) | graphics::TEXT_ELLIPSIS;
    if (flags & graphics::TEXT_MIDDLE) {
        inner.top = text_top;
        inner.bottom = text_bottom;
    }
    draw_text(canvas, text, inner, font, ink, flags);
}

void paint_check(Hwnd h, graphics::Canvas& canvas, const Rect& all, Button& b, const Palette& p, const Metrics& m,
                 ControlColors colors, int32_t font, const std::string& text) {
    Kind kind = kind_of(h);
    bool disabled = !is_enabled(h);
    bool pressed = b.pointer.down_look() || b.key_down || b.pushed;
    bool hot = b.pointer.hover && !b.pointer.pressed;
    uint32_t style = get_style(h);
    bool box_right = style & BS_LEFTTEXT;
    int32_t size = std::min(m.check_size, all.height());
    int32_t top = (style & BS_VCENTER) == BS_TOP      ? all.top + m.padding_y
                  : (style & BS_VCENTER) == BS_BOTTOM ? all.bottom - size - m.padding_y
                                                      : all.top + (all.height() - size) / 2;
    // Room for the focus ring around the box.
    int32_t margin = m.focus_width + m.scale(2);
    int32_t left = box_right ? all.right - size - margin : all.left + margin;
    Rect box{left, top, left + size, top + size};
    double radius = kind == Kind::radio ? size / 2.0 : m.check_radius;
    bool marked = b.check != BST_UNCHECKED;
    uint32_t fill, border, mark = p.on_accent;
    if (disabled) {
        fill = marked ? p.disabled_border : p.disabled_face;
        border = p.disabled_border;
        mark = p.disabled_face;
    } else if (marked) {
        fill = border = pressed ? p.accent_pressed : hot ? p.accent_hover : p.accent;
    } else {
        fill = pressed ? p.control_pressed : hot ? p.control_hover : p.window;
        border = pressed ? p.accent : hot ? p.border_hover : p.border;
    }
    border_box(canvas, box, m.border, radius, fill, border);
    if (b.check == BST_CHECKED) {
        if (kind == Kind::radio) {
            radio_dot(canvas, box, m, mark);
        } else {
            check_mark(canvas, box, m, mark);
        }
    } else if (b.check == BST_INDETERMINATE) {
        dash_mark(canvas, box, m, mark);
    }
    // The text may run up to the ring on its far side: the room past it is what keeps a label sized to its
    // text whole once the box and gap, each rounded on its own, take a pixel more than their share.
    Rect label = box_right ? Rect{all.left + m.focus_width, all.top, box.left - m.check_gap, all.bottom}
                           : Rect{box.right + m.check_gap, all.top, all.right - m.focus_width, all.bottom};
    uint32_t ink = disabled ? p.disabled_text : colors.text;
    draw_text(canvas, text, label, font, ink, text_flags(h, kind));
    if (b.focused && !disabled) focus_ring(canvas, all, m, m.radius, p.focus_ring);
}

void paint_group(Hwnd h, graphics::Canvas& canvas, const Rect& all, const Palette& p, const Metrics& m,
                 ControlColors colors, int32_t font, const std::string& text) {
    // The frame starts halfway down the title; the title interrupts it.
    int32_t line = line_height(font);
    graphics::TextPoint size = measure_text(text, font, TEXT_MNEMONIC);
    int32_t top = all.top + (text.empty() ? 0 : line / 2);
    Rect frame{all.left, top, all.right, all.bottom};
    canvas.begin_path();
    double half = m.border / 2.0;
    canvas.rounded_rectangle(frame.left + half, frame.top + half, frame.width() - m.border, frame.height() - m.border,
                             m.radius);
    graphics::Paint ink = graphics::solid_paint(is_enabled(h) ? p.separator : p.disabled_border);
    graphics::Stroke stroke;
    stroke.width = m.border;
    canvas.stroke_path(ink, stroke);
    canvas.begin_path();
    if (text.empty()) return;
    int32_t width = std::min(int32_t(size.x + 0.5) + 2 * m.check_gap, all.width() - 2 * m.group_indent);
    Rect title{all.left + m.group_indent, all.top, all.left + m.group_indent + width, all.top + line};
    // The frame's line is cleared under the title: the parent's colour shows there again.
    canvas.push();
    canvas.clip_rectangle(title.left, title.top, title.width(), title.height());
    control_background(h, canvas, colors.background);
    canvas.pop();
    Rect text_box{title.left + m.check_gap, title.top, title.right - m.check_gap, title.bottom};
    draw_text(canvas, text, text_box, font, is_enabled(h) ? colors.text : p.disabled_text,
              TEXT_MNEMONIC | graphics::TEXT_ELLIPSIS);
}

void paint(Hwnd h) {
    PaintScope ps(h);
    if (!ps.ready()) return;
    Kind kind = kind_of(h);
    uint32_t message = kind == Kind::push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
    ControlColors colors;
    if (!ps.ask(message, ControlColors{ps.palette.text, 0}, &colors)) return;
    Button& b = state(h);
    std::string text = get_window_text(h);
    int32_t font = font_of(h, b.font);
    graphics::Canvas& canvas = ps.canvas();
    control_background(h, canvas, push_like(h) ? 0 : colors.background);
    if (kind == Kind::group) {
        paint_group(h, canvas, ps.client, ps.palette, ps.metrics, colors, font, text);
    } else if (push_like(h)) {
        paint_push(h, canvas, ps.client, b, ps.palette, ps.metrics, colors, font, text);
    } else {
        paint_check(h, canvas, ps.client, b, ps.palette, ps.metrics, colors, font, text);
    }
}

intptr_t button_proc(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) noexcept {
    switch (msg) {
        case WM_NCDESTROY:
            g_buttons.erase(h);
            return def_window_proc(h, msg, wp, lp);
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;  // painted whole in WM_PAINT
        case WM_NCHITTEST:
            // A group box lets the pointer through to what it frames.
            if (kind_of(h) == Kind::group) return intptr_t(int32_t(HTTRANSPARENT));
            break;
        case WM_GETDLGCODE:
            switch (kind_of(h)) {
                case Kind::group: return DLGC_STATIC;
                case Kind::radio: return DLGC_RADIOBUTTON | DLGC_BUTTON;
                case Kind::check: return DLGC_BUTTON;
                case Kind::push: return DLGC_BUTTON | (type_of(h) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
            }
            return 0;
        case WM_SETTEXT: {
            intptr_t r = def_window_proc(h, msg, wp, lp);
            redraw(h);
            return r;
        }
        case WM_SETFONT:
            state(h).font = int32_t(wp);
            if (lp) redraw(h);
            return 0;
        case WM_GETFONT: return state(h).font;
        case WM_ENABLE:
            if (!wp) state(h).pointer = Pointer{};
            redraw(h);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            Button& b = state(h);
            b.focused = msg == WM_SETFOCUS;
            if (!b.focused) b.key_down = false;
            redraw(h);
            if (get_style(h) & BS_NOTIFY) notify_parent(h, b.focused ? BN_SETFOCUS : BN_KILLFOCUS);
            return 0;
        }
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            if (kind_of(h) == Kind::group) return 0;
            if ((msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) && !state(h).focused) set_focus(h);
            bool clicked = false;
            if (track_pointer(h, state(h).pointer, msg, lp, &clicked)) redraw(h);
            if (clicked) activate(h);
            return 0;
        }
        case WM_KEYDOWN: {
            Button& b = state(h);
            switch (wp) {
                case VK_SPACE:
                    if (!(lp & KF_REPEAT) && !b.key_down) {
                        b.key_down = true;
                        redraw(h);
                    }
                    return 0;
                case VK_TAB: navigate(h, get_key_state(VK_SHIFT) < 0); return 0;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                    if (kind_of(h) == Kind::radio) {
                        if (Hwnd next = next_radio(h, wp == VK_LEFT || wp == VK_UP)) {
                            set_focus(next);
                            activate(next);
                        }
                        return 0;
                    }
                    break;
                default: break;
            }
            break;
        }
        case WM_KEYUP:
            if (wp == VK_SPACE && state(h).key_down) {
                state(h).key_down = false;
                redraw(h);
                activate(h);
            }
            return 0;
        case WM_CHAR: return 0;
        case BM_GETCHECK: return kind_of(h) == Kind::push || kind_of(h) == Kind::group ? 0 : state(h).check;
        case BM_SETCHECK:
            if (kind_of(h) == Kind::check || kind_of(h) == Kind::radio) set_check(h, uint32_t(wp));
            return 0;
        case BM_GETSTATE: {
            Button& b = state(h);
            uint32_t s = b.check;
            if (b.pushed || b.pointer.down_look() || b.key_down) s |= BST_PUSHED;
            if (b.focused) s |= BST_FOCUS;
            if (b.pointer.hover) s |= BST_HOT;
            return s;
        }
        case BM_SETSTATE:
            state(h).pushed = wp != 0;
            redraw(h);
            return 0;
        case BM_SETSTYLE:
            set_style(h, (get_style(h) & 0xFFFF0000) | (uint32_t(wp) & 0xFFFF));
            if (lp) redraw(h);
            return 0;
        case BM_CLICK: activate(h); return 0;
        case BCM_SETIMAGELIST: {
            const auto* images = reinterpret_cast<const ButtonImages*>(lp);
            state(h).images = images ? *images : ButtonImages{};
            redraw(h);
            return 1;
        }
        case BCM_GETIMAGELIST: {
            auto* out = reinterpret_cast<ButtonImages*>(lp);
            if (out) *out = state(h).images;
            return !state(h).images.images.empty();
        }
        default: break;
    }
    return def_window_proc(h, msg, wp, lp);
}

}  // namespace

WindowClass button_class() { return WindowClass{"BUTTON", CS_DBLCLKS, button_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
