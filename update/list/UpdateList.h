#pragma once

// The update list document: "UPDATE", then entry lines cut at CR LF, each line holding
// up to seven fields cut at "|". This file turns a reply body into rows; it knows
// nothing of widgets or of the network.

#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

namespace quvix {

// Install status of a row (its sub-item 5). UpdateAvailable: the row's file is
// installed, but the list gives a digest and the installed file has another one.
enum class RowStatus : std::uint8_t
{
    Seeking,
    Installed,
    NotInstalled,
    UpdateAvailable
};

// "Seeking...", "Installed", "Not Installed", "Update available".
QString rowStatusText(RowStatus status);
// True when the row's file is there: "Installed" or "Update available". Uninstalling
// is offered for both.
bool isInstalledStatus(RowStatus status);
bool isInstalledStatus(QStringView statusText);

// The bytes of one fetched list, shared by the rows made from it.
struct ListText : QSharedData
{
    QByteArray bytes;
};

// One offered file: the caption (product) and sub-items 0 to 6 of the list's row
// layout. A row keeps no text of its own: it is where its entry line lies in the list's
// bytes, which all rows of a list share, and its fields are cut and decoded when asked
// for (a line that is valid UTF-8 reads as UTF-8, any other in the legacy code page). A million
// rows cost 24 bytes each beside the list itself.
class UpdateRow
{
public:
    // Field 0..6 of an entry line, in document order.
    static constexpr int kFieldCount = 7;
    // Sub-items in the list's numbering.
    enum SubItem : int
    {
        FileName = 0,
        SubFolder = 1,
        RemoteServer = 2,
        RemoteFile = 3,
        Size = 4,
        Status = 5,
        HelpText = 6,
        SubItemCount = 7
    };

    UpdateRow() = default;
    // The entry line at [start, start + length) of text's bytes (a NUL already cut off;
    // the text holds less than 4 GiB).
    UpdateRow(QExplicitlySharedDataPointer<const ListText> text, qsizetype start, qsizetype length);

    QString caption() const;
    // Sub-item 5 reads as the status text; the others are the entry's fields.
    QString subItem(int index) const;
    // A sub-item's bytes as the list holds them (empty for the status), to be read as
    // UTF-8 when isUtf8(), else in the legacy code page.
    QByteArrayView subItemBytes(int index) const;
    QByteArrayView captionBytes() const { return field(0); }
    bool isUtf8() const { return utf8_; }
    // Fields 0..7 of the entry line as the list holds them, cut in one pass; fields past
    // the end of the line are empty. Field 0 is the caption, 1..5 sub-items 0..4, 6 the
    // help text, 7 the digest field.
    using Fields = std::array<QByteArrayView, kFieldCount + 1>;
    Fields fields() const;

    RowStatus status() const { return status_; }
    void setStatus(RowStatus status) { status_ = status; }

    // The file's SHA-256 from the entry's eighth field, or empty when that field is no
    // digest (see isSha256Field).
    QString sha256() const;
    // The same as 32 bytes, or empty.
    QByteArray sha256Bytes() const;

private:
    QByteArrayView line() const;
    QByteArrayView field(int fieldIndex) const { return fields()[static_cast<size_t>(fieldIndex)]; }

    QExplicitlySharedDataPointer<const ListText> text_;
    std::uint32_t start_ = 0;
    std::uint32_t length_ = 0;
    RowStatus status_ = RowStatus::Seeking;
    bool utf8_ = true;
    bool hasSha256_ = false;
};

enum class ListOutcome
{
    Rows,
    WrongReply,
    NoUpdates
};

struct ParsedUpdateList
{
    ListOutcome outcome = ListOutcome::WrongReply;
    std::vector<UpdateRow> rows;
};

// "Update reply wrong. Service unavailable" / "There are no updates available";
// empty for ListOutcome::Rows.
QString listOutcomeMessage(ListOutcome outcome);

// Checks the marker and cuts the body into rows, in document order; the rows share the
// body's bytes, which are not copied. Line 0 (what follows the marker up to the first
// CR LF) and empty lines make no row, but count towards the "fewer than two lines" test.
// Fields past the seventh are ignored; a NUL ends its line's text. Parsing needs about
// 56 bytes per line beside the body, all but 24 of them only while it runs.
ParsedUpdateList parseUpdateList(QByteArray body);

// An entry's eighth field names the file's SHA-256 when it is exactly 64 hexadecimal
// digits; old lists never have one, and any other text there is ignored.
bool isSha256Field(QStringView field);

} // namespace quvix
