// The programs' menu icons, drawn at any size with the theme's drawing surface.
#pragma once

#include "Canvas.h"

namespace quvix::menuicons {

// The log viewer: a chat bubble holding a page of coloured log lines.
quvix::theme::Image logViewer(int size);
// The updater: an arrow coming down into a tray.
quvix::theme::Image updater(int size);

} // namespace quvix::menuicons
