#pragma once

// The windows' own colours (menus, buttons, lists, the frame) follow the desktop's: light
// or dark. On Linux the desktop's theme reaches the toolkit by itself. On Windows the
// toolkit follows a dark system only when asked, and its native style draws light
// controls whatever the colours, so a dark system gets the portable style, which draws in
// them.

namespace quvix {

// Before the application object is made.
void askForDesktopColours();

// After it is made.
void useDesktopColours();

} // namespace quvix
