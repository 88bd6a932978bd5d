// The base library's routine entries, each reading its arguments at the current argument base as its spec
// shaped them and leaving its result in the base cell.
#include "library/routines.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/eval.h"
#include "interpreter/lexer/lexer.h"
#include "runtime/values/routines.h"
#include "interpreter/trace.h"
#include "io/clipboard.h"
#include "io/files.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/hash.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/money.h"
#include "runtime/scan_number.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/time.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/stack.h"
#include "runtime/datatypes/error.h"
#include "runtime/system.h"
#include "runtime/unicode.h"
#include "runtime/values/backtrace.h"
#include "runtime/values/arguments.h"
#include "runtime/values/mold.h"
#include "runtime/values/system_object.h"

namespace zol {

namespace {

inline int32_t routine_data(const Cell* routine) { return cell_int(function_info(routine, FN_INFO_OWNER)); }

// The value of the word that follows the entry's name in the routine's body, or null.
const Cell* body_word_value(const Cell* routine) {
    const Cell* body = function_info(routine, FN_INFO_BODY);
    if (!cell_is(body, TYPE_BLOCK)) return nullptr;
    uint32_t at = series_index(body) + 1;
    if (at >= cell_series(body)->used()) return nullptr;
    const Cell* word = cell_series(body)->cells() + at;
    return cell_is(word, TYPE_WORD) && word_context(word) ? word_value_cell(word) : nullptr;
}

// --- type predicates

// The datatype id is the routine's data: one comparison, no parent type counts.
void datatype_predicate(const Cell* routine) { logic_set_result(cell_type(arg(0)) == uint32_t(routine_data(routine))); }

// The typeset is the current value of the word in the body; a word that holds no typeset answers false.
void typeset_predicate(const Cell* routine) {
    const Cell* set = body_word_value(routine);
    logic_set_result(set && cell_is(set, TYPE_TYPESET) && typeset_has(set, cell_type(arg(0))));
}

// --- setters that tell no owner

void set_quiet(const Cell*) {
    Cell* word = arg_in(0, FAMILY_ALL_WORD);
    if (!word_context(word)) fire(ERR_SCRIPT_NOT_DEFINED, word);
    context_set_word_value(word, arg(1), word_context(word), false);
    *word = *arg(1);
}

void set_slot_quiet(const Cell*) {
    Cell* series = arg_in(0, FAMILY_ANY_BLOCK);
    if (cell_is(series, TYPE_HASH)) fire_expect_arg(series, 0);
    Series* s = cell_series(series);
    if (series_index(series) < s->used()) series_cells_to_write(s)[series_index(series)] = *arg(1);
    set_none(arg(0));
}

// --- the process's current directory (the local form of a path is the path itself)

void get_current_dir(const Cell*) {
    refuse_while_building_image("get-current-dir");
    std::string dir = platform::get_current_dir();
    // A deleted current directory has no name: "./" still names it, where "/" would name the root.
    if (dir.empty()) dir.assign(1, '.');
    if (dir.back() != '/') dir += '/';
    string_make(arg(0), uint32_t(dir.size()));
    file_append_local_name(arg(0), dir.data(), dir.size());
}

void set_current_dir(const Cell*) {
    std::string path = io::local_path(arg_of(0, TYPE_FILE));
    if (path.empty() || !platform::set_current_dir(path)) fire(ERR_ACCESS_CANNOT_OPEN, arg(0));
    set_none(arg(0));
}

// --- files and standard output

void exists_q(const Cell*) {
    platform::PathInfo info;
    logic_set_result(platform::path_info(io::local_path(arg_of(0, TYPE_FILE)), &info));
}

// One directory, its parent already there.
void create_dir(const Cell*) {
    if (!platform::make_directory(io::local_path(arg_of(0, TYPE_FILE)))) fire(ERR_ACCESS_NO_CREATE, arg(0));
    set_none(arg(0));
}

// The value's bytes as write gives them to a file: a string's text, a binary's bytes, any other value molded.
void write_stdout(const Cell*) {
    std::string bytes = io::value_to_write_bytes(arg(0), -1, false);
    console_write_utf8(bytes.data(), bytes.size());
    set_none(arg(0));
}

// --- the process

// Ends the process with the status, of which the shell sees the low 8 bits. No frame unwinds and no language
// code runs; the writers keep nothing back (each print is written out before it returns), so nothing is lost.
void quit_return(const Cell*) { runtime_exit(arg_integer(0)); }

// --- shifts: the native shift, with its arguments already in place and /left or /logical given
void shift_with(int left, int logical) {
    int32_t refinements[2] = {left ? 2 : -1, logical ? 2 : -1};
    g_natives[NAT_SHIFT - 1](refinements);
}
void shift_right(const Cell*) { shift_with(0, 0); }
void shift_left(const Cell*) { shift_with(1, 0); }
void shift_logical(const Cell*) { shift_with(0, 1); }

// --- tuples from integer components

// The first negative component, in argument order, is refused.
void refuse_negative(int count) {
    for (int i = 0; i < count; i++) {
        if (arg_integer(i) < 0) fire(ERR_SCRIPT_INVALID_ARG, arg(i));
    }
}

// Each component is taken modulo 256.
void as_color(const Cell*) {
    refuse_negative(3);
    uint8_t bytes[3];
    for (int i = 0; i < 3; i++) bytes[i] = uint8_t(arg_integer(i));
    tuple_make_at(arg(0), bytes, 3);
}

// The components overlap as bytes of one 32-bit word, the first lowest: one of 256 or more spills its higher
// bits into the bytes after it (and past the last byte, out).
void as_ipv4(const Cell*) {
    refuse_negative(4);
    uint32_t word = 0;
    for (int i = 0; i < 4; i++) word |= uint32_t(arg_integer(i)) << (8 * i);
    uint8_t bytes[4];
    for (int i = 0; i < 4; i++) bytes[i] = uint8_t(word >> (8 * i));
    tuple_make_at(arg(0), bytes, 4);
}

// The local zone's offset at the date's own instant, so that a date in summer takes the summer offset
// whatever the season now.
void local_zone_at(const Cell*) {
    int64_t at = date_to_epoch_seconds(arg(0));
    time_make_at(arg(0), 60.0 * platform::local_zone_minutes_at(at));
}

// --- text

// Characters of UTF-8 from start's position up to pos's index, both read in start's buffer; an index past
// start's tail counts up to the tail (pos may belong to another, longer series).
void count_chars(const Cell*) {
    Series* s = cell_series(arg_of(0, TYPE_BINARY));
    uint32_t from = series_index(arg(0)), to = series_index(arg_of(1, TYPE_BINARY));
    if (to > s->used()) to = s->used();
    uint32_t count = from < to ? utf8_count_chars(s->head_ptr() + from, s->head_ptr() + to) : 0;
    set_integer(arg(0), int32_t(count));
}

// --- text: the inner work of split and replace, which stay functions of the library

// split: the pieces of the text at the series' head, cut at each delimiter.
void split_text(const Cell*) {
    GcRoot pieces;
    string_split(arg(0), arg(1), pieces.get());
    *arg(0) = *pieces;
}

// Where the needle next matches the text from `from` on (end when nowhere), bytes compared as they are, or
// with the case of ASCII letters ignored (lower: the needle in lower case, all ASCII).
size_t find_bytes(const uint8_t* text, size_t from, size_t end, const uint8_t* needle, size_t n, bool fold) {
    if (n > end || from > end - n) return end;
    size_t last = end - n;
    if (!fold) {
        for (size_t at = from; at <= last;) {
            const void* hit = std::memchr(text + at, needle[0], last - at + 1);
            if (!hit) return end;
            at = size_t(static_cast<const uint8_t*>(hit) - text);
            if (std::memcmp(text + at + 1, needle + 1, n - 1) == 0) return at;
            at++;
        }
        return end;
    }
    auto lower = [](uint8_t c) { return unsigned(c - 'A') < 26u ? uint8_t(c | 0x20) : c; };
    for (size_t at = from; at <= last; at++) {
        size_t i = 0;
        while (i < n && lower(text[at + i]) == needle[i]) i++;
        if (i == n) return at;
    }
    return end;
}

struct ByteRun {
    const uint8_t* at;
    size_t length;
};

// The text of buffer from read to stop (a match of the needle at read) written from write on with each match
// of the needle replaced by with; the result's end. Write never passes read: a longer replacement's caller
// has moved the text ahead by what the replacements add.
size_t rewrite_matches(uint8_t* buffer, size_t read, size_t write, size_t stop, ByteRun needle, ByteRun with, bool fold) {
    while (read < stop) {
        std::memcpy(buffer + write, with.at, with.length);
        write += with.length;
        read += needle.length;
        size_t next = find_bytes(buffer, read, stop, needle.at, needle.length, fold);
        std::memmove(buffer + write, buffer + read, next - read);
        write += next - read;
        read = next;
    }
    return write;
}

// Whether replace/all of the pattern by the value in the series may be made by rewriting its text at once, as
// the find and change loop would leave it: text of any kind (the pattern already formed, as replace forms it)
// replaced by text that change adds as it stands (a tag! adds its brackets). A url!'s change decodes an escape
// it forms, which later searches then see: a url! takes the loop unless no escape is in any of the three.
bool text_rebuildable(const Cell* series, const Cell* pattern, const Cell* value) {
    if (!type_in(FAMILY_ANY_STRING, cell_type(series)) || !type_in(FAMILY_ANY_STRING, cell_type(pattern))) return false;
    if (!type_in(FAMILY_ANY_STRING, cell_type(value)) || cell_is(value, TYPE_TAG) || cell_is(pattern, TYPE_TAG)) {
        return false;
    }
    if (cell_is(series, TYPE_URL)) {
        for (const Cell* text : {series, pattern, value}) {
            Cell whole = *text;
            whole.w1 = 0;
            if (string_find_char(&whole, '%') >= 0) return false;
        }
    }
    return true;
}

// replace/all of text in a string of bytes no owner watches, by a string of bytes: the text after the series'
// position rebuilt in place in one pass, each match left to right replaced, the new text never searched again,
// as the find and change loop does. A replacement no longer than the pattern is written over the text as it is
// read; a longer one first moves the text to the end of the buffer grown once to the result's size, and the
// result is written from the front, never catching up with what is still to read. Case is ignored by folding
// ASCII letters, for a pattern all ASCII: no other byte folds into one of them. False, having done nothing,
// for any other case.
bool replace_bytes_plainly(const Cell* series, const Cell* pattern, const Cell* value, bool case_sensitive) {
    if (!text_rebuildable(series, pattern, value) || g_types.get<ACT_FIND>(cell_type(series)) != g_types.get<ACT_FIND>(TYPE_STRING)) {
        return false;
    }
    Series* s = cell_series(series);
    Series* p = cell_series(pattern);
    Series* v = cell_series(value);
    uint32_t node = series_node(series);
    if (s->unit() != 1 || p->unit() != 1 || v->unit() != 1 || (s->flags & SER_OWNED)) return false;
    if (series_node(pattern) == node || series_node(value) == node) return false;
    // A loop that follows a series' edits (remove-each) needs them told one by one, as the general way makes
    // them: the rewrite in place tells nothing.
    if (g_series_watches) return false;
    uint32_t pat_at = series_clamped_head(pattern), val_at = series_clamped_head(value);
    size_t n = p->used() - pat_at, w = v->used() - val_at;
    if (n == 0) return false;
    // The pattern, in lower case when case is ignored: short ones (the usual) on the machine stack.
    uint8_t small[64];
    std::string large;
    const uint8_t* needle = p->head_ptr() + pat_at;
    if (!case_sensitive) {
        uint8_t* folded = small;
        if (n > sizeof small) {
            large.resize(n);
            folded = reinterpret_cast<uint8_t*>(large.data());
        }
        for (size_t i = 0; i < n; i++) {
            uint8_t c = needle[i];
            if (c > 0x7F) return false;
            folded[i] = unsigned(c - 'A') < 26u ? uint8_t(c | 0x20) : c;
        }
        needle = folded;
    }
    uint32_t at = series_clamped_head(series);
    size_t end = s->used();
    const uint8_t* text = s->head_ptr();
    size_t found = find_bytes(text, at, end, needle, n, !case_sensitive);
    if (found == end) return true;
    if (w <= n) {
        uint8_t* buffer = series_units_to_write(s);
        size_t write = rewrite_matches(buffer, found, found, end, {needle, n}, {v->head_ptr() + val_at, w}, !case_sensitive);
        series_cut_tail(node, uint32_t(write));
        return true;
    }
    size_t count = 0;
    for (size_t f = found; f < end; f = find_bytes(text, f + n, end, needle, n, !case_sensitive)) count++;
    uint64_t shift = uint64_t(count) * (w - n);
    if (uint64_t(end) + shift > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    series_reserve_tail(node, shift);  // may move the buffer and collect: every pointer is read again
    s = cell_series(series);
    uint8_t* buffer = series_units_to_write(s);
    const uint8_t* with = cell_series(value)->head_ptr() + val_at;
    if (case_sensitive) needle = cell_series(pattern)->head_ptr() + pat_at;
    // The text from the first match on goes to the buffer's end; the result is written from the first match.
    std::memmove(buffer + found + shift, buffer + found, end - found);
    rewrite_matches(buffer, found + shift, found, end + shift, {needle, n}, {with, w}, !case_sensitive);
    return true;
}

// Where the series' find action finds the pattern (size units long) from the series' index on, each search
// resuming just past the last match, as a find and change loop resumes just past what it wrote. What the action
// leaves on the stack is taken back each time: the matches may be many.
std::vector<uint32_t> match_places(const Cell* series, const Cell* pattern, uint32_t size, bool case_sensitive) {
    auto find = g_types.get<ACT_FIND>(cell_type(series));
    FindArgs args;
    args.case_sensitive = case_sensitive;
    std::vector<uint32_t> matches;
    GcRoot seek(*series);
    for (;;) {
        Cell* top = g_args.top;
        const Cell* found = find(seek.get(), const_cast<Cell*>(pattern), args);
        bool none = cell_is(found, TYPE_NONE);
        uint32_t at = none ? 0 : series_index(found);
        g_args.top = top;
        if (none) break;
        matches.push_back(at);
        seek->w1 = at + size;
    }
    return matches;
}

// replace/all in text of any kind and width that no owner watches, by text: the matches are found first in
// the text as it stands (each search resuming just past the last match, as the find and change loop resumes
// just past what it wrote, which is never searched again), then the text from the first match on is written
// once. Changing each match where it stood moved the rest of the text along once per match. False, having done
// nothing, for any other case.
bool replace_text_rebuilt(const Cell* series, const Cell* pattern, const Cell* value, bool case_sensitive) {
    if (!text_rebuildable(series, pattern, value)) return false;
    uint32_t node = series_node(series);
    if ((cell_series(series)->flags & SER_OWNED) || g_series_watches) return false;
    if (series_node(pattern) == node || series_node(value) == node) return false;
    uint32_t size = string_length(pattern);
    if (size == 0) return false;
    std::vector<uint32_t> matches = match_places(series, pattern, size, case_sensitive);
    GcRoot piece, text;
    if (matches.empty()) return true;
    uint32_t end = cell_series(series)->used();
    string_make(text.get(), 16);
    *piece = *series;
    uint32_t from = matches[0];
    for (uint32_t at : matches) {
        piece->w1 = from;
        if (at > from) string_concatenate(text.get(), piece.get(), int32_t(at - from), 0, false, JoinMode::append);
        string_concatenate(text.get(), value, -1, 0, false, JoinMode::append);
        from = at + size;
    }
    piece->w1 = from;
    if (end > from) string_concatenate(text.get(), piece.get(), int32_t(end - from), 0, false, JoinMode::append);
    // The width and room first: memory running out once the text is cut would lose it from its first match on.
    uint32_t unit = string_widen_to(node, cell_series(text.get())->unit())->unit();
    uint64_t total = uint64_t(matches[0]) + cell_series(text.get())->used();
    if (total > end) series_reserve_cells(node, ((total - end) * unit + sizeof(Cell) - 1) / sizeof(Cell));
    series_cut_tail(node, matches[0]);
    GcRoot whole(*series);
    string_concatenate(whole.get(), text.get(), -1, 0, false, JoinMode::append);
    return true;
}

// replace/all in a list of any kind (block!, paren!, path, hash!) that no owner watches, without /deep, of a
// value that is no function and no series sharing the list's buffer: as replace_text_rebuilt, the matches are
// found first, each search resuming just past the last match, then the list from the first match on is written
// once, the value's cells added by the append action as change adds them. A hash! is searched and written as
// the block it is, then indexed once: its index would be kept for each change, and a value met many times
// makes a duplicate chain that each search and each change walks whole. False, having done nothing, for any
// other case.
bool replace_cells_rebuilt(const Cell* series, const Cell* pattern, const Cell* value, bool case_sensitive) {
    if (!type_in(FAMILY_ANY_BLOCK, cell_type(series)) || type_in(FAMILY_ANY_FUNCTION, cell_type(value)) ||
        cell_is(pattern, TYPE_BITSET)) {
        return false;
    }
    uint32_t node = series_node(series);
    if ((cell_series(series)->flags & SER_OWNED) || g_series_watches) return false;
    for (const Cell* v : {pattern, value}) {
        if (type_in(FAMILY_SERIES, cell_type(v)) && !cell_is(v, TYPE_IMAGE) && series_node(v) == node) return false;
    }
    // A list's pattern list is a run replaced whole; a path's is found as a run, and one cell of it replaced.
    bool many = type_in(FAMILY_ANY_LIST, cell_type(series)) && type_in(FAMILY_ANY_LIST, cell_type(pattern));
    uint32_t size = many ? block_rs_length(pattern) : 1;
    if (size == 0) return false;
    auto append = g_types.get<ACT_APPEND>(TYPE_BLOCK);
    GcRoot cells, item(*value), list(*series);
    cell_set_type(list.get(), TYPE_BLOCK);
    list->w3 = 0;
    std::vector<uint32_t> matches = match_places(list.get(), pattern, size, case_sensitive);
    if (matches.empty()) return true;
    uint32_t end = cell_series(series)->used();
    block_make_at(cells.get(), int64_t(end) - matches[0]);
    uint32_t from = matches[0];
    for (uint32_t at : matches) {
        for (uint32_t i = from; i < at; i++) block_rs_append(cells.get(), block_rs_abs_at(series, i));
        append(cells.get(), item.get(), -1, false, 1, true);
        from = at + size;
    }
    for (uint32_t i = from; i < end; i++) block_rs_append(cells.get(), block_rs_abs_at(series, i));
    // The room first: memory running out once the list is cut would lose everything from its first match on.
    uint64_t total = uint64_t(matches[0]) + cell_series(cells.get())->used();
    if (total > end) series_reserve_cells(node, total - end);
    block_rs_clear_from(list.get(), matches[0]);
    cells->w1 = 0;
    block_rs_append_block(list.get(), cells.get());
    if (cell_is(series, TYPE_HASH)) hash_upkeep(series, HashEdit::rebuilt, 0, 0);
    return true;
}

// replace/all in a binary! that no owner watches of bytes (a binary!, or text as its UTF-8, formed as replace
// forms it) or of one byte (an integer! or char! found as find finds it) by a binary!: as replace_text_rebuilt,
// the matches are found first, then the bytes from the first match on are written once. False, having done
// nothing, for any other case.
bool replace_binary_rebuilt(const Cell* series, const Cell* pattern, const Cell* value, bool case_sensitive) {
    if (!cell_is(series, TYPE_BINARY) || !cell_is(value, TYPE_BINARY)) return false;
    bool unit = cell_is(pattern, TYPE_INTEGER) || cell_is(pattern, TYPE_CHAR);
    if (!unit && !cell_is(pattern, TYPE_BINARY) && !type_in(FAMILY_ANY_STRING, cell_type(pattern))) return false;
    uint32_t node = series_node(series);
    if ((cell_series(series)->flags & SER_OWNED) || g_series_watches) return false;
    if (series_node(value) == node || (!unit && series_node(pattern) == node)) return false;
    GcRoot bytes(*pattern);
    if (!unit && !cell_is(pattern, TYPE_BINARY)) {
        GcRoot text;
        string_make(text.get());
        form_value(pattern, text.get(), MoldArgs{}, INT_MAX);
        std::string utf8 = string_to_utf8(text.get());
        binary_load_at(bytes.get(), reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    }
    uint32_t size = 1;
    if (!unit) binary_head(bytes.get(), &size);
    if (size == 0) return false;
    std::vector<uint32_t> matches = match_places(series, bytes.get(), size, case_sensitive);
    if (matches.empty()) return true;
    uint32_t with_length = 0;
    const uint8_t* with = binary_head(value, &with_length);
    std::string written(with, with + with_length);
    const uint8_t* text = cell_series(series)->head_ptr();
    uint32_t end = cell_series(series)->used();
    std::string out;
    uint32_t from = matches[0];
    for (uint32_t at : matches) {
        out.append(text + from, text + at);
        out += written;
        from = at + size;
    }
    out.append(text + from, text + end);
    // The room first: memory running out once the bytes are cut would lose them from the first match on.
    uint64_t total = uint64_t(matches[0]) + out.size();
    if (total > end) series_reserve_cells(node, (total - end + sizeof(Cell) - 1) / sizeof(Cell));
    series_cut_tail(node, matches[0]);
    binary_append(series, reinterpret_cast<const uint8_t*>(out.data()), out.size());
    return true;
}

// Declared here, defined with load's routine below.
void hand_to_general_way(const Cell* routine, uint32_t count, const Cell* name);
uint32_t g_sym_replace = 0;

// replace-text series pattern value all deep case: replace's cells. Its commonest case in one call: text in a
// string-family series replaced by a value that is no function (the pattern formed when it is no text, as
// _replace forms it), with find and change as _replace calls them, so an owner of the series hears of each
// change; the answer is the series. Any other case (a rule or bitset pattern, a function's value, a series of
// another kind) is _replace's.
void replace_text(const Cell* routine) {
    GcRoot series(*arg(0)), pattern(*arg(1)), value(*arg(2)), seek;
    bool all = cell_true(arg(3)), case_sensitive = cell_true(arg(5));
    uint32_t st = cell_type(series.get()), pt = cell_type(pattern.get());
    auto find = g_types.get<ACT_FIND>(st);
    auto change = g_types.get<ACT_CHANGE>(st);
    if (all && !cell_true(arg(4)) && (replace_cells_rebuilt(series.get(), pattern.get(), value.get(), case_sensitive) ||
                                       replace_binary_rebuilt(series.get(), pattern.get(), value.get(), case_sensitive))) {
        *arg(0) = *series;
        return;
    }
    if (!type_in(FAMILY_ANY_STRING, st) || !find || !change || pt == TYPE_BLOCK || pt == TYPE_BITSET ||
        type_in(FAMILY_ANY_FUNCTION, cell_type(value.get()))) {
        Cell name;
        word_make_at(g_sym_replace, &name);
        hand_to_general_way(routine, 6, &name);
        return;
    }
    if (pt == TYPE_TAG || !type_in(FAMILY_ANY_STRING, pt)) {
        GcRoot text;
        string_make(text.get());
        form_value(pattern.get(), text.get(), MoldArgs{}, INT_MAX);
        *pattern = *text;
    }
    *arg(0) = *series;
    if (all) {
        // A value that change adds as its formed text (a char! its code point, a tag! with its brackets, a
        // number, a word...) is rewritten as that text.
        GcRoot text(*value);
        uint32_t vt = cell_type(value.get());
        if (vt == TYPE_TAG || type_in(FAMILY_SCALAR | FAMILY_ALL_WORD, vt) || vt == TYPE_NONE || vt == TYPE_LOGIC) {
            string_make(text.get());
            form_value(value.get(), text.get(), MoldArgs{}, INT_MAX);
        }
        if (replace_bytes_plainly(series.get(), pattern.get(), text.get(), case_sensitive) ||
            replace_text_rebuilt(series.get(), pattern.get(), text.get(), case_sensitive)) {
            return;
        }
    }
    uint32_t size = string_length(pattern.get());
    if (size > 0) {
        FindArgs args;
        args.case_sensitive = case_sensitive;
        *seek = *series;
        try {
            for (;;) {
                if (cell_is(find(seek.get(), pattern.get(), args), TYPE_NONE)) break;
                change(seek.get(), value.get(), int(size), false, 1);
                if (!all) break;
            }
        } catch (const PendingUnwind&) {
            return;  // an owner's handler asked for an exit: it stays pending for the caller
        }
    }
    *arg(0) = *series;
}

// rejoin's commonest join: string!s in bytes, and ASCII chars, made into one buffer of the result's size at once
// (the copy and appends of the way below grow it piece by piece). False, having made nothing, for any other
// block.
bool join_bytes(const Cell* block, Cell* out) {
    const Series* b = cell_series(block);
    uint32_t start = series_index(block), end = b->used();
    if (start >= end || !cell_is(b->cells() + start, TYPE_STRING)) return false;
    uint64_t total = 0;
    for (uint32_t i = start; i < end; i++) {
        const Cell* v = b->cells() + i;
        if (cell_is(v, TYPE_CHAR) && cell_char(v) < 0x80) {
            total++;
            continue;
        }
        if (!cell_is(v, TYPE_STRING) || cell_series(v)->unit() != 1) return false;
        total += cell_series(v)->used() - std::min(series_index(v), cell_series(v)->used());
    }
    if (total >= MAX_BUFFER_SIZE) return false;
    uint32_t node = series_alloc(total, 1);  // may collect: the block, in the frame, keeps the pieces
    b = cell_series(block);
    uint8_t* to = node_series(node)->head_ptr();
    for (uint32_t i = start; i < end; i++) {
        const Cell* v = b->cells() + i;
        if (cell_is(v, TYPE_CHAR)) {
            *to++ = uint8_t(cell_char(v));
            continue;
        }
        Series* s = cell_series(v);
        uint32_t at = std::min(series_index(v), s->used());
        std::memcpy(to, s->head_ptr() + at, s->used() - at);
        to += s->used() - at;
    }
    Series* joined = node_series(node);
    joined->tail = joined->head + uint32_t(total);
    set_series(out, TYPE_STRING, node);
    return true;
}

uint32_t g_sym_reduce = 0, g_sym_append = 0, g_sym_series = 0;

// rejoin block: the block reduced (by the native reduce, in a frame of its own, as the body `reduce block`
// would call it), then the rest of its values appended to a copy of the first, which is formed into a string when
// it is no series, by the copy, form and append actions. An empty block is its own result. Any other reduced
// block is the routine's own, named by nothing once joined: its buffer goes back at once rather than waiting
// for a collection, as a rejoin in a loop would otherwise leave one for each turn.
void rejoin_values(const Cell*) {
    GcRoot block(*arg_block(0));
    stack_keep_result();
    mark_frame(g_sym_reduce, g_global_context, KH_CALL);
    stack_push(block.get());
    int32_t no_into[1] = {-1};
    g_natives[NAT_REDUCE - 1](no_into);
    if (unwind_pending()) return;
    unwind_frame_return();
    *block = *arg(0);
    if (series_index(block.get()) >= cell_series(block.get())->used()) return;
    if (GcRoot joined; join_bytes(block.get(), joined.get())) {
        *arg(0) = *joined;
        series_free_heap(series_node(block.get()));
        return;
    }
    GcRoot first(cell_series(block.get())->cells()[series_index(block.get())]), joined;
    uint32_t type = cell_type(first.get());
    if (type_in(FAMILY_SERIES, type)) {
        *joined = *g_types.get<ACT_COPY>(type)(first.get(), joined.get(), nullptr, false, nullptr);
    } else {
        string_make(joined.get());
        form_value(first.get(), joined.get(), MoldArgs{}, INT_MAX);
    }
    if (cell_is(joined.get(), TYPE_STRING)) {
        // What append of the rest block would add, a value at a time: a string, char or integer as itself
        // (append's own short ways), anything else formed, without the block's whole text formed aside first.
        for (uint32_t i = series_index(block.get()) + 1; i < cell_series(block.get())->used(); i++) {
            Cell value = cell_series(block.get())->cells()[i];  // the block keeps what it refers to alive
            if (cell_is(&value, TYPE_STRING) || cell_is(&value, TYPE_CHAR) || cell_is(&value, TYPE_INTEGER)) {
                string_append(joined.get(), &value, -1, false, 1, true);
            } else {
                form_value(&value, joined.get(), MoldArgs{}, INT_MAX);
            }
        }
    } else {
        // A series append does not take (an image, a ref) has no append slot: refused as append refuses it.
        auto append = g_types.get<ACT_APPEND>(cell_type(joined.get()));
        if (!append) {
            Cell call, datatype, argument;
            word_make_at(g_sym_append, &call);
            set_datatype(&datatype, cell_type(joined.get()));
            word_make_at(g_sym_series, &argument);
            fire(ERR_SCRIPT_EXPECT_ARG, &call, &datatype, &argument);
        }
        GcRoot rest(*block);
        series_set_index(rest.get(), series_index(block.get()) + 1);
        append(joined.get(), rest.get(), -1, false, 1, true);
    }
    series_set_index(joined.get(), 0);
    *arg(0) = *joined;
    series_free_heap(series_node(block.get()));
}

// pad str n left with c: the whole of pad, whose body would be
//   unless string? str [str: form str]
//   if n > length? str [insert/dup either left [str] [tail str] any [c #" "] n - length? str]
//   str
// a value of no string! formed into a new string, the padding inserted by the insert action at its position
// (left) or its tail, and the string the answer, at its position.
void pad_text(const Cell*) {
    GcRoot str(*arg(0));
    if (!cell_is(str.get(), TYPE_STRING)) {
        string_make(str.get());
        form_value(arg(0), str.get(), MoldArgs{}, INT_MAX);
    }
    int32_t n = arg_integer(1);
    uint32_t length = string_length(str.get());
    if (n > 0 && uint32_t(n) > length) {
        Cell at = *str;
        if (!cell_true(arg(2))) series_set_index(&at, cell_series(&at)->used());
        Cell fill;
        set_char(&fill, cell_is(arg(4), TYPE_CHAR) ? cell_char(arg(4)) : ' ');
        g_types.get<ACT_INSERT>(TYPE_STRING)(&at, &fill, -1, false, int(uint32_t(n) - length), false);
    }
    *arg(0) = *str;
}

// --- load of text alone, its commonest call (a field, an amount), without the body's choices

namespace {

// An amount alone ("$1234.50", "-$0.5"), as a report loads its fields: one money token, whose value the
// lexer would take from scan_money as well, made without the lexer's block. Its text holds nothing but a
// leading "-", "$", digits, "." and "'", so it is one token; false (nothing done) for any other text, and
// for an amount scan_money refuses, whose error the lexer gives.
bool load_amount(const Cell* source, int64_t count) {
    if (!cell_is(source, TYPE_STRING) || count < 2 || count > 40) return false;
    Series* s = cell_series(source);
    if (s->unit() != 1) return false;
    const uint8_t* p = s->head_ptr() + series_index(source);
    int64_t i = p[0] == '-' ? 1 : 0;
    if (p[i] != '$') return false;
    for (int64_t k = i + 1; k < count; k++) {
        uint8_t c = p[k];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '\'')) return false;
    }
    Cell value{};
    int error;
    scan_money(p, size_t(count), 1, &value, &error);
    if (error != SCAN_OK) return false;
    *arg(0) = value;
    return true;
}

}  // namespace

// The routine's function of the language, the value of the word after its entry's name in its body, for the
// ways its entry leaves to the language; not-defined when that word names no function.
Cell general_way(const Cell* routine) {
    const Cell* fn = body_word_value(routine);
    if (!fn || !type_in(FAMILY_ANY_FUNCTION, cell_type(fn))) {
        const Cell* body = function_info(routine, FN_INFO_BODY);
        fire(ERR_SCRIPT_NOT_DEFINED, cell_series(body)->cells() + series_index(body) + 1);
    }
    return *fn;
}

// The routine's cells, 0 to count - 1, handed to its function of the language (general_way), whose answer
// becomes the routine's.
void hand_to_general_way(const Cell* routine, uint32_t count, const Cell* name) {
    GcRoot fn(general_way(routine));
    interp_call(fn.get(), arg(0), count, name, 0);
    if (unwind_pending()) return;
    *arg(0) = *stack_top();
}

uint32_t g_sym_load = 0;

// load-text source header all trap next position part length into out as type: load's cells. A string! or
// binary! asked for nothing but its values (no refinement that changes the way: /all only shapes the answer),
// with no pre-load function to hand it to first, is what transcode gives for the text (a binary read past a
// byte order mark), the one value alone when there is one and /all is not asked for. Anything else is
// _load's.
void load_text(const Cell* routine) {
    enum { SOURCE, HEADER, ALL, TRAP, NEXT, POSITION, PART, LENGTH, INTO, OUT, AS, TYPE, CELLS };
    bool plain = cell_is(arg(SOURCE), TYPE_STRING) || cell_is(arg(SOURCE), TYPE_BINARY);
    for (int i : {TYPE, PART, INTO, TRAP, NEXT}) plain = plain && !cell_true(arg(i));
    if (plain) {
        const Cell* pre_load = system_get(SYS_LEXER_PRE_LOAD);
        plain = pre_load && !type_in(FAMILY_ANY_FUNCTION, cell_type(pre_load));
    }
    if (!plain) {
        // _load goes on with load's own call, unnamed: the user called load once.
        Cell name;
        word_make_at(g_sym_anon, &name);
        hand_to_general_way(routine, CELLS, &name);
        return;
    }
    GcRoot source(*arg(SOURCE)), values;
    bool all = cell_true(arg(ALL));
    series_set_index(source.get(), series_clamped_head(source.get()));
    int64_t count = int64_t(series_buffer_length(source.get())) - series_index(source.get());
    if (cell_is(source.get(), TYPE_BINARY) && count >= 3) {
        const uint8_t* p = series_unit_at(source.get(), series_index(source.get()));
        if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            series_set_index(source.get(), series_index(source.get()) + 3);
            count -= 3;
        }
    }
    if (!all && load_amount(source.get(), count)) return;
    load_source(values.get(), source.get(), int32_t(std::min<int64_t>(count, INT32_MAX)), LexOptions{});
    const Series* s = cell_series(values.get());
    if (!all && s->used() == series_index(values.get()) + 1) {
        *arg(0) = s->cells()[series_index(values.get())];
    } else {
        *arg(0) = *values;
    }
}

// empty?: none, or a series at its tail or a map without pairs (what zero? of length? says of those).
void empty_data_q(const Cell*) {
    const Cell* data = arg(0);
    if (cell_is(data, TYPE_NONE)) {
        logic_set_result(true);
        return;
    }
    // Text, the commonest: at or past its tail (what the series' length? says) without the action's call.
    if (type_in(FAMILY_ANY_STRING, cell_type(data))) {
        logic_set_result(series_index(data) >= cell_series(data)->used());
        return;
    }
    auto length = g_types.get<ACT_LENGTH_Q>(cell_type(data));
    if (!length) fire_expect_arg(data, 0);
    logic_set_result(length(data) == 0);
}

// --- the stacks, counted in cells from the argument stack's bottom

void stack_size_q(const Cell*) { set_integer(arg(0), int32_t(g_args.top - g_args.start)); }
void frame_index_q(const Cell*) { set_integer(arg(0), int32_t(g_args.base - g_args.start)); }

// A copy of the cell at a position from 1; the top cell, at the stack's size, is this call's own argument.
void pick_stack(const Cell*) {
    int32_t at = arg_integer(0);
    if (at > 0 && at < g_args.top - g_args.start) {
        *arg(0) = *stack_cell(uint32_t(at));
    } else {
        set_none(arg(0));
    }
}

// The block is the argument's cell, which the stack roots while the block grows.
void collect_calls(const Cell*) {
    stack_collect_calls(arg_block(0));
    set_none(arg(0));
}

// --- state of the interpreter and the runtime

void last_lf_q(const Cell*) { logic_set_result(output_last_lf()); }
void tracing_q(const Cell*) { logic_set_result(g_trace_active); }
// Whether a do/trace is in force, also where its events are off (inside built-in functions, in its callback).
void trace_enabled_q(const Cell*) { logic_set_result(g_trace_enabled); }
void set_trace(const Cell*) { trace_switch(arg_logic(0)); }

// The program's arguments as the system gave them, the program first: a block of strings. A byte that is
// not UTF-8 stays as a raw byte, as in a listed file name, so that an argument naming a file reaches it.
void boot_args(const Cell*) {
    GcRoot block;
    block_make_at(block.get(), uint32_t(g_system.args.size()));
    for (const std::string& a : g_system.args) {
        GcRoot text;
        string_make(text.get(), uint32_t(a.size()));
        file_append_local_name(text.get(), a.data(), a.size());
        *block_alloc_tail(block.get()) = *text;
    }
    *arg(0) = *block;
}

bool g_console_loop = false;
void console_loop_q(const Cell*) { logic_set_result(g_console_loop); }

// Whether the interpreter reached this call: its own frame, or one below it, is an interpreter frame (a
// caller of C++ code alone pushes none).
void interpreted_q(const Cell*) {
    bool found = false;
    for (CallFrame* f = g_frames.top; f > g_frames.start && !found;) {
        --f;
        found = (f->header & FRAME_INTERP) != 0;
    }
    logic_set_result(found);
}

// Whether an object's values still wait in the boot image, as the library left them (not read yet, nor set
// aside for a first use that reads them).
bool values_wait_in_image(uint32_t context) {
    const Cell* c = context_cell(context);
    return context_values_waiting(c) && !context_waits_for_first_use(c);
}

// Whether the cells from the block's index on hold no issue!, in the blocks and parens they hold too. A
// nesting past the limit (a block that holds itself) is not called plain: the preprocessor's walk decides.
bool holds_no_issue(const Cell* block, uint32_t depth) {
    if (depth > 256) return false;
    Series* s = cell_series(block);
    for (uint32_t i = series_index(block); i < s->used(); i++) {
        const Cell* c = s->cells() + i;
        if (cell_is(c, TYPE_ISSUE)) return false;
        if ((cell_is(c, TYPE_BLOCK) || cell_is(c, TYPE_PAREN)) && !holds_no_issue(c, depth + 1)) return false;
    }
    return true;
}

// The preprocessor's test of code it has nothing to expand: no macro defined, no issue! at any depth of the
// code's blocks and parens. A preprocessor object whose values still wait in the boot image is as the
// library left it, with no macro, so a script with no directive is run without reading them.
void plain_code_q(const Cell*) {
    static const uint32_t macros = symbol_make("macros");
    const Cell* code = arg_block(0);
    const Cell* preprocessor = arg(1);
    if (!cell_is(preprocessor, TYPE_OBJECT)) return void(logic_set_result(false));
    uint32_t context = object_context(preprocessor);
    if (!values_wait_in_image(context)) {
        int32_t field = context_find_word(context, macros, true);
        if (field < 0) return void(logic_set_result(false));
        const Cell* rules = context_values_at(context, uint32_t(field));
        if (!cell_is(rules, TYPE_BLOCK) || series_index(rules) + 1 < cell_series(rules)->used()) {
            return void(logic_set_result(false));
        }
    }
    logic_set_result(holds_no_issue(code, 0));
}

// An object's hook field (a function the library calls when one is set, as system/lexer/pre-load): its
// value, none for no such field, and none while the object's values still wait in the boot image, whose
// hooks are all none; so a script that sets no hook runs without reading the object's other fields.
void hook_of(const Cell*) {
    const Cell* object = arg_of(0, TYPE_OBJECT);
    uint32_t symbol = word_symbol(arg_of(1, TYPE_WORD));
    uint32_t context = object_context(object);
    int32_t field = values_wait_in_image(context) ? -1 : context_find_word(context, symbol, true);
    if (field < 0) return void(set_none(arg(0)));
    *arg(0) = *context_values_at(context, uint32_t(field));
}

void gc_active_q(const Cell*) { logic_set_result(g_gc_enabled); }
// One collection sweeps series and nodes together: both counts are its cycles.
void gc_cycles(const Cell*) { set_integer(arg(0), int32_t(gc_stats().collections)); }

// on-change* of system/options/float: the switches float! text reads.
uint32_t g_sym_pretty = 0, g_sym_full = 0;
void float_options_on_change(const Cell*) {
    if (!is_any_word(arg(0))) return;
    uint32_t field = symbol_resolve(word_symbol(arg(0)));
    bool on = cell_true(arg(2));
    if (field == symbol_resolve(g_sym_pretty)) g_float_pretty = on;
    if (field == symbol_resolve(g_sym_full)) g_float_full = on;
    set_none(arg(0));
}

// --- the running system

// The processor family as its word: the kernel's machine names (x86_64, aarch64, i686...) in the names the
// language uses.
const char* arch_name(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return "x86-64";
    if (machine == "aarch64" || machine == "arm64") return "ARM64";
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) return "x86-32";
    if (machine.rfind("arm", 0) == 0) return "ARM";
    if (machine == "ia64") return "IA-64";
    return "Unknown";
}

// os-info: an object with name ("Linux " and the distribution's name), arch (a word), version (the
// kernel's major.minor.patch, each kept to a byte) and build (the number after them, or 0).
void os_info(const Cell*) {
    refuse_while_building_image("os-info");
    platform::SystemDescription d = platform::describe_system();
    int numbers[4];
    platform::kernel_release_numbers(d.release, numbers);
    GcRoot object, field;
    object_make_at(object.get(), 4);
    object->w2 = object_new_class_id();
    *context_owner(object->w1) = *object;
    uint32_t context = object->w1;
    std::string name = d.pretty_name.empty() ? "Linux" : "Linux " + d.pretty_name;
    string_make(field.get(), uint32_t(name.size()));
    string_append_utf8(field.get(), reinterpret_cast<const uint8_t*>(name.data()), name.size());
    context_put_word(context, symbol_make("name"), field.get());
    word_make_at(symbol_make(arch_name(d.machine)), field.get());
    context_put_word(context, symbol_make("arch"), field.get());
    uint8_t version[3];
    for (int i = 0; i < 3; i++) version[i] = uint8_t(numbers[i] > 255 ? 255 : numbers[i]);
    tuple_make_at(field.get(), version, 3);
    context_put_word(context, symbol_make("version"), field.get());
    set_integer(field.get(), numbers[3]);
    context_put_word(context, symbol_make("build"), field.get());
    *arg(0) = *object;
}

const RoutineRow kRoutines[] = {
    {"datatype-predicate", datatype_predicate, 1},
    {"typeset-predicate", typeset_predicate, 1},
    {"set-quiet", set_quiet, 2},
    {"set-slot-quiet", set_slot_quiet, 2},
    {"get-current-dir", get_current_dir, 0},
    {"set-current-dir", set_current_dir, 1},
    {"exists?", exists_q, 1},
    {"create-dir", create_dir, 1},
    {"write-stdout", write_stdout, 1},
    {"interpreted?", interpreted_q, 0},
    {"gc-active?", gc_active_q, 0},
    {"plain-code?", plain_code_q, 2},
    {"hook-of", hook_of, 2},
    {"gc-cycles", gc_cycles, 0},
    {"float-options-on-change", float_options_on_change, 3},
    {"os-info", os_info, 0},
    {"quit-return", quit_return, 1},
    {"shift-right", shift_right, 2},
    {"shift-left", shift_left, 2},
    {"shift-logical", shift_logical, 2},
    {"as-color", as_color, 3},
    {"as-ipv4", as_ipv4, 4},
    {"local-zone-at", local_zone_at, 1},
    {"count-chars", count_chars, 2},
    {"split-text", split_text, 2},
    {"replace-text", replace_text, 6},
    {"rejoin-values", rejoin_values, 1},
    {"pad-text", pad_text, 5},
    {"load-text", load_text, 12},
    {"empty-data?", empty_data_q, 1},
    {"stack-size?", stack_size_q, 0},
    {"frame-index?", frame_index_q, 0},
    {"pick-stack", pick_stack, 1},
    {"collect-calls", collect_calls, 1},
    {"last-lf?", last_lf_q, 0},
    {"tracing?", tracing_q, 0},
    {"trace-enabled?", trace_enabled_q, 0},
    {"set-trace", set_trace, 1},
    {"console-loop?", console_loop_q, 0},
    {"boot-args", boot_args, 0},
};

}  // namespace

void console_loop_set(bool running) { g_console_loop = running; }

void library_routines_init() {
    g_sym_pretty = symbol_make("pretty?");
    g_sym_full = symbol_make("full?");
    g_sym_reduce = symbol_make("reduce");
    g_sym_append = symbol_make("append");
    g_sym_series = symbol_make("series");
    g_sym_load = symbol_make("load");
    g_sym_replace = symbol_make("replace");
    routines_register(kRoutines);
    routines_register(g_clipboard_routines);
}

}  // namespace zol
