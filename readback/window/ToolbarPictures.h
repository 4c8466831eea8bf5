#pragma once

// Readback's toolbar pictures: eight 16 x 16 images, drawn in code, each in a normal
// (muted) and a hot (full colour, shown under the mouse) form. Index order: clear,
// reload, formatted, stamps, delete, font, exit, print.

#include <QIcon>
#include <QImage>

namespace quvix {

inline constexpr int ToolbarPictureCount = 8;
inline constexpr int ToolbarPictureSize = 16;

// One picture; index 0..7.
QImage toolbarPicture(int index, bool hot);

// The picture as an icon: normal, and hot for the active (hovered) mode.
QIcon toolbarIcon(int index);

} // namespace quvix
