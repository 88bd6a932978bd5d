// The edit control ("EDIT"): text typed on one line (a field: scrolled sideways to follow the caret, bullets
// for a password) or on many (ES_MULTILINE, an area: wrapped at its width unless ES_AUTOHSCROLL, with scroll
// bars of its own as its text needs them when its style has WS_VSCROLL or WS_HSCROLL).
//
// The text is kept as code points with the start of every line (lines end with a line feed). Lines are laid
// out one by one, only those shown, and their layouts kept while they stay unchanged, so that a text of
// megabytes costs nothing to show but its visible lines: typing a character lays out its line again and
// repaints the rows it covers. Rows of lines never laid out are estimated from their length until they are.
//
// A person's editing: the caret and the selection by the pointer (click, drag, double-click a word,
// triple-click a line, Shift+click) and by the keys (arrows, Ctrl by word, Home and End, Page Up and Down,
// Shift to select), Backspace and Delete (Ctrl by word), Ctrl+A/C/X/V/Z/Y with the clipboard, the selected
// text offered as the primary selection and a middle click pasting that at the point, undo and redo
// of whole typed runs, the wheel. EN_CHANGE tells the parent of every change made by the user or by
// EM_REPLACESEL, not of WM_SETTEXT; EN_SETFOCUS, EN_KILLFOCUS, EN_MAXTEXT, EN_HSCROLL and EN_VSCROLL as they
// happen. Positions are characters, as every message counts them; EM_GETLINECOUNT and its kin count the
// text's lines, not the rows they wrap into.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/scroll_bar.h"
#include "platform/window/parts/theme.h"
#include "platform/window/utf8.h"

namespace zol::window::controls {

namespace {

constexpr uint32_t DEFAULT_LIMIT = 32767;     // what a user may type in a field before EM_SETLIMITTEXT
constexpr uint32_t NO_LIMIT = 0x7FFFFFFE;      // EM_SETLIMITTEXT 0
constexpr uint32_t DEFAULT_BULLET = 0x25CF;    // a password's character
constexpr uint32_t WHEEL_ROWS = 3;
constexpr uint32_t SELECT_SCROLL_TIMER = 0x5C02;
constexpr uint32_t SELECT_SCROLL_MS = 50;
constexpr size_t UNDO_DEPTH = 500;
constexpr size_t LAYOUTS_KEPT = 400;
constexpr const char* TEXT_TYPE = "text/plain;charset=utf-8";

using Text = std::u32string;

// --- text helpers

Text from_utf8(std::string_view s) { return utf8_code_points(s); }

void append_utf8(std::string& out, uint32_t cp) { utf8_append(out, cp); }

std::string to_utf8(const Text& t, size_t from = 0, size_t to = std::u32string::npos) {
    std::string out;
    to = std::min(to, t.size());
    out.reserve(to > from ? to - from : 0);
    for (size_t i = from; i < to; i++) append_utf8(out, t[i]);
    return out;
}

// Line ends as the control keeps them: CR LF and a lone CR become LF.
Text normalised(Text t) {
    Text out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < t.size() && t[i + 1] == '\n') i++;
        } else {
            out.push_back(t[i]);
        }
    }
    return out;
}

bool is_space(uint32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A); }
bool is_word(uint32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
    if (c < 0x80 || is_space(c)) return false;
    // Punctuation blocks do not make words.
    return !((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xA0 && c <= 0xBF) || c == 0xD7 ||
             c == 0xF7);
}
// The kind of a character for word moves and double-clicks: a word, blanks, a line end, or other signs.
int kind_of(uint32_t c) { return c == '\n' ? 0 : is_space(c) ? 1 : is_word(c) ? 2 : 3; }

// A line's layout: one text layout, or, for an unwrapped line too long for the font engine to measure whole (its
// widths overflow past about two million pixels), pieces laid side by side, each cut between clusters. Positions
// are the line's characters; coordinates are from the line's left top.
class LineLayout {
public:
    // Null when no layout can be made.
    static LineLayout* make(const Text& text, const graphics::TextFormat& format, double box) {
        auto line = std::make_unique<LineLayout>();
        if ((format.flags & graphics::TEXT_WRAP) || text.size() <= LONG_LINE) {
            graphics::TextLayout* whole = graphics::TextLayout::make(to_utf8(text), format, box, 0);
            if (!whole) return nullptr;
            line->pieces_.push_back(Piece{0, 0, std::unique_ptr<graphics::TextLayout>(whole)});
            return line.release();
        }
        graphics::TextFormat plain_format = format;
        plain_format.flags &= ~(graphics::TEXT_CENTER | graphics::TEXT_RIGHT);
        double x = 0;
        for (uint32_t start = 0; start < text.size();) {
            uint32_t end = uint32_t(std::min<size_t>(text.size(), start + PIECE));
            if (end < text.size()) {
                // The cut goes between two ASCII characters, which never make one cluster, when there are some
                // near; else back to the last place the caret may stand, found in a layout a little longer.
                auto plain = [&](uint32_t at) { return text[at - 1] < 0x80 && text[at] < 0x80; };
                uint32_t cut = end;
                while (cut > end - 64 && !plain(cut)) cut--;
                if (plain(cut)) {
                    end = cut;
                } else {
                    std::unique_ptr<graphics::TextLayout> probe(graphics::TextLayout::make(
                        to_utf8(text, start, std::min<size_t>(text.size(), end + 16)), plain_format, 0, 0));
                    if (!probe) return nullptr;
                    while (end > start + 1 && !probe->cursor_stop(end - start)) end--;
                }
            }
            graphics::TextLayout* piece = graphics::TextLayout::make(to_utf8(text, start, end), plain_format, 0, 0);
            if (!piece) return nullptr;
            line->pieces_.push_back(Piece{start, x, std::unique_ptr<graphics::TextLayout>(piece)});
            // The next piece starts where the caret after this one stands: its blanks and tabs count.
            x += piece->caret(end - start).x;
            start = end;
        }
        if (line->pieces_.empty()) return nullptr;
        return line.release();
    }

    graphics::TextPoint caret(uint32_t position) {
        Piece& p = piece_of(position);
        graphics::TextPoint c = p.layout->caret(position - p.start);
        return {c.x + p.x, c.y};
    }
    uint32_t caret_at(double x, double y) {
        size_t k = pieces_.size() - 1;
        while (k > 0 && x < pieces_[k].x) k--;
        return pieces_[k].start + pieces_[k].layout->caret_at(x - pieces_[k].x, y);
    }
    bool cursor_stop(uint32_t position) {
        Piece& p = piece_of(position);
        return p.layout->cursor_stop(position - p.start);
    }
    uint32_t line_count() { return pieces_.size() == 1 ? pieces_[0].layout->line_count() : 1; }
    graphics::TextPoint size() {
        Piece& last = pieces_.back();
        graphics::TextPoint s = last.layout->size();
        return {last.x + s.x, s.y};
    }
    // One rectangle for each row the range covers (pieces side by side make one).
    std::vector<graphics::TextRect> range_rects(uint32_t start, uint32_t length) {
        if (pieces_.size() == 1) return pieces_[0].layout->range_rects(start, length);
        double left = 0, right = 0, top = 0, height = 0;
        bool any = false;
        for (Piece& p : pieces_) {
            uint32_t end = p.start + p.layout->length();
            if (end <= start || p.start >= start + length) continue;
            uint32_t from = std::max(start, p.start) - p.start, to = std::min(start + length, end) - p.start;
            for (const graphics::TextRect& r : p.layout->range_rects(from, to - from)) {
                left = any ? std::min(left, r.x + p.x) : r.x + p.x;
                right = any ? std::max(right, r.x + p.x + r.width) : r.x + p.x + r.width;
                top = r.y;
                height = std::max(height, r.height);
                any = true;
            }
        }
        if (!any) return {};
        return {graphics::TextRect{left, top, right - left, height}};
    }
    // Draws the pieces that reach into [left, right) of the canvas; the line's left top at x, y.
    void draw(void* cairo, double x, double y, uint32_t ink, double left, double right) {
        for (size_t k = 0; k < pieces_.size(); k++) {
            double from = x + pieces_[k].x, to = k + 1 < pieces_.size() ? x + pieces_[k + 1].x : 1e300;
            if (to < left || from > right) continue;
            pieces_[k].layout->draw(cairo, from, y, ink);
        }
    }

private:
    static constexpr size_t LONG_LINE = 16384;  // characters: a line past this is laid out in pieces
    static constexpr uint32_t PIECE = 8192;
    struct Piece {
        uint32_t start = 0;  // its first character in the line
        double x = 0;        // where it starts, after the pieces before it
        std::unique_ptr<graphics::TextLayout> layout;
    };
    // The piece holding a position; a position between two pieces is the later one's start.
    Piece& piece_of(uint32_t position) {
        size_t k = pieces_.size() - 1;
        while (k > 0 && position < pieces_[k].start) k--;
        return pieces_[k];
    }
    std::vector<Piece> pieces_;
};

struct Change {
    uint32_t at = 0;
    Text removed, inserted;
    uint32_t anchor_before = 0, caret_before = 0;
    enum Kind : uint8_t { other, typing, deleting } kind = other;
};

struct Edit {
    Text text;
    std::vector<uint32_t> lines{0};  // the first character of every line
    uint32_t anchor = 0, caret = 0;  // the selection runs from anchor to caret
    int32_t goal_x = -1;             // the x that up and down keep, -1 for the caret's own
    uint32_t limit = DEFAULT_LIMIT;
    uint32_t password = 0;
    std::string cue;
    bool cue_focused = false;
    double tab_units = 32;  // dialog units between tab stops (4 a character)
    bool modified = false;
    bool focused = false;
    int32_t font = 0;
    uint32_t pending_high = 0;  // a high surrogate waiting for its low one
    std::vector<Change> undo, redo;
    bool seal = true;  // the next edit starts a new undo step

    // The view: the first line shown and the row within it, and the sideways scroll in pixels.
    uint32_t top_line = 0, top_sub = 0;
    int32_t scroll_x = 0;
    // Per line: its rows when laid out wrapped (0: not yet, estimated) and its width (-1: not yet).
    std::vector<uint32_t> rows{0};
    std::vector<int32_t> widths{-1};
    std::vector<uint64_t> row_start;  // rows before each line, from the known and estimated rows
    bool rows_dirty = true;
    int32_t widest = -1;  // the widest line, -1 when to be found again
    std::map<uint32_t, std::unique_ptr<LineLayout>> layouts;
    int32_t layout_width = -1;  // the wrap width the layouts and rows were made for
    int32_t row_height = 0;
    double char_width = 0;  // an average character's width, for estimates
    uint32_t layout_font = 0;
    uint32_t layout_dpi = 0;

    ScrollBar vbar{true}, hbar{false};
    bool vbar_shown = false, hbar_shown = false;
    bool caret_made = false, caret_shown = false;

    // The pointer: a selection being made (its granularity: 1 characters, 2 words, 3 lines) from the range
    // first clicked.
    bool hover = false;
    bool selecting = false;
    int granularity = 1;
    uint32_t origin_from = 0, origin_to = 0;
    uint32_t last_click_time = 0;
    Point last_click{};
    int clicks = 0;
    ScrollBar* bar_pressed = nullptr;
    Point pointer{};
};

PerWindow<Edit> g_edits;

// --- the style

bool multiline(Hwnd h) { return get_style(h) & ES_MULTILINE; }
bool wrapping(Hwnd h) { return multiline(h) && !(get_style(h) & ES_AUTOHSCROLL); }
bool read_only(Hwnd h) { return get_style(h) & ES_READONLY; }
bool bordered(Hwnd h) { return (get_ex_style(h) & WS_EX_CLIENTEDGE) || (get_style(h) & WS_BORDER); }

Edit& state(Hwnd h) { return g_edits.make(h); }

// --- lines

uint32_t line_of(const Edit& e, uint32_t pos) {
    return uint32_t(std::upper_bound(e.lines.begin(), e.lines.end(), pos) - e.lines.begin()) - 1;
}
uint32_t line_end(const Edit& e, uint32_t line) {
    return line + 1 < e.lines.size() ? e.lines[line + 1] - 1 : uint32_t(e.text.size());
}

// --- the font and the layouts

int32_t font_in_use(Hwnd h, Edit& e) { return font_of(h, e.font); }

// The area the text is laid out in: the client area less the border, the padding and the bars shown.
Rect text_area(Hwnd h, const Edit& e) {
    const Metrics& m = metrics_of(h);
    Rect r;
    get_client_rect(h, &r);
    if (bordered(h)) r = inset(r, m.border);
    if (e.vbar_shown) r.right -= m.scroll_size;
    if (e.hbar_shown) r.bottom -= m.scroll_size;
    r.left += m.field_padding_x;
    r.right -= m.field_padding_x;
    r.top += m.field_padding_y;
    r.bottom -= m.field_padding_y;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

Rect vbar_area(Hwnd h, const Edit& e) {
    const Metrics& m = metrics_of(h);
    Rect r;
    get_client_rect(h, &r);
    if (bordered(h)) r = inset(r, m.border);
    return Rect{r.right - m.scroll_size, r.top, r.right, r.bottom - (e.hbar_shown ? m.scroll_size : 0)};
}

Rect hbar_area(Hwnd h, const Edit& e) {
    const Metrics& m = metrics_of(h);
    Rect r;
    get_client_rect(h, &r);
    if (bordered(h)) r = inset(r, m.border);
    return Rect{r.left, r.bottom - m.scroll_size, r.right - (e.vbar_shown ? m.scroll_size : 0), r.bottom};
}

void forget_layouts(Edit& e) {
    e.layouts.clear();
    std::fill(e.rows.begin(), e.rows.end(), 0);
    std::fill(e.widths.begin(), e.widths.end(), -1);
    e.rows_dirty = true;
    e.widest = -1;
}

// The font's measures, and every layout dropped when the font, the DPI or the wrap width changed.
void check_layouts(Hwnd h, Edit& e) {
    int32_t font = font_in_use(h, e);
    uint32_t dpi = dpi_for_window(h);
    int32_t width = wrapping(h) ? text_area(h, e).width() : 0;
    if (uint32_t(font) != e.layout_font || dpi != e.layout_dpi) {
        e.layout_font = uint32_t(font);
        e.layout_dpi = dpi;
        e.row_height = std::max(1, line_height(font));
        e.char_width = std::max(1.0, measure_text("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLM", font, 0).x / 40.0);
        forget_layouts(e);
    }
    if (width != e.layout_width) {
        e.layout_width = width;
        forget_layouts(e);
    }
}

uint32_t shown_char(const Edit& e, uint32_t c) { return e.password && c != '\n' ? e.password : c; }

LineLayout* layout_of(Hwnd h, Edit& e, uint32_t line) {
    auto at = e.layouts.find(line);
    if (at != e.layouts.end()) return at->second.get();
    if (e.layouts.size() >= LAYOUTS_KEPT) {
        // Keep what is near the view.
        for (auto it = e.layouts.begin(); it != e.layouts.end();) {
            bool near = it->first + 64 >= e.top_line && it->first <= e.top_line + 256;
            it = near ? std::next(it) : e.layouts.erase(it);
        }
    }
    uint32_t from = e.lines[line], to = line_end(e, line);
    Text shown(e.text, from, to - from);
    for (char32_t& c : shown) c = shown_char(e, c);
    graphics::TextFormat format;
    format.font = font_in_use(h, e);
    format.flags = wrapping(h) ? graphics::TEXT_WRAP : 0;
    uint32_t align = get_style(h) & 0x3;
    if (align == ES_CENTER) format.flags |= graphics::TEXT_CENTER;
    if (align == ES_RIGHT) format.flags |= graphics::TEXT_RIGHT;
    format.spacing = e.row_height;
    format.tab = e.tab_units * e.char_width / 4;
    double box = wrapping(h) || (align && multiline(h)) ? text_area(h, e).width() : 0;
    LineLayout* made = LineLayout::make(shown, format, box);
    if (!made) return nullptr;
    e.layouts[line].reset(made);
    uint32_t rows = std::max(1u, made->line_count());
    int32_t width = int32_t(std::ceil(made->size().x));
    if (e.rows[line] != rows) {
        e.rows[line] = rows;
        e.rows_dirty = true;
    }
    if (e.widths[line] != width) {
        e.widths[line] = width;
        if (width > e.widest) e.widest = width;
    }
    return made;
}

uint32_t rows_of(Hwnd h, Edit& e, uint32_t line, bool exact) {
    if (!wrapping(h)) return 1;
    if (e.rows[line]) return e.rows[line];
    if (exact && layout_of(h, e, line)) return e.rows[line];
    double width = std::max(1, e.layout_width);
    uint32_t length = line_end(e, line) - e.lines[line];
    return std::max(1u, uint32_t(std::ceil(length * e.char_width / width)));
}

void refresh_row_starts(Hwnd h, Edit& e) {
    if (!e.rows_dirty && e.row_start.size() == e.lines.size() + 1) return;
    e.row_start.resize(e.lines.size() + 1);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < e.lines.size(); i++) {
        e.row_start[i] = sum;
        sum += rows_of(h, e, i, false);
    }
    e.row_start[e.lines.size()] = sum;
    e.rows_dirty = false;
}

uint64_t total_rows(Hwnd h, Edit& e) {
    refresh_row_starts(h, e);
    return e.row_start.back();
}

uint64_t top_row(Hwnd h, Edit& e) {
    refresh_row_starts(h, e);
    return e.row_start[e.top_line] + e.top_sub;
}

int32_t widest_line(Hwnd h, Edit& e) {
    if (e.widest >= 0) return e.widest;
    int32_t widest = 0;
    for (uint32_t i = 0; i < e.lines.size(); i++) {
        int32_t w = e.widths[i] >= 0 ? e.widths[i]
                                     : int32_t(std::ceil((line_end(e, i) - e.lines[i]) * e.char_width));
        widest = std::max(widest, w);
    }
    (void)h;
    return e.widest = widest;
}

int32_t visible_rows(Hwnd h, Edit& e) { return std::max(1, text_area(h, e).height() / std::max(1, e.row_height)); }

// --- the geometry of positions

// Where the laid-out text starts sideways in the client area: scrolled, or for a single line that fits,
// placed by its alignment.
double origin_x(Hwnd h, Edit& e) {
    Rect t = text_area(h, e);
    uint32_t align = get_style(h) & 0x3;
    if (!multiline(h) && align && layout_of(h, e, 0) && e.widths[0] < t.width()) {
        int32_t room = t.width() - e.widths[0] - metrics_of(h).caret_width;
        return t.left + (align == ES_RIGHT ? room : room / 2);
    }
    return t.left - e.scroll_x;
}

// Where a position lies, in the client area: the caret's left top.
Point position_point(Hwnd h, Edit& e, uint32_t pos) {
    Rect t = text_area(h, e);
    uint32_t line = line_of(e, pos);
    LineLayout* l = layout_of(h, e, line);
    graphics::TextPoint c = l ? l->caret(pos - e.lines[line]) : graphics::TextPoint{};
    int32_t x = int32_t(std::floor(origin_x(h, e) + c.x));
    if (!multiline(h)) return Point{x, t.top + (t.height() - e.row_height) / 2};
    refresh_row_starts(h, e);
    int64_t row = int64_t(e.row_start[line]) + int64_t(std::lround(c.y / e.row_height)) - int64_t(top_row(h, e));
    int64_t y = t.top + row * e.row_height;
    return Point{x, int32_t(std::clamp<int64_t>(y, -1000000, 1000000))};
}

// The position nearest a point of the client area.
uint32_t position_at(Hwnd h, Edit& e, Point p) {
    Rect t = text_area(h, e);
    double x = p.x - origin_x(h, e);
    if (!multiline(h)) {
        LineLayout* l = layout_of(h, e, 0);
        return l ? l->caret_at(x, e.row_height / 2.0) : 0;
    }
    int64_t row = int64_t(top_row(h, e)) + (p.y >= t.top ? (p.y - t.top) / e.row_height : -1 - (t.top - p.y - 1) / e.row_height);
    if (row < 0) return 0;
    refresh_row_starts(h, e);
    if (uint64_t(row) >= e.row_start.back()) {
        // Below the text: on the last line's last row.
        row = int64_t(e.row_start.back()) - 1;
    }
    uint32_t line = uint32_t(std::upper_bound(e.row_start.begin(), e.row_start.end() - 1, uint64_t(row)) - e.row_start.begin()) - 1;
    LineLayout* l = layout_of(h, e, line);
    if (!l) return e.lines[line];
    refresh_row_starts(h, e);
    int64_t sub = std::clamp<int64_t>(row - int64_t(e.row_start[line]), 0, int64_t(e.rows[line] ? e.rows[line] - 1 : 0));
    uint32_t at = l->caret_at(x, (sub + 0.5) * e.row_height);
    return e.lines[line] + std::min(at, line_end(e, line) - e.lines[line]);
}

// The rows a range of lines covers in the client area (clipped to the text area), to repaint.
Rect rows_rect(Hwnd h, Edit& e, uint32_t first_line, uint32_t last_line, bool to_bottom) {
    Rect t = text_area(h, e);
    Rect r;
    get_client_rect(h, &r);
    Rect out{r.left, t.top, r.right, t.bottom};
    if (e.vbar_shown) out.right = vbar_area(h, e).left;
    if (!multiline(h)) return out;
    refresh_row_starts(h, e);
    int64_t top = int64_t(top_row(h, e));
    first_line = std::min<uint32_t>(first_line, uint32_t(e.lines.size() - 1));
    last_line = std::min<uint32_t>(last_line, uint32_t(e.lines.size() - 1));
    int64_t from = int64_t(e.row_start[first_line]) - top;
    int64_t to = int64_t(e.row_start[last_line + 1]) - top;
    int64_t y0 = t.top + from * e.row_height, y1 = to_bottom ? r.bottom : t.top + to * e.row_height;
    out.top = int32_t(std::clamp<int64_t>(y0, r.top, r.bottom));
    out.bottom = int32_t(std::clamp<int64_t>(y1, r.top, r.bottom));
    // The padding above the first row and below the last belongs to them.
    if (out.top <= t.top) out.top = r.top;
    if (to_bottom || out.bottom >= t.bottom) out.bottom = r.bottom;
    return out;
}

void redraw_all(Hwnd h) { invalidate_rect(h, nullptr, false); }

// --- the caret and the bars

void place_caret(Hwnd h, Edit& e) {
    if (!e.focused || !e.caret_made) return;
    Rect t = text_area(h, e);
    Point p = position_point(h, e, e.caret);
    const Metrics& m = metrics_of(h);
    bool inside = p.y >= t.top - e.row_height / 2 && p.y + e.row_height <= t.bottom + e.row_height / 2 &&
                  p.x >= t.left - m.caret_width && p.x <= t.right;
    if (inside) {
        set_caret_pos(std::min(p.x, t.right - m.caret_width), p.y);
        if (!e.caret_shown) {
            show_caret(h);
            e.caret_shown = true;
        }
    } else if (e.caret_shown) {
        hide_caret(h);
        e.caret_shown = false;
    }
}

void sync_bar_info(Hwnd h, const ScrollBar& bar, uint32_t which) {
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.min = bar.min;
    info.max = bar.max;
    info.page = bar.page;
    info.pos = bar.pos;
    set_scroll_info(h, which, info, false);
}

// The bars' ranges follow the text and the view; a bar the style allows is shown when the text needs it.
// Answers whether the bars shown changed (the text area with them).
bool update_bars(Hwnd h, Edit& e) {
    if (!multiline(h)) return false;
    bool was_v = e.vbar_shown, was_h = e.hbar_shown;
    uint32_t style = get_style(h);
    for (int round = 0; round < 2; round++) {
        check_layouts(h, e);
        uint64_t rows = total_rows(h, e);
        bool need_v = (style & WS_VSCROLL) && rows > uint64_t(visible_rows(h, e));
        bool need_h = (style & WS_HSCROLL) && !wrapping(h) && widest_line(h, e) + metrics_of(h).caret_width > text_area(h, e).width();
        if (need_v == e.vbar_shown && need_h == e.hbar_shown) break;
        e.vbar_shown = need_v;
        e.hbar_shown = need_h;
    }
    check_layouts(h, e);
    uint64_t rows = total_rows(h, e);
    ScrollInfo v;
    v.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    v.min = 0;
    v.max = int32_t(std::min<uint64_t>(rows ? rows - 1 : 0, 0x7FFFFFF0));
    v.page = uint32_t(visible_rows(h, e));
    v.pos = int32_t(std::min<uint64_t>(top_row(h, e), 0x7FFFFFF0));
    scroll_bar_set(e.vbar, v);
    ScrollInfo hz;
    hz.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    hz.min = 0;
    hz.max = wrapping(h) ? 0 : widest_line(h, e) + metrics_of(h).caret_width;
    hz.page = uint32_t(std::max(0, text_area(h, e).width()));
    hz.pos = e.scroll_x;
    scroll_bar_set(e.hbar, hz);
    sync_bar_info(h, e.vbar, SB_VERT);
    sync_bar_info(h, e.hbar, SB_HORZ);
    return was_v != e.vbar_shown || was_h != e.hbar_shown;
}

// Sets the first row shown (clamped so that the last page stays full).
void set_top_row(Hwnd h, Edit& e, int64_t row) {
    refresh_row_starts(h, e);
    int64_t last = std::max<int64_t>(0, int64_t(e.row_start.back()) - visible_rows(h, e));
    row = std::clamp<int64_t>(row, 0, last);
    uint32_t line = uint32_t(std::upper_bound(e.row_start.begin(), e.row_start.end() - 1, uint64_t(row)) - e.row_start.begin()) - 1;
    e.top_line = line;
    e.top_sub = uint32_t(row - int64_t(e.row_start[line]));
}

// Scrolls so that the caret is shown; answers whether the view moved.
bool show_caret_in_view(Hwnd h, Edit& e) {
    check_layouts(h, e);
    Rect t = text_area(h, e);
    bool moved = false;
    const Metrics& m = metrics_of(h);
    if (multiline(h)) {
        uint32_t line = line_of(e, e.caret);
        LineLayout* l = layout_of(h, e, line);
        uint32_t sub = l ? uint32_t(std::lround(l->caret(e.caret - e.lines[line]).y / e.row_height)) : 0;
        refresh_row_starts(h, e);
        int64_t row = int64_t(e.row_start[line]) + sub, top = int64_t(top_row(h, e));
        int64_t shown = visible_rows(h, e);
        if (row < top) {
            set_top_row(h, e, row);
            moved = true;
        } else if (row >= top + shown) {
            // Lay out the lines above the caret that will be shown, so that the rows counted are exact.
            for (uint32_t i = line, k = 0; i > 0 && k < uint32_t(shown); i--, k += rows_of(h, e, i, true)) {
            }
            refresh_row_starts(h, e);
            row = int64_t(e.row_start[line]) + sub;
            set_top_row(h, e, row - shown + 1);
            moved = true;
        }
    }
    if (!wrapping(h)) {
        Point p = position_point(h, e, e.caret);
        int32_t x = p.x - t.left + e.scroll_x;  // in the text
        int32_t width = std::max(1, t.width());
        int32_t jump = multiline(h) ? width / 4 : width / 3;
        int32_t old = e.scroll_x;
        if (x < e.scroll_x) {
            e.scroll_x = std::max(0, x - jump);
        } else if (x + m.caret_width > e.scroll_x + width) {
            e.scroll_x = x + m.caret_width - width + jump;
        }
        // A line that fits is not scrolled; a scroll past the text's end comes back.
        int32_t widest = multiline(h) ? widest_line(h, e) : e.widths[0] >= 0 ? e.widths[0] : x;
        e.scroll_x = std::max(0, std::min(e.scroll_x, std::max(0, std::max(widest, x) + m.caret_width - width)));
        if (e.scroll_x != old) moved = true;
    }
    return moved;
}

// After anything that changed the text, the selection or the view: the bars, the caret, the picture.
void settle(Hwnd h, Edit& e, bool scroll_to_caret, bool repaint_all) {
    bool bars = update_bars(h, e);
    bool moved = scroll_to_caret && show_caret_in_view(h, e);
    if (moved) bars = update_bars(h, e) || bars;
    if (bars) {
        check_layouts(h, e);
        if (scroll_to_caret) show_caret_in_view(h, e);
        update_bars(h, e);
    }
    if (moved || bars || repaint_all) redraw_all(h);
    place_caret(h, e);
}

// --- editing

void seal_undo(Edit& e) { e.seal = true; }

// Replaces characters [from, to) with text and keeps lines, rows, widths and layouts in step; repaints the
// rows that changed (down to the bottom when lines came or went or a line's rows changed).
void replace(Hwnd h, Edit& e, uint32_t from, uint32_t to, const Text& with, Change::Kind kind, bool record) {
    check_layouts(h, e);
    uint32_t first = line_of(e, from), last = line_of(e, to);
    // The rows the changed lines covered, counted exactly only for a few lines: a change of many repaints
    // down to the bottom anyway.
    constexpr uint32_t FEW = 64;
    uint32_t old_rows = 0;
    if (last - first < FEW) {
        for (uint32_t i = first; i <= last; i++) old_rows += rows_of(h, e, i, true);
    }
    if (record) {
        Change c;
        c.at = from;
        c.removed = e.text.substr(from, to - from);
        c.inserted = with;
        c.anchor_before = e.anchor;
        c.caret_before = e.caret;
        c.kind = kind;
        Change* last_change = e.undo.empty() ? nullptr : &e.undo.back();
        bool joins = !e.seal && last_change && last_change->kind == kind && kind != Change::other;
        if (joins && kind == Change::typing) {
            joins = c.removed.empty() && from == last_change->at + last_change->inserted.size() &&
                    !(with.size() == 1 && is_space(with[0]) && !last_change->inserted.empty() &&
                      !is_space(last_change->inserted.back()));
        } else if (joins && kind == Change::deleting) {
            joins = with.empty() && (to == last_change->at || from == last_change->at);
        }
        if (joins && kind == Change::typing) {
            last_change->inserted += with;
        } else if (joins && kind == Change::deleting) {
            if (to == last_change->at) {
                last_change->removed = c.removed + last_change->removed;
                last_change->at = from;
            } else {
                last_change->removed += c.removed;
            }
        } else {
            e.undo.push_back(std::move(c));
            if (e.undo.size() > UNDO_DEPTH) e.undo.erase(e.undo.begin());
        }
        e.redo.clear();
        e.seal = kind == Change::other;
    }
    e.text.replace(from, to - from, with);
    // Lines: those that started inside the range go, those in the new text come, the rest shift.
    std::vector<uint32_t> starts;
    for (uint32_t i = 0; i < with.size(); i++) {
        if (with[i] == '\n') starts.push_back(from + i + 1);
    }
    int64_t delta = int64_t(with.size()) - int64_t(to - from);
    e.lines.erase(e.lines.begin() + first + 1, e.lines.begin() + last + 1);
    e.lines.insert(e.lines.begin() + first + 1, starts.begin(), starts.end());
    for (size_t i = first + 1 + starts.size(); i < e.lines.size(); i++) e.lines[i] = uint32_t(int64_t(e.lines[i]) + delta);
    e.rows.erase(e.rows.begin() + first, e.rows.begin() + last + 1);
    e.rows.insert(e.rows.begin() + first, starts.size() + 1, 0);
    e.widths.erase(e.widths.begin() + first, e.widths.begin() + last + 1);
    e.widths.insert(e.widths.begin() + first, starts.size() + 1, -1);
    int64_t line_delta = int64_t(starts.size()) - int64_t(last - first);
    std::map<uint32_t, std::unique_ptr<LineLayout>> kept;
    for (auto& [line, layout] : e.layouts) {
        if (line < first) {
            kept[line] = std::move(layout);
        } else if (line > last) {
            kept[uint32_t(int64_t(line) + line_delta)] = std::move(layout);
        }
    }
    e.layouts = std::move(kept);
    e.rows_dirty = true;
    e.widest = -1;
    if (e.top_line >= e.lines.size()) {
        e.top_line = uint32_t(e.lines.size() - 1);
        e.top_sub = 0;
    }
    e.modified = true;
    uint32_t new_last = first + uint32_t(starts.size());
    bool to_bottom = line_delta != 0 || last - first >= FEW;
    if (!to_bottom) {
        uint32_t new_rows = 0;
        for (uint32_t i = first; i <= new_last; i++) new_rows += rows_of(h, e, i, true);
        to_bottom = new_rows != old_rows;
    }
    Rect dirty = rows_rect(h, e, first, new_last, to_bottom);
    invalidate_rect(h, &dirty, false);
}

// The selection's ends in order.
uint32_t sel_start(const Edit& e) { return std::min(e.anchor, e.caret); }
uint32_t sel_end(const Edit& e) { return std::max(e.anchor, e.caret); }

// Repaints the rows of a selection (the old or the new one).
void redraw_range(Hwnd h, Edit& e, uint32_t from, uint32_t to) {
    if (from == to) return;
    Rect r = rows_rect(h, e, line_of(e, from), line_of(e, to), false);
    invalidate_rect(h, &r, false);
}

void select(Hwnd h, Edit& e, uint32_t anchor, uint32_t caret, bool keep_goal = false) {
    uint32_t size = uint32_t(e.text.size());
    anchor = std::min(anchor, size);
    caret = std::min(caret, size);
    if (anchor == e.anchor && caret == e.caret) return;
    redraw_range(h, e, sel_start(e), sel_end(e));
    e.anchor = anchor;
    e.caret = caret;
    redraw_range(h, e, sel_start(e), sel_end(e));
    if (!keep_goal) e.goal_x = -1;
    seal_undo(e);
    // As on any X desktop, what is selected is at once what a middle click elsewhere pastes; a password
    // stays unseen.
    if (anchor != caret && !e.password) {
        clipboard_write({ClipboardData{TEXT_TYPE, to_utf8(e.text, sel_start(e), sel_end(e))}}, Selection::primary);
    }
}

// Types or pastes text over the selection as a user does: within the limit (EN_MAXTEXT when cut), with the
// style's case and digits, EN_CHANGE after. Answers whether the text changed.
bool user_insert(Hwnd h, Edit& e, Text with, Change::Kind kind) {
    if (read_only(h)) return false;
    uint32_t style = get_style(h);
    with = normalised(std::move(with));
    if (!multiline(h)) {
        size_t end = with.find('\n');
        if (end != Text::npos) with.resize(end);
    }
    if (style & ES_NUMBER) {
        for (uint32_t c : with) {
            if (c < '0' || c > '9') return false;
        }
    }
    for (char32_t& c : with) {
        if ((style & ES_UPPERCASE) && c >= 'a' && c <= 'z') c -= 32;
        if ((style & ES_LOWERCASE) && c >= 'A' && c <= 'Z') c += 32;
    }
    uint32_t from = sel_start(e), to = sel_end(e);
    size_t room = e.limit > e.text.size() - (to - from) ? e.limit - (e.text.size() - (to - from)) : 0;
    bool cut = with.size() > room;
    if (cut) with.resize(room);
    if (with.empty() && from == to) {
        if (cut) notify_parent(h, EN_MAXTEXT);
        return false;
    }
    replace(h, e, from, to, with, kind, true);
    e.anchor = e.caret = from + uint32_t(with.size());
    e.goal_x = -1;
    settle(h, e, true, false);
    if (cut) notify_parent(h, EN_MAXTEXT);
    if (is_window(h)) notify_parent(h, EN_CHANGE);
    return true;
}

bool user_delete(Hwnd h, Edit& e, uint32_t from, uint32_t to) {
    if (read_only(h) || from >= to) return false;
    replace(h, e, from, to, Text(), Change::deleting, true);
    e.anchor = e.caret = from;
    e.goal_x = -1;
    settle(h, e, true, false);
    notify_parent(h, EN_CHANGE);
    return true;
}

void undo_or_redo(Hwnd h, Edit& e, bool redo) {
    auto& from = redo ? e.redo : e.undo;
    auto& to = redo ? e.undo : e.redo;
    if (from.empty() || read_only(h)) return;
    Change c = std::move(from.back());
    from.pop_back();
    if (redo) {
        replace(h, e, c.at, c.at + uint32_t(c.removed.size()), c.inserted, Change::other, false);
        e.anchor = e.caret = c.at + uint32_t(c.inserted.size());
    } else {
        replace(h, e, c.at, c.at + uint32_t(c.inserted.size()), c.removed, Change::other, false);
        e.anchor = c.anchor_before;
        e.caret = c.caret_before;
    }
    to.push_back(std::move(c));
    seal_undo(e);
    settle(h, e, true, false);
    notify_parent(h, EN_CHANGE);
}

// --- word and line moves

uint32_t word_left(const Edit& e, uint32_t pos) {
    while (pos > 0 && is_space(e.text[pos - 1])) pos--;
    if (pos > 0 && e.text[pos - 1] == '\n') return pos - 1;
    int k = pos > 0 ? kind_of(e.text[pos - 1]) : 0;
    while (pos > 0 && kind_of(e.text[pos - 1]) == k && k != 0) pos--;
    return pos;
}

uint32_t word_right(const Edit& e, uint32_t pos) {
    uint32_t n = uint32_t(e.text.size());
    if (pos < n && e.text[pos] == '\n') return pos + 1;
    int k = pos < n ? kind_of(e.text[pos]) : 0;
    if (k != 1) {
        while (pos < n && kind_of(e.text[pos]) == k && k != 0) pos++;
    }
    while (pos < n && is_space(e.text[pos])) pos++;
    return pos;
}

// The word (or run of blanks or signs) around a position: [*from, *to).
void word_at(const Edit& e, uint32_t pos, uint32_t* from, uint32_t* to) {
    uint32_t n = uint32_t(e.text.size());
    if (n == 0) {
        *from = *to = 0;
        return;
    }
    uint32_t at = pos < n && e.text[pos] != '\n' ? pos : pos > 0 ? pos - 1 : 0;
    if (e.text[at] == '\n') {
        *from = *to = pos;
        return;
    }
    int k = kind_of(e.text[at]);
    uint32_t a = at, b = at + 1;
    while (a > 0 && kind_of(e.text[a - 1]) == k) a--;
    while (b < n && kind_of(e.text[b]) == k) b++;
    *from = a;
    *to = b;
}

// The start and end of the row a position is on (a wrapped line's row, or the whole line).
void row_bounds(Hwnd h, Edit& e, uint32_t pos, uint32_t* from, uint32_t* to) {
    uint32_t line = line_of(e, pos);
    *from = e.lines[line];
    *to = line_end(e, line);
    if (!wrapping(h)) return;
    LineLayout* l = layout_of(h, e, line);
    if (!l || e.rows[line] <= 1) return;
    double y = l->caret(pos - e.lines[line]).y + e.row_height / 2.0;
    uint32_t a = l->caret_at(-1e6, y), b = l->caret_at(1e6, y);
    *from = e.lines[line] + a;
    *to = e.lines[line] + b;
    // A wrapped row ends before the blank it broke at; the caret goes there, not onto the next row.
    if (*to < line_end(e, line) && *to > *from && is_space(e.text[*to - 1])) (*to)--;
}

// The position a character before or after pos, a character being what shows as one: the caret never stands
// between a letter and its combining marks. A line's end is always a stop.
uint32_t step_character(Hwnd h, Edit& e, uint32_t pos, bool forward) {
    uint32_t size = uint32_t(e.text.size());
    if (forward ? pos >= size : pos == 0) return pos;
    pos = forward ? pos + 1 : pos - 1;
    uint32_t line = line_of(e, pos);
    uint32_t from = e.lines[line], to = line_end(e, line);
    LineLayout* l = layout_of(h, e, line);
    if (!l) return pos;
    while (pos > from && pos < to && !l->cursor_stop(pos - from)) pos = forward ? pos + 1 : pos - 1;
    return pos;
}

// The position a row up or down (count rows), keeping the goal x.
uint32_t vertical_move(Hwnd h, Edit& e, uint32_t pos, int32_t count) {
    Point p = position_point(h, e, pos);
    if (e.goal_x < 0) e.goal_x = p.x + e.scroll_x;
    Point target{e.goal_x - e.scroll_x, p.y + count * e.row_height + e.row_height / 2};
    Rect t = text_area(h, e);
    int64_t row = int64_t(top_row(h, e)) + (target.y - t.top >= 0 ? (target.y - t.top) / e.row_height : -1 - (t.top - target.y - 1) / e.row_height);
    refresh_row_starts(h, e);
    if (row < 0) return 0;
    if (uint64_t(row) >= e.row_start.back()) return uint32_t(e.text.size());
    return position_at(h, e, target);
}

// --- clipboard

void copy(Hwnd h, Edit& e) {
    if (e.password || sel_start(e) == sel_end(e)) return;
    (void)h;
    clipboard_write({ClipboardData{TEXT_TYPE, to_utf8(e.text, sel_start(e), sel_end(e))}});
}

// False when the control went while the clipboard was read (a timer's code served meanwhile closed it).
bool paste(Hwnd h, Edit& e, Selection from = Selection::clipboard) {
    if (read_only(h)) return true;
    ClipboardData got;
    int read = clipboard_read({TEXT_TYPE}, &got, from);
    if (g_edits.find(h) != &e) return false;
    if (read != 1) return true;
    seal_undo(e);
    user_insert(h, e, from_utf8(got.bytes), Change::other);
    seal_undo(e);
    return true;
}

void cut(Hwnd h, Edit& e) {
    if (e.password || read_only(h) || sel_start(e) == sel_end(e)) return;
    copy(h, e);
    seal_undo(e);
    user_delete(h, e, sel_start(e), sel_end(e));
    seal_undo(e);
}

// --- keys

// Moves the caret (extending the selection with Shift), scrolling it into view.
void move_caret(Hwnd h, Edit& e, uint32_t to, bool extend, bool keep_goal = false) {
    select(h, e, extend ? e.anchor : to, to, keep_goal);
    settle(h, e, true, false);
}

// Whether a key typed with Ctrl is one the edit answers as a character (Ctrl+A, C, V, X, Y, Z, Backspace).
bool edit_control_key(uint32_t key) {
    return key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Y' || key == 'Z' || key == VK_BACK;
}

// The edit's answer to a key going down; false for a key it has no use for, which its window's default
// procedure gets (a menu's accelerator, say).
bool key_down(Hwnd h, Edit& e, uint32_t key) {
    bool shift = get_key_state(VK_SHIFT) < 0, ctrl = get_key_state(VK_CONTROL) < 0;
    uint32_t size = uint32_t(e.text.size());
    bool selection = sel_start(e) != sel_end(e);
    switch (key) {
        case VK_LEFT:
            if (!shift && selection && !ctrl) move_caret(h, e, sel_start(e), false);
            else move_caret(h, e, ctrl ? word_left(e, e.caret) : step_character(h, e, e.caret, false), shift);
            return true;
        case VK_RIGHT:
            if (!shift && selection && !ctrl) move_caret(h, e, sel_end(e), false);
            else move_caret(h, e, ctrl ? word_right(e, e.caret) : step_character(h, e, e.caret, true), shift);
            return true;
        case VK_UP:
        case VK_DOWN: {
            if (!multiline(h)) {
                move_caret(h, e, step_character(h, e, e.caret, key == VK_DOWN), shift);
                return true;
            }
            if (ctrl) {
                // Ctrl: the view scrolls, the caret stays.
                set_top_row(h, e, int64_t(top_row(h, e)) + (key == VK_UP ? -1 : 1));
                settle(h, e, false, true);
                return true;
            }
            uint32_t to = vertical_move(h, e, e.caret, key == VK_UP ? -1 : 1);
            move_caret(h, e, to, shift, true);
            return true;
        }
        case VK_PRIOR:
        case VK_NEXT: {
            if (!multiline(h)) return true;
            int32_t page = std::max(1, visible_rows(h, e) - 1);
            int32_t step = key == VK_PRIOR ? -page : page;
            uint32_t to = vertical_move(h, e, e.caret, step);
            set_top_row(h, e, int64_t(top_row(h, e)) + step);
            select(h, e, shift ? e.anchor : to, to, true);
            settle(h, e, true, true);
            return true;
        }
        case VK_HOME:
        case VK_END: {
            if (ctrl || !multiline(h)) {
                move_caret(h, e, key == VK_HOME ? 0 : size, shift);
                return true;
            }
            uint32_t from, to;
            row_bounds(h, e, e.caret, &from, &to);
            move_caret(h, e, key == VK_HOME ? from : to, shift);
            return true;
        }
        case VK_DELETE:
            if (shift && !ctrl) {
                cut(h, e);
                return true;
            }
            if (selection) {
                user_delete(h, e, sel_start(e), sel_end(e));
                seal_undo(e);
                return true;
            }
            if (e.caret < size) {
                user_delete(h, e, e.caret, ctrl ? std::max(word_right(e, e.caret), e.caret + 1) : step_character(h, e, e.caret, true));
            }
            return true;
        case VK_INSERT:
            if (ctrl && !shift) copy(h, e);
            if (shift && !ctrl) paste(h, e);
            return true;
        case VK_TAB:
            // A field passes Tab on; an area keeps it (its character is typed) unless Ctrl is held.
            if (!multiline(h) || ctrl || read_only(h)) navigate(h, shift);
            return true;
        default:
            // The characters it types are its own; with Ctrl only those it edits with.
            return ctrl ? edit_control_key(key) : !key_types_nothing(key);
    }
}

void character(Hwnd h, Edit& e, uint32_t c) {
    bool ctrl = get_key_state(VK_CONTROL) < 0, shift = get_key_state(VK_SHIFT) < 0;
    if (c >= 0xD800 && c <= 0xDBFF) {
        e.pending_high = c;
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!e.pending_high) return;
        c = 0x10000 + ((e.pending_high - 0xD800) << 10) + (c - 0xDC00);
    }
    e.pending_high = 0;
    switch (c) {
        case 1: select(h, e, 0, uint32_t(e.text.size())); settle(h, e, false, false); return;  // Ctrl+A
        case 3: copy(h, e); return;                                                          // Ctrl+C
        case 0x16: paste(h, e); return;                                                      // Ctrl+V
        case 0x18: cut(h, e); return;                                                        // Ctrl+X
        case 0x1A: undo_or_redo(h, e, shift); return;                                        // Ctrl+Z
        case 0x19: undo_or_redo(h, e, true); return;                                         // Ctrl+Y
        case 8: {                                                                            // Backspace
            if (sel_start(e) != sel_end(e)) {
                user_delete(h, e, sel_start(e), sel_end(e));
                seal_undo(e);
            } else if (e.caret > 0) {
                user_delete(h, e, e.caret - 1, e.caret);
            }
            return;
        }
        case 0x7F: {  // Ctrl+Backspace: the word before
            if (sel_start(e) != sel_end(e)) {
                user_delete(h, e, sel_start(e), sel_end(e));
            } else if (e.caret > 0) {
                user_delete(h, e, std::min(word_left(e, e.caret), e.caret - 1), e.caret);
            }
            seal_undo(e);
            return;
        }
        case '\r':
        case '\n':
            if (!multiline(h)) return;
            seal_undo(e);
            user_insert(h, e, Text(1, '\n'), Change::typing);
            seal_undo(e);
            return;
        case '\t':
            if (!multiline(h) || ctrl) return;
            user_insert(h, e, Text(1, '\t'), Change::typing);
            return;
        default:
            if (c < 0x20 || c == 0x7F) return;
            user_insert(h, e, Text(1, c), Change::typing);
            return;
    }
}

// --- the pointer

void extend_selection_to(Hwnd h, Edit& e, uint32_t pos) {
    uint32_t from = pos, to = pos;
    if (e.granularity == 2) {
        word_at(e, pos, &from, &to);
    } else if (e.granularity == 3) {
        uint32_t line = line_of(e, pos);
        from = e.lines[line];
        to = std::min<uint32_t>(line_end(e, line) + 1, uint32_t(e.text.size()));
    }
    if (from < e.origin_from) {
        select(h, e, e.origin_to, from);
    } else {
        select(h, e, e.origin_from, std::max(to, e.origin_to));
    }
}

void pointer_down(Hwnd h, Edit& e, Point p, bool doubled, bool shift) {
    uint32_t now = get_message_time();
    bool near = std::abs(p.x - e.last_click.x) <= get_system_metrics(SM_CXDOUBLECLK) &&
                std::abs(p.y - e.last_click.y) <= get_system_metrics(SM_CYDOUBLECLK);
    if (doubled) {
        e.clicks = 2;
    } else if (e.clicks == 2 && near && now - e.last_click_time <= 500) {
        e.clicks = 3;
    } else {
        e.clicks = 1;
    }
    e.last_click_time = now;
    e.last_click = p;
    uint32_t pos = position_at(h, e, p);
    e.granularity = e.clicks;
    if (shift && e.clicks == 1) {
        e.origin_from = e.origin_to = e.anchor;
        select(h, e, e.anchor, pos);
    } else {
        uint32_t from = pos, to = pos;
        if (e.clicks == 2) word_at(e, pos, &from, &to);
        if (e.clicks == 3) {
            uint32_t line = line_of(e, pos);
            from = e.lines[line];
            to = std::min<uint32_t>(line_end(e, line) + 1, uint32_t(e.text.size()));
        }
        e.origin_from = from;
        e.origin_to = to;
        select(h, e, from, to);
    }
    e.selecting = true;
    set_capture(h);
    settle(h, e, true, false);
}

// While a selection is dragged outside the text, the view scrolls toward the pointer.
void drag_scroll(Hwnd h, Edit& e) {
    Rect t = text_area(h, e);
    Point p = e.pointer;
    bool outside = p.y < t.top || p.y >= t.bottom || (!wrapping(h) && (p.x < t.left || p.x >= t.right));
    if (!outside) {
        kill_timer(h, SELECT_SCROLL_TIMER);
        return;
    }
    Point inside{std::clamp(p.x, t.left, std::max(t.left, t.right - 1)), p.y};
    if (multiline(h)) {
        if (p.y < t.top) {
            set_top_row(h, e, int64_t(top_row(h, e)) - 1);
            inside.y = t.top;
        } else if (p.y >= t.bottom) {
            set_top_row(h, e, int64_t(top_row(h, e)) + 1);
            inside.y = t.bottom - 1;
        }
    }
    if (!wrapping(h)) {
        int32_t step = std::max(1, int32_t(e.char_width * 2));
        if (p.x < t.left) e.scroll_x = std::max(0, e.scroll_x - step);
        if (p.x >= t.right) e.scroll_x += step;
        inside.x = p.x < t.left ? t.left : p.x >= t.right ? t.right - 1 : p.x;
    }
    extend_selection_to(h, e, position_at(h, e, inside));
    // The caret is where the pointer is, so the view follows it no further than the text allows.
    settle(h, e, true, true);
    set_timer(h, SELECT_SCROLL_TIMER, SELECT_SCROLL_MS, nullptr);
}

void scroll_request(Hwnd h, Edit& e, bool vertical, int32_t request, int32_t track) {
    if (request < 0) return;
    if (vertical) {
        int32_t pos = scroll_bar_apply(e.vbar, uint32_t(request), 1, track);
        if (request == int32_t(SB_THUMBTRACK)) pos = track;
        set_top_row(h, e, pos);
    } else {
        int32_t line = std::max(1, int32_t(e.char_width * 3));
        e.scroll_x = std::max(0, scroll_bar_apply(e.hbar, uint32_t(request), line, track));
    }
    update_bars(h, e);
    redraw_all(h);
    place_caret(h, e);
    notify_parent(h, vertical ? EN_VSCROLL : EN_HSCROLL);
}

void bar_input(Hwnd h, Edit& e, ScrollBar& bar, uint32_t message, Point p) {
    Rect area = &bar == &e.vbar ? vbar_area(h, e) : hbar_area(h, e);
    ScrollInput in = scroll_bar_pointer(h, bar, area, metrics_of(h), message, p);
    if (in.changed) invalidate_rect(h, &area, false);
    scroll_request(h, e, &bar == &e.vbar, in.request, in.track);
    if (in.end) e.bar_pressed = nullptr;
}

ScrollBar* bar_under(Hwnd h, Edit& e, Point p) {
    if (e.vbar_shown && vbar_area(h, e).contains(p)) return &e.vbar;
    if (e.hbar_shown && hbar_area(h, e).contains(p)) return &e.hbar;
    return nullptr;
}

// --- painting

void paint(Hwnd h) {
    PaintScope ps(h);
    if (!ps.ready()) return;
    const Palette& p = ps.palette;
    const Metrics& m = ps.metrics;
    bool disabled = !is_enabled(h);
    uint32_t background = disabled || read_only(h) ? p.face : p.window;
    ControlColors colors;
    if (!ps.ask(disabled || read_only(h) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                ControlColors{p.window_text, background}, &colors)) {
        return;
    }
    Edit& e = state(h);
    if (!(colors.background >> 24)) colors.background = background;
    check_layouts(h, e);
    graphics::Canvas* canvas = &ps.canvas();
    const Rect& all = ps.client;
    if (bordered(h)) {
        parent_background(h, *canvas);
        uint32_t border = disabled ? p.disabled_border : e.focused ? p.accent : e.hover ? p.field_border_hover : p.border;
        border_box(*canvas, all, m.border, m.radius, colors.background, border);
    } else {
        canvas->clear(all, colors.background);
    }
    Rect t = text_area(h, e);
    uint32_t ink = disabled ? p.disabled_text : colors.text;
    bool show_selection = !disabled && (e.focused || (get_style(h) & ES_NOHIDESEL));
    uint32_t sel_fill = e.focused ? p.selection : p.selection_inactive;
    uint32_t sel_ink = e.focused ? p.selection_text : p.selection_inactive_text;
    uint32_t from = sel_start(e), to = sel_end(e);
    // The rows to draw: from the view's top until the area is full, within the part being painted.
    Rect clip = ps.area();
    canvas->push();
    Rect text_clip{t.left - m.field_padding_x, t.top, t.right + m.field_padding_x, t.bottom};
    if (!multiline(h)) text_clip = Rect{t.left, std::max(all.top + m.border, t.top - m.field_padding_y), t.right,
                                          std::min(all.bottom - m.border, t.bottom + m.field_padding_y)};
    canvas->clip_rectangle(text_clip.left, text_clip.top, text_clip.width(), text_clip.height());
    void* cr = canvas->native();
    if (e.text.empty()) {
        if (!e.cue.empty() && (!e.focused || e.cue_focused)) {
            Rect cue_box = multiline(h) ? t : Rect{t.left, t.top + (t.height() - e.row_height) / 2, t.right, t.bottom};
            draw_text(*canvas, e.cue, cue_box, font_in_use(h, e), p.hint_text,
                      (multiline(h) ? graphics::TEXT_WRAP : graphics::TEXT_ELLIPSIS) |
                          ((get_style(h) & 3) == ES_CENTER ? graphics::TEXT_CENTER : 0) |
                          ((get_style(h) & 3) == ES_RIGHT ? graphics::TEXT_RIGHT : 0));
        }
    } else {
        int64_t y = multiline(h) ? t.top - int64_t(e.top_sub) * e.row_height : t.top + (t.height() - e.row_height) / 2;
        for (uint32_t line = multiline(h) ? e.top_line : 0; line < e.lines.size() && y < t.bottom; line++) {
            LineLayout* l = layout_of(h, e, line);
            if (!l) break;
            int32_t height = int32_t(e.rows[line]) * e.row_height;
            if (y + height > clip.top && y < clip.bottom) {
                double x0 = origin_x(h, e);
                uint32_t ls = e.lines[line], le = line_end(e, line);
                std::vector<graphics::TextRect> marked;
                if (show_selection && from < to && from <= le && to > ls) {
                    uint32_t a = std::max(from, ls) - ls, b = std::min(to, le) - ls;
                    marked = l->range_rects(a, b - a);
                    // A selected line end shows as a blank's width after the line.
                    if (to > le && le < e.text.size()) {
                        graphics::TextPoint end = l->caret(le - ls);
                        marked.push_back({end.x, end.y, e.char_width / 2, double(e.row_height)});
                    }
                    for (const graphics::TextRect& r : marked) {
                        Rect box{int32_t(std::floor(x0 + r.x)), int32_t(y + r.y), int32_t(std::ceil(x0 + r.x + r.width)),
                                 int32_t(y + r.y + e.row_height)};
                        canvas->fill(box, sel_fill);
                    }
                }
                if (cr) l->draw(cr, x0, double(y), ink, clip.left, clip.right);
                for (const graphics::TextRect& r : marked) {
                    canvas->push();
                    canvas->clip_rectangle(std::floor(x0 + r.x), double(y + r.y), std::ceil(r.width) + 1, e.row_height);
                    if (void* c2 = canvas->native()) l->draw(c2, x0, double(y), sel_ink, x0 + r.x, x0 + r.x + r.width + 1);
                    canvas->pop();
                }
            }
            y += height;
        }
    }
    canvas->pop();
    if (e.vbar_shown) scroll_bar_paint(*canvas, e.vbar, vbar_area(h, e), m, p, !disabled);
    if (e.hbar_shown) scroll_bar_paint(*canvas, e.hbar, hbar_area(h, e), m, p, !disabled);
    if (e.vbar_shown && e.hbar_shown) {
        Rect corner{vbar_area(h, e).left, hbar_area(h, e).top, vbar_area(h, e).right, hbar_area(h, e).bottom};
        canvas->fill(corner, p.scroll_track);
    }
    if (bordered(h) && e.focused && !disabled) {
        // The focus shows as a thicker accent line along the bottom, part of the frame: over the bars too.
        Rect line{all.left + m.radius, all.bottom - m.focus_width, all.right - m.radius, all.bottom};
        canvas->fill(line, p.accent);
    }
}

// --- messages

void set_text(Hwnd h, Edit& e, Text text) {
    text = normalised(std::move(text));
    if (!multiline(h)) {
        size_t end = text.find('\n');
        if (end != Text::npos) text.resize(end);
    }
    e.text = std::move(text);
    e.lines.assign(1, 0);
    for (uint32_t i = 0; i < e.text.size(); i++) {
        if (e.text[i] == '\n') e.lines.push_back(i + 1);
    }
    e.rows.assign(e.lines.size(), 0);
    e.widths.assign(e.lines.size(), -1);
    e.layouts.clear();
    e.rows_dirty = true;
    e.widest = -1;
    e.anchor = e.caret = 0;
    e.goal_x = -1;
    e.top_line = e.top_sub = 0;
    e.scroll_x = 0;
    e.undo.clear();
    e.redo.clear();
    e.seal = true;
    e.modified = false;
    settle(h, e, false, true);
}

// A text set that keeps what it keeps: only the characters between the longest common start and end are
// replaced, so only their rows are laid out and repainted; the caret, the selection and the view stay with
// the text they were on.
void update_text(Hwnd h, Edit& e, Text text) {
    text = normalised(std::move(text));
    if (!multiline(h)) {
        size_t end = text.find('\n');
        if (end != Text::npos) text.resize(end);
    }
    size_t same_start = 0, most = std::min(e.text.size(), text.size());
    while (same_start < most && e.text[same_start] == text[same_start]) same_start++;
    size_t same_end = 0;
    while (same_end < most - same_start && e.text[e.text.size() - 1 - same_end] == text[text.size() - 1 - same_end]) same_end++;
    uint32_t from = uint32_t(same_start), to = uint32_t(e.text.size() - same_end);
    Text with = text.substr(same_start, text.size() - same_end - same_start);
    e.undo.clear();
    e.redo.clear();
    e.seal = true;
    e.modified = false;  // as a text set leaves it, though nothing differs
    if (from == to && with.empty()) return;
    // A position inside what went stays as far into what came as it was; one after it moves with the text.
    int64_t delta = int64_t(with.size()) - int64_t(to - from);
    auto moved = [&](uint32_t at) {
        if (at <= from) return at;
        if (at >= to) return uint32_t(int64_t(at) + delta);
        return from + std::min(at - from, uint32_t(with.size()));
    };
    uint32_t anchor = moved(e.anchor), caret = moved(e.caret);
    uint32_t last = line_of(e, to);
    uint32_t top = e.top_line;
    uint32_t lines_before = uint32_t(e.lines.size());
    replace(h, e, from, to, with, Change::other, false);
    // Lines that came or went wholly above the view move it with them, so what was shown stays shown.
    if (last < top) {
        int64_t line_delta = int64_t(e.lines.size()) - int64_t(lines_before);
        e.top_line = uint32_t(std::clamp<int64_t>(int64_t(top) + line_delta, 0, int64_t(e.lines.size()) - 1));
    }
    e.anchor = anchor;
    e.caret = caret;
    e.goal_x = -1;
    e.modified = false;  // replace marked it
    refresh_row_starts(h, e);
    set_top_row(h, e, int64_t(top_row(h, e)));
    settle(h, e, false, false);
}

uint32_t clamp_position(const Edit& e, intptr_t v) {
    return v < 0 ? uint32_t(e.text.size()) : uint32_t(std::min<uintptr_t>(uintptr_t(v), e.text.size()));
}

intptr_t edit_proc(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) noexcept {
    switch (msg) {
        case WM_NCCREATE: {
            Edit& e = state(h);
            const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
            if (cs) e.text = from_utf8(cs->name);
            if (get_style(h) & ES_PASSWORD) e.password = DEFAULT_BULLET;
            // An area takes whatever is typed or pasted into it until it is given a limit.
            if (multiline(h)) e.limit = NO_LIMIT;
            set_text(h, e, Text(e.text));
            return def_window_proc(h, msg, wp, lp);
        }
        case WM_NCDESTROY:
            if (Edit* e = g_edits.find(h); e && e->caret_made) destroy_caret();
            g_edits.erase(h);
            return def_window_proc(h, msg, wp, lp);
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (multiline(h) ? DLGC_WANTALLKEYS : 0);
        case WM_SIZE: {
            Edit& e = state(h);
            check_layouts(h, e);
            // Grown, the view may hold what was scrolled out of it: it shows no room past the text's end while
            // the text could fill it, as a line that fits is never scrolled.
            if (!wrapping(h)) {
                if (!multiline(h)) layout_of(h, e, 0);
                int32_t widest = multiline(h) ? widest_line(h, e) : std::max(0, e.widths[0]);
                int32_t room = std::max(1, text_area(h, e).width());
                e.scroll_x = std::clamp(e.scroll_x, 0, std::max(0, widest + metrics_of(h).caret_width - room));
            }
            settle(h, e, false, true);
            return 0;
        }
        case WM_SETTEXT: {
            Edit& e = state(h);
            const auto* text = reinterpret_cast<const std::string_view*>(lp);
            set_text(h, e, text ? from_utf8(*text) : Text());
            return 1;
        }
        case EM_UPDATETEXT: {
            Edit& e = state(h);
            const auto* text = reinterpret_cast<const std::string_view*>(lp);
            update_text(h, e, text ? from_utf8(*text) : Text());
            return 1;
        }
        case WM_GETTEXT: {
            Edit& e = state(h);
            if (auto* out = reinterpret_cast<std::string*>(lp)) *out = to_utf8(e.text);
            return intptr_t(e.text.size());
        }
        case WM_GETTEXTLENGTH: return intptr_t(state(h).text.size());
        case WM_SETFONT: {
            Edit& e = state(h);
            e.font = int32_t(wp);
            check_layouts(h, e);
            settle(h, e, false, lp != 0);
            return 0;
        }
        case WM_GETFONT: return state(h).font;
        case WM_ENABLE: redraw_all(h); return 0;
        case WM_SETFOCUS: {
            Edit& e = state(h);
            e.focused = true;
            check_layouts(h, e);
            create_caret(h, metrics_of(h).caret_width, e.row_height);
            e.caret_made = true;
            e.caret_shown = false;
            redraw_all(h);
            place_caret(h, e);
            notify_parent(h, EN_SETFOCUS);
            return 0;
        }
        case WM_KILLFOCUS: {
            Edit& e = state(h);
            e.focused = false;
            e.selecting = false;
            if (e.caret_made) destroy_caret();
            e.caret_made = e.caret_shown = false;
            redraw_all(h);
            notify_parent(h, EN_KILLFOCUS);
            return 0;
        }
        case WM_SETCURSOR: {
            Edit& e = state(h);
            Point p = get_cursor_pos();
            screen_to_client(h, &p);
            if (low_word_signed(lp) == int32_t(HTCLIENT)) {
                set_cursor(bar_under(h, e, p) ? IDC_ARROW : IDC_IBEAM);
                return 1;
            }
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            Edit& e = state(h);
            Point p{low_word_signed(lp), high_word_signed(lp)};
            if (!e.focused) set_focus(h);
            if (!is_window(h)) return 0;
            if (ScrollBar* bar = bar_under(h, e, p)) {
                e.bar_pressed = bar;
                bar_input(h, e, *bar, msg, p);
                return 0;
            }
            pointer_down(h, e, p, msg == WM_LBUTTONDBLCLK, (wp & MK_SHIFT) || get_key_state(VK_SHIFT) < 0);
            return 0;
        }
        case WM_MBUTTONDOWN: {
            // The primary selection goes in where the click is, the selection there left as it was.
            Edit& e = state(h);
            Point p{low_word_signed(lp), high_word_signed(lp)};
            if (bar_under(h, e, p) || e.selecting || read_only(h)) return 0;
            if (!e.focused) set_focus(h);
            if (!is_window(h)) return 0;
            uint32_t pos = position_at(h, e, p);
            select(h, e, pos, pos);
            if (paste(h, e, Selection::primary)) settle(h, e, true, false);
            return 0;
        }
        case WM_MOUSEMOVE: {
            Edit& e = state(h);
            Point p{low_word_signed(lp), high_word_signed(lp)};
            e.pointer = p;
            if (!e.hover) {
                e.hover = true;
                track_mouse_leave(h);
                if (bordered(h)) redraw_all(h);
            }
            if (e.bar_pressed) {
                bar_input(h, e, *e.bar_pressed, msg, p);
                return 0;
            }
            // A bar under the pointer shows its hover.
            for (ScrollBar* bar : {&e.vbar, &e.hbar}) {
                bool shown = bar == &e.vbar ? e.vbar_shown : e.hbar_shown;
                if (!shown) continue;
                Rect area = bar == &e.vbar ? vbar_area(h, e) : hbar_area(h, e);
                ScrollInput in = scroll_bar_pointer(h, *bar, area, metrics_of(h), msg, p);
                if (in.changed) {
                    invalidate_rect(h, &area, false);
                    track_mouse_leave(h);
                }
            }
            if (!e.selecting) return 0;
            Rect t = text_area(h, e);
            if (t.contains(p) || (wrapping(h) && p.y >= t.top && p.y < t.bottom)) {
                kill_timer(h, SELECT_SCROLL_TIMER);
                extend_selection_to(h, e, position_at(h, e, p));
                settle(h, e, true, false);
            } else {
                drag_scroll(h, e);
            }
            return 0;
        }
        case WM_MOUSELEAVE: {
            Edit& e = state(h);
            if (e.hover && bordered(h)) redraw_all(h);
            e.hover = false;
            for (ScrollBar* bar : {&e.vbar, &e.hbar}) {
                Rect area = bar == &e.vbar ? vbar_area(h, e) : hbar_area(h, e);
                if (scroll_bar_pointer(h, *bar, area, metrics_of(h), msg, Point{}).changed) invalidate_rect(h, &area, false);
            }
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            Edit& e = state(h);
            Point p{low_word_signed(lp), high_word_signed(lp)};
            if (e.bar_pressed) {
                bar_input(h, e, *e.bar_pressed, msg, p);
                return 0;
            }
            if (e.selecting) {
                e.selecting = false;
                kill_timer(h, SELECT_SCROLL_TIMER);
                if (msg == WM_LBUTTONUP && get_capture() == h) release_capture();
            }
            return 0;
        }
        case WM_TIMER: {
            Edit& e = state(h);
            if (wp == SELECT_SCROLL_TIMER) {
                if (e.selecting) {
                    drag_scroll(h, e);
                } else {
                    kill_timer(h, SELECT_SCROLL_TIMER);
                }
                return 0;
            }
            if (wp == SCROLL_REPEAT_TIMER) {
                if (e.bar_pressed) {
                    Rect area = e.bar_pressed == &e.vbar ? vbar_area(h, e) : hbar_area(h, e);
                    ScrollInput in = scroll_bar_timer(h, *e.bar_pressed, area, metrics_of(h));
                    scroll_request(h, e, e.bar_pressed == &e.vbar, in.request, in.track);
                } else {
                    kill_timer(h, SCROLL_REPEAT_TIMER);
                }
                return 0;
            }
            break;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            Edit& e = state(h);
            int32_t notches = high_word_signed(intptr_t(wp)) / int32_t(WHEEL_DELTA);
            if (!notches) notches = high_word_signed(intptr_t(wp)) > 0 ? 1 : -1;
            bool sideways = msg == WM_MOUSEHWHEEL || (!multiline(h)) || ((wp & MK_SHIFT) && !wrapping(h));
            if (sideways) {
                if (wrapping(h)) return 0;
                e.scroll_x = std::clamp(e.scroll_x + (msg == WM_MOUSEHWHEEL ? notches : -notches) * int32_t(e.char_width * 3),
                                        0, std::max(0, (multiline(h) ? widest_line(h, e) : std::max(0, e.widths[0])) +
                                                           metrics_of(h).caret_width - text_area(h, e).width()));
            } else {
                set_top_row(h, e, int64_t(top_row(h, e)) - notches * int32_t(WHEEL_ROWS));
            }
            update_bars(h, e);
            redraw_all(h);
            place_caret(h, e);
            return 0;
        }
        case WM_KEYDOWN:
            if (key_down(h, state(h), uint32_t(wp))) return 0;
            return def_window_proc(h, msg, wp, lp);
        case WM_CHAR:
            character(h, state(h), uint32_t(wp));
            return 0;
        case WM_COPY: copy(h, state(h)); return 0;
        case WM_CUT: cut(h, state(h)); return 0;
        case WM_PASTE: paste(h, state(h)); return 0;
        case WM_CLEAR: {
            Edit& e = state(h);
            user_delete(h, e, sel_start(e), sel_end(e));
            return 0;
        }
        case WM_UNDO:
        case EM_UNDO: {
            Edit& e = state(h);
            bool could = !e.undo.empty();
            undo_or_redo(h, e, false);
            return could;
        }
        case EM_REDO: {
            Edit& e = state(h);
            bool could = !e.redo.empty();
            undo_or_redo(h, e, true);
            return could;
        }
        case EM_CANUNDO: return !state(h).undo.empty();
        case EM_CANREDO: return !state(h).redo.empty();
        case EM_EMPTYUNDOBUFFER:
            state(h).undo.clear();
            state(h).redo.clear();
            return 0;
        case EM_GETSEL: {
            Edit& e = state(h);
            uint32_t a = sel_start(e), b = sel_end(e);
            if (wp) *reinterpret_cast<uint32_t*>(wp) = a;
            if (lp) *reinterpret_cast<uint32_t*>(lp) = b;
            return a > 0xFFFF || b > 0xFFFF ? -1 : intptr_t(make_lparam(int32_t(a), int32_t(b)) & 0xFFFFFFFF);
        }
        case EM_SETSEL: {
            Edit& e = state(h);
            if (intptr_t(wp) == -1 || int32_t(uint32_t(wp)) == -1) {
                select(h, e, e.caret, e.caret);
            } else {
                select(h, e, clamp_position(e, intptr_t(wp)), clamp_position(e, lp == -1 ? -1 : int32_t(lp)));
            }
            settle(h, e, true, false);
            return 1;
        }
        case EM_REPLACESEL: {
            Edit& e = state(h);
            const auto* text = reinterpret_cast<const std::string_view*>(lp);
            Text with = normalised(text ? from_utf8(*text) : Text());
            if (!multiline(h)) {
                size_t end = with.find('\n');
                if (end != Text::npos) with.resize(end);
            }
            uint32_t from = sel_start(e), to = sel_end(e);
            seal_undo(e);
            if (!wp) {
                e.undo.clear();
                e.redo.clear();
            }
            replace(h, e, from, to, with, Change::other, wp != 0);
            e.anchor = e.caret = from + uint32_t(with.size());
            seal_undo(e);
            settle(h, e, true, false);
            notify_parent(h, EN_CHANGE);
            return 0;
        }
        case EM_SETLIMITTEXT: state(h).limit = wp ? uint32_t(std::min<uintptr_t>(wp, NO_LIMIT)) : NO_LIMIT; return 0;
        case EM_GETLIMITTEXT: return state(h).limit;
        case EM_GETMODIFY: return state(h).modified;
        case EM_SETMODIFY: state(h).modified = wp != 0; return 0;
        case EM_GETLINECOUNT: return intptr_t(state(h).lines.size());
        case EM_LINEINDEX: {
            Edit& e = state(h);
            intptr_t line = intptr_t(wp) == -1 || int32_t(uint32_t(wp)) == -1 ? line_of(e, e.caret) : intptr_t(wp);
            return line >= 0 && uintptr_t(line) < e.lines.size() ? intptr_t(e.lines[size_t(line)]) : -1;
        }
        case EM_LINELENGTH: {
            Edit& e = state(h);
            uint32_t at = intptr_t(wp) == -1 || int32_t(uint32_t(wp)) == -1 ? e.caret : clamp_position(e, intptr_t(wp));
            uint32_t line = line_of(e, at);
            return line_end(e, line) - e.lines[line];
        }
        case EM_LINEFROMCHAR: {
            Edit& e = state(h);
            uint32_t at = intptr_t(wp) == -1 || int32_t(uint32_t(wp)) == -1 ? e.caret : clamp_position(e, intptr_t(wp));
            return line_of(e, at);
        }
        case EM_GETLINE: {
            Edit& e = state(h);
            auto* out = reinterpret_cast<std::string*>(lp);
            if (wp >= e.lines.size()) return 0;
            uint32_t from = e.lines[wp], to = line_end(e, uint32_t(wp));
            if (out) *out = to_utf8(e.text, from, to);
            return to - from;
        }
        case EM_GETFIRSTVISIBLELINE: {
            Edit& e = state(h);
            if (multiline(h)) return e.top_line;
            return e.widths[0] > 0 ? position_at(h, e, Point{text_area(h, e).left, 0}) : 0;
        }
        case EM_SCROLLCARET: {
            Edit& e = state(h);
            settle(h, e, true, false);
            return 1;
        }
        case EM_LINESCROLL: {
            Edit& e = state(h);
            if (!wrapping(h)) e.scroll_x = std::max(0, e.scroll_x + int32_t(intptr_t(wp)) * int32_t(e.char_width));
            if (multiline(h)) set_top_row(h, e, int64_t(top_row(h, e)) + int32_t(lp));
            settle(h, e, false, true);
            return 1;
        }
        case EM_SCROLL: {
            Edit& e = state(h);
            if (!multiline(h)) return 0;
            int64_t before = int64_t(top_row(h, e));
            int32_t pos = scroll_bar_apply(e.vbar, uint32_t(wp), 1, 0);
            set_top_row(h, e, pos);
            settle(h, e, false, true);
            int64_t moved = int64_t(top_row(h, e)) - before;
            return intptr_t(0x10000 | (uint32_t(int32_t(moved)) & 0xFFFF));
        }
        case EM_POSFROMCHAR: {
            Edit& e = state(h);
            if (wp > e.text.size()) return -1;
            check_layouts(h, e);
            Point p = position_point(h, e, uint32_t(wp));
            return make_lparam(p.x, p.y) & 0xFFFFFFFF;
        }
        case EM_CHARFROMPOS: {
            Edit& e = state(h);
            check_layouts(h, e);
            uint32_t at = position_at(h, e, Point{low_word_signed(lp), high_word_signed(lp)});
            if (wp) *reinterpret_cast<uint32_t*>(wp) = line_of(e, at);
            return at;
        }
        case EM_GETRECT: {
            if (auto* out = reinterpret_cast<Rect*>(lp)) *out = text_area(h, state(h));
            return 0;
        }
        case EM_SETPASSWORDCHAR: {
            Edit& e = state(h);
            e.password = uint32_t(wp);
            set_style(h, wp ? get_style(h) | ES_PASSWORD : get_style(h) & ~ES_PASSWORD);
            forget_layouts(e);
            settle(h, e, true, true);
            return 0;
        }
        case EM_GETPASSWORDCHAR: return state(h).password;
        case EM_SETREADONLY:
            set_style(h, wp ? get_style(h) | ES_READONLY : get_style(h) & ~ES_READONLY);
            redraw_all(h);
            return 1;
        case EM_SETTABSTOPS: {
            Edit& e = state(h);
            const auto* stops = reinterpret_cast<const uint32_t*>(lp);
            e.tab_units = wp == 0 || !stops ? 32 : std::max<uint32_t>(1, stops[0]);
            forget_layouts(e);
            settle(h, e, false, true);
            return 1;
        }
        case EM_SETCUEBANNER: {
            Edit& e = state(h);
            const auto* text = reinterpret_cast<const std::string_view*>(lp);
            e.cue = text ? std::string(*text) : std::string();
            e.cue_focused = wp != 0;
            if (e.text.empty()) redraw_all(h);
            return 1;
        }
        case EM_GETCUEBANNER: {
            if (auto* out = reinterpret_cast<std::string*>(lp)) *out = state(h).cue;
            return !state(h).cue.empty();
        }
        default: break;
    }
    return def_window_proc(h, msg, wp, lp);
}

}  // namespace

WindowClass edit_class() { return WindowClass{"EDIT", CS_DBLCLKS, edit_proc, 0, IDC_IBEAM, true}; }

}  // namespace zol::window::controls
