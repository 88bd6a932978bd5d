// url! values: loading from text, percent-encoding, the actions.
#include "url.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "context.h"
#include "file.h"
#include "object.h"
#include "port.h"
#include "registry.h"
#include "series.h"
#include "string.h"
#include "word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/values/mold.h"
#include "runtime/values/services.h"

namespace zol {

namespace {

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of a %XX escape at p, or -1.
int escape_at(const uint8_t* p, const uint8_t* end) {
    if (end - p < 3 || p[0] != '%') return -1;
    int hi = hex_value(p[1]), lo = hex_value(p[2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The characters whose escapes a URL keeps as written: RFC 3986's delimiters (gen-delims and sub-delims)
// and "%" itself. Decoded, "%26" in a query would be an "&" that splits it, "%2F" a "/" that splits a path.
// The delimiters that end a url! token ("(", ")", "[", "]", ";") are decoded all the same: their escape is
// the only way to write them, so a URL holding one molds as its escape and loads back as it was.
bool reserved_in_url(int byte) {
    for (const char* p = ":/?#@!$&'*+,=%"; *p; p++) {
        if (byte == uint8_t(*p)) return true;
    }
    return false;
}

// What dehex hands a url! for a "%" that starts no escape: whether it stays a "%" depends on what follows.
constexpr uint32_t kBarePercent = 0x110000;

// Walks the text and hands each decoded code point to emit; false for text that is not valid UTF-8. An
// escaped byte that begins no UTF-8 sequence stays as it was written, or with raw_bytes (a file name) is the
// code point that stands for that byte. With keep_reserved (a url!) the escape of a reserved character
// stays as it was written too, and a "%" that starts no escape comes as kBarePercent.
template <typename Emit>
bool dehex(const uint8_t* p, const uint8_t* end, bool raw_bytes, bool keep_reserved, Emit emit) {
    while (p < end) {
        int byte = escape_at(p, end);
        if (keep_reserved && byte >= 0 && reserved_in_url(byte)) {
            for (int k = 0; k < 3; k++) emit(*p++);
        } else if (byte >= 0x80) {
            // A lead byte: the sequence's other bytes must be escapes too.
            uint8_t seq[4] = {uint8_t(byte)};
            int n = utf8_lead_length(uint8_t(byte));
            const uint8_t* q = p + 3;
            int k = 1;
            for (; k < n; k++, q += 3) {
                int next = escape_at(q, end);
                if (next < 0) break;
                seq[k] = uint8_t(next);
            }
            int32_t cp = -1;
            if (n >= 2 && k == n && utf8_decode_char(seq, seq + n, &cp) == seq + n && cp >= 0) {
                emit(uint32_t(cp));
                p = q;
            } else if (raw_bytes) {
                emit(FILE_RAW_BYTE_BASE + uint32_t(byte));
                p += 3;
            } else {
                emit('%');  // no complete sequence: the escape stays as it was written
                p++;
            }
        } else if (byte >= 0) {
            emit(uint32_t(byte));
            p += 3;
        } else if (*p == '%' && keep_reserved) {
            emit(kBarePercent);
            p++;
        } else if (*p < 0x80) {
            emit(*p++);
        } else {
            int32_t cp;
            const uint8_t* next = utf8_decode_char(p, end, &cp);
            if (cp < 0) return false;
            emit(uint32_t(cp));
            p = next;
        }
    }
    return true;
}

bool plain_in_url(uint8_t c, bool strict) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c == '-' || c == '.' || c == '_' || c == '~') return true;
    if (strict) return false;
    for (const char* p = "!#$&'*+,/:=?@"; *p; p++) {
        if (c == uint8_t(*p)) return true;
    }
    return false;
}

const char kHex[] = "0123456789ABCDEF";

// The text of a url! percent-encoded for the wire or for mold: a plain character as it is, an escape the URL
// kept (a "%" and two hex digits) as it stands, any other byte as %XX; at most `budget` characters when
// limited. With bare_percent (mold) a "%" that starts no escape stays bare, which the lexer reads back as a
// "%" (written %25 it would load as the escape kept, three characters).
std::string url_encoded(const std::string& text, bool strict, bool keep_escapes, bool bare_percent = false,
                        int64_t budget = -1) {
    std::string encoded;
    encoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (budget >= 0 && int64_t(encoded.size()) >= budget) break;
        auto c = uint8_t(text[i]);
        const auto* at = reinterpret_cast<const uint8_t*>(text.data()) + i;
        if (c < 0x80 && plain_in_url(c, strict)) {
            encoded += char(c);
        } else if (keep_escapes && escape_at(at, at + (text.size() - i)) >= 0) {
            encoded.append(text, i, 3);
            i += 2;
        } else if (bare_percent && c == '%') {
            encoded += '%';
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

}  // namespace

void url_enhex_string(const Cell* value, Cell* out, bool strict) {
    std::string encoded = url_encoded(string_to_utf8(value), strict, cell_is(value, TYPE_URL));
    string_append_ascii(out, encoded.data(), encoded.size());
}

namespace {

bool is_hex_digit(uint32_t c) { return c < 0x80 && hex_value(uint8_t(c)) >= 0; }

// The code points of a url! or file! loaded from the text, into out; false for text that is not valid UTF-8.
// A url! holds the escapes of reserved characters as written, so a bare "%" that decoding puts before two hex
// digits ("%4%31") becomes the escape of "%" itself: left bare, it would read as the escape "%41" next time.
bool url_decode(const uint8_t* text, const uint8_t* end, TypeId type, std::vector<uint32_t>* out) {
    bool bare = false;
    bool valid = dehex(text, end, type == TYPE_FILE, type == TYPE_URL, [&](uint32_t cp) {
        bare = bare || cp == kBarePercent;
        out->push_back(cp);
    });
    if (!valid || !bare) return valid;
    std::vector<uint32_t> fixed;
    fixed.reserve(out->size() + 8);
    for (size_t i = 0; i < out->size(); i++) {
        if ((*out)[i] != kBarePercent) {
            fixed.push_back((*out)[i]);
            continue;
        }
        fixed.push_back('%');
        if (i + 2 < out->size() && is_hex_digit((*out)[i + 1]) && is_hex_digit((*out)[i + 2])) {
            fixed.push_back('2');
            fixed.push_back('5');
        }
    }
    out->swap(fixed);
    return true;
}

}  // namespace

bool url_load_at(Cell* cell, const uint8_t* text, size_t length, TypeId type) {
    std::vector<uint32_t> cps;
    if (!url_decode(text, text + length, type, &cps)) return false;
    uint32_t count = uint32_t(cps.size()), widest = 0;
    for (uint32_t cp : cps) widest = std::max(widest, cp);
    uint32_t unit = widest < 0x80 ? 1 : widest <= 0xFFFF ? 2 : 4;
    uint32_t node = series_alloc_units(count ? count : 1, unit);
    Series* s = node_series(node);
    uint8_t* at = s->data();
    for (uint32_t cp : cps) {
        string_put_unit(at, unit, cp);
        at += unit;
    }
    s->tail = s->head + count * unit;
    set_series(cell, type, node);
    return true;
}

// --- make and to

namespace {

bool is_list(const Cell* v) { return cell_is(v, TYPE_BLOCK) || cell_is(v, TYPE_PAREN) || cell_is(v, TYPE_HASH); }

void append_formed(Cell* out, const Cell* value) {
    GcRoot keep(*value);
    form_value(keep.get(), out, MoldArgs{}, INT_MAX);
}

// scheme "://" host [":" port] then "/" and the other parts, an issue! after "#" instead of "/".
void url_from_parts(const Cell* parts, Cell* out) {
    uint32_t head = series_clamped_head(parts);
    uint32_t n = cell_series(parts)->used() - head;
    if (n == 0) fire_with_type(ERR_SCRIPT_BAD_TO_ARG, TYPE_URL, parts);
    // Each part is read through the node again: forming allocates.
    auto part = [&](uint32_t i) { return cell_series(parts)->cells()[head + i]; };
    string_make(out, 16);
    Cell p = part(0);
    append_formed(out, &p);
    string_append_ascii(out, "://");
    uint32_t i = 1;
    if (n > 1) {
        p = part(1);
        append_formed(out, &p);
        i = 2;
        if (n > 2 && cell_is((p = part(2), &p), TYPE_INTEGER)) {
            string_append_ascii(out, ":");
            append_formed(out, &p);
            i = 3;
        }
    }
    for (uint32_t first = i; i < n; i++) {
        p = part(i);
        string_append_ascii(out, i == first ? "/" : cell_is(&p, TYPE_ISSUE) ? "#" : "/");
        append_formed(out, &p);
    }
    cell_set_type(out, TYPE_URL);
}

}  // namespace

// An escape that an edit forms or splits lies within one UTF-8 run (four escapes) of the units it touched.
constexpr uint32_t kEscapeRun = 11;

void url_settle(const Cell* url, uint32_t from, uint32_t to, uint32_t* index) {
    if (!cell_is(url, TYPE_URL)) return;
    uint32_t node = series_node(url);
    uint32_t used = node_series(node)->used();
    uint32_t start = from > kEscapeRun ? from - kEscapeRun : 0;
    uint32_t end = uint32_t(std::min<uint64_t>(used, uint64_t(to) + kEscapeRun));
    bool escape = false;
    for (uint32_t i = start; i < end && !escape; i++) escape = string_char_at(url, i) == '%';
    if (!escape) return;
    // The units [a, b) as UTF-8: the copy is made before anything changes the buffer.
    auto utf8 = [node](uint32_t a, uint32_t b) {
        GcRoot span;
        set_series(span.get(), TYPE_STRING, series_copy_range(node, a, b - a));
        return string_to_utf8(span.get());
    };
    std::string text = utf8(start, end);
    uint32_t after = 0;  // what the units from *index on decode to
    if (*index > start && *index < end) {
        std::string rest = utf8(*index, end);
        auto at = reinterpret_cast<const uint8_t*>(rest.data());
        std::vector<uint32_t> cps;
        if (!url_decode(at, at + rest.size(), TYPE_URL, &cps)) return;
        after = uint32_t(cps.size());
    }
    GcRoot decoded;
    if (!url_load_at(decoded.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), TYPE_URL)) return;
    uint32_t length = string_length(decoded.get());
    if (length == end - start) return;  // decoding only ever shortens the text
    series_remove_units(node, start, end - start);
    GcRoot target(*url);
    target->w1 = start;
    string_concatenate(target.get(), decoded.get(), -1, 0, false, JoinMode::insert);
    if (*index >= end) {
        *index -= end - start - length;
    } else if (*index > start) {
        *index = start + (length > after ? length - after : 0);
    }
}

namespace {

// A url! made from text reads its escapes as a loaded URL does (a kept delimiter's stays, any other is
// decoded), so that what it molds loads back the same: kept as "%41", it would mold as the "A" it loads as.
const Cell* url_from_text(Cell* proto, const Cell* made) {
    if (!cell_is(made, TYPE_URL) || string_find_char(made, '%') < 0) return made;
    std::string text = string_to_utf8(made);
    GcRoot out;
    if (!url_load_at(out.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), TYPE_URL)) return made;
    *proto = *out;
    return proto;
}

// The text-changing actions url! takes from string! (and file! from url!), each followed by url_settle.
void url_append(Cell* series, Cell* value, int part, bool only, int dup, bool append) {
    uint32_t before = cell_series(series)->used(), head = series_clamped_head(series);
    string_append(series, value, part, only, dup, append);
    uint32_t after = cell_series(series)->used(), from = append ? before : head;
    uint32_t index = uint32_t(series->w1);
    url_settle(series, from, from + (after > before ? after - before : 0), &index);
    series->w1 = index;
}

void url_change(Cell* series, Cell* value, int part, bool only, int dup) {
    uint32_t head = series_clamped_head(series);
    string_change(series, value, part, only, dup);
    uint32_t index = uint32_t(series->w1);
    url_settle(series, head, index, &index);
    series->w1 = index;
}

const Cell* url_poke(Cell* series, int index, Cell* value, Cell* index_cell) {
    GcRoot keep(*series);
    const Cell* result = g_types.get<ACT_POKE>(TYPE_STRING)(series, index, value, index_cell);
    uint32_t at = uint32_t(int64_t(series_index(keep.get())) + index - (index > 0 ? 1 : 0)), unused = 0;
    url_settle(keep.get(), at, at + 1, &unused);
    return result;
}

void url_remove(Cell* series, Cell* part, Cell* key) {
    g_types.get<ACT_REMOVE>(TYPE_STRING)(series, part, key);
    if (!cell_is(series, TYPE_URL)) return;  // remove/key found nothing
    uint32_t at = series_clamped_head(series), unused = 0;
    url_settle(series, at, at, &unused);
}

void url_reverse(Cell* series, Cell* part, Cell* skip) {
    uint32_t head = series_clamped_head(series), length = string_length(series), unused = 0;
    g_types.get<ACT_REVERSE>(TYPE_STRING)(series, part, skip);
    url_settle(series, head, head + length, &unused);
}

// What a take removes joins the text before it to the text after: at the head, or before it for a negative
// count; at the tail (/last) nothing follows.
// The series is kept apart: the result takes its argument's place.
void url_take(Cell* series, Cell* part, bool deep, bool last) {
    GcRoot keep(*series);
    uint32_t before = cell_series(series)->used(), at = series_clamped_head(series);
    g_types.get<ACT_TAKE>(TYPE_STRING)(series, part, deep, last);
    uint32_t now = cell_series(keep.get())->used(), taken = before > now ? before - now : 0, unused = 0;
    url_settle(keep.get(), at > taken ? at - taken : 0, at, &unused);
}

}  // namespace

const Cell* url_to(Cell* proto, Cell* spec, TypeId type) {
    if (type != TYPE_URL || !is_list(spec)) return url_from_text(proto, string_to(proto, spec, type));
    GcRoot parts(*spec), out;
    url_from_parts(parts.get(), out.get());
    *proto = *out;
    // The parts' text takes the escapes as text made into a url! does ("%41" in a part is an "A").
    return url_from_text(proto, proto);
}

const Cell* url_make(Cell* proto, Cell* spec, TypeId type) {
    if (type == TYPE_URL && is_list(spec)) return url_to(proto, spec, type);
    return url_from_text(proto, string_make_value(proto, spec, type));
}

// --- mold

namespace {

// The UTF-8 bytes from the head, each plain one as it is, an escape the URL kept as it stands, and any other
// byte as %XX; /part stops after that many characters written.
int url_mold(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    std::string encoded = url_encoded(string_to_utf8(value), false, true, true, args.part ? std::max(budget, 0) : -1);
    string_append_ascii(out, encoded.data(), encoded.size());
    int64_t written = int64_t(encoded.size());
    return int(int64_t(budget) - written < INT_MIN ? INT_MIN : int64_t(budget) - written);
}

}  // namespace

// --- eval-path: a new value of the URL's own type, its text joined to the element's with one "/" between.
// The URL read is left as it is.

const Cell* url_eval_path(Cell* url, const PathStep& step) {
    if (step.set_value) fire(ERR_SCRIPT_BAD_PATH_SET, step.element, step.set_value);
    GcRoot element(*step.element), text;
    if (cell_is(element.get(), TYPE_GET_WORD)) *element = *word_value_cell(element.get());
    string_make(text.get(), 16);
    form_value(element.get(), text.get(), MoldArgs{}, INT_MAX);
    Cell* result = stack_push_cell();
    uint32_t length = string_length(url);
    set_series(result, TYPE_STRING, series_copy_range(series_node(url), series_clamped_head(url), length));
    bool ends = length > 0 && string_char_at(result, length - 1) == '/';
    bool begins = string_length(text.get()) > 0 && string_char_at(text.get(), 0) == '/';
    if (ends && begins) {
        text->w1 = 1;
    } else if (!ends && !begins) {
        string_append_ascii(result, "/");
    }
    uint32_t joined = string_length(result), unused = 0;
    string_concatenate(result, text.get(), -1, 0, true, JoinMode::append);
    cell_set_type(result, cell_type(url));
    url_settle(result, length, joined + string_length(text.get()), &unused);
    return result;
}

// --- I/O: http and https through the HTTP client, other schemes through a port

namespace {

bool is_http(const Cell* url) {
    if (string_length(url) < 4) return false;
    uint32_t head = series_clamped_head(url);
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t c = string_char_at(url, head + i);
        if ((c | 0x20) != uint32_t("http"[i])) return false;
    }
    return true;
}

const Cell* http(const HttpRequest& request) {
    Cell* out = stack_push_cell();
    if (!g_io.http_request || !g_io.http_request(request, out)) fire(ERR_ACCESS_NO_CONNECT, request.url);
    return out;
}

// A port for the URL, from the spec that the library's url-parser/parse-url makes of a copy of it, in out
// (reachable).
void url_to_port(Cell* url, Cell* out) {
    Cell owner = word_load("url-parser"), name = word_load("parse-url");
    const Cell* object = context_global_value_cell(word_symbol(&owner));
    const Cell* parser = object && cell_is(object, TYPE_OBJECT) ? object_find_value(object, &name) : nullptr;
    if (!parser || !cell_is(parser, TYPE_FUNCTION)) fire(ERR_SCRIPT_INVALID_ARG, url);
    GcRoot fn(*parser), copy, spec;
    set_series(copy.get(), cell_type(url), series_copy_range(series_node(url), series_clamped_head(url), string_length(url)));
    port_call_function(fn.get(), &name, copy.get(), 1, spec.get());
    if (!cell_is(spec.get(), TYPE_OBJECT)) fire(ERR_SCRIPT_INVALID_ARG, url);
    // A scheme nobody registered is told with the URL as the user wrote it, not the parser's object.
    if (!port_scheme_known(spec.get())) fire(ERR_ACCESS_UNKNOWN_SCHEME, url);
    *out = *port_make(nullptr, spec.get(), TYPE_PORT);
}

const Cell* url_open(Cell* url, const OpenArgs& args) {
    Cell* port = stack_push_cell();
    url_to_port(url, port);
    port_open(port, args);
    return port;
}

const Cell* url_read(Cell* url, const IoArgs& args) {
    if (is_http(url)) {
        if (args.part || args.seek || args.as) fire(ERR_INTERNAL_NOT_DONE);
        Cell method = word_load("get");
        return http({&method, url, &g_none_value, &g_none_value, args.binary, args.lines, args.info});
    }
    Cell* port = stack_push_cell();
    url_to_port(url, port);
    return port_read(port, args);
}

// An HTTP write: a block gives the method, the headers and the body; any other value is the body of a POST.
const Cell* url_write(Cell* url, Cell* data, const IoArgs& args) {
    if (!is_http(url)) {
        Cell* port = stack_push_cell();
        url_to_port(url, port);
        return port_write(port, data, args);
    }
    if (args.seek || args.allow || args.as) fire(ERR_INTERNAL_NOT_DONE);
    Cell method = word_load("post");
    const Cell* headers = &g_none_value;
    const Cell* body = data;
    if (cell_is(data, TYPE_BLOCK)) {
        uint32_t head = series_clamped_head(data);
        uint32_t n = cell_series(data)->used() - head;
        const Cell* items = cell_series(data)->cells() + head;
        method = word_load("get");
        body = &g_none_value;
        if (n > 0) {
            if (!cell_is(&items[0], TYPE_WORD)) fire(ERR_SCRIPT_INVALID_ARG, &items[0]);
            method = items[0];
            if (n > 1) {
                if (!cell_is(&items[1], TYPE_BLOCK)) fire(ERR_SCRIPT_INVALID_ARG, &items[1]);
                headers = &items[1];
            }
            if (n > 2) body = &items[2];
        }
    }
    uint32_t t = cell_type(body);
    if (t != TYPE_NONE && t != TYPE_BLOCK && t != TYPE_STRING && t != TYPE_BINARY) fire(ERR_SCRIPT_INVALID_ARG, body);
    return http({&method, url, headers, body, args.binary, args.lines, args.info});
}

}  // namespace

void url_init(DatatypeRegistry& registry) {
    Registration r(TYPE_URL);
    r.own<ACT_MAKE>(url_make).own<ACT_TO>(url_to).own<ACT_MOLD>(url_mold).own<ACT_EVAL_PATH>(url_eval_path);
    r.own<ACT_OPEN>(url_open).own<ACT_READ>(url_read).own<ACT_WRITE>(url_write);
    r.own<ACT_APPEND>(url_append).own<ACT_INSERT>(url_append).own<ACT_CHANGE>(url_change).own<ACT_POKE>(url_poke);
    r.own<ACT_REMOVE>(url_remove).own<ACT_REVERSE>(url_reverse).own<ACT_TAKE>(url_take);
    for (Action a : {ACT_FORM, ACT_COMPARE, ACT_AT, ACT_BACK, ACT_CLEAR, ACT_COPY, ACT_FIND, ACT_HEAD, ACT_HEAD_Q,
                     ACT_INDEX_Q, ACT_LENGTH_Q, ACT_MOVE, ACT_NEXT, ACT_PICK, ACT_SELECT, ACT_SKIP, ACT_SWAP,
                     ACT_TAIL, ACT_TAIL_Q, ACT_MODIFY}) {
        r.inherit(a);
    }
    registry.register_datatype(r);
}

}  // namespace zol
