// The texts of lists: lengths, case-blind search and type-ahead.
#include "platform/window/controls/list_text.h"

#include "platform/window/utf8.h"

namespace zol::window::controls {

namespace {

constexpr uint32_t TYPE_AHEAD_MS = 1000;  // a pause this long starts a new prefix

uint32_t decode(std::string_view s, size_t i, size_t* length) { return utf8_decode_at(s, i, length); }

void encode(uint32_t cp, std::string* out) { utf8_append(*out, cp); }

// A letter's small form, for the alphabets a list's type-ahead meets most: Latin (with Latin-1 and Latin
// Extended-A), Greek and Cyrillic.
uint32_t fold(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // Capitals are even from U+0100 and U+014A, odd from U+0139 and U+0179.
        bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return (c & 1) == (odd_capitals ? 1u : 0u) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

size_t utf8_characters(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); n++) {
        size_t length;
        decode(text, i, &length);
        i += length;
    }
    return n;
}

bool text_matches(std::string_view text, std::string_view prefix, bool exact) {
    size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= text.size()) return false;
        size_t a, b;
        if (fold(decode(text, i, &a)) != fold(decode(prefix, j, &b))) return false;
        i += a;
        j += b;
    }
    return !exact || i == text.size();
}

int32_t find_item(const std::vector<std::string>& items, int32_t after, std::string_view text, bool exact) {
    int32_t n = int32_t(items.size());
    if (n == 0) return -1;
    int32_t start = after < 0 || after >= n ? 0 : after + 1;
    for (int32_t k = 0; k < n; k++) {
        int32_t i = (start + k) % n;
        if (text_matches(items[size_t(i)], text, exact)) return i;
    }
    return -1;
}

int32_t TypeAhead::find(const std::vector<std::string>& items, int32_t current, uint32_t unit, uint32_t now) {
    uint32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_ = unit;
        return -1;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!high_) return -1;
        cp = 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00);
    }
    high_ = 0;
    if (cp < 0x20 || cp == 0x7F) return -1;
    if (typed_.empty() || uint32_t(now - last_) >= TYPE_AHEAD_MS) typed_.clear();
    last_ = now;
    encode(cp, &typed_);
    // One character, or the same letter typed again, steps to the next item that starts with it.
    size_t length;
    uint32_t first = fold(decode(typed_, 0, &length));
    std::string_view letter = std::string_view(typed_).substr(0, length);
    bool repeated = true;
    for (size_t i = 0; i < typed_.size(); i += length) {
        if (fold(decode(typed_, i, &length)) != first) repeated = false;
    }
    if (repeated) {
        int32_t found = find_item(items, current, letter, false);
        if (found >= 0 || utf8_characters(typed_) == 1) return found;
    }
    // A longer prefix may still name the current item: the search starts at it.
    return find_item(items, current - 1, typed_, false);
}

}  // namespace zol::window::controls
