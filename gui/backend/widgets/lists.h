// Text-lists (list boxes), drop-downs and drop-lists (combo boxes)
// (lists.cpp): their items and choices follow their faces' data, and their faces the controls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"

namespace zol::gui {

// The 0-based item of a text-list under a screen point, -1 for none (and for any other window).
int32_t list_item_at(Hwnd hwnd, window::Point screen);
// A drop-down's text follows one of its items.
void drop_down_text(Hwnd hwnd, const Cell* face, int32_t item);
// A text-list's items from `data` and its selection from `selected` (made -1 when it is no integer); its
// horizontal extent as wide as its longest item.
void set_list_items(Hwnd list, const Cell* face);
// A drop-down's or drop-list's items from `data`; a drop-down with a string `text` shows it, else `selected`
// is chosen.
void set_combo_items(Hwnd combo, const Cell* face, bool drop_list);
void set_list_extent(Hwnd list, const std::string& text);
// One item in or out of a list box (or, with combo, a combo box); a value of no string type is no item.
void insert_list_item(Hwnd hwnd, const Cell* value, int32_t position, bool combo);
void delete_list_item(Hwnd hwnd, int32_t position, bool combo);
// A run of them at once: the items among the values (which stand together in the list) out, the texts in.
void delete_list_items(Hwnd hwnd, int32_t position, const Cell* values, uint32_t count, bool combo);
void insert_list_items(Hwnd hwnd, const std::vector<std::string>& texts, int32_t position, bool combo);
// A change of a list face's `data` block, or of one string in it, mirrored in its widget (action: the
// canonical symbol of the change's word; value: what it brought, or null).
// The face made the owner of each string item of its data again, so that their own changes are reported
// after the data was reordered or replaced in place.
void own_list_items(const Cell* face);
void update_list(const Cell* face, const Cell* series, uint32_t action, const Cell* value, int32_t position,
                 int32_t count, bool combo);

// The sub-class body "ZolCombo".
intptr_t combo_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);

// The text-list, drop-down and drop-list kinds.
void text_list_make(MakeContext& c);
void list_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
