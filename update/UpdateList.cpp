/*
 * Turns a reply body into UpdateRow objects and answers for their texts. ParseUpdateList checks
 * the marker, cuts the rest into lines and hands each decoded entry to an UpdateRow, which keeps
 * it as one string and notes where the fields end. Later reads slice that string, so a view from
 * fieldView, caption or sha256 holds only while its row lives and its text is unchanged. The
 * status is not part of the line; it is kept beside it and turned into text on request.
 */
#include "UpdateList.h"

#include "TextDecoding.h"
#include "tokenizer.h"

#include <QStringBuilder>

#include <algorithm>

namespace {

const QByteArray kMarker = QByteArrayLiteral("UPDATE");

} // namespace

// InstallCommand compares a row's status with the text "Installed", so that wording must change in
// both places together.
QString RowStatusText(RowStatus status)
{
    switch (status) {
    case RowStatus::Installed:
        return QStringLiteral("Installed");
    case RowStatus::NotInstalled:
        return QStringLiteral("Not Installed");
    case RowStatus::Seeking:
        break;
    }
    return QStringLiteral("Seeking...");
}

// Each of the first seven bars ends a field; fields with no bar left end at the end of the line.
// "A|b|c" gives the ends 1, 3, 5, 5, 5, 5, 5, so the last four fields are empty.
UpdateRow::UpdateRow(QString line) : text_(std::move(line))
{
    const QChar* data = text_.constData();
    const auto size = static_cast<std::uint32_t>(text_.size());
    std::uint32_t at = 0;
    int field = 0;
    for (; at < size && field < kFieldCount; ++at) {
        if (data[at] == QLatin1Char('|'))
            ends_[static_cast<size_t>(field++)] = at;
    }
    if (field < kFieldCount) {
        for (; field < kFieldCount; ++field)
            ends_[static_cast<size_t>(field)] = size;
        return;
    }
    // Past the seventh field only a digest in the eighth is kept.
    const std::uint32_t eighth = ends_[kFieldCount - 1] + 1;
    std::uint32_t eighthEnd = eighth;
    while (eighthEnd < size && data[eighthEnd] != QLatin1Char('|'))
        ++eighthEnd;
    hasSha256_ = IsSha256Field(QStringView(text_).sliced(eighth, eighthEnd - eighth));
    text_.truncate(hasSha256_ ? eighthEnd : ends_[kFieldCount - 1]);
}

QStringView UpdateRow::field(int fieldIndex) const
{
    const auto i = static_cast<size_t>(fieldIndex);
    const std::uint32_t end = ends_[i];
    // A field starts one past the bar that ended the previous one. The min covers missing fields:
    // with both ends at 5, the start would be 6, past the end, and the length would wrap around as
    // an unsigned number.
    const std::uint32_t start = i == 0 ? 0 : std::min(ends_[i - 1] + 1, end);
    return QStringView(text_).sliced(start, end - start);
}

QStringView UpdateRow::fieldView(int subItemIndex) const
{
    // Sub-items 0..4 are fields 1..5, sub-item 6 is field 6; sub-item 5 is no field.
    if (subItemIndex < 0 || subItemIndex >= SubItemCount || subItemIndex == Status)
        return {};
    return field(subItemIndex == HelpText ? 6 : subItemIndex + 1);
}

QStringView UpdateRow::sha256() const
{
    return hasSha256_ ? QStringView(text_).sliced(ends_[kFieldCount - 1] + 1) : QStringView();
}

// Cutting back to the seventh field first removes an earlier digest, so repeated calls do not pile
// up. Text that is no digest leaves the row without one; the field offsets stay valid either way.
void UpdateRow::setSha256(QStringView digest)
{
    text_.truncate(ends_[kFieldCount - 1]);
    hasSha256_ = IsSha256Field(digest);
    if (hasSha256_)
        text_.append(QLatin1Char('|')).append(digest);
}

bool IsSha256Field(QStringView field)
{
    if (field.size() != 64)
        return false;
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

QString UpdateRow::subItem(int index) const
{
    if (index == Status)
        return RowStatusText(status_);
    return fieldView(index).toString();
}

QString ListOutcomeMessage(ListOutcome outcome)
{
    switch (outcome) {
    case ListOutcome::WrongReply:
        return QStringLiteral("Update reply wrong. Service unavailable");
    case ListOutcome::NoUpdates:
        return QStringLiteral("There are no updates available");
    case ListOutcome::Rows:
        break;
    }
    return {};
}

QString DecodeListText(QByteArrayView bytes)
{
    return quvix::decodeAnsiLine(bytes);
}

ParsedUpdateList ParseUpdateList(const QByteArray& body)
{
    ParsedUpdateList result;
    if (!body.startsWith(kMarker)) {
        result.outcome = ListOutcome::WrongReply;
        return result;
    }
    // The rest after the marker, without a copy; body outlives the tokenizer.
    const QByteArray rest = QByteArray::fromRawData(body.constData() + kMarker.size(),
                                                    body.size() - kMarker.size());
    const TStringTokenizer lines(rest, false, QByteArrayLiteral("\r\n"));
    if (lines.Count() < 2) {
        result.outcome = ListOutcome::NoUpdates;
        return result;
    }
    result.outcome = ListOutcome::Rows;
    result.rows.reserve(static_cast<size_t>(lines.Count()));
    // Line 0 is the rest of the marker line, not an entry.
    for (std::int32_t i = 1; i < lines.Count(); ++i) {
        const QByteArrayView line = lines.TokenView(i);
        if (line.isEmpty())
            continue;
        // Decoding maps "|" to "|" and makes no other "|", so the line is decoded once
        // and cut into fields afterwards, as a "|" tokenizer would cut it.
        result.rows.emplace_back(DecodeListText(line));
    }
    return result;
}
