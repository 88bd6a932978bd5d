// The tab panel (tab_panel.cpp): its tabs are the strings of its `data`, its pages the faces of its `pane`.
#pragma once
#include <cstdint>
#include <string>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"

namespace zol::gui {

// WM_NOTIFY of a tab control: its selection changing (answers non-zero to keep the tab) or changed.
intptr_t tab_panel_notify(Hwnd hwnd, const window::Nmhdr* header);
// The tabs made again from `data`, and `selected` (an integer, kept within the tabs; 1 when it is none)
// chosen with select_tab.
void set_tabs(Hwnd tab, const Cell* face);
void insert_tab(Hwnd tab, const std::string& title, int32_t position);
// Chooses a tab as the user would: `select` (which may keep the current tab), then `change`.
void select_tab(Hwnd tab, int32_t position);
// A page's offset and size (logical units) over the tab control's page area, when its parent is a tab panel.
void fit_page(const Cell* page, Hwnd tab);
// Moves a page window to the tab panel's offset plus x, y (logical units).
void place_page(Hwnd page, Hwnd tab, double x, double y);
// Shows the page of a tab (0-based) and hides the one `selected` names.
void show_page(const Cell* face, int32_t position);
Hwnd selected_page_window(Hwnd tab);
void show_widget(Hwnd hwnd, uint32_t command);
// After update-view changed the tab panel's offset or size (its pages fit again) or visible? (its page
// follows).
void tab_panel_facet_changed(Hwnd tab, Facet changed);
// A change of `data` (action: the canonical symbol of the change's word; value: what it brought, or null)
// mirrored in the tabs.
void update_tabs(const Cell* face, const Cell* data, uint32_t action, const Cell* value, int32_t position,
                 int32_t count);

// The tab-panel kind.
void tab_panel_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
