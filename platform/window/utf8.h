// Text that comes from outside (a clipboard, a file, a face's text, an input method) as UTF-8, read the one
// way every control reads it: a byte that does not start a well-formed sequence is U+FFFD on its own and the
// next byte is read afresh, so a broken sequence never swallows the characters after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zol::window {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The code point at byte i of s (i < s.size()) and the bytes it takes: 1 for a byte read as U+FFFD.
uint32_t utf8_decode_at(std::string_view s, size_t i, size_t* length) noexcept;

// Every code point of s.
std::u32string utf8_code_points(std::string_view s);

void utf8_append(std::string& out, uint32_t cp);

}  // namespace zol::window
