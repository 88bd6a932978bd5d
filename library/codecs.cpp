// The routines of the codec scripts (library/json.zol, library/codecs.zol): the JSON string escapes resolved
// (the JSON writer is library/json_encode.cpp), the Zolbin codec's entries over the binary value format's
// writers and reader, and the image codecs' entries.
#include "library/codecs.h"
#include "library/json_encode.h"

#include <iterator>

#include "runtime/values/routines.h"
#include "io/zolbin/zolbin.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/values/arguments.h"

namespace zol {

namespace {


int hex_value(uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return -1;
}

// The four hex digits after "\u" at index at (the "u"'s index + 1) of the string's units, or -1 when fewer than
// four characters are left or one is not a hex digit.
int32_t read_hex4(const Cell* str, uint32_t at, uint32_t end) {
    if (end - at < 4) return -1;
    int32_t value = 0;
    for (uint32_t i = 0; i < 4; i++) {
        int d = hex_value(string_char_at(str, at + i));
        if (d < 0) return -1;
        value = value << 4 | d;
    }
    return value;
}

}  // namespace

// unescape str: the JSON escapes of the string resolved in place, in one pass from its head; the string's tail
// is set after the last character written. Writing never overtakes reading (every escape is longer than what
// it gives), and a character wider than the buffer's units widens it, the same unit indexes going on.
void json_unescape_string(Cell* str) {
    uint32_t node = series_node(str);
    uint32_t end = series_buffer_length(str), read = series_index(str);
    while (read < end && string_char_at(str, read) != '\\') read++;
    if (read >= end) return;
    uint32_t write = read;
    while (read < end) {
        uint32_t c = string_char_at(str, read++);
        if (c == '\\' && read < end) {
            uint32_t e = string_char_at(str, read++);
            switch (e) {
                case 'b': c = 8; break;
                case 'f': c = 12; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                case 'u': {
                    int32_t cp = read_hex4(str, read, end);
                    if (cp < 0) fire(ERR_SCRIPT_INVALID_DATA, str);
                    read += 4;
                    // A low surrogate is only the second half of a pair: alone it is no character.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fire(ERR_SCRIPT_INVALID_DATA, str);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        int32_t low = end - read >= 2 && string_char_at(str, read) == '\\' &&
                                              string_char_at(str, read + 1) == 'u'
                                          ? read_hex4(str, read + 2, end)
                                          : -1;
                        if (low < 0xDC00 || low > 0xDFFF) fire(ERR_SCRIPT_INVALID_DATA, str);
                        read += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    c = uint32_t(cp);
                    break;
                }
                default: c = e; break;  // the quote, the backslash, the slash: the character itself
            }
        }
        string_put_char(node, write++, c);
    }
    Series* s = node_series(node);
    s->tail = s->head + write * s->unit();
}

namespace {

void json_unescape(const Cell*) { json_unescape_string(arg_of(0, TYPE_STRING)); }

// encode* data compact?: the image of the value, by the compact or the standard writer.
void zolbin_encode_star(const Cell*) {
    GcRoot image;
    if (arg_logic(1)) {
        zolbin_encode_compact(arg(0), image.get());
    } else {
        zolbin_encode(arg(0), image.get());
    }
    *arg(0) = *image;
}

// decode payload: the one root value of the image, or a block of them all.
void zolbin_decode_entry(const Cell*) {
    GcRoot value;
    zolbin_decode_value(arg(0), value.get());
    *arg(0) = *value;
}

// The image formats by the names the image codecs give them (library/codecs.zol); each name is kept as its
// canonical symbol id, so the word in a codec's routine matches it without regard to case.
struct ImageFormatName {
    const char* name;
    platform::ImageFormat format;
};
constexpr ImageFormatName kImageFormats[] = {
    {"bmp", platform::ImageFormat::bmp},   {"png", platform::ImageFormat::png},   {"gif", platform::ImageFormat::gif},
    {"jpeg", platform::ImageFormat::jpeg}, {"tiff", platform::ImageFormat::tiff},
};
uint32_t g_image_format_symbols[std::size(kImageFormats)];

// The format the word after the entry's name in the routine's body names; unknown for any other value.
platform::ImageFormat image_format_named_by(const Cell* routine) {
    const Cell* body = function_info(routine, FN_INFO_BODY);
    if (!cell_is(body, TYPE_BLOCK)) return platform::ImageFormat::unknown;
    uint32_t at = series_index(body) + 1;
    if (at >= cell_series(body)->used()) return platform::ImageFormat::unknown;
    const Cell* word = cell_series(body)->cells() + at;
    if (!cell_is(word, TYPE_WORD)) return platform::ImageFormat::unknown;
    uint32_t symbol = symbol_resolve(word_symbol(word));
    for (size_t i = 0; i < std::size(kImageFormats); i++) {
        if (g_image_format_symbols[i] == symbol) return kImageFormats[i].format;
    }
    return platform::ImageFormat::unknown;
}

// The image codecs' encode img where: the encoded file as a new binary!, in the format the routine's body
// names ([image-encode png]). The destination is not used: save writes the binary where it goes.
void image_encode_entry(const Cell* routine) {
    GcRoot out;
    image_encode(arg_of(0, TYPE_IMAGE), image_format_named_by(routine), out.get());
    *arg(0) = *out;
}

// decode data: a binary! is decoded as a file held in memory (none when no image signature starts it); a
// file! is loaded.
void image_decode_entry(const Cell*) {
    GcRoot out;
    image_decode(arg(0), out.get());
    *arg(0) = *out;
}

const RoutineRow kRoutines[] = {
    {"json-unescape", json_unescape, 1},
    {"zolbin-encode*", zolbin_encode_star, 2},
    {"zolbin-decode", zolbin_decode_entry, 1},
    {"image-encode", image_encode_entry, 2},
    {"image-decode", image_decode_entry, 1},
};

}  // namespace

void codec_routines_init() {
    for (size_t i = 0; i < std::size(kImageFormats); i++) {
        g_image_format_symbols[i] = symbol_resolve(symbol_make(kImageFormats[i].name));
    }
    routines_register(kRoutines);
    json_encode_routines_init();
}

}  // namespace zol
