// Window classes and window procedures. Every class of the back-end has the one window procedure
// backend_proc: it gives a window its data at WM_NCCREATE (with the class's procedure body and the base
// procedure it builds on), runs the body in the callback guard and frees the data at WM_NCDESTROY. The
// bodies, one file each in widgets/ (widgets/body.h), re-read a window's data and face after anything that
// runs language code, which may destroy the window or grow the value store.
#include "gui/backend/procedures.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "gui/backend/widgets/base.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/kinds.h"
#include "gui/backend/widgets/window.h"
#include "platform/platform.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/exits.h"

namespace zol::gui {

using namespace window;

namespace {

struct ClassProcs {
    std::string name;
    ProcedureBody body;
    WndProc kept;
};
std::vector<ClassProcs> g_class_procs;
std::vector<ClassEntry> g_registry;

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

const ClassProcs* procs_of(std::string_view name) {
    for (const ClassProcs& p : g_class_procs) {
        if (same_name(p.name, name)) return &p;
    }
    return nullptr;
}

// The one window procedure of every back-end class.
intptr_t backend_proc(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) noexcept {
    if (msg == WM_NCCREATE && !window_data(h)) {
        window_data_attach(h);
        if (const ClassProcs* p = procs_of(class_name(h))) {
            window_data(h)->body = p->body;
            window_data(h)->base_proc = p->kept;
        }
    }
    WindowData* d = window_data(h);
    ProcedureBody body = d ? d->body : nullptr;
    intptr_t result = 0;
    bool ran = callback_guard([&] {
        if (msg == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
            if (cs && cs->create_params) {
                const Cell* face = static_cast<const Cell*>(cs->create_params);
                attach_face(h, face);
                // A face given its size as a pair hears of its sizes in pairs from the window's first report,
                // which comes while the window is made.
                if (cell_is(facet(face, Facet::size), TYPE_PAIR)) window_data(h)->backend_bits |= BACKEND_PAIR;
            }
        }
        result = body ? body(h, msg, wp, lp) : forward(h, msg, wp, lp);
    });
    if (!ran) {
        // What the body raised waits for the outermost layer call; the message still gets its answer.
        if (msg == WM_NCCREATE) {
            result = 1;
        } else if (msg == WM_CLOSE) {
            result = 0;
        } else {
            WindowData* now = window_data(h);
            result = call_window_proc(now ? now->base_proc : nullptr, h, msg, wp, lp);
        }
    }
    if (msg == WM_NCDESTROY) window_data_free(h);
    return result;
}

void add_class(const char* name, uint32_t style, uint32_t background, ProcedureBody body, WndProc kept) {
    WindowClass c;
    c.name = name;
    c.style = style;
    c.proc = backend_proc;
    c.background = background;
    register_class(c);
    g_class_procs.push_back(ClassProcs{name, body, kept});
}

// A class under a new name over a class of the layer (or of the back-end), with a procedure body of its
// own or the base's; answers the base procedure.
WndProc superclass(std::string_view name, std::string_view base, ProcedureBody body) {
    WindowClass info;
    if (!class_info(base, &info)) {
        std::string text = "*** Error: no window class " + std::string(base) + " to make " + std::string(name) + " from\n";
        platform::write_stderr(text.data(), text.size());
        return nullptr;
    }
    WndProc kept = info.proc;
    if (info.proc == backend_proc) {
        // Over one of ours: its base procedure, and its body unless one is given.
        const ClassProcs* p = procs_of(base);
        kept = p ? p->kept : nullptr;
        if (!body && p) body = p->body;
    }
    info.name = std::string(name);
    info.proc = backend_proc;
    register_class(info);
    g_class_procs.push_back(ClassProcs{std::string(name), body, kept});
    return kept;
}

}  // namespace

void register_window_classes() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    bodies_init();
    uint32_t own = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    uint32_t face = 0xFF000000 | get_sys_color(COLOR_BTNFACE);
    // Each class answers with the body of the face kinds it shows (widgets/kinds.h).
    add_class("ZolWindow", own, face, kind_class_body("ZolWindow"), nullptr);
    add_class("ZolPanel", own, face, kind_class_body("ZolPanel"), nullptr);
    add_class("ZolBase", own, face, kind_class_body("ZolBase"), nullptr);
    // (the transparent overlay of a layered base face, which shows no face of its own)
    add_class("ZolBaseInternal", own, face, base_internal_body, nullptr);
    add_class("ZolCamera", own, 0xFF000000 | get_sys_color(COLOR_BACKGROUND), kind_class_body("ZolCamera"), nullptr);
    superclass("ZolButton", "BUTTON", kind_class_body("ZolButton"));
    superclass("ZolListBox", "ListBox", kind_class_body("ZolListBox"));
    superclass("ZolProgress", "msctls_progress32", kind_class_body("ZolProgress"));
    superclass("ZolSlider", "msctls_trackbar32", kind_class_body("ZolSlider"));
    superclass("ZolScroller", "SCROLLBAR", kind_class_body("ZolScroller"));
    superclass("ZolTabpanel", "SysTabControl32", kind_class_body("ZolTabpanel"));
    superclass("ZolCombo", "ComboBox", kind_class_body("ZolCombo"));
    superclass("ZolFace", "STATIC", kind_class_body("ZolFace"));
    superclass("ZolCalendar", "SysMonthCal32", kind_class_body("ZolCalendar"));
    superclass("ZolArea", "EDIT", kind_class_body("ZolArea"));
    superclass("ZolField", "ZolArea", kind_class_body("ZolField"));
}

WndProc register_class_entry(std::string_view system_class, std::string_view new_name, uint32_t type_symbol,
                             uint32_t ex_style, uint32_t style, uintptr_t menu, WndProc subclass, WndProc hook) {
    register_window_classes();  // a class may be built on one of ours
    WndProc kept = nullptr;
    std::string name(system_class);
    if (!new_name.empty()) {
        kept = superclass(new_name, system_class, subclass);
        name = std::string(new_name);
    }
    g_registry.push_back(ClassEntry{symbol_resolve(type_symbol), name, ex_style, style, menu, subclass, kept, hook});
    if (hook) main_hook_add(hook);
    return kept;
}

const ClassEntry* class_entry(uint32_t type_symbol) {
    uint32_t s = symbol_resolve(type_symbol);
    for (const ClassEntry& e : g_registry) {
        if (e.type_symbol == s) return &e;
    }
    return nullptr;
}

void procedures_reset() {
    base_body_reset();
    main_body_reset();
}

}  // namespace zol::gui
