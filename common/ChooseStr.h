#pragma once

#include <QString>

namespace quvix {

// Picks one of two texts by a flag; both programs use it for their paired words
// ("Read"/"Wrote", "Installed"/"Not Installed").
inline QString ChooseStr(bool first, const QString& whenTrue, const QString& whenFalse)
{
    return first ? whenTrue : whenFalse;
}

} // namespace quvix
