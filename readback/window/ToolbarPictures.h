#pragma once

// Readback's toolbar pictures: eight 16 x 16 images (logical pixels), drawn in code, each in a
// normal (muted) and a hot (full colour, shown under the mouse) form. Index order: clear, reload,
// formatted, stamps, delete, font, exit, print.

#include <QIcon>
#include <QImage>

namespace quvix {

inline constexpr int ToolbarPictureCount = 8;
inline constexpr int ToolbarPictureSize = 16;

// One picture; index 0..7. Drawn for a device pixel ratio (1.25, 1.5, 2 on a scaled
// screen): the image is that many times 16 pixels wide and carries the ratio.
QImage toolbarPicture(int index, bool hot, qreal ratio = 1.0);

// The picture as an icon: normal, and hot for the active (hovered) mode, each drawn
// afresh for the size and pixel ratio it is shown at.
QIcon toolbarIcon(int index);

} // namespace quvix
