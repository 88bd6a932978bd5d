// The one reading of outside UTF-8 for the window layer (see utf8.h).
#include "platform/window/utf8.h"

namespace zol::window {

uint32_t utf8_decode_at(std::string_view s, size_t i, size_t* length) noexcept {
    auto b = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[k])); };
    uint32_t c = b(i);
    *length = 1;
    if (c < 0x80) return c;
    // The lead byte fixes the length and the range the second byte may take (no overlong forms, no
    // surrogates, nothing past U+10FFFF), as the standard's table of well-formed sequences says.
    size_t n;
    uint32_t low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return REPLACEMENT_CHARACTER;
    }
    if (i + n > s.size()) return REPLACEMENT_CHARACTER;
    if (b(i + 1) < low || b(i + 1) > high) return REPLACEMENT_CHARACTER;
    uint32_t cp = c & (0x3F >> (n - 1));
    for (size_t k = 1; k < n; k++) {
        if ((b(i + k) & 0xC0) != 0x80) return REPLACEMENT_CHARACTER;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    *length = n;
    return cp;
}

std::u32string utf8_code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0, n = 0; i < s.size(); i += n) out.push_back(utf8_decode_at(s, i, &n));
    return out;
}

void utf8_append(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT_CHARACTER;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace zol::window
