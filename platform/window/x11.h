// The X libraries as the presenter and the clipboard use them: Xlib's entries (libX11 loaded on first use,
// as a program that shows no window need not bind it; XInitThreads first, as the clipboard's thread has a
// connection of its own), XRandR's monitors when that library is there, the shared-memory images of
// libXext (loaded the first time a window is shown), and the error handlers (a protocol
// error is logged and ignored; a lost connection ends the process once windows were shown on it, as they
// cannot go on; when only the clipboard used it, the connections are left dead and the GUI goes on
// headless).
// Nothing outside platform/window/ includes this.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/window/window.h"
// After the layer's header: Xlib's macros (None, Bool, Status...) must not reach it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

namespace zol::window::detail {

#define ZOL_XLIB_ENTRIES(X)                                                                                            \
    X(XInitThreads) X(XOpenDisplay) X(XCloseDisplay) X(XConnectionNumber) X(XPending) X(XNextEvent) X(XFlush)          \
    X(XSync) X(XInternAtom) X(XCreateWindow) X(XDestroyWindow) X(XMapWindow) X(XUnmapWindow) X(XMoveResizeWindow)      \
    X(XSelectInput) X(XSetWMProtocols) X(XChangeProperty) X(XGetWindowProperty) X(XDeleteProperty) X(XFree)            \
    X(XSetSelectionOwner) X(XGetSelectionOwner) X(XConvertSelection) X(XSendEvent) X(XSetErrorHandler)                 \
    X(XSetIOErrorHandler) X(XGetErrorText) X(XOpenIM) X(XCloseIM) X(XCreateIC) X(XDestroyIC) X(XSetICFocus)            \
    X(XUnsetICFocus) X(Xutf8LookupString) X(XLookupKeysym) X(XkbSetDetectableAutoRepeat) X(XkbKeysymToModifiers)      \
    X(XCreateFontCursor) X(XDefineCursor) X(XSetInputFocus) X(XRaiseWindow) X(XIconifyWindow) X(XQueryPointer)          \
    X(XResourceManagerString)                                                                                          \
    X(XDefaultScreen) X(XRootWindow) X(XDefaultVisual) X(XDefaultDepth) X(XDisplayWidth) X(XDisplayHeight)             \
    X(XSetLocaleModifiers) X(XFilterEvent) X(XMaxRequestSize) X(XExtendedMaxRequestSize) X(XTranslateCoordinates)      \
    X(XBlackPixel) X(XRefreshKeyboardMapping) X(XSetWMNormalHints) X(XSetTransientForHint)                      \
    X(XGrabPointer) X(XUngrabPointer) X(XGrabKeyboard) X(XUngrabKeyboard) X(XCreateImage) X(XPutImage)          \
    X(XCreateGC) X(XCopyArea) X(XCheckIfEvent)

#define ZOL_XRANDR_ENTRIES(X) X(XRRGetMonitors) X(XRRFreeMonitors)
// libX11 1.7 and later: a lost connection that need not end the process.
#define ZOL_XLIB_EXIT_ENTRIES(X) X(XSetIOErrorExitHandler)

struct Xlib {
    ZOL_LIBRARY_TABLE_BY_SYMBOL(ZOL_XLIB_ENTRIES)
    // XRandR's, null without that library.
    ZOL_XRANDR_ENTRIES(ZOL_LIBRARY_FIELD_AS_SYMBOL)
    // Null in an older libX11.
    ZOL_XLIB_EXIT_ENTRIES(ZOL_LIBRARY_FIELD_AS_SYMBOL)
};

#define ZOL_XSHM_ENTRIES(X) \
    X(XShmQueryExtension) X(XShmCreateImage) X(XShmAttach) X(XShmDetach) X(XShmPutImage)

struct Xshm {
    ZOL_LIBRARY_TABLE_BY_SYMBOL(ZOL_XSHM_ENTRIES)
};

struct Xrandr {
    ZOL_LIBRARY_TABLE_BY_SYMBOL(ZOL_XRANDR_ENTRIES)
};

struct XlibExit {
    ZOL_LIBRARY_TABLE_BY_SYMBOL(ZOL_XLIB_EXIT_ENTRIES)
};

// The X windows the presenter has made and not destroyed (any thread may read it: a lost connection ends the
// process while there is one).
extern std::atomic<int> g_x_windows;
// Set once a connection to the display was lost while no window was on it: every connection is dead then,
// and the GUI goes on headless.
extern std::atomic<bool> g_x_lost;

// The entries, or null when libX11 cannot be loaded (or lacks one of them).
const Xlib* xlib();

// libXext's shared-memory images, or null when that library cannot be loaded.
const Xshm* xshm();

// A connection to the display of DISPLAY, or null.
Display* x11_open();

// The clipboard on a connection and thread of its own (x11_clipboard.cpp).
class X11Clipboard {
public:
    virtual ~X11Clipboard() = default;
    virtual bool write(const std::vector<ClipboardData>& offers, Selection which) = 0;
    // While the read waits for the owner, meanwhile is called on the reading thread every few hundredths of a
    // second (the GUI's windows kept shown, its timers served); when it answers false (Ctrl-C) the read stops
    // there and fails.
    virtual int read(const std::vector<std::string>& types, ClipboardData* out, Selection which,
                     const std::function<bool()>& meanwhile) = 0;
};
// Null when no connection opens.
std::unique_ptr<X11Clipboard> x11_clipboard();

}  // namespace zol::window::detail
