// Menus. What the layer has of them so far is the menu bar's strip: a top-level window made with a menu keeps
// this many pixels above its client area, where a hit test answers HTMENU. The menus themselves (their class,
// the bar's items and popups) come here.
#pragma once
#include <cstdint>

namespace zol::window::controls {

constexpr int32_t MENU_BAR_HEIGHT = 20;

}  // namespace zol::window::controls
