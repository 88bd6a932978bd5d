// file! values: mold, the local form of a path, and the I/O actions handed to the file services.
#include "file.h"

#include "registry.h"
#include "series.h"
#include "string.h"
#include "url.h"
#include "platform/platform.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/unicode.h"
#include "runtime/values/services.h"

namespace zol {


namespace {

// The characters below 127 a file name shows as they are; from 127 up every character counts as plain but
// a raw byte, which only a %XX escape can write.
bool plain_file_char(uint32_t c) {
    if (c >= 127) return !file_raw_byte_q(c);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    for (const char* p = "!#$&'()*+,-./:=?@_~"; *p; p++) {
        if (c == uint8_t(*p)) return true;
    }
    return false;
}

// A character the lexer ends an unquoted file name at, though the name may hold it.
bool ends_bare_file(uint32_t c) { return c == '(' || c == ')' || c == ':' || c == '@'; }

// A lone surrogate (not one standing for a raw byte) has no UTF-8 of its own: only a quoted name can write
// it, as a caret escape.
bool surrogate_q(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF && !file_raw_byte_q(c); }

// What a quoted name writes as a caret escape, as a string molds it.
bool caret_in_quotes(uint32_t c) { return c == '^' || c < 32 || surrogate_q(c); }

// A plain name is written as it is, any other between double quotes, a caret, a control character or a
// surrogate there as a caret escape. A quoted name cannot hold a double quote or a raw byte, so such a name is
// written unquoted with every character that is not plain as a %XX escape, which the lexer decodes.
int file_mold(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    uint32_t start = series_clamped_head(value);
    uint32_t count = string_length(value);
    if (args.part && int64_t(budget) < int64_t(count)) count = budget < 0 ? 0 : uint32_t(budget);
    string_append_ascii(out, "%");
    if (count == 0) {
        string_append_ascii(out, "\"\"");
        return budget - 3;
    }
    bool plain = true, quotable = true;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = string_char_at(value, start + i);
        if (!plain_file_char(c) || ends_bare_file(c) || surrogate_q(c)) plain = false;
        if (c == '"' || file_raw_byte_q(c)) quotable = false;
    }
    if (plain || quotable) {
        if (!plain) string_append_ascii(out, "\"");
        GcRoot name(*value);
        for (uint32_t from = 0, i = 0; i <= count; i++) {
            uint32_t c = i < count ? string_char_at(name.get(), start + i) : 0;
            if (i < count && !caret_in_quotes(c)) continue;
            GcRoot run(*name.get());
            run->w1 = start + from;
            string_concatenate(out, run.get(), int32_t(i - from), 0, false, JoinMode::append);
            if (i < count) string_mold_char(out, c, false);
            from = i + 1;
        }
        if (!plain) string_append_ascii(out, "\"");
        return budget - int(count) - 1;
    }
    GcRoot encoded;
    string_make(encoded.get(), count);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = string_char_at(value, start + i);
        if (plain_file_char(c) && !ends_bare_file(c) && !surrogate_q(c)) {
            string_append_char(series_node(encoded.get()), c);
        } else if (surrogate_q(c)) {
            // Beside a double quote nothing writes it: its three bytes, which load back as raw bytes.
            for (uint32_t byte : {0xE0 | c >> 12, 0x80 | (c >> 6 & 0x3F), 0x80 | (c & 0x3F)}) {
                string_append_ascii(encoded.get(), "%");
                string_append_ascii(encoded.get(), string_byte_to_hex(uint8_t(byte)));
            }
        } else {
            string_append_ascii(encoded.get(), "%");
            string_append_ascii(encoded.get(), string_byte_to_hex(uint8_t(c)));
        }
    }
    string_concatenate(out, encoded.get(), -1, 0, false, JoinMode::append);
    return budget - int(count) - 1;
}

const FileServices& services() {
    if (!g_io.files.read) fire(ERR_INTERNAL_NOT_DONE);  // the io layer has not started
    return g_io.files;
}

const Cell* file_read(Cell* file, const IoArgs& args) {
    if (args.as) fire(ERR_INTERNAL_NOT_DONE);
    return services().read(file, args);
}

const Cell* file_write(Cell* file, Cell* data, const IoArgs& args) {
    if (args.allow || args.as) fire(ERR_INTERNAL_NOT_DONE);
    return services().write(file, data, args);
}

const Cell* file_query(Cell* file) { return services().query(file); }

const Cell* file_delete(Cell* file) { return services().remove(file) ? &g_true_value : &g_false_value; }

const Cell* file_rename(Cell* from, Cell* to) {
    if (!cell_is(to, TYPE_FILE)) fire(ERR_SCRIPT_INVALID_ARG, to);
    return services().rename(from, to) ? &g_true_value : &g_false_value;
}

}  // namespace

std::string file_local_text(const Cell* text) {
    uint32_t head = series_clamped_head(text);
    uint32_t n = string_length(text);
    std::string out;
    out.reserve(n);
    uint8_t buf[4];
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = string_char_at(text, head + i);
        if (file_raw_byte_q(c)) {
            out += char(c - FILE_RAW_BYTE_BASE);
        } else {
            out.append(reinterpret_cast<char*>(buf), size_t(utf8_encode_char_replacing(c, buf)));
        }
    }
    return out;
}

void file_append_local_name(Cell* str, const char* bytes, size_t length) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* end = p + length;
    uint32_t node = series_node(str);
    while (p < end) {
        int32_t cp = *p;
        const uint8_t* next = p + 1;
        if (*p >= 0x80) {
            next = utf8_decode_char(p, end, &cp);
            if (cp < 0) {
                cp = int32_t(FILE_RAW_BYTE_BASE + *p);  // the first byte alone; the next ones are looked at again
                next = p + 1;
            }
        }
        string_append_char(node, uint32_t(cp));
        p = next;
    }
}

std::string file_local_path(const Cell* file, bool full) {
    std::string path = file_local_text(file);
    if (!full || (!path.empty() && path[0] == '/')) return path;
    std::string dir = platform::get_current_dir();
    if (dir.empty()) return path;  // a deleted current directory: relative, it names nothing (never the root's)
    if (dir.back() != '/') dir += '/';
    return dir + path;
}

bool file_dir_path_q(const Cell* file) {
    uint32_t n = string_length(file);
    uint32_t head = series_clamped_head(file);
    auto at = [&](uint32_t i) { return string_char_at(file, head + i); };
    if (n == 0) return false;
    if (at(n - 1) == '/') return true;
    // "." or "..", alone or after a "/".
    uint32_t dots = 0;
    while (dots < n && dots < 3 && at(n - 1 - dots) == '.') dots++;
    if (dots == 0 || dots > 2) return false;
    return dots == n || at(n - 1 - dots) == '/';
}

void file_init(DatatypeRegistry& registry) {
    Registration r(TYPE_FILE);
    r.own<ACT_MOLD>(file_mold).own<ACT_DELETE>(file_delete).own<ACT_QUERY>(file_query).own<ACT_READ>(file_read);
    r.own<ACT_RENAME>(file_rename).own<ACT_WRITE>(file_write);
    for (Action a : {ACT_MAKE, ACT_TO, ACT_FORM, ACT_EVAL_PATH, ACT_COMPARE, ACT_APPEND, ACT_AT, ACT_BACK, ACT_CHANGE,
                     ACT_CLEAR, ACT_COPY, ACT_FIND, ACT_HEAD, ACT_HEAD_Q, ACT_INDEX_Q, ACT_INSERT, ACT_LENGTH_Q, ACT_MOVE,
                     ACT_NEXT, ACT_PICK, ACT_POKE, ACT_REMOVE, ACT_REVERSE, ACT_SELECT, ACT_SKIP, ACT_SWAP, ACT_TAIL,
                     ACT_TAIL_Q, ACT_TAKE, ACT_MODIFY}) {
        r.inherit(a);
    }
    registry.register_datatype(r);
}

}  // namespace zol
