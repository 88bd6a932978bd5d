// The services that values reach in the layers above them, in one table those layers fill in as they start:
// file! I/O, HTTP and the boot image's deferred function parts (the io layer), the clipboard and the window
// messages wait looks at (the GUI). An entry left empty means its layer is not in the program: file! I/O
// raises not-done, an http URL no-connect, read-clipboard and write-clipboard answer false, and wait only
// sleeps.
#pragma once
#include <string>
#include <vector>

#include "runtime/cell.h"

namespace zol {

// file!'s I/O actions (io/files.cpp).
struct FileServices {
    const Cell* (*read)(Cell* file, const IoArgs& args);
    const Cell* (*write)(Cell* file, Cell* data, const IoArgs& args);
    const Cell* (*query)(Cell* file);
    bool (*remove)(const Cell* file);
    bool (*rename)(const Cell* from, const Cell* to);
};

// An HTTP request of the url! actions (method word, URL, headers block or none, body or none; io/http.cpp).
struct HttpRequest {
    const Cell* method;
    const Cell* url;
    const Cell* headers;
    const Cell* body;
    bool binary, lines, info;
};

// The clipboard's contents as MIME-typed bytes (the GUI's display).
struct MimeBytes {
    std::string type;
    std::string bytes;
};
struct ClipboardServices {
    // Takes the clipboard with these offers (none: empty); false when it cannot.
    bool (*write)(const std::vector<MimeBytes>& offers);
    // The first of the types that the clipboard offers: 1 with it, 0 for none of them, -1 on failure.
    int (*read)(const std::vector<std::string>& types, MimeBytes* out);
};

struct IoServices {
    FileServices files;
    // The answer in result; false when no connection could be made.
    bool (*http_request)(const HttpRequest& request, Cell* result);
    ClipboardServices clipboard;
    // What wait does in a program with a GUI in place of its sleep: waits that long handling the window
    // messages as they come.
    void (*wait_events)(double seconds);
    // A step of what the terminal console's line editor does, in a program with a GUI, while it waits for a
    // key on fd: handles the window messages waiting or waits for one (0), or the key comes (1); -1 when no
    // window can bring a message.
    int (*wait_events_for_input)(int fd);
    // A face object as an image! (what its window shows, or none when it has none): the GUI's; without it
    // to image! of an object raises not-done.
    bool (*face_to_image)(const Cell* face, Cell* out);
    // A function's body or spec still in the boot image (FN_BODY_DEFERRED, FN_SPEC_DEFERRED in function.h),
    // read into its info block or spec block: set by the image's loader when it defers them. Allocate.
    void (*read_deferred_body)(const Cell* f);
    void (*read_deferred_spec)(const Cell* f);
    // The argument cache (a binary's node) of a native or action whose spec waits in the boot image, made
    // from the shape the image keeps beside it; 0 when the image keeps none. Allocates.
    uint32_t (*read_deferred_shape)(const Cell* f);
    // An object's values still in the boot image (context_values_waiting in context.h), read into a values
    // series the context then keeps. Allocates, with the collector held off.
    void (*read_deferred_values)(uint32_t context);
};
extern IoServices g_io;

}  // namespace zol
