// The routines of the codec scripts (library/json.zol, library/codecs.zol): the JSON string escapes in both
// directions, the Zolbin codec's entries over the binary value format's writers and reader, and the image
// codecs' entries.
#include "library/codecs.h"

#include <vector>

#include "runtime/values/routines.h"
#include "io/zolbin/zolbin.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/values/arguments.h"
#include "runtime/values/mold.h"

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

// The emitter object of to-json: its `self` follows the entry's name in the body of its routines, which read
// its current normal-chars, escapes and key-sep. A field's slot is found by its name once per object.
struct EmitterField {
    const char* name;
    TypeFamily types;
    uint32_t symbol = 0, context = 0, index = 0;
};
EmitterField g_normal_chars{"normal-chars", uint64_t(1) << TYPE_BITSET};
EmitterField g_escapes{"escapes", uint64_t(1) << TYPE_MAP};
EmitterField g_key_sep{"key-sep", uint64_t(1) << TYPE_CHAR | uint64_t(1) << TYPE_STRING};

const Cell* emitter_field(const Cell* routine, EmitterField& f) {
    const Cell* body = function_info(routine, FN_INFO_BODY);
    const Cell* field = nullptr;
    if (cell_is(body, TYPE_BLOCK) && series_index(body) + 1 < series_buffer_length(body)) {
        const Cell* self = cell_series(body)->cells() + series_index(body) + 1;
        uint32_t context = cell_is(self, TYPE_WORD) ? word_context(self) : 0;
        if (context && context == f.context) {
            field = context_values_at(context, f.index);
        } else if (context && !context_is_stack(context)) {
            int32_t index = context_find_word(context, f.symbol, true);
            if (index >= 0) {
                f.context = context;
                f.index = uint32_t(index);
                field = context_values_at(context, f.index);
            }
        }
    }
    if (!field || !type_in(f.types, cell_type(field))) fire(ERR_SCRIPT_INVALID_DATA, field ? field : body);
    return field;
}

// Appends the text (a string's from its head, a word's name, any other value molded) to output as a JSON
// string in double quotes: the characters of normal-chars as they are (but lone surrogates), any other as its
// text in escapes (char! keys), else as \u and four upper-case hex digits (a surrogate pair above U+FFFF).
void append_json_string(const Cell* routine, Cell* out, const Cell* value) {
    static const char hex[] = "0123456789ABCDEF";
    GcRoot text;
    if (!cell_is(value, TYPE_STRING) && !type_in(FAMILY_ANY_WORD, cell_type(value))) {
        std::string molded = mold_text(value);
        string_make(text.get(), uint32_t(molded.size()));
        string_append_utf8(text.get(), reinterpret_cast<const uint8_t*>(molded.data()), molded.size());
    } else {
        string_text_view(value, text.get());
    }
    // Read after the allocations above: nothing from here on allocates before the last use.
    const Cell* normal = emitter_field(routine, g_normal_chars);
    const Cell* escapes = emitter_field(routine, g_escapes);
    // The text is gathered as bytes while it is ASCII (nearly always), else as code points. Both buffers are
    // kept from call to call.
    static std::string ascii;
    static std::vector<uint32_t> wide;
    ascii.clear();
    bool is_ascii = true;
    auto put = [&](uint32_t c) {
        if (is_ascii && c < 0x80) {
            ascii.push_back(char(c));
            return;
        }
        if (is_ascii) {
            wide.assign(ascii.begin(), ascii.end());
            is_ascii = false;
        }
        wide.push_back(c);
    };
    auto put_u = [&](uint32_t v) {
        put('\\');
        put('u');
        for (int shift = 12; shift >= 0; shift -= 4) put(uint8_t(hex[(v >> shift) & 15]));
    };
    Series* s = cell_series(text.get());
    uint32_t unit = s->unit(), end = s->used(), from = series_index(text.get());
    // Most texts are ASCII in 1-byte units with nothing to escape: copied in one piece.
    if (unit == 1) {
        const uint8_t* bytes = s->head_ptr();
        uint32_t i = from;
        while (i < end && bytes[i] < 0x80 && bitset_has(normal, bytes[i])) i++;
        if (i >= end) {
            ascii.push_back('"');
            if (from < end) ascii.append(reinterpret_cast<const char*>(bytes + from), end - from);
            ascii.push_back('"');
            string_append_ascii(out, ascii.data(), ascii.size());
            return;
        }
    }
    put('"');
    for (uint32_t i = from; i < end; i++) {
        uint32_t c = string_get_char(s->head_ptr() + uint64_t(i) * unit, unit);
        // A lone surrogate has no UTF-8 form: it is always escaped, so the text can be written out.
        if (bitset_has(normal, c) && (c < 0xD800 || c > 0xDFFF)) {
            put(c);
            continue;
        }
        Cell key;
        set_char(&key, c);
        const Cell* mapped = map_get(escapes, &key, CMP_STRICT_EQUAL);
        if (mapped && type_in(FAMILY_ANY_STRING, cell_type(mapped))) {
            for (uint32_t j = series_index(mapped); j < series_buffer_length(mapped); j++) put(string_char_at(mapped, j));
        } else if (c <= 0xFFFF) {
            put_u(c);
        } else {
            put_u(((c - 0x10000) >> 10) + 0xD800);
            put_u(((c - 0x10000) & 1023) + 0xDC00);
        }
    }
    put('"');
    if (is_ascii) {
        string_append_ascii(out, ascii.data(), ascii.size());
    } else {
        string_append_code_points(out, wide.data(), wide.size());
    }
}

// emit-string output text: the text as a JSON string.
void json_string(const Cell* routine) { append_json_string(routine, arg_of(0, TYPE_STRING), arg(1)); }

// emit-key output key: the key as a JSON string, then key-sep.
void json_key(const Cell* routine) {
    append_json_string(routine, arg_of(0, TYPE_STRING), arg(1));
    GcRoot sep(*emitter_field(routine, g_key_sep));
    if (cell_is(sep.get(), TYPE_CHAR)) {
        string_append_char(series_node(arg(0)), cell_char(sep.get()));
    } else {
        string_concatenate(arg(0), sep.get(), -1, 0, true, JoinMode::append);
    }
}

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

// The image codecs' encode img where: the encoded file as a new binary!, in the format the routine's data
// names (0 BMP, 1 PNG, 2 GIF, 3 JPEG, 4 TIFF). The destination is not used: save writes the binary where it
// goes.
void image_encode_entry(const Cell* routine) {
    const Cell* data = function_info(routine, FN_INFO_OWNER);
    GcRoot out;
    image_encode(arg_of(0, TYPE_IMAGE), cell_is(data, TYPE_INTEGER) ? cell_int(data) : -1, out.get());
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
    {"json-string", json_string, 2},
    {"json-key", json_key, 2},
    {"zolbin-encode*", zolbin_encode_star, 2},
    {"zolbin-decode", zolbin_decode_entry, 1},
    {"image-encode", image_encode_entry, 2},
    {"image-decode", image_decode_entry, 1},
};

}  // namespace

void codec_routines_init() {
    for (EmitterField* f : {&g_normal_chars, &g_escapes, &g_key_sep}) f->symbol = symbol_make(f->name);
    routines_register(kRoutines);
}

}  // namespace zol
