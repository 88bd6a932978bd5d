// The button kinds (button, toggle, check, radio), all over the button control: a check's or toggle's or
// radio's state follows its data, a button's or toggle's images its image.
#include "gui/backend/widgets/button.h"

#include <algorithm>

#include "gui/backend/dpi.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/helpers.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/gc.h"

namespace zol::gui {

using namespace window;

namespace {

// The cells of a block from its head; good until the next allocation.
const Cell* block_cells(const Cell* block, uint32_t* count) {
    Series* s = cell_series(block);
    uint32_t from = std::min(series_index(block), s->used());
    *count = s->used() - from;
    return s->cells() + from;
}

// An image! as pixels, scaled to a size by the nearest pixel (the image's own size when the size is 0).
Pixels image_pixels(const Cell* image, int32_t width, int32_t height) {
    Pixels out;
    uint32_t w = image_width(image), h = image_height(image);
    if (!image->w2 || w == 0 || h == 0) return out;
    out.width = width > 0 ? width : int32_t(w);
    out.height = height > 0 ? height : int32_t(h);
    out.argb.resize(size_t(out.width) * size_t(out.height));
    const uint32_t* master = image_master(image->w2);
    for (int32_t y = 0; y < out.height; y++) {
        uint32_t sy = uint32_t(int64_t(y) * h / out.height);
        for (int32_t x = 0; x < out.width; x++) {
            uint32_t sx = uint32_t(int64_t(x) * w / out.width);
            out.argb[size_t(y) * size_t(out.width) + size_t(x)] = master[size_t(sy) * w + sx];
        }
    }
    return out;
}

}  // namespace

// A check with tri-state turns through indeterminate too.
void check_make(MakeContext& c) {
    if (!c.hwnd) c.style |= (c.flags & FLAG_TRI_STATE) ? BS_AUTO3STATE : BS_AUTOCHECKBOX;
}

void button_update(Hwnd h, const Cell* face, Facet f, bool made) {
    FaceKind kind = face_kind(face);
    if (f == Facet::data && kind != FaceKind::button) {
        const Cell* data = facet(face, Facet::data);
        set_check(h, data, (face_flag_bits(facet(face, Facet::flags)) & FLAG_TRI_STATE) != 0);
        // A radio turned off by its data tells its parent as one its group unchecked does: a change while it
        // stays unchecked.
        if (kind == FaceKind::radio && !made && !cell_true(data)) {
            if (Hwnd parent = get_parent(h)) {
                send_message(parent, WM_COMMAND, (uintptr_t(BN_UNPUSHED) << 16) | (get_id(h) & 0xFFFF), intptr_t(h));
            }
        }
    } else if (f == Facet::image && (kind == FaceKind::button || kind == FaceKind::toggle)) {
        // A face without images keeps its text.
        if (made && cell_is(facet(face, Facet::image), TYPE_NONE)) return;
        set_button_images(h, face);
    }
}

// --- the state of a check, toggle or radio

void set_check(Hwnd button, const Cell* data, bool tri_state) {
    uint32_t state = BST_CHECKED;
    if (cell_is(data, TYPE_NONE)) {
        state = tri_state ? BST_INDETERMINATE : BST_UNCHECKED;
    } else if (cell_is(data, TYPE_LOGIC)) {
        state = logic_get(data) ? BST_CHECKED : BST_UNCHECKED;
    }
    send_message(button, BM_SETCHECK, state, 0);
}

// get-check: the data of a check, toggle or radio follows its state: none when indeterminate, else whether
// it is checked.
void toggle_data(Hwnd button) {
    HeldFace face(button);
    if (!face.get()) return;
    intptr_t state = send_message(button, BM_GETCHECK, 0, 0);
    Cell v;
    if (state == intptr_t(BST_INDETERMINATE)) {
        set_none(&v);
    } else {
        set_logic(&v, state == intptr_t(BST_CHECKED));
    }
    set_facet(face.get(), Facet::data, &v);
}

// --- button images

void set_button_images(Hwnd button, const Cell* face) {
    GcRoot held(*face), images;
    block_make_at(images.get(), 6);
    // The images and their size: an image! at its own size; a block of images at the face's size, or of an
    // image and a pair! at that pair.
    int32_t width = 0, height = 0;
    const Cell* image = facet(held.get(), Facet::image);
    if (cell_is(image, TYPE_IMAGE)) {
        block_rs_append(images.get(), image);
    } else if (cell_is(image, TYPE_BLOCK)) {
        GcRoot given(*image);
        uint32_t n;
        const Cell* cells = block_cells(given.get(), &n);
        if (n == 2 && cell_is(cells + 1, TYPE_PAIR)) {
            width = pair_x(cells + 1);
            height = pair_y(cells + 1);
            if (cell_is(cells, TYPE_IMAGE)) block_rs_append(images.get(), cells);
        } else {
            for (uint32_t i = 0; i < n; i++) {
                cells = block_cells(given.get(), &n);
                if (cell_is(cells + i, TYPE_IMAGE)) block_rs_append(images.get(), cells + i);
            }
            const Cell* size = facet(held.get(), Facet::size);
            if (cell_is(size, TYPE_PAIR)) {
                width = device(pair_x(size));
                height = device(pair_y(size));
            } else if (cell_is(size, TYPE_POINT2D)) {
                width = device(point_coordinate(size, 0));
                height = device(point_coordinate(size, 1));
            }
        }
    }
    ButtonImages list;
    uint32_t n;
    const Cell* found = block_cells(images.get(), &n);
    if (n > 0) {
        if (width <= 0 || height <= 0) {
            width = int32_t(image_width(found));
            height = int32_t(image_height(found));
        }
        // One slot for one image; else six, one per state (normal, hot, pressed, disabled, defaulted, stylus
        // hot), each the image of its place or, past the block's end, the first.
        uint32_t slots = n == 1 ? 1 : 6;
        for (uint32_t i = 0; i < slots; i++) list.images.push_back(image_pixels(found + (i < n ? i : 0), width, height));
    }
    // A button with images shows them instead of its text; one whose images are gone shows its text again.
    uint32_t style = get_style(button) & 0xFFFF;
    send_message(button, BM_SETSTYLE, list.images.empty() ? style & ~BS_BITMAP : style | BS_BITMAP, 1);
    send_message(button, BCM_SETIMAGELIST, 0, 0);
    send_message(button, BCM_SETIMAGELIST, 0, reinterpret_cast<intptr_t>(&list));
}

}  // namespace zol::gui
