#pragma once

#include <QString>

#include <cstdint>

namespace quvix {

// The progress of a transfer as the gauge shows it, and the gauge's value.
struct ProgressReport
{
    QString text;  // e.g. "Read 2048 so far (50%)"
    float percent; // 0 when the size was not announced
};
// expected is the announced size; 0 or less means none was announced, and the text
// then carries the byte count without a percentage. Halves round to the even side.
ProgressReport progressText(bool reading, std::int64_t count, std::int64_t expected);

} // namespace quvix
