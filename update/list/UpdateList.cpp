/*
 * Turns a reply body into rows that point into its bytes. parseUpdateList moves the body into one
 * shared ListText, has TStringTokenizer cut it into lines and gives each row an offset and a
 * length. A row holds a reference to the shared text, so the bytes live as long as any row does,
 * and it cuts and decodes its fields anew on each request.
 */
#include "UpdateList.h"

#include "LargePages.h"
#include "StringTokenizer.h"
#include "TextDecoding.h"

#include <QStringBuilder>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quvix {

namespace {

const QByteArray kMarker = QByteArrayLiteral("UPDATE");

} // namespace

QString rowStatusText(RowStatus status)
{
    switch (status) {
    case RowStatus::Installed:
        return QStringLiteral("Installed");
    case RowStatus::NotInstalled:
        return QStringLiteral("Not Installed");
    case RowStatus::UpdateAvailable:
        return QStringLiteral("Update available");
    case RowStatus::Seeking:
        break;
    }
    // Seeking shares this return, which also answers a value outside the enum.
    return QStringLiteral("Seeking...");
}

bool isInstalledStatus(RowStatus status)
{
    return status == RowStatus::Installed || status == RowStatus::UpdateAvailable;
}

bool isInstalledStatus(QStringView statusText)
{
    return statusText == rowStatusText(RowStatus::Installed) ||
           statusText == rowStatusText(RowStatus::UpdateAvailable);
}

namespace {

bool isHexDigit(char16_t u)
{
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

UpdateRow::UpdateRow(QExplicitlySharedDataPointer<const ListText> text, qsizetype start,
                     qsizetype length)
    : text_(std::move(text)), start_(static_cast<std::uint32_t>(start)),
      length_(static_cast<std::uint32_t>(length))
{
    // Both flags are worked out once, here, because a row is decoded often and its line does not
    // change. line() and fields() already work at this point, as the initializer list has set the
    // text, start and length.
    utf8_ = isUtf8Text(line());
    const QByteArrayView digest = fields()[kFieldCount];
    hasSha256_ = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
                     return isHexDigit(static_cast<unsigned char>(c));
                 });
}

QByteArrayView UpdateRow::line() const
{
    if (!text_)
        return {};
    return QByteArrayView(text_->bytes).sliced(start_, length_);
}

UpdateRow::Fields UpdateRow::fields() const
{
    Fields out{};
    const QByteArrayView text = line();
    // An empty view may hold a null pointer, which must not reach memchr.
    if (text.isEmpty())
        return out;
    const char* at = text.data();
    const char* const end = at + text.size();
    // "a|b||c" gives "a", "b", an empty piece and "c", and the other four stay empty. The eighth
    // piece also ends at a bar, so text after an eighth bar is dropped.
    for (QByteArrayView& piece : out) {
        const auto* bar =
            static_cast<const char*>(std::memchr(at, '|', static_cast<size_t>(end - at)));
        piece = QByteArrayView(at, (bar ? bar : end) - at);
        if (!bar)
            break;
        at = bar + 1;
    }
    return out;
}

QByteArrayView UpdateRow::subItemBytes(int index) const
{
    // Sub-items 0..4 are fields 1..5, sub-item 6 is field 6; sub-item 5 is no field.
    if (index < 0 || index >= SubItemCount || index == Status)
        return {};
    return field(index == HelpText ? 6 : index + 1);
}

QString UpdateRow::caption() const
{
    return decodeAnsiText(captionBytes(), utf8_);
}

QString UpdateRow::subItem(int index) const
{
    if (index == Status)
        return rowStatusText(status_);
    return decodeAnsiText(subItemBytes(index), utf8_);
}

QString UpdateRow::sha256() const
{
    return hasSha256_ ? QString::fromLatin1(field(kFieldCount)) : QString();
}

QByteArray UpdateRow::sha256Bytes() const
{
    // The flag has to be tested first: fromHex skips characters that are not hexadecimal instead
    // of failing, so other text could yield some bytes.
    return hasSha256_ ? QByteArray::fromHex(field(kFieldCount).toByteArray()) : QByteArray();
}

bool isSha256Field(QStringView field)
{
    if (field.size() != 64)
        return false;
    return std::all_of(field.begin(), field.end(), [](QChar c) { return isHexDigit(c.unicode()); });
}

QString listOutcomeMessage(ListOutcome outcome)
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

ParsedUpdateList parseUpdateList(QByteArray body)
{
    ParsedUpdateList result;
    // Rows place their lines with 32-bit offsets; lists are capped far below that.
    if (!body.startsWith(kMarker) ||
        body.size() > qsizetype(std::numeric_limits<std::uint32_t>::max())) {
        result.outcome = ListOutcome::WrongReply;
        return result;
    }
    QExplicitlySharedDataPointer<ListText> text(new ListText);
    text->bytes = std::move(body);
    // Bound after the move, so the pointers below lead into the very buffer the rows share.
    const QByteArray& bytes = text->bytes;
    // The rest after the marker, without a copy; the tokens are views into it.
    const QByteArray rest =
        QByteArray::fromRawData(bytes.constData() + kMarker.size(), bytes.size() - kMarker.size());
    // Empty lines are kept because they count below. Both rest and the shared text must outlive
    // this tokenizer and its views.
    const TStringTokenizer lines(rest, false, QByteArrayLiteral("\r\n"));
    // "UPDATE" alone makes one line and means no updates; "UPDATE" with a CR LF makes two empty
    // lines and gives the outcome Rows with no rows in it.
    if (lines.Count() < 2) {
        result.outcome = ListOutcome::NoUpdates;
        return result;
    }
    result.outcome = ListOutcome::Rows;
    // Lines less one is the most rows there can be, so adding them never reallocates and the
    // large-page request keeps applying to the memory in use.
    result.rows.reserve(static_cast<size_t>(lines.Count() - 1));
    preferLargePages(result.rows.data(), qint64(result.rows.capacity() * sizeof(UpdateRow)));
    const QExplicitlySharedDataPointer<const ListText> shared(text);
    // Line 0 is the rest of the marker line, not an entry.
    for (std::int32_t i = 1; i < lines.Count(); ++i) {
        // Offsets count from the start of the body, marker included: in "UPDATE", CR LF, "A|b" the
        // entry starts at 6 + 2 = 8 and has length 3.
        const QByteArrayView line = lines.TokenView(i);
        if (!line.isEmpty())
            result.rows.emplace_back(shared, line.data() - bytes.constData(), line.size());
    }
    return result;
}

} // namespace quvix
