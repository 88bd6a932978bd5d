// The static control ("STATIC"): a text that takes no input, the GUI's text face. Aligned by its style
// (SS_LEFT, SS_CENTER, SS_RIGHT; SS_CENTERIMAGE centres one line vertically), wrapped by word unless
// SS_ENDELLIPSIS cuts its one line with an ellipsis; its `&` marks an accelerator that focuses the control
// after it, unless SS_NOPREFIX. Its colours are its parent's answer to WM_CTLCOLORSTATIC; without a
// background its parent's shows through. The pointer passes through it unless SS_NOTIFY, which also tells
// its parent of clicks, double clicks and being enabled or disabled (STN_*).
#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

struct Static {
    int32_t font = 0;
    KeptText kept;  // the text's layout from the last paint
};

PerWindow<Static> g_statics;

uint32_t text_flags(uint32_t style) {
    uint32_t flags = style & SS_NOPREFIX ? 0 : TEXT_MNEMONIC;
    switch (style & 0x3) {
        case SS_CENTER: flags |= graphics::TEXT_CENTER; break;
        case SS_RIGHT: flags |= graphics::TEXT_RIGHT; break;
        default: break;
    }
    if (style & SS_CENTERIMAGE) flags |= graphics::TEXT_MIDDLE;
    flags |= style & (SS_ENDELLIPSIS | SS_CENTERIMAGE) ? graphics::TEXT_ELLIPSIS : graphics::TEXT_WRAP;
    return flags;
}

void paint(Hwnd h) {
    PaintScope ps(h);
    if (!ps.ready()) return;
    ControlColors colors;
    if (!ps.ask(WM_CTLCOLORSTATIC, ControlColors{ps.palette.text, 0}, &colors)) return;
    control_background(h, ps.canvas(), colors.background);
    Static& s = g_statics.make(h);
    uint32_t ink = is_enabled(h) ? colors.text : ps.palette.disabled_text;
    draw_text(ps.canvas(), get_window_text(h), ps.client, font_of(h, s.font), ink, text_flags(get_style(h)), &s.kept);
}

intptr_t static_proc(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) noexcept {
    switch (msg) {
        case WM_NCDESTROY: g_statics.erase(h); break;
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;  // painted whole in WM_PAINT
        case WM_NCHITTEST:
            if (!(get_style(h) & SS_NOTIFY)) return intptr_t(int32_t(HTTRANSPARENT));
            break;
        case WM_GETDLGCODE: return DLGC_STATIC | (get_style(h) & SS_NOPREFIX ? DLGC_NOPREFIX : 0);
        case WM_SETTEXT: {
            intptr_t r = def_window_proc(h, msg, wp, lp);
            invalidate_rect(h, nullptr, false);
            return r;
        }
        case WM_SETFONT:
            g_statics.make(h).font = int32_t(wp);
            if (lp) invalidate_rect(h, nullptr, false);
            return 0;
        case WM_GETFONT: {
            Static* s = g_statics.find(h);
            return s ? s->font : 0;
        }
        case WM_ENABLE:
            invalidate_rect(h, nullptr, false);
            if (get_style(h) & SS_NOTIFY) notify_parent(h, wp ? STN_ENABLE : STN_DISABLE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (get_style(h) & SS_NOTIFY) notify_parent(h, msg == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
            return 0;
        case WM_SIZE: invalidate_rect(h, nullptr, false); return 0;
        default: break;
    }
    return def_window_proc(h, msg, wp, lp);
}

}  // namespace

WindowClass static_class() { return WindowClass{"STATIC", CS_DBLCLKS, static_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
