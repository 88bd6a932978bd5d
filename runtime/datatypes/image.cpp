// image! actions: make and to, form and mold, the channel and pixel paths, pick and poke by index or by
// column and row, navigation, change, copy of rectangles, comparison; and the channel and pixel routines that
// foreach, to binary! and the binary value format use. The pixels themselves live in image records
// (image_buffer.cpp).
#include "runtime/datatypes/image.h"
#include "runtime/values/services.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/ownership.h"
#include "runtime/values/predefined.h"
#include "runtime/values/arguments.h"

namespace zol {

uint32_t pixel_of_tuple(const Cell* tuple) {
    uint32_t transparency = tuple_length(tuple) >= 4 ? tuple_byte(tuple, 3) : 0;
    return pixel_of_rgba(tuple_byte(tuple, 0), tuple_byte(tuple, 1), tuple_byte(tuple, 2), transparency);
}

Cell* tuple_of_pixel(Cell* out, uint32_t pixel) {
    // Always a four-byte tuple: the stored opacity turns back into transparency, so an opaque
    // pixel (top byte 255) reads as A 0.
    return tuple_make_rgba(out, uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel), 255 - int32_t(pixel >> 24));
}

// A head at or past the pixel count gives 0 rather than an unsigned wrap-around.
uint32_t image_remaining(const Cell* image) {
    uint32_t count = image_pixel_count(image);
    return series_index(image) < count ? count - series_index(image) : 0;
}

Cell* image_get_pixel_tuple(const Cell* image, uint32_t position, Cell* out) {
    // A record node of 0 marks an image without pixels, so it reads as none at every position.
    if (position >= image_pixel_count(image) || !series_node(image)) return set_none(out), out;
    return tuple_of_pixel(out, image_master(series_node(image))[position]);
}

// A block gives the i-th word after its own index; any other value is the single word that takes
// every pixel in turn. Positions past the last pixel set the word to none.
void image_foreach_set_words(const Cell* words, const Cell* image, uint32_t count) {
    GcRoot keep(*image), list(*words);
    for (uint32_t i = 0; i < count; i++) {
        // Read again each time: setting a word may run code that changes the block.
        Cell word = cell_is(list.get(), TYPE_BLOCK) ? cell_series(list.get())->cells()[series_index(list.get()) + i] : *list;
        Cell pixel;
        image_get_pixel_tuple(keep.get(), series_index(keep.get()) + i, &pixel);
        word_set_value(&word, &pixel);
    }
}

// The table is indexed by the channel number (alpha 0, rgb 1, argb 2), so a 100x100 image gives
// 10,000, 30,000 or 40,000 bytes. The size is checked in 64 bits before it narrows to 32.
Cell* image_extract_data(const Cell* image, ImageChannel mode, Cell* out) {
    static constexpr uint32_t bytes_per_pixel[3] = {1, 3, 4};
    uint32_t count = series_node(image) ? image_pixel_count(image) : 0;
    uint64_t size = uint64_t(count) * bytes_per_pixel[mode];
    if (size > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    GcRoot keep(*image);
    uint8_t* to = binary_make_at(out, uint32_t(size));
    binary_set_length(out, uint32_t(size));
    if (!count) return out;
    // The master pointer is taken only after the binary is allocated, because an allocation may
    // collect and the pointer is good only until the next one.
    const uint32_t* from = image_master(series_node(keep.get()));
    for (uint32_t i = 0; i < count; i++) {
        uint32_t p = from[i];
        switch (mode) {
            // Stored opacity becomes the transparency byte the language uses.
            case CHANNEL_ALPHA: to[i] = uint8_t(255 - (p >> 24)); break;
            case CHANNEL_RGB:
                to[i * 3] = uint8_t(p >> 16);
                to[i * 3 + 1] = uint8_t(p >> 8);
                to[i * 3 + 2] = uint8_t(p);
                break;
            case CHANNEL_ARGB: std::memcpy(to + i * 4, &p, 4); break;  // as it lies: B, G, R, opacity
        }
    }
    return out;
}

void image_set_data(const Cell* image, const Cell* value, ImageChannel mode) {
    uint32_t t = cell_type(value);
    // The type is checked before the record, so an image without pixels still rejects a bad value
    // but ignores a good one.
    if (t != TYPE_BINARY && t != TYPE_TUPLE && t != TYPE_INTEGER) fire(ERR_SCRIPT_INVALID_ARG, value);
    uint32_t node = series_node(image);
    if (!node) return;
    GcRoot keep(*image), brought(*value);
    uint32_t count = image_pixel_count(image);
    // The owner hears of a poke over every pixel from 0 to the count, even when a short binary
    // changes fewer.
    OwnershipReport report(keep.get(), W_POKE, W_POKED, 0, int32_t(count), brought.get());
    uint32_t* p = image_master_for_write(node);
    if (t == TYPE_BINARY) {
        uint32_t length;
        const uint8_t* b = binary_head(brought.get(), &length);
        static constexpr uint32_t bytes_per_pixel[3] = {1, 3, 4};
        // Only whole groups count: ten bytes in rgb mode cover 3 pixels, and the pixels past them
        // keep their values; extra bytes are ignored.
        uint32_t n = std::min(count, length / bytes_per_pixel[mode]);
        for (uint32_t i = 0; i < n; i++) {
            switch (mode) {
                // Only the top byte changes: the colour bits stay, and the binary's transparency
                // byte becomes opacity.
                case CHANNEL_ALPHA: p[i] = (p[i] & 0xFFFFFF) | uint32_t(255 - b[i]) << 24; break;
                case CHANNEL_RGB:
                    // The opacity byte stays; the binary's R, G and B fill the lower three bytes.
                    p[i] = (p[i] & 0xFF000000) | uint32_t(b[i * 3]) << 16 | uint32_t(b[i * 3 + 1]) << 8 | b[i * 3 + 2];
                    break;
                // Raw copy in stored order (B, G, R, opacity), the same layout that reading argb
                // gives.
                case CHANNEL_ARGB: std::memcpy(p + i, b + i * 4, 4); break;
            }
        }
    } else {
        // A tuple's bytes R, G, B, A (A 0 for three bytes), or an integer's from its low byte up.
        uint32_t v;
        if (t == TYPE_TUPLE) {
            v = tuple_byte(value, 0) | tuple_byte(value, 1) << 8 | tuple_byte(value, 2) << 16 |
                (tuple_length(value) >= 4 ? uint32_t(tuple_byte(value, 3)) << 24 : 0);
        } else {
            v = uint32_t(cell_int(value));
        }
        // The first tuple byte (or the integer's low byte) is r. In alpha mode that byte is the
        // transparency of every pixel, so 128.0.0 leaves each pixel with opacity 127.
        uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF, a = v >> 24;
        for (uint32_t i = 0; i < count; i++) {
            switch (mode) {
                case CHANNEL_ALPHA: p[i] = (p[i] & 0xFFFFFF) | (255 - r) << 24; break;
                case CHANNEL_RGB: p[i] = (p[i] & 0xFF000000) | r << 16 | g << 8 | b; break;
                // Here a is transparency and pixel_of_rgba turns it into opacity; a three-byte
                // tuple gives a 0, so every pixel becomes opaque.
                case CHANNEL_ARGB: p[i] = pixel_of_rgba(r, g, b, a); break;
            }
        }
    }
    report.done();
}

namespace {

// The position an index names (integer! or pair!), for at, pick and poke (one-based) or skip: clamped to the
// image, with *outside set when the index falls outside it (or names no pixel).
uint32_t image_index(const Cell* image, const Cell* index, bool one_based, bool* outside) {
    // The index is taken from the current head. Working in 64 bits keeps width times height and
    // the offsets from overflowing.
    int64_t w = image_width(image), h = image_height(image), count = w * h;
    int64_t offset;
    bool out = false;
    if (cell_is(index, TYPE_PAIR)) {
        int64_t x = pair_x(index), y = pair_y(index);
        if (one_based) {
            out = x > w || x < 1 || y > h || y < 1;
            // One-based: only y drops by one here; the one left on x is taken off below. For
            // example width 10 and 3x2 give offset 1 * 10 + 3 = 13, and position head + 12, which
            // is column 2, row 1 counting from 0.
            if (y > 0) y--;
        } else {
            out = !(x >= 0 && x < w && y >= 0 && y < h);
        }
        offset = y * w + x;
    } else if (cell_is(index, TYPE_INTEGER)) {
        offset = cell_int(index);
    } else {
        // fire does not return, so offset is always set past this branch.
        fire(ERR_SCRIPT_INVALID_ARG, index);
    }
    int64_t position = int64_t(series_index(image)) + offset - (one_based && offset >= 1 ? 1 : 0);
    // One-based, index 0 names no pixel.
    if (one_based && offset == 0) out = true;
    if (position < 0) {
        position = 0;
        out = true;
    } else if (position >= count) {
        // Clamped to the count, not to count minus 1, so at and skip can reach the tail; the tail
        // is still flagged outside.
        position = count;
        out = true;
    }
    if (outside) *outside = out;
    return uint32_t(position);
}

void set_pixel(const Cell* image, uint32_t position, const Cell* value) {
    GcRoot keep(*image), brought(*value);
    OwnershipReport report(keep.get(), W_POKE, W_POKED, int32_t(position), 1, brought.get());
    // The write happens only within the pixel count, but the owner hears of the poke either way.
    if (position < image_pixel_count(keep.get())) image_master_for_write(series_node(keep.get()))[position] = pixel_of_tuple(brought.get());
    report.done();
}

[[noreturn]] void invalid_spec(const Cell* value) { fire(ERR_SCRIPT_INVALID_ARG, value); }

// A size from a pair: negative sides count as 0; a side past 65,535 cannot be held.
void size_of(const Cell* pair, uint32_t* width, uint32_t* height) {
    int32_t x = pair_x(pair), y = pair_y(pair);
    // A side past 65,535 raises invalid-arg, since the size word holds 16 bits of each.
    if (x > int32_t(IMAGE_MAX_SIDE) || y > int32_t(IMAGE_MAX_SIDE)) invalid_spec(pair);
    *width = x < 0 ? 0 : uint32_t(x);
    *height = y < 0 ? 0 : uint32_t(y);
}

Cell* make_of_size(Cell* out, uint32_t width, uint32_t height, uint32_t record) {
    // image_create gives record 0 when a side is 0; such an image keeps its size but has no
    // pixels.
    return record ? image_make_at(out, record) : image_make_empty(out, width, height);
}

// --- make and to

const Cell* image_to(Cell* proto, Cell* spec, TypeId) {
    GcRoot result;
    if (cell_is(spec, TYPE_IMAGE)) {
        // An image spec is copied from its first pixel, whatever its head; the copy's head is 0.
        image_copy_at(spec, result.get());
    } else if (cell_is(spec, TYPE_OBJECT)) {
        // A face is rendered by the GUI back-end, when the program has one.
        if (!g_io.face_to_image || !g_io.face_to_image(spec, result.get())) fire(ERR_INTERNAL_NOT_DONE);
    } else {
        fire_with_type(ERR_SCRIPT_BAD_TO_ARG, TYPE_IMAGE, spec);
    }
    *proto = *result;
    return proto;
}

const Cell* image_make(Cell* proto, Cell* spec, TypeId type) {
    GcRoot result, keep(*spec);
    uint32_t width, height;
    if (cell_is(spec, TYPE_PAIR)) {
        size_of(spec, &width, &height);
        // With no channels, image_create fills the record with opaque white.
        make_of_size(result.get(), width, height, image_create(width, height, nullptr, nullptr, nullptr));
    } else if (cell_is(spec, TYPE_BLOCK)) {
        // The spec block is [size], [size rgb], [size rgb alpha] or [size colour-tuple alpha]; a
        // fourth value, or a value of the wrong type, raises invalid-arg.
        uint32_t head = series_clamped_head(spec);
        uint32_t n = series_buffer_length(spec) - head;
        const Cell* v = cell_series(spec)->cells() + head;
        if (n == 0) {
            // An empty block copies the prototype, so it is valid only when the prototype is an
            // image.
            if (!cell_is(proto, TYPE_IMAGE)) invalid_spec(spec);
            image_copy_at(proto, result.get());
        } else {
            if (!cell_is(v, TYPE_PAIR)) invalid_spec(v);
            if (n > 1 && !cell_is(v + 1, TYPE_BINARY) && !cell_is(v + 1, TYPE_TUPLE)) invalid_spec(v + 1);
            if (n > 2 && !cell_is(v + 2, TYPE_BINARY)) invalid_spec(v + 2);
            if (n > 3) invalid_spec(v + 3);
            size_of(v, &width, &height);
            // The channel values are rooted because image_create allocates and may collect.
            GcRoot colours(n > 1 ? v[1] : g_none_value), alpha(n > 2 ? v[2] : g_none_value);
            bool tuple = cell_is(colours.get(), TYPE_TUPLE);
            uint32_t record = image_create(width, height, n > 1 && !tuple ? colours.get() : nullptr,
                                           n > 2 ? alpha.get() : nullptr, tuple ? colours.get() : nullptr);
            make_of_size(result.get(), width, height, record);
        }
    } else {
        // Every other spec goes to image_to, so make accepts all that to does.
        return image_to(proto, spec, type);
    }
    *proto = *result;
    return proto;
}

// --- form and mold

void append_hex(std::string& text, uint32_t byte) { text += string_byte_to_hex(uint8_t(byte)); }

// The text of an image, written into out: mold with `level` one deeper than the caller's, form at level 0.
int write_image(const Cell* image, Cell* out, const MoldArgs& args, int budget, int level) {
    // The text is gathered in a local string and written once by flush, which then takes its
    // length off the budget.
    std::string text;
    auto flush = [&] {
        string_append_ascii(out, text.data(), text.size());
        budget -= int(text.size());
        text.clear();
    };
    auto line_break = [&](int at) {
        text += '\n';
        // Four spaces per level; a negative level gives no indentation.
        text.append(size_t(at > 0 ? at : 0) * 4, ' ');
    };
    if (!args.only) text += "make image! [";
    text += std::to_string(image_width(image)) + "x" + std::to_string(image_height(image));
    uint32_t node = series_node(image);
    // An image without a record or with no pixels molds as its size and #{}.
    if (!node || image_pixel_count(image) == 0) {
        text += " #{}";
        if (!args.only) text += "]";
        flush();
        return budget;
    }
    GcRoot keep(*image);
    uint32_t head = series_index(image), count = image_pixel_count(image);
    // Pixels are written from the head on, while the size shown is always that of the whole image.
    uint32_t n = head < count ? count - head : 0;
    // With 4 bytes counted per pixel, the long form starts at 8 pixels (32 >= 31); 7 pixels (28)
    // stay on one line.
    bool long_form = !args.flat && uint64_t(n) * 4 >= 31;
    text += " #{";
    if (long_form) line_break(level);
    // Each channel's pixels, ten to a line when not flat; the closing brace lines up with the value.
    auto write_pixels = [&](bool lines, auto digits) {
        for (uint32_t i = 0; i < n; i++) {
            // With a part limit, writing stops once the budget minus the text gathered so far is
            // used up; the lambda then reports false.
            if (args.part && budget - int(text.size()) <= 0) return false;
            digits(image_master(series_node(keep.get()))[head + i]);
            if (!lines) continue;
            if (i + 1 == n) {
                // After the last pixel the break drops one level, so the closing brace lines up
                // with the value.
                line_break(level - 1);
            } else if ((i + 1) % 10 == 0) {
                line_break(level);
            }
        }
        return true;
    };
    bool whole = write_pixels(long_form, [&](uint32_t p) {
        append_hex(text, (p >> 16) & 0xFF);
        append_hex(text, (p >> 8) & 0xFF);
        append_hex(text, p & 0xFF);
    });
    text += "}";
    bool transparent = false;
    const uint32_t* pixels = image_master(node);
    // The alpha block is written only when the colours were written whole and some pixel from the
    // head on is not fully opaque.
    for (uint32_t i = 0; i < n && whole && !transparent; i++) transparent = (pixels[head + i] >> 24) != 255;
    if (transparent) {
        // Its own lines even when flat (without indentation then).
        text += " #{";
        line_break(args.flat ? 0 : level);
        // The alpha bytes are written as transparency, the form that make image! reads back.
        whole = write_pixels(!args.flat, [&](uint32_t p) { append_hex(text, 255 - (p >> 24)); });
        // Flat output still ends the alpha bytes with a line break, at no indentation.
        if (args.flat) line_break(0);
        text += "}";
    }
    if (!args.only) text += "]";
    flush();
    return budget;
}

int image_form(const Cell* value, Cell* out, const MoldArgs&, int budget) {
    // Form ignores the caller's arguments: a default-constructed MoldArgs at level 0.
    MoldArgs plain;
    return write_image(value, out, plain, budget, 0);
}

int image_mold(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    // One level deeper than the caller's indent, so the closing brace falls at the caller's own
    // level.
    return write_image(value, out, args, budget, args.indent + 1);
}

// --- paths, pick and poke

const Cell* image_pick(Cell* image, int, Cell* index) {
    Cell i;
    // A missing index acts as 0, which is outside in one-based terms, so the result is none.
    if (!index) set_integer(&i, 0), index = &i;
    bool outside;
    uint32_t position = image_index(image, index, true, &outside);
    // An index outside the image gives none, not an error.
    if (outside) return &g_none_value;
    Cell pixel;
    image_get_pixel_tuple(image, position, &pixel);
    return stack_push(&pixel);
}

const Cell* image_poke(Cell* image, int, Cell* value, Cell* index) {
    bool outside;
    uint32_t position = image_index(image, index, true, &outside);
    // The position is checked before the value, so an outside index raises out-of-range even when
    // the value is not a tuple.
    if (outside) fire(ERR_SCRIPT_OUT_OF_RANGE, index);
    if (!cell_is(value, TYPE_TUPLE)) fire(ERR_SCRIPT_INVALID_ARG, value);
    set_pixel(image, position, value);
    return value;
}

const Cell* image_eval_path(Cell* image, const PathStep& step) {
    const Cell* element = step.element;
    const Cell* path = step.path ? step.path : image;
    if (cell_is(element, TYPE_INTEGER) || cell_is(element, TYPE_PAIR)) {
        // The element is copied to a local cell before it is passed on as the index.
        Cell index = *element;
        if (step.set_value) return image_poke(image, 0, step.set_value, &index);
        return image_pick(image, 0, &index);
    }
    if (!cell_is(element, TYPE_WORD)) fire(ERR_SCRIPT_INVALID_PATH, path, element);
    uint32_t field = symbol_resolve(word_symbol(element));
    if (field == g_sym[SYM_SIZE]) {
        // size can only be read; setting it raises invalid-path.
        if (step.set_value) fire(ERR_SCRIPT_INVALID_PATH, path, element);
        return pair_push(int32_t(image_width(image)), int32_t(image_height(image)));
    }
    ImageChannel mode;
    if (field == g_sym[SYM_RGB]) {
        mode = CHANNEL_RGB;
    } else if (field == g_sym[SYM_ALPHA]) {
        mode = CHANNEL_ALPHA;
    } else if (field == g_sym[SYM_ARGB]) {
        mode = CHANNEL_ARGB;
    } else {
        fire(ERR_SCRIPT_INVALID_PATH, path, element);
    }
    if (step.set_value) {
        image_set_data(image, step.set_value, mode);
        return step.set_value;
    }
    GcRoot data;
    // Channel data always starts at the first pixel, not at the head.
    image_extract_data(image, mode, data.get());
    return stack_push(data.get());
}

// --- navigation (by the first argument; the result is the image at its new head)

void navigate(int64_t position) {
    int64_t count = image_pixel_count(arg(0));
    // The new head is kept between 0 and the pixel count, and stack_keep_result returns the first
    // argument as the result.
    arg(0)->w1 = uint32_t(position < 0 ? 0 : position > count ? count : position);
    stack_keep_result();
}

void image_at() {
    if (!cell_is(arg(1), TYPE_INTEGER) && !cell_is(arg(1), TYPE_PAIR)) fire(ERR_SCRIPT_INVALID_ARG, arg(1));
    // at is one-based and skip is zero-based, both counted from the current head, because
    // image_index adds the head to the offset.
    navigate(image_index(arg(0), arg(1), true, nullptr));
}
void image_skip() {
    if (!cell_is(arg(1), TYPE_INTEGER) && !cell_is(arg(1), TYPE_PAIR)) fire(ERR_SCRIPT_INVALID_ARG, arg(1));
    navigate(image_index(arg(0), arg(1), false, nullptr));
}
void image_next() {
    // next stops at the tail rather than moving past it.
    if (series_index(arg(0)) < image_pixel_count(arg(0))) arg(0)->w1++;
    stack_keep_result();
}
void image_tail() { navigate(image_pixel_count(arg(0))); }
void image_tail_q() {
    stack_set_only_result(series_index(arg(0)) >= image_pixel_count(arg(0)) ? &g_true_value : &g_false_value);
}
// The length is the whole pixel count, whatever the head.
int image_length_q(const Cell* image) { return int(image_pixel_count(image)); }

// --- change

void image_change(Cell* image, Cell* value, int part, bool, int dup) {
    // The part refinement and a dup count above 1 are not done.
    if (part >= 0 || dup > 1) fire(ERR_INTERNAL_NOT_DONE);
    GcRoot target(*image), source(*value);
    uint32_t head = series_index(image);
    uint32_t w = image_width(image), h = image_height(image);
    if (cell_is(value, TYPE_TUPLE)) {
        // A tuple changes one pixel at the head, and the head then moves one past it; at the tail
        // this raises out-of-range.
        if (head >= w * h) fire(ERR_SCRIPT_OUT_OF_RANGE, image);
        OwnershipReport report(target.get(), W_CHANGE, W_CHANGED, int32_t(head), 1, source.get());
        image_master_for_write(series_node(target.get()))[head] = pixel_of_tuple(source.get());
        report.done();
        target->w1 = head + 1;
    } else if (cell_is(value, TYPE_IMAGE)) {
        uint32_t sw = image_width(value), sh = image_height(value);
        // Nothing changes, and the head stays, when the head is at the tail, the source has no
        // record or a side of the source is 0.
        if (head < w * h && series_node(value) && sw && sh) {
            uint32_t x0 = head % w, y0 = head / w;
            // The source is pasted with its top-left corner at the head's column and row, and
            // clipped at the right and bottom edges.
            uint32_t columns = std::min(sw, w - x0), rows = std::min(sh, h - y0);
            // The count starts at 0 and is set by recount once the clipped area is known.
            OwnershipReport report(target.get(), W_CHANGE, W_CHANGED, int32_t(head), 0, source.get());
            // The source may be this very image: its pixels are taken before any is written.
            std::vector<uint32_t> pixels(size_t(columns) * rows);
            const uint32_t* from = image_master(series_node(source.get()));
            for (uint32_t y = 0; y < rows; y++) std::memcpy(&pixels[size_t(y) * columns], from + size_t(y) * sw, size_t(columns) * 4);
            uint32_t* to = image_master_for_write(series_node(target.get()));
            for (uint32_t y = 0; y < rows; y++) {
                std::memcpy(to + size_t(y0 + y) * w + x0, &pixels[size_t(y) * columns], size_t(columns) * 4);
            }
            report.recount(int32_t(columns * rows));
            report.done();
            // The new head follows the last row written. For example width 10, head 12 (column 2,
            // row 1) and a 3x2 source give (1 + 2 - 1) * 10 + 5 = 25; clipping at the right edge
            // gives column w, which is the start of the next row.
            target->w1 = (y0 + rows - 1) * w + std::min(x0 + sw, w);
        }
    } else {
        fire_with_type(ERR_SCRIPT_INVALID_TYPE, cell_type(value));
    }
    stack_set_only_result(target.get());
}

// --- copy

// A rectangle of the image (empty when a side is below 1), copied into out.
const Cell* copy_rectangle(const Cell* image, Cell* out, int64_t x, int64_t y, int64_t width, int64_t height) {
    // The caller has already clipped the rectangle to the image; a side below 1 gives an empty 0x0
    // image.
    if (width < 1 || height < 1) return image_make_empty(out, 0, 0);
    return image_crop_at(image, out, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height));
}

const Cell* image_copy(Cell* image, Cell* result, Cell* part, bool, Cell*) {
    uint32_t w = image_width(image), h = image_height(image);
    if (!series_node(image) || w == 0 || h == 0) return image_make_empty(result, 0, 0);
    // A head past the end is clamped to the tail. There y equals h, so the copy below has height 0
    // and comes out empty.
    uint32_t head = std::min(series_index(image), w * h);
    int64_t x = head % w, y = head / w;
    if (!part) {
        if (head == 0) return image_copy_at(image, result);
        // Without part, the copy is the rectangle from the head's column to the right edge and
        // from its row to the bottom, not the run of pixels after the head: with width 10, height
        // 5 and head 12, it is 8x4 from 2x1.
        return copy_rectangle(image, result, x, y, w - x, h - y);
    }
    // An integer or float part is not done.
    if (cell_is(part, TYPE_INTEGER) || cell_is(part, TYPE_FLOAT)) fire(ERR_INTERNAL_NOT_DONE);
    if (cell_is(part, TYPE_PAIR)) {
        int64_t pw = pair_x(part), ph = pair_y(part);
        if (pw > 0 && ph > 0 && head < w * h) return copy_rectangle(image, result, x, y, std::min<int64_t>(pw, w - x), std::min<int64_t>(ph, h - y));
        if (pw < 0 && ph < 0 && head > 0) {
            // A rectangle that ends at the head: the columns before it, the rows up to its own (at the start of
            // a row, the whole rows before it).
            int64_t right = x ? x : w, bottom = std::min<int64_t>(x ? y + 1 : y, h);
            int64_t width = std::min(-pw, right), height = std::min(-ph, bottom);
            return copy_rectangle(image, result, right - width, bottom - height, width, height);
        }
        // Mixed signs, a zero side, a positive part at the tail or a negative one at head 0 give
        // an empty image.
        return image_make_empty(result, 0, 0);
    }
    // An image part over the same record gives the rectangle between the two positions' corners:
    // with width 10, positions 12 and 35 give 3x2 from 2x1. A later position in an earlier column
    // gives a negative width and so an empty image.
    if (cell_is(part, TYPE_IMAGE) && series_node(part) == series_node(image)) {
        uint32_t other = std::min(series_index(part), w * h);
        uint32_t first = std::min(head, other), last = std::max(head, other);
        int64_t fx = first % w, fy = first / w, lx = last % w, ly = last / w;
        return copy_rectangle(image, result, fx, fy, lx - fx, ly - fy);
    }
    // Any other part raises bad-refinement.
    fire_bad_refinement("part", part);
}

// --- compare

int image_compare(const Cell* image, const Cell* other, CompareOp op) {
    if (!cell_is(other, TYPE_IMAGE)) return COMPARE_INCOMPARABLE;
    // Two images are the same only when they share both the record and the head.
    bool same = series_node(image) == series_node(other) && series_index(image) == series_index(other);
    if (op == CMP_SAME) return same ? 0 : -1;
    bool equality = series_equality_op(op);
    // Only equality and the two sort orders compare images; any other operation gives
    // incomparable.
    if (!equality && op != CMP_SORT && op != CMP_CASE_SORT) return COMPARE_INCOMPARABLE;
    if (same && equality) return 0;
    uint32_t a = image_pixel_count(image), b = image_pixel_count(other);
    // Images order first by pixel count, and only equal counts go on to the pixels.
    if (a != b) return a < b ? -1 : 1;
    // With equal counts, a size of 0, no pixels or no record on either side counts as equal.
    if (image->w3 == 0 || a == 0 || !series_node(image) || !series_node(other)) return 0;
    // The stored pixels, byte by byte from the first pixel: sizes 2x3 and 3x2 of the same bytes are equal.
    const uint32_t* x = image_master(series_node(image));
    const uint32_t* y = image_master(series_node(other));
    int d = std::memcmp(x, y, size_t(a) * 4);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

}  // namespace

void image_init(DatatypeRegistry& registry) {
    // The collector's hook for records is set before any image can be made.
    image_records_init();
    Registration r(TYPE_IMAGE);
    r.own<ACT_MAKE>(image_make).own<ACT_TO>(image_to).own<ACT_FORM>(image_form).own<ACT_MOLD>(image_mold);
    r.own<ACT_EVAL_PATH>(image_eval_path).own<ACT_COMPARE>(image_compare).own<ACT_AT>(image_at);
    r.own<ACT_CHANGE>(image_change).own<ACT_COPY>(image_copy).own<ACT_LENGTH_Q>(image_length_q);
    r.own<ACT_NEXT>(image_next).own<ACT_PICK>(image_pick).own<ACT_POKE>(image_poke).own<ACT_SKIP>(image_skip);
    r.own<ACT_TAIL>(image_tail).own<ACT_TAIL_Q>(image_tail_q);
    // These five actions are taken by inheritance rather than by image routines of their own.
    for (Action a : {ACT_BACK, ACT_HEAD, ACT_HEAD_Q, ACT_INDEX_Q, ACT_MODIFY}) r.inherit(a);
    registry.register_datatype(r);
}

}  // namespace zol
