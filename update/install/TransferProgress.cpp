/*
 * Turns a transfer's byte count into the gauge's text and value.
 */
#include "TransferProgress.h"

#include "ChooseStr.h"

#include <cmath>

namespace quvix {

ProgressReport progressText(bool reading, std::int64_t count, std::int64_t expected)
{
    const QString verb = ChooseStr(reading, QStringLiteral("Read"), QStringLiteral("Wrote"));
    QString text = verb + QLatin1Char(' ') + QString::number(count) + QStringLiteral(" so far");
    // Leaves before the division, which needs a size above zero.
    if (expected <= 0)
        return {text, 0.0f};
    const long double ratio =
        static_cast<long double>(count) / static_cast<long double>(expected) * 100.0L;
    // rint rounds halves to the even neighbour in the default rounding mode.
    const long double shown = std::rint(ratio);
    // Only the text is rounded: 1 of 8 bytes shows 12%, while percent keeps 12.5.
    text +=
        QStringLiteral(" (") + QString::number(static_cast<qint64>(shown)) + QStringLiteral("%)");
    return {text, static_cast<float>(ratio)};
}

} // namespace quvix
