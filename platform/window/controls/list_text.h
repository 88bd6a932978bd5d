// The texts of lists (the list box, the combo box, the tab control): their length in characters, a search
// for an item by its beginning or its whole text without regard to case, and type-ahead, which turns the
// characters a person types into the item they are looking for.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zol::window::controls {

// The characters of UTF-8 text.
size_t utf8_characters(std::string_view text);

// Whether a text starts with a prefix (or, exact, is the whole of it), letters compared without regard to
// case (the Latin, Greek and Cyrillic alphabets).
bool text_matches(std::string_view text, std::string_view prefix, bool exact);

// The first item after `after` (-1: from the first), round the end, that matches; -1 for none.
int32_t find_item(const std::vector<std::string>& items, int32_t after, std::string_view text, bool exact);

// Typing in a list: characters typed within a second of each other make one prefix, searched from the
// current item on; the same letter typed again steps to the next item that starts with it.
class TypeAhead {
public:
    // One UTF-16 unit of WM_CHAR at a time (a surrogate pair comes as two): the item it leads to, or -1 (a
    // control character, half a pair, or nothing matches).
    int32_t find(const std::vector<std::string>& items, int32_t current, uint32_t unit, uint32_t now);

private:
    std::string typed_;
    uint32_t last_ = 0;
    uint32_t high_ = 0;  // a high surrogate waiting for its pair
};

}  // namespace zol::window::controls
