#pragma once

// The keys that reach a window's menus from the keyboard, on every platform: Alt on its
// own puts the focus on the menu bar (its first menu marked; Left, Right and Down go on
// from there), as Windows does; Alt with a menu's underlined letter opens that menu.
// Linux desktop styles leave Alt alone by default, so a keyboard user would have no way
// into the menus there.

class QMenuBar;

namespace quvix {

// The menu bar answers Alt on its own. The bar owns what this makes.
void useAltForMenus(QMenuBar& bar);

} // namespace quvix
