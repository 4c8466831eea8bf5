#pragma once

// View > Dark background, kept in the user's settings as DarkBackground (Readback.conf;
// on Windows Qt's registry key for Quvix/Readback). Off unless the user turned it on.

namespace quvix {

bool loadDarkBackground();
void saveDarkBackground(bool dark);

} // namespace quvix
