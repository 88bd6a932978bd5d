// The writer of to-json: walks a value and appends its JSON text to the output string, with the settings of
// the emitter object in library/json.zol (its current normal-chars, escapes, key-sep and indent).
#include "library/json_encode.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/cycles.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/dtoa.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/unicode.h"
#include "runtime/values/arguments.h"
#include "runtime/values/mold.h"
#include "runtime/values/routines.h"

namespace zol {

namespace {

// The emitter object: its `self` follows the entry's name in the body of its routines, which read its
// fields. A field's slot is found by its name once per object.
struct EmitterField {
    const char* name;
    TypeFamily types;
    uint32_t symbol = 0, context = 0, index = 0;
};
EmitterField g_normal_chars{"normal-chars", uint64_t(1) << TYPE_BITSET};
EmitterField g_escapes{"escapes", uint64_t(1) << TYPE_MAP};
EmitterField g_key_sep{"key-sep", uint64_t(1) << TYPE_CHAR | uint64_t(1) << TYPE_STRING};
EmitterField g_indent{"indent", uint64_t(1) << TYPE_NONE | uint64_t(1) << TYPE_STRING};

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

// A growing byte buffer whose appends stay inline. It is bounded by the longest string the output can become,
// so a text that could never be returned (deep nesting with a long indentation grows quadratically) fails
// early; realloc leaves the pages it has not written untouched.
class Text {
public:
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(bytes_); }
    Text& operator+=(char c) {
        if (size_ == capacity_) grow(1);
        bytes_[size_++] = c;
        return *this;
    }
    void append(const char* text, size_t n) {
        if (capacity_ - size_ < n) grow(n);
        std::memcpy(bytes_ + size_, text, n);
        size_ += n;
    }
    Text& operator+=(const std::string& text) {
        append(text.data(), text.size());
        return *this;
    }
    Text& operator+=(const char* text) {
        append(text, std::strlen(text));
        return *this;
    }
    const char* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    char* bytes_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
    void grow(size_t n) {
        if (n > MAX_BUFFER_SIZE - size_) fire(ERR_INTERNAL_NO_MEMORY);
        size_t capacity = std::min<size_t>(std::max({capacity_ * 2, size_ + n, size_t(4096)}), MAX_BUFFER_SIZE);
        char* bytes = static_cast<char*>(std::realloc(bytes_, capacity));
        if (!bytes) fire(ERR_INTERNAL_NO_MEMORY);
        bytes_ = bytes;
        capacity_ = capacity;
    }
};

template <typename Out>
void put_utf8(Out& out, uint32_t c) {
    char bytes[4];
    out.append(bytes, size_t(utf8_encode_char(c, reinterpret_cast<uint8_t*>(bytes))));
}

// The text of a string-family value from its index, as UTF-8; a lone surrogate (which only the settings can
// hold: the indentation, the key separator, an escape) is encoded as the other code points are, and noted.
template <typename Out>
void put_text(Out& out, const Cell* str, bool* surrogate) {
    for (uint32_t i = series_index(str); i < series_buffer_length(str); i++) {
        uint32_t c = string_char_at(str, i);
        if (c >= 0xD800 && c <= 0xDFFF) *surrogate = true;
        put_utf8(out, c);
    }
}

// The code points of UTF-8 that put_utf8 wrote (surrogates included).
std::vector<uint32_t> code_points(const Text& text) {
    std::vector<uint32_t> cps;
    cps.reserve(text.size());
    const char* bytes = text.data();
    for (size_t i = 0; i < text.size();) {
        auto b = uint8_t(bytes[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n && i + k < text.size(); k++) c = c << 6 | (uint8_t(bytes[i + k]) & 0x3F);
        cps.push_back(c);
        i += size_t(n);
    }
    return cps;
}

// The JSON text is gathered as UTF-8 in a C++ buffer (no collector memory is held across the allocations of
// a walk) and appended to the output string once. The settings are read once a call: the escape of each
// ASCII character in a table, the others looked up when met.
class Writer {
public:
    explicit Writer(const Cell* routine) {
        *normal_ = *emitter_field(routine, g_normal_chars);
        *escapes_ = *emitter_field(routine, g_escapes);
        const Cell* sep = emitter_field(routine, g_key_sep);
        if (cell_is(sep, TYPE_CHAR)) {
            put_utf8(key_sep_, cell_char(sep));
            surrogate_ = cell_char(sep) >= 0xD800 && cell_char(sep) <= 0xDFFF;
        } else {
            put_text(key_sep_, sep, &surrogate_);
        }
        const Cell* indent = emitter_field(routine, g_indent);
        pretty_ = cell_is(indent, TYPE_STRING);
        if (pretty_) put_text(indent_, indent, &surrogate_);
        for (uint32_t c = 0; c < 128; c++) {
            normal_ascii_[c] = bitset_has(normal_.get(), c);
            if (!normal_ascii_[c]) escape_of(c, &ascii_escapes_[c]);
        }
    }

    // The text appended to the output string.
    void append_to(Cell* output) {
        if (surrogate_) {
            std::vector<uint32_t> cps = code_points(out_);
            string_append_code_points(output, cps.data(), cps.size());
        } else {
            string_append_utf8(output, reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
        }
    }

    // The value's JSON text. The value is a copy of a cell that the walk's roots hold (the argument, the
    // values inside it), so it stays marked for the time of the call.
    void write(Cell value) {
        switch (cell_type(&value)) {
            case TYPE_STRING: string(&value); return;
            case TYPE_INTEGER: integer(cell_int(&value)); return;
            case TYPE_FLOAT: number(&value); return;
            case TYPE_PERCENT: {
                // 50% is 0.5.
                Cell f;
                set_float(&f, cell_float(&value), TYPE_FLOAT);
                number(&f);
                return;
            }
            case TYPE_LOGIC: out_ += value.w1 ? "true" : "false"; return;
            case TYPE_NONE: out_ += "null"; return;
            case TYPE_MAP: map(&value); return;
            case TYPE_OBJECT: object(&value); return;
            case TYPE_UNSET: {
                // An object's field that holds no value.
                Cell name = word_load("to-json"), type, arg = word_load("data");
                set_datatype(&type, TYPE_UNSET);
                fire(ERR_SCRIPT_EXPECT_ARG, &name, &type, &arg);
            }
            default: break;
        }
        if (type_in(FAMILY_ANY_BLOCK, cell_type(&value))) {
            block(&value);
        } else {
            // Any other string as its form, any other value as its mold.
            GcRoot held(value), text;
            string_make(text.get());
            MoldArgs args;
            if (type_in(FAMILY_ANY_STRING, cell_type(&value))) {
                form_value(held.get(), text.get(), args, 0x7FFFFFFF);
            } else {
                mold_value(held.get(), text.get(), args, 0x7FFFFFFF);
            }
            string(text.get());
        }
    }

    // A key: a string's or a word's text, any other value molded; then the key separator.
    void key(const Cell* key) {
        if (cell_is(key, TYPE_STRING) || type_in(FAMILY_ANY_WORD, cell_type(key))) {
            GcRoot text;
            string_text_view(key, text.get());
            string(text.get());
        } else {
            GcRoot held(*key), text;
            string_make(text.get());
            mold_value(held.get(), text.get(), MoldArgs{}, 0x7FFFFFFF);
            string(text.get());
        }
        out_ += key_sep_;
    }

private:
    GcRoot normal_, escapes_;
    Text out_;
    std::string key_sep_, indent_;
    bool pretty_ = false, surrogate_ = false;
    uint32_t level_ = 0;
    bool normal_ascii_[128];
    std::string ascii_escapes_[128];

    // The text in escapes for a character (char! keys), else \u and four upper-case hex digits (a surrogate
    // pair above U+FFFF).
    template <typename Out>
    void escape_of(uint32_t c, Out* out) {
        Cell key;
        set_char(&key, c);
        const Cell* mapped = map_get(escapes_.get(), &key, CMP_STRICT_EQUAL);
        if (mapped && type_in(FAMILY_ANY_STRING, cell_type(mapped))) {
            put_text(*out, mapped, &surrogate_);
        } else if (c <= 0xFFFF) {
            put_u(*out, c);
        } else {
            put_u(*out, ((c - 0x10000) >> 10) + 0xD800);
            put_u(*out, ((c - 0x10000) & 1023) + 0xDC00);
        }
    }

    template <typename Out>
    static void put_u(Out& out, uint32_t v) {
        static const char hex[] = "0123456789ABCDEF";
        char u[6] = {'\\', 'u', hex[(v >> 12) & 15], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
        out.append(u, 6);
    }

    // A string from its index in double quotes: the characters of normal-chars as they are (but lone
    // surrogates, which have no UTF-8 form), every other one escaped.
    void string(const Cell* str) {
        out_ += '"';
        Series* s = cell_series(str);
        uint32_t unit = s->unit(), end = s->used();
        const uint8_t* units = s->head_ptr();
        for (uint32_t i = series_index(str); i < end; i++) {
            if (unit == 1) {
                // The run of plain ASCII characters, copied in one piece.
                uint32_t run = i;
                while (run < end && units[run] < 0x80 && normal_ascii_[units[run]]) run++;
                out_.append(reinterpret_cast<const char*>(units + i), run - i);
                if (run >= end) break;
                i = run;
            }
            uint32_t c = string_get_char(units + uint64_t(i) * unit, unit);
            if (c < 0x80) {
                if (normal_ascii_[c]) {
                    out_ += char(c);
                } else {
                    out_ += ascii_escapes_[c];
                }
            } else if (bitset_has(normal_.get(), c) && (c < 0xD800 || c > 0xDFFF)) {
                put_utf8(out_, c);
            } else {
                escape_of(c, &out_);
            }
        }
        out_ += '"';
    }

    void integer(int32_t n) {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        out_.append(digits, size_t(end - digits));
    }

    // The text gives the float back exactly; infinities and NaN have no JSON text.
    void number(const Cell* f) {
        const char* text = dtoa_form_float(cell_float(f), 0, true);
        if (std::strchr(text, '#')) fire(ERR_SCRIPT_INVALID_DATA, f);
        out_ += text;
    }

    // Within an array or an object each value is preceded by the opening character, then by a comma; with
    // an indentation, each value is on a line of its own and the closing character too.
    void item_start(bool first, char open) {
        out_ += first ? open : ',';
        if (pretty_) new_line();
    }
    void close(bool empty, char open, char close) {
        if (empty) {
            out_ += open;
        } else if (pretty_) {
            new_line();
        }
        out_ += close;
    }
    void new_line() {
        out_ += '\n';
        for (uint32_t i = 0; i < level_; i++) out_ += indent_;
    }

    // A series already being walked contains itself: no JSON text can hold it. The visited-series stack also
    // bounds the nesting.
    void enter(uint32_t node) {
        if (cycles_find(node)) fire(ERR_INTERNAL_NO_CYCLE);
    }

    // Any block from its index: an array.
    void block(const Cell* list) {
        uint32_t node = series_node(list), at = series_index(list);
        enter(node);
        VisitGuard guard(node);
        level_++;
        bool empty = true;
        // The cells are read again at every item: writing an item may allocate.
        for (; at < node_series(node)->used(); at++) {
            item_start(empty, '[');
            empty = false;
            write(node_series(node)->cells()[at]);
        }
        level_--;
        close(empty, '[', ']');
    }

    void map(const Cell* map) {
        enter(map->w2);
        VisitGuard guard(map->w2);
        level_++;
        bool empty = true;
        uint32_t at = 0;
        Cell k, v;
        while (map_next_pair(map, &at, &k, &v)) {
            item_start(empty, '{');
            empty = false;
            key(&k);
            write(v);
        }
        level_--;
        close(empty, '{', '}');
    }

    void object(const Cell* object) {
        uint32_t context = object->w1;
        enter(context);
        VisitGuard guard(context);
        level_++;
        uint32_t n = context_word_count(context);
        for (uint32_t i = 0; i < n; i++) {
            item_start(i == 0, '{');
            Cell name = *context_word_at(context, i);
            key(&name);
            write(*context_values_at(context, i));
        }
        level_--;
        close(n == 0, '{', '}');
    }
};

// encode output value: the value's JSON text appended to output.
void json_encode(const Cell* routine) {
    Writer writer(routine);
    writer.write(*arg(1));
    writer.append_to(arg_of(0, TYPE_STRING));
}

const RoutineRow kRoutines[] = {
    {"json-encode", json_encode, 2},
};

}  // namespace

void json_encode_routines_init() {
    for (EmitterField* f : {&g_normal_chars, &g_escapes, &g_key_sep, &g_indent}) f->symbol = symbol_make(f->name);
    routines_register(kRoutines);
}

}  // namespace zol
