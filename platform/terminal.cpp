// The terminal for the console: size, Ctrl-C typed ahead and the line editor. libedit is loaded when the first line is
// edited, so a script or a piped session never maps it; its wide-character API keeps the caret right on
// any UTF-8 text.
#include "platform/terminal.h"

#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <utility>

#include "platform/interrupt.h"
#include "platform/library.h"
#include "platform/platform.h"

namespace zol::platform {

bool stdin_is_terminal() { return isatty(0) == 1; }

bool stdin_is_fed() {
    struct stat st;
    return fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool terminal_size(int* columns, int* rows) {
    winsize size{};
    if (ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

namespace {

volatile int g_resized = 0;       // for the editor
volatile int g_size_changed = 0;  // for the console's idea of the size

void on_resize(int) {
    g_resized = 1;
    g_size_changed = 1;
}

// Without SA_RESTART: a read that waits returns, so a resize redraws the line being edited at the new width.
void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// --- UTF-8 to and from wide characters (UTF-32 here), without the locale's help

// The count of bytes that follow a lead byte in its sequence, or -1 for a byte that cannot begin one.
int utf8_extra(unsigned char lead) {
    if (lead < 0x80) return 0;
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return -1;
}

// Whether a byte may stand at the given place (1 to 3) after the lead: the second byte's narrower ranges
// keep out overlong forms, surrogates and code points past U+10FFFF.
bool utf8_continues(unsigned char lead, int place, unsigned char byte) {
    unsigned char low = 0x80, high = 0xBF;
    if (place == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    return byte >= low && byte <= high;
}

// A byte that is not UTF-8 becomes one U+FFFD and takes none of the characters after it with it.
std::wstring wide(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i++]);
        int extra = utf8_extra(c);
        uint32_t code = extra < 0 ? 0xFFFD : extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; k++) {
            if (i >= text.size() || !utf8_continues(c, k, static_cast<unsigned char>(text[i]))) {
                code = 0xFFFD;
                break;
            }
            code = code << 6 | (text[i++] & 0x3F);
        }
        out += wchar_t(code);
    }
    return out;
}

std::string utf8(const wchar_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; i++) {
        uint32_t c = uint32_t(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// --- libedit, loaded on first use

// deletestr counts characters: no wide form needed.
#define ZOL_EDITLINE_ENTRIES(X)                                                                                 \
    X(init, el_init) X(wset, el_wset) X(wgets, el_wgets) X(wline, el_wline) X(deletestr, el_deletestr)         \
    X(winsertstr, el_winsertstr) X(cursor, el_cursor) X(resize, el_resize) X(history_init, history_winit)      \
    X(history, history_w)

// Editors alike, one a level: the prompt's, one for a line asked while the prompt's waits for a key (a
// window's handler calls ask), one for a line asked while that one waits (another handler asks) and so on,
// each with its own history, as each one waiting keeps its own state for its line. The first two are made at
// first use, deeper ones when first wanted (see editor_ready); their number is fixed.
constexpr int EDITOR_LEVELS = 8;

struct Editline {
    ZOL_LIBRARY_TABLE(ZOL_EDITLINE_ENTRIES)
    EditLine* el[EDITOR_LEVELS] = {};
    HistoryW* hist[EDITOR_LEVELS] = {};
};

termios g_user_mode{};  // the terminal's mode before any editor ran, for a line read beyond the editors' levels
bool g_user_mode_known = false;

std::wstring g_prompt;
CompleteHook g_complete = nullptr;
bool g_interrupted_key = false;
bool g_escape_key = false;  // the key that ended the line was Escape pressed alone
// Text pasted comes between the markers the terminal sends in bracketed paste mode; the mode is asked for
// while the prompt's editor reads, so that a tab pasted is the tab, not Tab asking for completion (which
// would drop it, or complete a word the code did not have).
bool g_pasting = false;
volatile sig_atomic_t g_paste_mode = 0;  // the terminal was asked for the mode and not yet told to leave it
const char kPasteModeOn[] = "\x1b[?2004h";
const char kPasteModeOff[] = "\x1b[?2004l";
const char kPasteStart[] = "[200~";  // after the ESC
const char kPasteEnd[] = "[201~";

// A terminal that takes no control sequences would show the mode's.
bool term_is_dumb() {
    const char* term = getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

// A line read without the editor out of the type-ahead: the paste's markers in it are none of its text.
void drop_paste_markers(std::string* text) {
    for (const char* marker : {kPasteStart, kPasteEnd}) {
        std::string whole = "\x1b" + std::string(marker);
        for (size_t at; (at = text->find(whole)) != std::string::npos;) {
            text->erase(at, whole.size());
            g_pasting = marker == kPasteStart;
        }
    }
}

wchar_t* prompt_text(EditLine*) { return g_prompt.data(); }

// The editor is given the prompt with each escape sequence in it (a colour, a title) between two of these: it
// writes them as they are and counts no cell for them, where it would drop their ESC and show the rest.
constexpr wchar_t PROMPT_LITERAL = 1;

// The end of the escape sequence that begins at i (an ESC).
size_t escape_end(const std::wstring& text, size_t i) {
    size_t end = i + 1;
    if (end < text.size() && text[end] == L'[') {  // CSI: parameters and intermediates up to a final byte
        end++;
        while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) end++;
        return std::min(end + 1, text.size());
    }
    if (end < text.size() && text[end] == L']') {  // OSC: up to BEL or ESC backslash
        size_t bel = text.find(wchar_t(7), end), st = text.find(L"\x1b\\", end);
        return bel < st ? bel + 1 : st == std::wstring::npos ? text.size() : st + 2;
    }
    return std::min(end + 1, text.size());
}

std::wstring editor_prompt(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        wchar_t c = text[i];
        if (c == PROMPT_LITERAL) {
            i++;
            continue;
        }
        if (c != 0x1B) {
            out += c;
            i++;
            continue;
        }
        size_t end = escape_end(text, i);
        out += PROMPT_LITERAL;
        out.append(text, i, end - i);
        out += PROMPT_LITERAL;
        i = end;
    }
    return out;
}

unsigned char on_ctrl_c(EditLine*, int) {
    g_interrupted_key = true;
    return CC_NEWLINE;
}

// Candidates in columns under the line, as wide as the longest and as many as the width holds.
void list_candidates(const std::vector<std::string>& names) {
    size_t widest = 0;
    for (const std::string& name : names) widest = std::max(widest, wide(name).size());
    int columns = 80, rows = 0;
    terminal_size(&columns, &rows);
    size_t per_row = std::max<size_t>(1, size_t(columns) / (widest + 2));
    std::string text = "\n";
    for (size_t i = 0; i < names.size(); i++) {
        text += names[i];
        bool last = (i + 1) % per_row == 0 || i + 1 == names.size();
        if (last) {
            text += '\n';
        } else {
            text.append(widest + 2 - wide(names[i]).size(), ' ');
        }
    }
    write_stdout(text.data(), text.size());
}

const Editline& editline();

// A combining mark is drawn in the cell of the character before it. The editor's redraw, which compares
// cells, would not see one taken away or a character slipped in before one: the caret moves and deletes over
// a character and the marks that follow it as one, so it never stands between them.
bool joins(wchar_t c) { return c >= 0x300 && wcwidth(c) == 0; }

// The characters that the caret steps over going left: the character before it with its marks.
int cluster_before(const LineInfoW* info) {
    const wchar_t* p = info->cursor;
    while (p > info->buffer) {
        --p;
        if (!joins(*p)) break;
    }
    return int(info->cursor - p);
}

// ... and going right: the character under it with its marks.
int cluster_after(const LineInfoW* info) {
    if (info->cursor >= info->lastchar) return 0;
    const wchar_t* p = info->cursor + 1;
    while (p < info->lastchar && joins(*p)) ++p;
    return int(p - info->cursor);
}

unsigned char on_left(EditLine* el, int) {
    const Editline& e = editline();
    int n = cluster_before(e.wline(el));
    if (n == 0) return CC_ERROR;
    e.cursor(el, -n);
    return CC_CURSOR;
}

unsigned char on_right(EditLine* el, int) {
    const Editline& e = editline();
    int n = cluster_after(e.wline(el));
    if (n == 0) return CC_ERROR;
    e.cursor(el, n);
    return CC_CURSOR;
}

unsigned char on_backspace(EditLine* el, int) {
    const Editline& e = editline();
    int n = cluster_before(e.wline(el));
    if (n == 0) return CC_ERROR;
    e.deletestr(el, n);
    return CC_REFRESH;
}

unsigned char on_delete(EditLine* el, int) {
    const Editline& e = editline();
    int n = cluster_after(e.wline(el));
    if (n == 0) return CC_ERROR;
    e.cursor(el, n);
    e.deletestr(el, n);
    return CC_REFRESH;
}

// Ctrl-D ends the input on an empty line, without echoing itself; elsewhere it deletes the character under
// the caret.
unsigned char on_ctrl_d(EditLine* el, int) {
    const Editline& e = editline();
    const LineInfoW* info = e.wline(el);
    if (info->buffer == info->lastchar) return CC_EOF;
    if (info->cursor == info->lastchar) return CC_NORM;
    return on_delete(el, 0);
}

// Bytes read from the terminal before the editor asked for them: what was typed right after Enter, read
// while the terminal was still raw. It is handed to the editor first at the next line.
std::string g_typeahead;

int g_columns = 80;  // the width the line being edited was laid out at

// The row and column, counted from the prompt's start, that the characters of the line up to a point end at:
// each character takes the cells the editor draws it in (two for a wide one, none for a mark, "^X" for a
// control character, "\U+XXXX" for one that cannot be shown, a tab to the next multiple of 8), a wide one
// that does not fit at a row's end goes to the next row, and a full row puts the cursor at the next one's start.
struct Place {
    size_t row = 0;
    int column = 0;
};

Place place_of(const LineInfoW* info, const wchar_t* end) {
    const int columns = std::max(g_columns, 1);
    int column = 0;
    size_t row = 0;
    auto put = [&](int width) {
        if (column + width > columns) {
            row++;
            column = 0;
        }
        column += width;
        if (column >= columns) {
            row++;
            column = 0;
        }
    };
    auto draw = [&](wchar_t c) {
        if (c == L'\t') {
            do put(1);
            while (column % 8 != 0);
            return;
        }
        int width = wcwidth(c);
        if (width > 0) {
            put(width);
        } else if (width < 0) {
            int cells = c < 0x20 || c == 0x7F ? 2 : c > 0xFFFF ? 8 : 7;
            for (int i = 0; i < cells; i++) put(1);
        }
    };
    bool literal = false;
    for (wchar_t c : g_prompt) {
        if (c == PROMPT_LITERAL) {
            literal = !literal;
        } else if (!literal) {
            draw(c);
        }
    }
    for (const wchar_t* p = info->buffer; p < end; p++) draw(*p);
    return Place{row, column};
}

size_t cursor_row(const LineInfoW* info) { return place_of(info, info->cursor).row; }

// Clears the prompt and the line being edited from the screen, leaving the cursor where the prompt began.
void erase_line(EditLine* el) {
    size_t row = cursor_row(editline().wline(el));
    std::string back = "\r";
    if (row > 0) back += "\x1b[" + std::to_string(row) + "A";
    back += "\x1b[J";
    write_stdout(back.data(), back.size());
}

// The editor draws a combining mark only as the line is typed: when it draws the line again after an edit
// inside it or a line from the history, each mark is missing, and its cells go out of step. A line that
// holds one is drawn again whole before each key is read, and the cursor put back where the editor has it.
// A line with characters the editor shows otherwise (a control character, a tab) is left as it draws it.
void draw_marks_again(EditLine* el) {
    const LineInfoW* info = editline().wline(el);
    bool marks = false;
    for (const wchar_t* p = info->buffer; p < info->lastchar; p++) {
        if (*p == L'\t' || wcwidth(*p) < 0) return;
        if (joins(*p)) marks = true;
    }
    if (!marks) return;
    erase_line(el);
    std::wstring prompt = g_prompt;
    prompt.erase(std::remove(prompt.begin(), prompt.end(), PROMPT_LITERAL), prompt.end());
    std::string text = utf8(prompt.data(), prompt.size());
    text += utf8(info->buffer, size_t(info->lastchar - info->buffer));
    Place end = place_of(info, info->lastchar), caret = place_of(info, info->cursor);
    // A full last row leaves the terminal's cursor at its end: a space takes it to the next row's start.
    if (end.column == 0 && end.row > 0) text += " \r";
    if (end.row > caret.row) text += "\x1b[" + std::to_string(end.row - caret.row) + "A";
    text += "\r";
    if (caret.column > 0) text += "\x1b[" + std::to_string(caret.column) + "C";
    write_stdout(text.data(), text.size());
}

// The terminal's width changed under the line being edited: the editor, which counts on the cursor
// standing where it left it, redraws the prompt and line from their start at the new width.
void redraw_resized(EditLine* el) {
    const Editline& e = editline();
    erase_line(el);
    int rows = 0;
    terminal_size(&g_columns, &rows);
    e.resize(el);
    e.wset(el, EL_REFRESH);
}

KeyWaitHook g_key_wait = nullptr;
EditLine* g_editing = nullptr;  // the editor whose line is being edited (the inner one's during an ask)
bool g_in_key_wait = false;  // the hook runs: what is written goes above the line being edited
bool g_room_made = false;    // the line left the screen for text written meanwhile

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// A step of the key wait, with Ctrl-C given back to the terminal as the signal while it runs: a handler that
// loops is halted by it as any line is. Only that key: the others stay characters for the editor, as they
// are while it reads. The line edited is drawn again if text written meanwhile took its place.
int key_wait(EditLine* el) {
    termios saved{};
    bool terminal = tcgetattr(0, &saved) == 0 && !(saved.c_lflag & ISIG);
    if (terminal) {
        termios signals = saved;
        signals.c_lflag |= ISIG;
        signals.c_cc[VINTR] = 3;
        signals.c_cc[VQUIT] = _POSIX_VDISABLE;
        signals.c_cc[VSUSP] = _POSIX_VDISABLE;
        tcsetattr(0, TCSANOW, &signals);
    }
    g_in_key_wait = true;
    int got = g_key_wait(0);
    g_in_key_wait = false;
    if (terminal) tcsetattr(0, TCSANOW, &saved);
    if (g_room_made) {
        g_room_made = false;
        editline().wset(el, EL_REFRESH);
    }
    return got;
}

// One byte: from the type-ahead, else from the terminal, after the key wait when there is one. A resize that
// interrupts the wait makes the editor take the new width and redraw the line; Ctrl-C sent as a signal ends
// the read.
int read_byte(EditLine* el, unsigned char* out, bool* fresh) {
    *fresh = g_typeahead.empty();
    if (!*fresh) {
        *out = static_cast<unsigned char>(g_typeahead[0]);
        g_typeahead.erase(0, 1);
        return 1;
    }
    for (;;) {
        // A resize that came while the last key was handled interrupted no wait: it is taken before the
        // next, or the keys typed meanwhile would go on being drawn at the old width until another signal.
        if (g_resized) {
            g_resized = 0;
            redraw_resized(el);
        }
        int got = g_key_wait ? key_wait(el) : -1;
        if (got == 0) continue;
        if (got > 0 && !readable(0)) {
            if (g_interrupt) return -1;
            if (g_resized) {
                g_resized = 0;
                redraw_resized(el);
            }
            continue;
        }
        ssize_t n = read(0, out, 1);
        if (n >= 0) return int(n);
        if (errno != EINTR || g_interrupt) return -1;
        if (g_resized) {
            g_resized = 0;
            redraw_resized(el);
        }
    }
}

// The keys given to the editor as the sequences terminals send for them: the arrows, Home, End and Delete in
// each form terminals use, and a word to the left or right with Ctrl or Alt held.
struct KeyBinding {
    const char* keys;
    const wchar_t* function;
};
const KeyBinding g_key_bindings[] = {
    {"\x1b[D", L"zol-left"}, {"\x1bOD", L"zol-left"}, {"\x1b[C", L"zol-right"}, {"\x1bOC", L"zol-right"},
    {"\x1b[A", L"ed-prev-history"}, {"\x1bOA", L"ed-prev-history"},
    {"\x1b[B", L"ed-next-history"}, {"\x1bOB", L"ed-next-history"},
    {"\x1b[3~", L"zol-delete"},
    {"\x1b[1~", L"ed-move-to-beg"}, {"\x1b[7~", L"ed-move-to-beg"}, {"\x1b[H", L"ed-move-to-beg"},
    {"\x1bOH", L"ed-move-to-beg"},
    {"\x1b[4~", L"ed-move-to-end"}, {"\x1b[8~", L"ed-move-to-end"}, {"\x1b[F", L"ed-move-to-end"},
    {"\x1bOF", L"ed-move-to-end"},
    {"\x1b[1;5D", L"ed-prev-word"}, {"\x1b[1;3D", L"ed-prev-word"}, {"\x1b[5D", L"ed-prev-word"},
    {"\x1b\x1b[D", L"ed-prev-word"}, {"\x1bOd", L"ed-prev-word"},
    {"\x1b[1;5C", L"em-next-word"}, {"\x1b[1;3C", L"em-next-word"}, {"\x1b[5C", L"em-next-word"},
    {"\x1b\x1b[C", L"em-next-word"}, {"\x1bOc", L"em-next-word"},
};

// The length of the key sequence that the type-ahead starts with (what follows an ESC read), when it is a
// whole one the editor is given no binding for (F5, Insert, Page Down, Shift with an arrow ...), else 0.
// The editor would take such a sequence only up to where it parts from the ones it knows and insert the
// rest into the line ("~", "4~", ";2~"), which then runs changed or is made a comment.
size_t unbound_key_length() {
    const std::string& t = g_typeahead;
    if (t.empty() || (t[0] != '[' && t[0] != 'O')) return 0;
    size_t i = 1;
    while (i < t.size() && t[i] >= 0x30 && t[i] <= 0x3F) i++;  // parameters
    while (i < t.size() && t[i] >= 0x20 && t[i] <= 0x2F) i++;  // intermediates
    if (i >= t.size() || t[i] < 0x40 || t[i] > 0x7E) return 0;  // no final byte yet: left to the editor
    std::string keys = "\x1b" + t.substr(0, i + 1);
    for (const KeyBinding& b : g_key_bindings)
        if (keys == b.keys) return 0;
    return i + 1;
}

// The editor's reader: one UTF-8 character. When it is a line end the rest of what was typed is taken at
// once, while the terminal is still raw: a Ctrl-C typed right after Enter is a byte in it, which would
// otherwise wait there until the next line instead of stopping the evaluation (see typed_interrupt).
int read_character(EditLine* el, wchar_t* out) {
    if (g_typeahead.empty() && !readable(0)) draw_marks_again(el);
    unsigned char byte;
    bool fresh;
    int n = read_byte(el, &byte, &fresh);
    if (n <= 0) return n;
    int extra = utf8_extra(byte);
    uint32_t code = extra < 0 ? 0xFFFD : extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) {
        unsigned char next;
        bool unused;
        if (read_byte(el, &next, &unused) <= 0) {
            code = 0xFFFD;
            break;
        }
        if (!utf8_continues(byte, k, next)) {
            // Not part of this character: it is read again as the start of the next one.
            g_typeahead.insert(0, 1, char(next));
            code = 0xFFFD;
            break;
        }
        code = code << 6 | (next & 0x3F);
    }
    *out = wchar_t(code);
    // Escape alone drops the line. A key's sequence that begins with it (an arrow, Alt and a letter) comes
    // in one piece: nothing following it within a moment makes it the key itself. The editor gets Ctrl-C,
    // which ends the line, and is told which key it was.
    if (byte == 0x1B) {
        if (g_typeahead.empty()) {
            pollfd p{0, POLLIN, 0};
            if (::poll(&p, 1, 50) == 0) {
                g_escape_key = true;
                *out = 3;
                return 1;
            }
            // (the rest of the key's sequence, which the terminal sent with the ESC)
            int pending = 0;
            if (ioctl(0, FIONREAD, &pending) == 0 && pending > 0) {
                std::string bytes(size_t(pending), '\0');
                ssize_t got = read(0, bytes.data(), bytes.size());
                if (got > 0) g_typeahead.append(bytes.data(), size_t(got));
            }
        }
        // The markers of a paste are no keys: they say where pasted text begins and ends.
        for (const char* marker : {kPasteStart, kPasteEnd}) {
            if (g_typeahead.compare(0, sizeof kPasteStart - 1, marker) == 0) {
                g_pasting = marker == kPasteStart;
                g_typeahead.erase(0, sizeof kPasteStart - 1);
                return read_character(el, out);
            }
        }
        // A key the editor is given no binding for is dropped whole.
        if (size_t length = unbound_key_length()) {
            g_typeahead.erase(0, length);
            return read_character(el, out);
        }
    }
    if (fresh && (byte == '\r' || byte == '\n')) {
        int pending = 0;
        if (ioctl(0, FIONREAD, &pending) == 0 && pending > 0) {
            std::string bytes(size_t(pending), '\0');
            ssize_t got = read(0, bytes.data(), bytes.size());
            if (got > 0) g_typeahead.append(bytes.data(), size_t(got));
        }
    }
    return 1;
}

unsigned char on_tab(EditLine* el, int) {
    const Editline& e = editline();
    if (g_pasting) {
        e.winsertstr(el, L"\t");
        return CC_REFRESH;
    }
    if (!g_complete) return CC_REFRESH_BEEP;
    const LineInfoW* info = e.wline(el);
    std::u32string line(info->buffer, info->lastchar);
    Completion found = g_complete(line, size_t(info->cursor - info->buffer));
    if (!found.replace) return CC_REFRESH_BEEP;
    e.cursor(el, int(info->lastchar - info->cursor));
    e.deletestr(el, int(line.size()));
    std::wstring text(found.line.begin(), found.line.end());
    if (!text.empty()) e.winsertstr(el, text.c_str());
    e.cursor(el, int(found.caret) - int(text.size()));
    if (found.candidates.empty()) return CC_REFRESH;
    list_candidates(found.candidates);
    return CC_REDISPLAY;
}

// The keys, prompt, history and reader of an editor.
void set_up(const Editline& k, EditLine* el, HistoryW* hist) {
    HistEventW event;
    k.history(hist, &event, H_SETSIZE, 1000);
    k.wset(el, EL_EDITOR, L"emacs");
    k.wset(el, EL_PROMPT_ESC, prompt_text, PROMPT_LITERAL);
    k.wset(el, EL_HIST, k.history, hist);
    k.wset(el, EL_ADDFN, L"zol-complete", L"Complete the word before the caret", on_tab);
    k.wset(el, EL_ADDFN, L"zol-interrupt", L"Drop the line", on_ctrl_c);
    k.wset(el, EL_BIND, L"^I", L"zol-complete", nullptr);
    k.wset(el, EL_BIND, L"^C", L"zol-interrupt", nullptr);
    // The key reaches the editor as a character rather than as a signal.
    k.wset(el, EL_SETTY, L"-d", L"-isig", nullptr);
    k.wset(el, EL_ADDFN, L"zol-end", L"Delete the character under the caret, or end the input", on_ctrl_d);
    k.wset(el, EL_BIND, L"^D", L"zol-end", nullptr);
    k.wset(el, EL_ADDFN, L"zol-left", L"Move left over a character and its marks", on_left);
    k.wset(el, EL_ADDFN, L"zol-right", L"Move right over a character and its marks", on_right);
    k.wset(el, EL_ADDFN, L"zol-backspace", L"Delete the character before the caret and its marks", on_backspace);
    k.wset(el, EL_ADDFN, L"zol-delete", L"Delete the character under the caret and its marks", on_delete);
    k.wset(el, EL_BIND, L"^B", L"zol-left", nullptr);
    k.wset(el, EL_BIND, L"^F", L"zol-right", nullptr);
    for (const wchar_t* back : {L"^H", L"^?"}) k.wset(el, EL_BIND, back, L"zol-backspace", nullptr);
    // Alt+X would prompt for one of the editor's own commands and take the next line typed as one.
    for (const wchar_t* command : {L"\\ex", L"\\eX"}) k.wset(el, EL_BIND, command, L"ed-unassigned", nullptr);
    // The keys' sequences, whatever the terminal's description gives (or does not give) for them.
    for (const KeyBinding& b : g_key_bindings) {
        std::wstring keys;
        for (const char* c = b.keys; *c; c++) keys += *c == '\x1b' ? L"\\e" : std::wstring(1, wchar_t(*c));
        k.wset(el, EL_BIND, keys.c_str(), b.function, nullptr);
    }
    k.wset(el, EL_GETCFN, read_character);
}

// A signal that ends the program while an editor has the terminal raw (or an ask/hide without echo): the
// user's mode goes back first, so that the shell after it echoes and reads lines again; then the signal ends
// the program as it would have. tcsetattr is safe in a handler. In the background the terminal is the
// shell's, and setting it would stop the program (SIGTTOU) instead of ending it.
void on_ending_signal(int signal_number) {
    if (tcgetpgrp(0) == getpgrp()) {
        tcsetattr(0, TCSANOW, &g_user_mode);
        if (g_paste_mode) (void)!::write(1, kPasteModeOff, sizeof kPasteModeOff - 1);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered when the handler returns
}

// Only where the program would end by the signal: one ignored (nohup) or handled stays so.
void restore_mode_on_ending_signals() {
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction found{};
        if (sigaction(signal_number, nullptr, &found) != 0) continue;
        if (found.sa_handler != SIG_DFL || (found.sa_flags & SA_SIGINFO)) continue;
        handle(signal_number, on_ending_signal);
    }
}

// The user's mode taken (when no editor has taken it yet) and put back by the ending signals: before the
// terminal first leaves that mode without an editor.
void keep_user_mode_on_ending_signals() {
    if (!g_user_mode_known) g_user_mode_known = tcgetattr(0, &g_user_mode) == 0;
    if (g_user_mode_known) restore_mode_on_ending_signals();
}

// Makes the editor of a level; false when the library cannot.
bool make_editor(Editline& k, int level) {
    // What the library has to say as it starts (a terminal type it has no description of) is said by the
    // first level's alone, not once a level.
    static FILE* quiet = std::fopen("/dev/null", "w");
    k.el[level] = k.init("zol", stdin, stdout, level == 0 || !quiet ? stderr : quiet);
    k.hist[level] = k.history_init();
    if (!k.el[level] || !k.hist[level]) return false;
    set_up(k, k.el[level], k.hist[level]);
    return true;
}

// The prompt's editor and the next level's are made at first use; deeper ones only when a line is asked that
// deep (each making reads the terminal's description again, and the library keeps some of it for good).
constexpr int EAGER_LEVELS = 2;

Editline& editline_table() {
    static Editline editor = [] {
        Editline k = library_table<Editline>("libedit.so.2");
        if (!k.loaded) return k;
        // Wide characters need a UTF-8 character type; a locale that is not UTF-8 falls back to C.UTF-8.
        if (!setlocale(LC_CTYPE, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
            setlocale(LC_CTYPE, "C.UTF-8");
        // Made now, while the terminal is as the user set it: an editor takes that as the mode to leave the
        // terminal in after its line.
        g_user_mode_known = tcgetattr(0, &g_user_mode) == 0;
        for (int level = 0; level < EAGER_LEVELS; level++) {
            if (!make_editor(k, level)) {
                k.loaded = false;
                return k;
            }
        }
        handle(SIGWINCH, on_resize);
        if (g_user_mode_known) restore_mode_on_ending_signals();
        return k;
    }();
    return editor;
}

const Editline& editline() { return editline_table(); }

// The editor of a level, made when first wanted: the editors below leave the terminal raw while they wait, so
// the user's mode is put back for the making, which takes it as the mode to leave the terminal in, and the
// mode found after. False when it cannot be made (the line is then read without an editor).
bool editor_ready(int level) {
    Editline& k = editline_table();
    if (!k.loaded) return false;
    if (k.el[level]) return true;
    if (!g_user_mode_known) return false;
    termios found{};
    if (tcgetattr(0, &found) != 0) return false;
    tcsetattr(0, TCSANOW, &g_user_mode);
    bool made = make_editor(k, level);
    tcsetattr(0, TCSANOW, &found);
    return made;
}

}  // namespace

EndingSignalHandler terminal_ending_handler() { return on_ending_signal; }

void editor_set_key_wait(KeyWaitHook hook) { g_key_wait = hook; }

void editor_make_room() {
    if (!g_in_key_wait || g_room_made) return;
    g_room_made = true;
    erase_line(g_editing);
}

bool terminal_resized() {
    bool changed = g_size_changed != 0;
    g_size_changed = 0;
    return changed;
}

namespace {

// What was typed while a line ran, in the user's mode, which keeps it line by line: whole lines, and the
// end-of-file key on an empty line, which that mode keeps as no byte at all and loses when the editor makes
// the terminal raw. Taken before the editor does, the key ends the session as it would at the prompt (a
// line not ended yet stays where it is, as a raw terminal reads it whole).
void take_typed_lines() {
    termios mode{};
    if (tcgetattr(0, &mode) != 0 || !(mode.c_lflag & ICANON)) return;
    char bytes[4096];
    for (pollfd p{0, POLLIN, 0}; ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);) {
        ssize_t got = read(0, bytes, sizeof bytes);
        if (got < 0) return;
        if (got == 0) {
            g_typeahead.push_back('\x04');
            return;
        }
        g_typeahead.append(bytes, size_t(got));
    }
}

}  // namespace

bool typed_interrupt() {
    size_t at = g_typeahead.find('\x03');
    if (at == std::string::npos || g_typeahead.find_first_of("\r\n") < at) return false;
    // As the terminal's own interrupt does, what was typed before it goes too.
    g_typeahead.erase(0, at + 1);
    return true;
}

namespace {
int g_reading = 0;  // the editors reading: the prompt's, then one a level for an ask while the one below waits

// What the editor waiting under an inner line keeps of its own: its prompt, completion, the width it laid its
// line out at and its key wait's state. The terminal's mode its key wait restores itself.
struct OuterLine {
    std::wstring prompt = g_prompt;
    CompleteHook complete = g_complete;
    bool interrupted_key = g_interrupted_key;
    int columns = g_columns;
    bool in_key_wait = g_in_key_wait;
    bool room_made = g_room_made;
    EditLine* editing = g_editing;
    ~OuterLine() {
        g_prompt = prompt;
        g_complete = complete;
        g_interrupted_key = interrupted_key;
        g_columns = columns;
        g_in_key_wait = in_key_wait;
        g_room_made = room_made;
        g_editing = editing;
    }
};
}  // namespace

// The prompt's editor, or while it waits for a key the next level's, which a window's handler asking for a
// line gets; beyond the last level none (read_plain_line reads the line): the editors' state is that of the
// lines being edited.
bool editor_available() {
    return g_reading < EDITOR_LEVELS && isatty(0) == 1 && isatty(1) == 1 && editor_ready(g_reading);
}

ReadStatus editor_read(const std::string& open_line, const std::string& prompt, const std::vector<std::string>& history,
                       CompleteHook complete, std::string* line) {
    const Editline& e = editline();
    std::optional<OuterLine> outer;
    if (g_reading > 0) {
        // The line waiting leaves the screen for the question and the answer, and is drawn again below them
        // once its key wait has run.
        editor_make_room();
        outer.emplace();
        g_in_key_wait = false;
        g_room_made = false;
    }
    EditLine* el = e.el[g_reading];
    HistoryW* hist = e.hist[g_reading];
    HistEventW event;
    e.history(hist, &event, H_CLEAR);
    for (size_t i = history.size(); i-- > 0;) e.history(hist, &event, H_ENTER, wide(history[i]).c_str());
    if (g_resized) {
        g_resized = 0;
        e.resize(el);
    }
    int rows = 0;
    terminal_size(&g_columns, &rows);
    std::wstring shown = wide(prompt);
    if (!open_line.empty()) {
        // The editor lays its line out from the start of a row: the text the line already shows goes before
        // the prompt, drawn again over itself, so the input follows it as printed (prin "Name: " input). A
        // text it cannot lay out as the terminal did (a tab, a row's width or more) leaves the row instead.
        std::wstring before = wide(open_line);
        int cells = 0;
        for (size_t i = 0; i < before.size() && cells >= 0;) {
            if (before[i] == 0x1B) {
                i = escape_end(before, i);
                continue;
            }
            int width = before[i] < 0x20 || before[i] == 0x7F ? -1 : wcwidth(before[i]);
            cells = width < 0 ? -1 : cells + width;
            i++;
        }
        if (cells >= 0 && cells < g_columns) {
            shown = before + shown;
            write_stdout("\r", 1);
        } else {
            write_stdout("\n", 1);
        }
    }
    g_prompt = editor_prompt(shown);
    g_complete = complete;
    g_interrupted_key = false;
    g_escape_key = false;
    g_editing = el;
    int count = 0;
    take_typed_lines();
    // Asked for by the prompt's editor alone, for the time it reads: a line run, or a shell after the
    // program, gets pasted text as it is.
    bool paste_mode = g_reading == 0 && !term_is_dumb();
    if (paste_mode) {
        g_paste_mode = 1;
        write_stdout(kPasteModeOn, sizeof kPasteModeOn - 1);
    }
    g_reading++;
    const wchar_t* text = e.wgets(el, &count);
    g_reading--;
    if (paste_mode) {
        write_stdout(kPasteModeOff, sizeof kPasteModeOff - 1);
        g_paste_mode = 0;
    }
    line->clear();
    bool escaped = g_interrupted_key && g_escape_key;
    g_escape_key = false;
    if (g_interrupted_key || (!text && g_interrupt)) {
        g_interrupt = 0;
        const LineInfoW* info = e.wline(el);
        *line = utf8(info->buffer, size_t(info->lastchar - info->buffer));
        while (!line->empty() && line->back() == '\n') line->pop_back();
        write_stdout("\n", 1);
        return escaped ? ReadStatus::escaped : ReadStatus::interrupted;
    }
    if (!text || count <= 0) {
        write_stdout("\n", 1);  // the end leaves the terminal on a line of its own
        return ReadStatus::end;
    }
    *line = utf8(text, size_t(count));
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    return ReadStatus::line;
}

// A line read without an editor. On a terminal an editor below may have left raw (no echo, no erase): the
// line is read in the mode the user had set, echoed and erased by the terminal itself, and the mode found is
// put back after.
ReadStatus read_plain_line(const std::string& prompt, std::string* line) {
    editor_make_room();
    write_stdout(prompt.data(), prompt.size());
    size_t end = g_typeahead.find_first_of("\r\n");
    std::string ahead = g_typeahead.substr(0, end);
    g_typeahead.erase(0, end == std::string::npos ? end : end + 1);
    drop_paste_markers(&ahead);
    if (end != std::string::npos) {
        write_stdout(ahead.data(), ahead.size());
        write_stdout("\n", 1);
        *line = ahead;
        return ReadStatus::line;
    }
    write_stdout(ahead.data(), ahead.size());
    termios found{};
    bool cooked = g_user_mode_known && tcgetattr(0, &found) == 0;
    if (cooked) tcsetattr(0, TCSANOW, &g_user_mode);
    bool more = read_stdin_line(line);
    line->insert(0, ahead);
    if (cooked) tcsetattr(0, TCSANOW, &found);
    return more ? ReadStatus::line : ReadStatus::end;
}

ReadStatus read_hidden(const std::string& prompt, std::string* line) {
    editor_make_room();  // asked by a window's handler while a line is edited: it is drawn again after
    write_stdout(prompt.data(), prompt.size());
    // A line typed ahead, whole, is the answer; part of one begins it.
    size_t end = g_typeahead.find_first_of("\r\n");
    std::string ahead = g_typeahead.substr(0, end);
    g_typeahead.erase(0, end == std::string::npos ? end : end + 1);
    drop_paste_markers(&ahead);
    if (end != std::string::npos) {
        *line = ahead;
        write_stdout("\n", 1);
        return ReadStatus::line;
    }
    termios saved{};
    bool terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
        keep_user_mode_on_ending_signals();
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSAFLUSH, &quiet);
    }
    bool more = read_stdin_line(line);
    line->insert(0, ahead);
    if (terminal) {
        tcsetattr(0, TCSAFLUSH, &saved);
        write_stdout("\n", 1);
    }
    return more ? ReadStatus::line : ReadStatus::end;
}

}  // namespace zol::platform
