#pragma once

// The update list document: "UPDATE", then entry lines cut at CR LF, each line holding
// up to seven fields cut at "|". This file turns a reply body into rows; it knows
// nothing of widgets or of the network.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

// Install status of a row (its sub-item 5).
enum class RowStatus : std::uint8_t { Seeking, Installed, NotInstalled };

QString RowStatusText(RowStatus status);

// One offered file: the caption (product) and sub-items 0 to 6 of the list's row
// layout. The texts are held in one string with offsets, so a list of a hundred
// thousand rows stays small.
class UpdateRow
{
public:
    // Field 0..6 of an entry line, in document order.
    static constexpr int kFieldCount = 7;
    // Sub-items in the list's numbering.
    enum SubItem : int {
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
    // An entry line, already decoded: fields are cut at "|", the ones past the seventh
    // dropped, missing ones read as empty.
    explicit UpdateRow(QString line);

    QStringView caption() const { return field(0); }
    // Sub-item 5 reads as the status text; the others are the entry's fields.
    QString subItem(int index) const;
    QStringView fieldView(int subItemIndex) const;

    RowStatus status() const { return status_; }
    void setStatus(RowStatus status) { status_ = status; }

    // The file's SHA-256 from the entry's eighth field, or empty when that field is no
    // digest (see IsSha256Field). Kept after the seven fields' texts.
    QStringView sha256() const;
    void setSha256(QStringView digest);

private:
    QStringView field(int fieldIndex) const;

    // The line up to the end of field 6, bars included; then, when the eighth field is a
    // digest, a bar and the digest.
    QString text_;
    std::array<std::uint32_t, kFieldCount> ends_{}; // where each field ends in text_
    RowStatus status_ = RowStatus::Seeking;
    bool hasSha256_ = false;
};

enum class ListOutcome { Rows, WrongReply, NoUpdates };

struct ParsedUpdateList
{
    ListOutcome outcome = ListOutcome::WrongReply;
    std::vector<UpdateRow> rows;
};

// "Update reply wrong. Service unavailable" / "There are no updates available";
// empty for ListOutcome::Rows.
QString ListOutcomeMessage(ListOutcome outcome);

// Checks the marker and cuts the body into rows, in document order. Line 0 (what
// follows the marker up to the first CR LF) and empty lines make no row, but count
// towards the "fewer than two lines" test. Fields past the seventh are ignored; a NUL
// ends its line's text.
ParsedUpdateList ParseUpdateList(const QByteArray& body);

// A list's bytes as text: a line that is valid UTF-8 reads as UTF-8, any other line as
// Windows-1252.
QString DecodeListText(QByteArrayView bytes);

// An entry's eighth field names the file's SHA-256 when it is exactly 64 hexadecimal
// digits; old lists never have one, and any other text there is ignored.
bool IsSha256Field(QStringView field);
